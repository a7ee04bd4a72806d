// Committed private memory of this process, for tests and benchmarks that
// check what the install buffer costs.
#ifndef TOLVO_PROCESS_MEMORY_H
#define TOLVO_PROCESS_MEMORY_H

#include <windows.h>

SIZE_T CommittedPrivateBytes();

#endif
