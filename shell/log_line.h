// The install log's line format.
#ifndef TOLVO_LOG_LINE_H
#define TOLVO_LOG_LINE_H

#include <windows.h>
#include <cstddef>

// One log line into `out` (`capacity` bytes): "YYYY-MM-DD hh:mm:ss.mmm X: [pid] text"
// and CR LF, in UTF-8. `drive` 0 gives "-:". Line breaks and other control
// characters in `text` become blanks, trailing ones are dropped; a text too
// long for the buffer is cut at a character boundary. Returns the length,
// 0 when not even the time fits. Touches no system state.
size_t FormatLogLine(const SYSTEMTIME& time, char drive, DWORD process, const wchar_t* text, char* out,
                     size_t capacity);

#endif
