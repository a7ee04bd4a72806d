// Start-up benchmark: how long a program takes from CreateProcess to its
// first painted window, the installer against a minimal dialog program
// started the same way, in alternating rounds. The bench polls: the first
// page is painted when the program has a visible top-level window, neither
// that window nor any visible control of it has anything left to paint, and
// the program's thread idles for input. Each started program is then ended.
// Given CHECK.exe (bench/integrity_check.cpp, carrying the installer's
// payload), each round also starts it once for the cost of the start-up
// integrity check on its own: at most 10 ms.
//
//   startup_bench.exe ROUNDS INSTALLER.exe MINIMAL.exe [CHECK.exe]
#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_timing.h"

namespace {

struct WindowSearch {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK FindVisibleWindow(HWND window, LPARAM context)
{
    WindowSearch* search = reinterpret_cast<WindowSearch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId && IsWindowVisible(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK FindPendingPaint(HWND child, LPARAM context)
{
    if (IsWindowVisible(child) && GetUpdateRect(child, nullptr, FALSE)) {
        *reinterpret_cast<bool*>(context) = true;
        return FALSE;
    }
    return TRUE;
}

// A window has painted once it is visible and neither it nor any visible
// control of it has a region left to paint.
bool HasPainted(HWND window)
{
    if (GetUpdateRect(window, nullptr, FALSE)) {
        return false;
    }
    bool pending = false;
    EnumChildWindows(window, FindPendingPaint, reinterpret_cast<LPARAM>(&pending));
    return !pending;
}

// Milliseconds to the first painted window of `program`, or a negative
// value when none was painted within 30 seconds.
double TimeStart(const std::string& program)
{
    char commandLine[MAX_PATH + 2];
    snprintf(commandLine, sizeof(commandLine), "\"%s\"", program.c_str());
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    double start = Now();
    if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        fprintf(stderr, "startup_bench: cannot start %s (error %lu)\n", program.c_str(), GetLastError());
        return -1;
    }
    // The program's thread idles in its message loop once it has handled
    // every WM_PAINT; it may have idled before, so the window is checked too.
    double elapsed = -1;
    while (Now() - start < 30000 && WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
        WindowSearch search = {process.dwProcessId, nullptr};
        EnumWindows(FindVisibleWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr && WaitForInputIdle(process.hProcess, 0) == 0 && HasPainted(search.found)) {
            elapsed = Now() - start;
            break;
        }
        Sleep(0);
    }
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (elapsed < 0) {
        fprintf(stderr, "startup_bench: %s painted no window\n", program.c_str());
    }
    return elapsed;
}

// Milliseconds of one integrity check, as the check program reports them
// in its exit code (microseconds); negative when it failed.
double TimeCheck(const std::string& program)
{
    char commandLine[MAX_PATH + 2];
    snprintf(commandLine, sizeof(commandLine), "\"%s\"", program.c_str());
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        fprintf(stderr, "startup_bench: cannot start %s (error %lu)\n", program.c_str(), GetLastError());
        return -1;
    }
    DWORD code = 0;
    bool ended = WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0 &&
                 GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (!ended || static_cast<int>(code) < 0) {
        fprintf(stderr, "startup_bench: %s found its payload damaged or did not end\n", program.c_str());
        return -1;
    }
    return code / 1000.0;
}

std::string WindowsPath(const char* path)
{
    std::string windows = path;
    if (windows[0] == '/') {
        windows = "Z:" + windows;
        std::replace(windows.begin(), windows.end(), '/', '\\');
    }
    return windows;
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = argc > 3 ? atoi(argv[1]) : 0;
    if (rounds < 1) {
        fprintf(stderr, "usage: startup_bench.exe ROUNDS INSTALLER.exe MINIMAL.exe [CHECK.exe]\n");
        return 2;
    }
    // Host paths, as CMake passes them, name the same files through drive Z:.
    std::string programs[2] = {WindowsPath(argv[2]), WindowsPath(argv[3])};
    std::string check = argc > 4 ? WindowsPath(argv[4]) : "";
    std::vector<double> checks;
    std::vector<double> times[2];
    // One untimed start of each loads their DLLs into the page cache.
    for (const std::string& program : programs) {
        if (TimeStart(program) < 0) {
            fprintf(stderr, "startup_bench: %s showed no painted window\n", program.c_str());
            return 1;
        }
    }
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            int which = (round + turn) % 2;
            double elapsed = TimeStart(programs[which]);
            if (elapsed < 0) {
                fprintf(stderr, "startup_bench: %s showed no painted window\n", programs[which].c_str());
                return 1;
            }
            times[which].push_back(elapsed);
        }
        if (!check.empty()) {
            double elapsed = TimeCheck(check);
            if (elapsed < 0) {
                return 1;
            }
            checks.push_back(elapsed);
        }
    }
    double installer = Median(times[0]);
    double minimal = Median(times[1]);
    printf("start-up bench: CreateProcess to the first painted window, %d rounds (no winemenubuilder, no theme)\n",
           rounds);
    printf("  %-24s median %8.1f ms  (min %.1f, max %.1f)\n", "installer", installer,
           *std::min_element(times[0].begin(), times[0].end()), *std::max_element(times[0].begin(), times[0].end()));
    printf("  %-24s median %8.1f ms  (min %.1f, max %.1f)\n", "minimal dialog", minimal,
           *std::min_element(times[1].begin(), times[1].end()), *std::max_element(times[1].begin(), times[1].end()));
    // The ratio round by round, each start against the other of its round.
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        ratios.push_back(times[0][round] / times[1][round]);
    }
    double ratio = Median(ratios);
    if (!checks.empty()) {
        printf("  %-24s median %8.1f ms  (min %.1f, max %.1f), in a process of its own\n", "integrity check",
               Median(checks), *std::min_element(checks.begin(), checks.end()),
               *std::max_element(checks.begin(), checks.end()));
    }
    printf("goals: (ratio: median of the rounds' own ratios; min and max of them beside)\n");
    printf("  %-36s %7.3f   goal <= %.2f: %-6s  (%.3f to %.3f)\n", "start-up / minimal dialog", ratio, 1.5,
           ratio <= 1.5 ? "met" : "MISSED", *std::min_element(ratios.begin(), ratios.end()),
           *std::max_element(ratios.begin(), ratios.end()));
    if (!checks.empty()) {
        double check = Median(checks);
        printf("  %-36s %7.3f   goal <= %.2f: %-6s  (%.3f to %.3f)\n", "start-up integrity check, ms", check, 10.0,
               check <= 10.0 ? "met" : "MISSED", *std::min_element(checks.begin(), checks.end()),
               *std::max_element(checks.begin(), checks.end()));
    }
    fflush(stdout);
    return 0;
}
