// The install log of /LOG=path: a UTF-8 text file that runs append to, one
// line per event, each line written whole by one append under the file's
// mutex, so that several runs may log into one file at once.
#ifndef TOLVO_INSTALL_LOG_H
#define TOLVO_INSTALL_LOG_H

#include <windows.h>
#include <cstddef>

// Opens (or creates) the log at `path`, a name in the system's code page,
// for appending, shared with other readers and writers. False when it
// cannot be opened; the run must then end before it writes anything.
bool OpenInstallLog(const char* path);
bool IsInstallLogOpen();
void CloseInstallLog();

// The drive that the lines from now on name.
void SetInstallLogDrive(char letter);

// One line: the local time, the drive, the process id, then the text that
// `format` makes (printf-style, in the system's code page). Without an
// open log nothing happens.
void LogInstallEvent(const char* format, ...);
// The same, followed by ": " and the system's text for `error` and its number.
void LogInstallFailure(DWORD error, const char* format, ...);

// The first lines of a run: the installer's version and its command line.
void LogInstallStart(const char* commandLine);
// The drive's file system, serial number, free space and size, before the
// first change.
void LogDriveFacts(char letter);

// The start-up check of the payload against its manifest, with its
// outcome in the log; true when the installer is whole.
bool CheckIntegrityWithLog();

#endif
