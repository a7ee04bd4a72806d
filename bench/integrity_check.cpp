// One start-up integrity check, timed in a process of its own as the
// installer's start pays it: the first touch of every payload page
// included. The start-up bench starts it once per round.
//
//   integrity_check.exe     exit code: microseconds taken, or
//                           kCheckFailed when the payload is not intact
#include <windows.h>

#include "bench/bench_timing.h"
#include "install/payload_manifest.h"
#include "shell/installer_state.h"

namespace {

const int kCheckFailed = -1;

}  // namespace

int main()
{
    installer.instance = GetModuleHandleA(nullptr);
    double start = Now();
    IntegrityResult result = CheckInstallerIntegrity(nullptr);
    double elapsed = Now() - start;
    return result == IntegrityOk ? static_cast<int>(elapsed * 1000.0) : kCheckFailed;
}
