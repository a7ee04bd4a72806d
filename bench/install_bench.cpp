// Times RunInstallation on a mapped drive against the floor of its design:
// the same streams inflated into one buffer, each written by one fwrite and
// given its attributes, in the same program, on the same drive, in rotating
// rounds. The floor runs twice, inflating with zlib's uncompress and with
// libdeflate. A breakdown then times each phase of the install sequence
// alone, with the calls the sequence makes. Prints the medians, the goals
// with their measured ratios, and the peak of committed private memory
// during one further run.
//
//   install_bench.exe [ROUNDS]     (drives from TOLVO_TEST_DRIVES, as wine-run.sh maps them)
//   install_bench.exe floor LETTER  one libdeflate floor run onto LETTER:\TolvoUsb, over
//                                   whatever is there; prints "BYTES MILLISECONDS"
//                                   (the slow-drive bench's lower bound, a process per run)
//
// The bench's prefix has no winemenubuilder (Wine's desktop integration)
// and no visual theme (bench/quiet-prefix.sh): costs Windows does not have.
#include <windows.h>
#include <commctrl.h>
#include <io.h>
#include <libdeflate.h>
#include <zlib.h>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "tests/support/process_memory.h"
#include "install/install.h"
#include "install/payload.h"
#include "install/payload_catalogue.h"
#include "install/read_back.h"
#include "resource_ids.h"
#include "shell/installer_state.h"

namespace {

const double kMiB = 1024.0 * 1024.0;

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

double TimeLinks();

enum Inflater { InflaterZlib, InflaterLibdeflate };

// The floor: one buffer; per row one inflate, one fopen, one fwrite, one
// fclose and, for a flagged row, one attribute call; with `flush`, each file
// also flushed to the drive before its close, as a durable install must.
bool RunFloor(Inflater inflater, unsigned long long* bytes, bool flush = false)
{
    unsigned char* buffer = static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), 0, kPayloadBufferBytes));
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    bool ok = buffer != nullptr && decompressor != nullptr;
    *bytes = 0;
    for (int i = 0; i < kPayloadRows && ok; ++i) {
        const PayloadEntry& row = payloadCatalogue[i];
        HRSRC found = FindResourceA(installer.instance, MAKEINTRESOURCEA(row.resourceId), "TEXT");
        const Bytef* stored = static_cast<const Bytef*>(LockResource(LoadResource(installer.instance, found)));
        uLong storedSize = SizeofResource(installer.instance, found);
        size_t length = kPayloadBufferBytes;
        if (stored == nullptr) {
            ok = false;
        } else if (inflater == InflaterZlib) {
            uLongf zlibLength = kPayloadBufferBytes;
            ok = uncompress(buffer, &zlibLength, stored, storedSize) == Z_OK;
            length = zlibLength;
        } else {
            ok = libdeflate_zlib_decompress(decompressor, stored, storedSize, buffer, kPayloadBufferBytes,
                                            &length) == LIBDEFLATE_SUCCESS;
        }
        std::string path = RowPath(row);
        FILE* file = ok ? fopen(path.c_str(), "wb") : nullptr;
        if (file == nullptr) {
            ok = false;
            break;
        }
        size_t written = fwrite(buffer, 1, length, file);
        if (flush) {
            ok = fflush(file) == 0 && _commit(_fileno(file)) == 0;
        }
        ok = fclose(file) == 0 && written == length && ok;
        if (row.readOnly || row.hidden) {
            SetFileAttributesA(path.c_str(), (row.readOnly ? FILE_ATTRIBUTE_READONLY : 0) |
                                                 (row.hidden ? FILE_ATTRIBUTE_HIDDEN : 0));
        }
        *bytes += length;
    }
    libdeflate_free_decompressor(decompressor);
    HeapFree(GetProcessHeap(), 0, buffer);
    return ok;
}

// The read-back's own reads: every row's file that the floor wrote, read
// back from the drive as the install reads it before its commit.
bool ReadBackRows(char drive)
{
    DriveReader reader;
    if (!OpenDriveReader(&reader, drive)) {
        return false;
    }
    bool ok = true;
    for (int i = 0; i < kPayloadRows && ok; ++i) {
        ReadBack back = ReadFileBack(&reader, RowPath(payloadCatalogue[i]).c_str(), nullptr);
        ok = back.opened && back.read;
    }
    CloseDriveReader(&reader);
    return ok;
}

// ---- breakdown by phase ------------------------------------------------------

enum Phase {
    PhaseDeletions, PhaseInflate, PhaseProbe, PhaseOpen, PhaseWrite, PhaseFlush, PhaseClose,
    PhaseAttributes, PhaseSettings, PhaseShortcuts, PhaseRepaints, PhaseCount
};
const char* const kPhaseNames[PhaseCount] = {
    "64 dictionary deletions", "inflate", "old bits, on a refused open", "fopen", "fwrite", "fflush", "fclose",
    "set attributes", "settings file", "two shortcuts", "15 bar repaints"};
using PhaseTimes = std::array<double, PhaseCount>;

struct Stopwatch {
    PhaseTimes* times;
    double last;
    void Lap(Phase phase)
    {
        double now = Now();
        (*times)[phase] += now - last;
        last = now;
    }
};

void SetPosition(HWND bar, int position, Stopwatch* watch)
{
    watch->last = Now();
    SendMessageA(bar, PBM_SETPOS, position, 0);
    UpdateWindow(bar);
    watch->Lap(PhaseRepaints);
}

// One run of the sequence's own calls, in its order, each phase timed
// apart: the deletions, each row written over its old file through stdio
// (inflate, fopen, the old file's bits where the open is refused, fwrite,
// fflush, fclose, attributes), the settings file, the two shortcuts and the
// repaints.
// *row103 and *row104 get the inflate times of the two largest rows.
bool RunBreakdown(PhaseTimes* times, double* row103, double* row104)
{
    times->fill(0.0);
    unsigned char* buffer = static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), 0, kPayloadBufferBytes));
    if (buffer == nullptr) {
        return false;
    }
    // Shown as RunInstallation shows it: a hidden bar paints nothing, and the
    // first run of the process would time no repaints at all.
    HWND bar = GetDlgItem(installer.mainDialog, IDC_PROGRESS);
    ShowWindow(bar, SW_SHOW);
    Stopwatch watch = {times, Now()};
    SetPosition(bar, 10, &watch);

    char path[MAX_PATH];
    watch.last = Now();
    for (int combination = 0; combination < kUserDictionarySuffixes; ++combination) {
        for (int name = 0; name < kUserDictionaryNames; ++name) {
            if (FormatUserDictionaryPath(path, installer.installPath, combination, name)) {
                DeleteFileForced(path);
            }
        }
    }
    watch.Lap(PhaseDeletions);

    bool ok = true;
    for (int i = 0; i < kPayloadRows && ok; ++i) {
        const PayloadEntry& row = payloadCatalogue[i];
        for (unsigned char position : row.progressBefore) {
            if (position != 0) {
                SetPosition(bar, position, &watch);
            }
        }
        watch.last = Now();
        const unsigned char* stored = nullptr;
        unsigned long storedSize = 0;
        unsigned long length = kPayloadBufferBytes;
        ok = FindPayloadResource(row.resourceId, &stored, &storedSize) &&
             InflateBuffer(buffer, &length, stored, storedSize) == 0;
        double inflateStart = watch.last;
        watch.Lap(PhaseInflate);
        if (row.resourceId == 128) {
            *row103 = watch.last - inflateStart;
        } else if (row.resourceId == 129) {
            *row104 = watch.last - inflateStart;
        }
        std::string target = RowPath(row);
        FILE* file = ok ? fopen(target.c_str(), "wb") : nullptr;
        watch.Lap(PhaseOpen);
        if (ok && file == nullptr) {
            // Only an open that fails looks at the old file's bits.
            DWORD existing = GetFileAttributesA(target.c_str());
            if (existing != INVALID_FILE_ATTRIBUTES) {
                SetFileAttributesA(target.c_str(), existing & ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
            }
            file = fopen(target.c_str(), "wb");
            watch.Lap(PhaseProbe);
        }
        if (file == nullptr) {
            ok = false;
            break;
        }
        size_t written = fwrite(buffer, 1, length, file);
        watch.Lap(PhaseWrite);
        int flushed = fflush(file);
        watch.Lap(PhaseFlush);
        ok = fclose(file) == 0 && flushed == 0 && written == length;
        watch.Lap(PhaseClose);
        DWORD attributes = GetFileAttributesA(target.c_str());
        DWORD requested = (row.readOnly ? FILE_ATTRIBUTE_READONLY : 0) | (row.hidden ? FILE_ATTRIBUTE_HIDDEN : 0);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & 3) != requested) {
            SetFileAttributesA(target.c_str(), (attributes & ~3u) | requested);
        }
        watch.Lap(PhaseAttributes);
    }
    HeapFree(GetProcessHeap(), 0, buffer);
    if (!ok) {
        return false;
    }

    SetPosition(bar, 90, &watch);
    watch.last = Now();
    UpdateSettingsFile();
    watch.Lap(PhaseSettings);
    SetPosition(bar, 94, &watch);
    (*times)[PhaseShortcuts] = TimeLinks();
    SetPosition(bar, 97, &watch);
    SetPosition(bar, 100, &watch);
    return true;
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
// last, two calls where hidden comes with it) as a write over an old file
// calls it (attributes read first), or by the single call it replaced.
// The difference is what keeping the hidden bit on Wine costs.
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

// One goal line: its name, the measured figure, the bound and the verdict.
void Goal(const char* name, const std::vector<double>& measured, double bound)
{
    double median = Median(measured);
    printf("  %-36s %7.3f   goal <= %.2f: %-6s", name, median, bound, median <= bound ? "met" : "MISSED");
    if (measured.size() > 1) {
        printf("  (%.3f to %.3f)", *std::min_element(measured.begin(), measured.end()),
               *std::max_element(measured.begin(), measured.end()));
    }
    printf("\n");
}

INT_PTR CALLBACK BenchWizardProc(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG;
}

// The floor alone, once, as its own process: what the slow-drive bench
// sets beside the installer's /S run.
int RunFloorOnce(char letter)
{
    installer.instance = GetModuleHandleA(nullptr);
    snprintf(installer.installPath, MAX_PATH, "%c:\\TolvoUsb", letter);
    CreateDirectoryA(installer.installPath, nullptr);
    unsigned long long bytes = 0;
    double start = Now();
    bool ok = RunFloor(InflaterLibdeflate, &bytes);
    double elapsed = Now() - start;
    printf("%llu %.1f\n", bytes, elapsed);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && strcmp(argv[1], "floor") == 0) {
        return RunFloorOnce(argv[2][0]);
    }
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

    // The first run of the process is the breakdown: what a freshly started
    // installer pays (resource pages, buffer pages, the shell's link
    // object), shown beside the warm medians. Then one untimed run of each
    // warms the page cache.
    unsigned long long bytes = 0;
    unsigned long long floorBytes = 0;
    PhaseTimes coldPhases;
    double coldRow103 = 0;
    double coldRow104 = 0;
    ClearInstall(drive);
    double coldStart = Now();
    bool ok = RunBreakdown(&coldPhases, &coldRow103, &coldRow104);
    double coldTotal = Now() - coldStart;
    ClearInstall(drive);
    ok = RunFloor(InflaterZlib, &bytes) && ok;
    ClearInstall(drive);
    ok = RunFloor(InflaterLibdeflate, &floorBytes) && floorBytes == bytes && ok;
    ClearInstall(drive);
    ok = RunInstallation() == 1 && ok;

    // Four contenders, their order rotated from round to round; the
    // breakdown runs among them so that its sum compares with the others.
    enum {
        ContenderInstall,
        ContenderZlibFloor,
        ContenderLibdeflateFloor,
        ContenderBreakdown,
        ContenderFloorReadBack,
        ContenderDurableFloor,
        Contenders
    };
    std::vector<double> times[Contenders];
    std::vector<double> linkTimes;
    std::vector<double> repaintTimes;
    std::vector<double> phaseRuns[PhaseCount];
    std::vector<double> row103Times;
    std::vector<double> row104Times;
    for (int round = 0; round < rounds && ok; ++round) {
        for (int turn = 0; turn < Contenders && ok; ++turn) {
            int contender = (round + turn) % Contenders;
            ClearInstall(drive);
            PhaseTimes phases;
            double row103 = 0;
            double row104 = 0;
            double start = Now();
            if (contender == ContenderInstall) {
                ok = RunInstallation() == 1;
            } else if (contender == ContenderBreakdown) {
                ok = RunBreakdown(&phases, &row103, &row104);
            } else if (contender == ContenderFloorReadBack) {
                ok = RunFloor(InflaterLibdeflate, &floorBytes) && ReadBackRows(drive);
            } else if (contender == ContenderDurableFloor) {
                ok = RunFloor(InflaterLibdeflate, &floorBytes, true) && ReadBackRows(drive);
            } else {
                ok = RunFloor(contender == ContenderZlibFloor ? InflaterZlib : InflaterLibdeflate, &floorBytes);
            }
            times[contender].push_back(Now() - start);
            if (contender == ContenderInstall) {
                linkTimes.push_back(TimeLinks());
                repaintTimes.push_back(TimeRepaints());
            } else if (contender == ContenderBreakdown) {
                for (int phase = 0; phase < PhaseCount; ++phase) {
                    phaseRuns[phase].push_back(phases[phase]);
                }
                row103Times.push_back(row103);
                row104Times.push_back(row104);
            }
        }
    }
    if (!ok) {
        fprintf(stderr, "install_bench: a run failed\n");
        return 1;
    }

    // The attribute writes over the files of one run, the two ways in turns
    // (ABBA), so that neither is favoured by what the file system did last.
    std::vector<double> singleCallTimes;
    std::vector<double> applyTimes;
    ClearInstall(drive);
    ok = RunInstallation() == 1;
    for (int round = 0; round < 4 * rounds && ok; ++round) {
        bool apply = round % 4 == 1 || round % 4 == 2;
        (apply ? applyTimes : singleCallTimes).push_back(TimeAttributeWrites(apply));
    }
    if (!ok) {
        fprintf(stderr, "install_bench: a run failed\n");
        return 1;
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

    const char* const names[Contenders] = {"RunInstallation", "floor, zlib uncompress", "floor, libdeflate",
                                           "breakdown (as a whole)", "libdeflate floor + read-back",
                                           "same, each file flushed"};
    double medians[Contenders];
    printf("install bench: %d rows, %llu bytes inflated, %d rounds on %c: (no winemenubuilder, no theme)\n",
           kPayloadRows, bytes, rounds, drive);
    for (int c = 0; c < Contenders; ++c) {
        medians[c] = Median(times[c]);
        printf("  %-24s median %8.1f ms  (min %.1f, max %.1f)\n", names[c], medians[c],
               *std::min_element(times[c].begin(), times[c].end()),
               *std::max_element(times[c].begin(), times[c].end()));
    }
    printf("  timed alone after each run: the two shortcuts %.1f ms, the 15 bar repaints %.1f ms\n",
           Median(linkTimes), Median(repaintTimes));

    printf("breakdown by phase (medians of the breakdown's %d runs: the sequence's own calls, timed apart):\n",
           rounds);
    for (int phase = 0; phase < PhaseCount; ++phase) {
        printf("  %-26s %8.1f ms   first run of the process %8.1f ms\n", kPhaseNames[phase],
               Median(phaseRuns[phase]), coldPhases[phase]);
    }
    printf("  %-26s %8.1f ms   first run of the process %8.1f ms\n", "of the inflate: rows 103+104",
           Median(row103Times) + Median(row104Times), coldRow103 + coldRow104);
    printf("  %-26s %8.1f ms   first run of the process %8.1f ms\n", "the whole breakdown",
           Median(times[ContenderBreakdown]), coldTotal);

    double applyMedian = Median(applyTimes);
    double singleMedian = Median(singleCallTimes);
    printf("attribute writes of one run, %d turns each: read-only last (ApplyFileAttributes) median %.1f ms\n"
           "  (min %.1f), in one call median %.1f ms (min %.1f); the extra calls cost %.1f ms, %.2f %% of\n"
           "  RunInstallation\n",
           static_cast<int>(applyTimes.size()), applyMedian,
           *std::min_element(applyTimes.begin(), applyTimes.end()), singleMedian,
           *std::min_element(singleCallTimes.begin(), singleCallTimes.end()), applyMedian - singleMedian,
           100.0 * (applyMedian - singleMedian) / medians[ContenderInstall]);

    // Ratios round by round, each run against the other contenders of its
    // own round, so that a machine whose speed drifts does not tilt them.
    std::vector<double> overZlib;
    std::vector<double> overLibdeflate;
    std::vector<double> overReadBack;
    std::vector<double> overDurable;
    for (int round = 0; round < rounds; ++round) {
        overZlib.push_back(times[ContenderInstall][round] / times[ContenderZlibFloor][round]);
        overLibdeflate.push_back(times[ContenderInstall][round] / times[ContenderLibdeflateFloor][round]);
        overReadBack.push_back(times[ContenderInstall][round] / times[ContenderFloorReadBack][round]);
        overDurable.push_back(times[ContenderInstall][round] / times[ContenderDurableFloor][round]);
    }
    double peakMiB = (sampler.peak - before) / kMiB;
    printf("goals: (ratios: medians of the rounds' own ratios; min and max of them beside)\n");
    Goal("RunInstallation / zlib floor", overZlib, 0.75);
    Goal("RunInstallation / libdeflate floor", overLibdeflate, 1.10);
    Goal("RunInstallation / (libdeflate floor + read-back)", overReadBack, 1.10);
    printf("  RunInstallation / the same floor with each file flushed: %.3f (%.3f to %.3f)\n", Median(overDurable),
           *std::min_element(overDurable.begin(), overDurable.end()),
           *std::max_element(overDurable.begin(), overDurable.end()));
    Goal("peak memory above baseline, MiB", std::vector<double>{peakMiB}, 52.0);
    printf("  committed private memory: %.1f MiB before the run, peak %.1f MiB during it, %.1f MiB after; "
           "result %d\n",
           before / kMiB, sampler.peak / kMiB, after / kMiB, result);
    ClearInstall(drive);
    DestroyWindow(installer.mainDialog);
    return 0;
}
