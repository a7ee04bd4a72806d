// Times RunInstallation on a mapped drive against the floor of its design:
// the same streams inflated by uncompress into one buffer and each written
// by one fwrite, in the same program, on the same drive, in alternating
// rounds. Prints the medians, their ratio, and the peak of committed private
// memory during one further run.
//
//   install_bench.exe [ROUNDS]     (drives from TOLVO_TEST_DRIVES, as wine-run.sh maps them)
#include <windows.h>
#include <commctrl.h>
#include <zlib.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/process_memory.h"
#include "install/install.h"
#include "install/payload.h"
#include "install/payload_catalogue.h"
#include "resource_ids.h"
#include "shell/installer_state.h"

namespace {

const double kMiB = 1024.0 * 1024.0;

double Now()
{
    static LARGE_INTEGER frequency = {};
    if (frequency.QuadPart == 0) {
        QueryPerformanceFrequency(&frequency);
    }
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

std::string RowPath(const PayloadEntry& row)
{
    char path[MAX_PATH];
    if (row.driveRoot) {
        snprintf(path, sizeof(path), row.file, installer.installPath[0]);
    } else {
        snprintf(path, sizeof(path), "%s\\%s", installer.installPath, row.file);
    }
    return path;
}

void RemoveFile(const std::string& path)
{
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
}

// Everything a run leaves, so that each run starts on an empty folder.
void ClearInstall(char drive)
{
    for (int i = 0; i < kPayloadRows; ++i) {
        RemoveFile(RowPath(payloadCatalogue[i]));
    }
    std::string root(1, drive);
    RemoveFile(root + ":\\Tolvo.lnk");
    RemoveFile(root + ":\\Tolvo Uninstall.lnk");
}

// The floor: one buffer, one uncompress and one fwrite per row.
bool RunFloor(unsigned long long* bytes)
{
    unsigned char* buffer = static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), 0, kPayloadBufferBytes));
    if (buffer == nullptr) {
        return false;
    }
    bool ok = true;
    *bytes = 0;
    for (int i = 0; i < kPayloadRows && ok; ++i) {
        const PayloadEntry& row = payloadCatalogue[i];
        HRSRC found = FindResourceA(installer.instance, MAKEINTRESOURCEA(row.resourceId), "TEXT");
        const Bytef* stored = static_cast<const Bytef*>(LockResource(LoadResource(installer.instance, found)));
        uLong storedSize = SizeofResource(installer.instance, found);
        uLongf length = kPayloadBufferBytes;
        if (stored == nullptr || uncompress(buffer, &length, stored, storedSize) != Z_OK) {
            ok = false;
            break;
        }
        FILE* file = fopen(RowPath(row).c_str(), "wb");
        if (file == nullptr) {
            ok = false;
            break;
        }
        size_t written = fwrite(buffer, 1, length, file);
        ok = fclose(file) == 0 && written == length;
        *bytes += length;
    }
    HeapFree(GetProcessHeap(), 0, buffer);
    return ok;
}

struct Sampler {
    volatile LONG running;
    HANDLE ready;      // set once the thread itself is set up and sampling
    SIZE_T peak;
};

DWORD WINAPI SampleMemory(LPVOID context)
{
    Sampler* sampler = static_cast<Sampler*>(context);
    CommittedPrivateBytes();
    SetEvent(sampler->ready);
    while (sampler->running) {
        sampler->peak = std::max(sampler->peak, CommittedPrivateBytes());
        Sleep(1);
    }
    return 0;
}

// The parts of a run whose cost is the platform's, timed alone: the two
// link saves and the fifteen repaints of the bar.
double TimeLinks()
{
    char target[MAX_PATH];
    char link[MAX_PATH];
    double start = Now();
    snprintf(target, sizeof(target), "%s\\TVO.exe", installer.installPath);
    snprintf(link, sizeof(link), "%c:\\Tolvo.lnk", installer.installPath[0]);
    CreateShortcut(target, link, "Tolvo Chinese");
    snprintf(target, sizeof(target), "%s\\TVOUnInstall.exe", installer.installPath);
    snprintf(link, sizeof(link), "%c:\\Tolvo Uninstall.lnk", installer.installPath[0]);
    CreateShortcut(target, link, "Tolvo Uninstaller");
    return Now() - start;
}

double TimeRepaints()
{
    static const int positions[] = {10, 15, 20, 25, 30, 35, 45, 50, 55, 65, 70, 90, 94, 97, 100};
    HWND bar = GetDlgItem(installer.mainDialog, IDC_PROGRESS);
    double start = Now();
    for (int position : positions) {
        SendMessageA(bar, PBM_SETPOS, position, 0);
        UpdateWindow(bar);
    }
    return Now() - start;
}

// The attribute writes of one run over the files it left: every flagged
// row given its bits again from none, by ApplyFileAttributes (read-only
// last, two calls where hidden comes with it) as WritePayloadFile calls it
// after a write (attributes read first), or by the single call it replaced. The difference is what keeping the hidden bit on Wine costs.
double TimeAttributeWrites(bool apply)
{
    double start = Now();
    for (int i = 0; i < kPayloadRows; ++i) {
        const PayloadEntry& row = payloadCatalogue[i];
        if (!row.readOnly && !row.hidden) {
            continue;
        }
        std::string path = RowPath(row);
        DWORD bits = (row.readOnly ? FILE_ATTRIBUTE_READONLY : 0) | (row.hidden ? FILE_ATTRIBUTE_HIDDEN : 0);
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DWORD current = GetFileAttributesA(path.c_str());
        if (apply) {
            ApplyFileAttributes(path.c_str(), current, bits);
        } else {
            SetFileAttributesA(path.c_str(), bits);
        }
    }
    return Now() - start;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

INT_PTR CALLBACK BenchWizardProc(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG;
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? atoi(argv[1]) : 7;
    const char* drives = getenv("TOLVO_TEST_DRIVES");
    if (rounds < 1 || drives == nullptr || drives[0] == '\0' || drives[1] == '\0') {
        fprintf(stderr, "usage: install_bench.exe [ROUNDS], run through wine-run.sh (mapped drives)\n");
        return 2;
    }
    installer.instance = GetModuleHandleA(nullptr);
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    SetErrorMode(SEM_FAILCRITICALERRORS);

    for (int i = 0; i < kPayloadRows; ++i) {
        if (FindResourceA(installer.instance, MAKEINTRESOURCEA(payloadCatalogue[i].resourceId), "TEXT") == nullptr) {
            fprintf(stderr, "install_bench: payload lacks resource %u (row %d); build it with the full payload\n",
                    payloadCatalogue[i].resourceId, i + 1);
            return 2;
        }
    }

    char drive = drives[0];
    snprintf(installer.installPath, MAX_PATH, "%c:\\TolvoUsb", drive);
    // No SCtrlSet1.bin beside this "installer": the Windows folder is left alone.
    snprintf(installer.installerFolder, MAX_PATH, "%c:\\Setup\\", drives[1]);
    GetWindowsDirectoryA(installer.windowsFolder, MAX_PATH - 1);
    strcat(installer.windowsFolder, "\\");
    installer.forceLanguage = 2;
    CreateDirectoryA(installer.installPath, nullptr);
    installer.mainDialog = CreateDialogParamA(installer.instance, MAKEINTRESOURCEA(IDD_WIZARD), nullptr,
                                              BenchWizardProc, 0);
    if (installer.mainDialog == nullptr) {
        fprintf(stderr, "install_bench: cannot create the wizard template\n");
        return 2;
    }

    // One untimed run of each warms the page cache and the shell's link object.
    unsigned long long bytes = 0;
    ClearInstall(drive);
    bool ok = RunFloor(&bytes);
    ClearInstall(drive);
    ok = RunInstallation() == 1 && ok;

    std::vector<double> floorTimes;
    std::vector<double> installTimes;
    std::vector<double> linkTimes;
    std::vector<double> repaintTimes;
    std::vector<double> singleCallTimes;
    std::vector<double> applyTimes;
    for (int round = 0; round < rounds && ok; ++round) {
        for (int turn = 0; turn < 2 && ok; ++turn) {
            bool floorTurn = (round + turn) % 2 == 0;
            ClearInstall(drive);
            double start = Now();
            unsigned long long written = 0;
            ok = floorTurn ? RunFloor(&written) : RunInstallation() == 1;
            double elapsed = Now() - start;
            (floorTurn ? floorTimes : installTimes).push_back(elapsed);
            if (!floorTurn) {
                linkTimes.push_back(TimeLinks());
                repaintTimes.push_back(TimeRepaints());
            }
        }
    }
    if (!ok) {
        fprintf(stderr, "install_bench: a run failed\n");
        return 1;
    }

    // The attribute writes over the files of one run, the two ways in turns
    // (ABBA), so that neither is favoured by what the file system did last.
    ClearInstall(drive);
    ok = RunInstallation() == 1;
    for (int round = 0; round < 4 * rounds && ok; ++round) {
        bool apply = round % 4 == 1 || round % 4 == 2;
        (apply ? applyTimes : singleCallTimes).push_back(TimeAttributeWrites(apply));
    }

    // Peak memory in a run of its own, sampled from a second thread whose
    // own stack and state are already counted in the baseline.
    ClearInstall(drive);
    Sampler sampler = {1, CreateEventA(nullptr, TRUE, FALSE, nullptr), 0};
    HANDLE thread = CreateThread(nullptr, 0, SampleMemory, &sampler, 0, nullptr);
    WaitForSingleObject(sampler.ready, INFINITE);
    SIZE_T before = CommittedPrivateBytes();
    sampler.peak = before;
    int result = RunInstallation();
    InterlockedExchange(&sampler.running, 0);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(sampler.ready);
    SIZE_T after = CommittedPrivateBytes();

    double floorMedian = Median(floorTimes);
    double installMedian = Median(installTimes);
    double linkMedian = Median(linkTimes);
    double repaintMedian = Median(repaintTimes);
    printf("install bench: %d rows, %llu bytes inflated, %d rounds on %c:\n", kPayloadRows, bytes, rounds, drive);
    printf("  floor (uncompress + one fwrite per row): median %8.1f ms  (min %.1f, max %.1f)\n", floorMedian,
           *std::min_element(floorTimes.begin(), floorTimes.end()),
           *std::max_element(floorTimes.begin(), floorTimes.end()));
    printf("  RunInstallation:                         median %8.1f ms  (min %.1f, max %.1f)\n", installMedian,
           *std::min_element(installTimes.begin(), installTimes.end()),
           *std::max_element(installTimes.begin(), installTimes.end()));
    printf("  ratio RunInstallation / floor: %.3f  (goal <= 1.05)\n", installMedian / floorMedian);
    printf("  timed alone: the two shortcuts %.1f ms, the 15 bar repaints %.1f ms;\n"
           "  ratio without them: %.3f\n",
           linkMedian, repaintMedian, (installMedian - linkMedian - repaintMedian) / floorMedian);
    double applyMedian = Median(applyTimes);
    double singleMedian = Median(singleCallTimes);
    printf("  attribute writes of one run, %d turns each: read-only last (ApplyFileAttributes) median %.1f ms\n"
           "  (min %.1f), in one call median %.1f ms (min %.1f); the extra calls cost %.1f ms, %.2f %% of\n"
           "  RunInstallation\n",
           static_cast<int>(applyTimes.size()), applyMedian,
           *std::min_element(applyTimes.begin(), applyTimes.end()), singleMedian,
           *std::min_element(singleCallTimes.begin(), singleCallTimes.end()), applyMedian - singleMedian,
           100.0 * (applyMedian - singleMedian) / installMedian);
    printf("  committed private memory: %.1f MiB before the run, peak %.1f MiB during it (+%.1f MiB, "
           "goal <= 52.0), %.1f MiB after; result %d\n",
           before / kMiB, sampler.peak / kMiB, (sampler.peak - before) / kMiB, after / kMiB, result);
    ClearInstall(drive);
    DestroyWindow(installer.mainDialog);
    return 0;
}
