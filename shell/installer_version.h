// The installer's own version, as its version resource gives it.
#ifndef TOLVO_INSTALLER_VERSION_H
#define TOLVO_INSTALLER_VERSION_H

#include <cstddef>

// The installer's version from its version resource ("1.0.0.0"), or "?".
void FormatInstallerVersion(char* out, size_t capacity);

#endif
