// The install sequence with every payload resource present: a full run on
// an empty drive, the word-base question, the stale user dictionaries, the
// optional SCtrlSet1.bin, a second install, memory, and a wizard that stays
// responsive without taking input.
#include <gtest/gtest.h>
#include <windows.h>
#include <algorithm>
#include <commctrl.h>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "install/install.h"
#include "install/payload_catalogue.h"
#include "shell/installer_state.h"
#include "tests/install/install_run.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

const DWORD kBoth = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
const SIZE_T kMiB = 1024 * 1024;

// Rows of the three word-base files.
const int kRowWordBase = 20;      // CiZuFlat.igb
const int kRowWordIndex = 102;    // pycizudic.idx
const int kRowWordIndex23 = 103;  // py2_3ZiCi1stZuMu.idx

// The 64 stale user dictionary names, spelled out as the installed suite
// leaves them: four bases, bare and with the suffixes 0001 to 1111.
std::vector<std::string> StaleDictionaryNames()
{
    const char* bases[4] = {"pykeys.dic", "Gbkflat.dic", "flatAuto.dic", "flatAdjust.dic"};
    std::vector<std::string> names;
    for (int a = 0; a < 2; ++a) {
        for (int b = 0; b < 2; ++b) {
            for (int c = 0; c < 2; ++c) {
                for (int d = 0; d < 2; ++d) {
                    std::string suffix;
                    if (a || b || c || d) {
                        suffix = {static_cast<char>('0' + a), static_cast<char>('0' + b),
                                  static_cast<char>('0' + c), static_cast<char>('0' + d)};
                    }
                    for (const char* base : bases) {
                        names.push_back(std::string(base) + suffix);
                    }
                }
            }
        }
    }
    return names;
}

class InstallSequence : public InstallRunTest {};

TEST_F(InstallSequence, TestProgramCarriesEveryRow)
{
    for (int i = 0; i < kPayloadRows; ++i) {
        EXPECT_TRUE(HasPayload(payloadCatalogue[i].resourceId)) << "row " << i + 1;
    }
}

TEST_F(InstallSequence, FullRunOnAnEmptyDrive)
{
    ASSERT_EQ(1, Run());
    EXPECT_TRUE(messages_.empty()) << "no question without an old word base";
    EXPECT_EQ(0, installer.keepOldWordBase);
    for (int i = 0; i < kPayloadRows; ++i) {
        ExpectRowWritten(i);
    }
    EXPECT_EQ(UpdatedSettingsBytes(), ReadFileBytes(InstallPath("chipadui.ini")));
    for (const char* launcher : {"\\TvoUsbLauncher.exe", "\\TvoUsbLauncher_Uninstall.exe"}) {
        EXPECT_EQ(FILE_ATTRIBUTE_READONLY, Attributes(Root() + launcher) & kBoth) << launcher;
    }
    EXPECT_EQ(PayloadBytes(1039), ReadFileBytes(Root() + "\\TvoUsbLauncher.exe"));
    EXPECT_EQ(PayloadBytes(1040), ReadFileBytes(Root() + "\\TvoUsbLauncher_Uninstall.exe"));
    ExpectLinks();

    EXPECT_EQ(FullRunPositions(), Positions());
    EXPECT_TRUE(IsWindowVisible(bar_));
    EXPECT_EQ(100, SendMessageA(bar_, PBM_GETPOS, 0, 0));
}

// Where each position falls among the rows: the files present when it is
// set, the settings update between 90 and 94, the links before 97.
TEST_F(InstallSequence, PositionsFallBetweenTheirRows)
{
    ASSERT_EQ(1, Run());
    const int rowsBefore[] = {0, 3, 4, 11, 12, 20, 21, 101, 102, 102, 104, 113, 113, 113, 113};
    ASSERT_EQ(FullRunPositions().size(), snapshots_.size());
    for (size_t i = 0; i < snapshots_.size(); ++i) {
        const ProgressSnapshot& s = snapshots_[i];
        EXPECT_EQ(rowsBefore[i], s.rowsPresent) << "position " << s.position;
        EXPECT_EQ(s.position >= 94, s.settingsUpdated) << "position " << s.position;
        EXPECT_EQ(s.position >= 97, s.linksPresent) << "position " << s.position;
    }
}

// Between the catalogue's positions the wizard's bar moves with the bytes
// written (a few times a second, so a run this small may show none of
// them): it never goes back and never stands still twice on a position.
TEST_F(InstallSequence, BarNeverGoesBack)
{
    ASSERT_EQ(1, Run());
    std::vector<int> all = AllPositions();
    for (size_t i = 1; i < all.size(); ++i) {
        EXPECT_LT(all[i - 1], all[i]) << "position " << i;
    }
    EXPECT_EQ(FullRunPositions(), Positions());
}

struct SpanCase {
    int from;
    int to;
    unsigned long long done;
    unsigned long long total;
    int expected;
};

// The read-back's span (94 to 97) as the suite has it: a hundred small
// files, then the 36 MiB index. Each small file costs the drive about as
// long as a few hundred KiB, so they earn a step of their own; counted by
// bytes alone (1 MiB of 37) the bar would stand at 94 through all of them.
TEST(BarArithmetic, ManySmallFilesEarnAStepBeforeOneLargeFile)
{
    const unsigned long long small = 8 * 1024;
    const unsigned long long index = 36ull << 20;
    const unsigned long long smallFiles = 100 * FileProgressWeight(small);
    const unsigned long long total = smallFiles + FileProgressWeight(index);
    EXPECT_EQ(94, PositionBetween(94, 97, 0, total));
    EXPECT_EQ(95, PositionBetween(94, 97, smallFiles, total));
    // Through the index, by its bytes, to the last step short of 97.
    EXPECT_EQ(96, PositionBetween(94, 97, smallFiles + index / 2, total));
    EXPECT_EQ(96, PositionBetween(94, 97, total, total));
    // One file with no bytes still weighs: a span of empty files moves.
    EXPECT_EQ(11, PositionBetween(10, 15, FileProgressWeight(0), 5 * FileProgressWeight(0)));
}

TEST(BarArithmetic, PositionBetweenCataloguePositions)
{
    const unsigned long long kIndexBytes = 38ull << 20;
    const SpanCase cases[] = {
        {10, 15, 0, 100, 10},                       // nothing done yet
        {10, 15, 19, 100, 10},
        {10, 15, 20, 100, 11},                      // each step after a fifth of the bytes
        {10, 15, 39, 100, 11},
        {10, 15, 40, 100, 12},
        {10, 15, 79, 100, 13},
        {10, 15, 80, 100, 14},
        {10, 15, 99, 100, 14},
        {10, 15, 100, 100, 14},                     // all done: short of the next position
        {10, 15, 150, 100, 14},                     // more than planned
        {65, 70, 0, 0, 65},                         // no bytes in between (a kept word base)
        {65, 70, 5, 0, 65},
        {30, 31, 50, 100, 30},                      // no position in between
        {70, 90, 19, 20, 89},
        {65, 70, kIndexBytes / 2, kIndexBytes, 67},
        {65, 70, (kIndexBytes * 3 + 4) / 5, kIndexBytes, 68},
        {65, 70, (kIndexBytes * 3 + 4) / 5 - 1, kIndexBytes, 67},
        {45, 50, 1ull << 40, 1ull << 41, 47},       // no overflow
    };
    for (const SpanCase& c : cases) {
        EXPECT_EQ(c.expected, PositionBetween(c.from, c.to, c.done, c.total))
            << c.from << ".." << c.to << " at " << c.done << " of " << c.total;
    }
    // Byte by byte over a span, never back and never out of it.
    int last = 45;
    for (unsigned long long done = 0; done <= 1000; ++done) {
        int position = PositionBetween(45, 50, done, 1000);
        EXPECT_LE(last, position) << done;
        EXPECT_LE(45, position);
        EXPECT_GT(50, position);
        last = position;
    }
    EXPECT_EQ(49, last);
}

TEST_F(InstallSequence, InstallFolderHoldsNothingElse)
{
    ASSERT_EQ(1, Run());
    auto count = [](const std::string& folder) {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
        int entries = 0;
        if (search != INVALID_HANDLE_VALUE) {
            do {
                if (strcmp(found.cFileName, ".") != 0 && strcmp(found.cFileName, "..") != 0) {
                    ++entries;
                }
            } while (FindNextFileA(search, &found));
            FindClose(search);
        }
        return entries;
    };
    EXPECT_EQ(kPayloadRows - 2, count(Folder()));
    EXPECT_EQ(5, count(Root())) << "the folder, two launchers, two links";
}

TEST_F(InstallSequence, StaleDictionariesAreGoneBeforeRowOne)
{
    std::vector<std::string> names = StaleDictionaryNames();
    ASSERT_EQ(64u, names.size());
    for (const std::string& name : names) {
        ASSERT_TRUE(WriteProtectedFile(InstallPath(name.c_str()), "old " + name, kBoth)) << name;
    }
    ASSERT_EQ(kBoth, Attributes(InstallPath("pykeys.dic0101")) & kBoth);
    ASSERT_EQ(1, Run());

    // At 10 nothing is deleted yet; at 15, after rows 1 to 3, all are gone
    // and rows 1 and 2 hold their new bytes.
    ASSERT_GE(snapshots_.size(), 2u);
    EXPECT_EQ(62, snapshots_[0].staleDictionaries);
    EXPECT_EQ(0, snapshots_[1].staleDictionaries);
    EXPECT_EQ(3, snapshots_[1].rowsPresent);
    for (const std::string& name : names) {
        if (name == "pykeys.dic" || name == "Gbkflat.dic") {
            continue;
        }
        EXPECT_FALSE(FileExists(InstallPath(name.c_str()))) << name;
    }
    ExpectRowWritten(0);
    ExpectRowWritten(1);
}

struct WordBaseCase {
    const char* name;
    bool oldWordBase;        // CiZuFlat.igb in the install folder
    bool indexPresent;
    const char* indexBytes;  // first bytes of the old pycizudic.idx
    size_t indexLength;
    int answer;
    bool asked;
    bool kept;
};

std::ostream& operator<<(std::ostream& out, const WordBaseCase& c) { return out << c.name; }

class WordBase : public InstallRunTest, public testing::WithParamInterface<WordBaseCase> {
protected:
    void Plant(const char* name, const std::string& bytes)
    {
        ASSERT_TRUE(WriteProtectedFile(InstallPath(name), bytes, FILE_ATTRIBUTE_HIDDEN)) << name;
    }
};

TEST_P(WordBase, QuestionAndWhatIsKept)
{
    const WordBaseCase& c = GetParam();
    const std::string oldFlat = "old trained word base";
    const std::string oldIndex(c.indexBytes, c.indexLength);
    const std::string oldIndex23 = "old 2-3 index";
    if (c.oldWordBase) {
        Plant("CiZuFlat.igb", oldFlat);
    }
    if (c.indexPresent) {
        Plant("pycizudic.idx", oldIndex);
    }
    Plant("py2_3ZiCi1stZuMu.idx", oldIndex23);
    ASSERT_TRUE(WriteProtectedFile(InstallPath("pykeys.dic"), "old keys", kBoth));
    ASSERT_TRUE(WriteProtectedFile(InstallPath("gbkflat.dic"), "old flat", kBoth));
    ASSERT_TRUE(WriteProtectedFile(InstallPath("flatAuto.dic1111"), "old auto", kBoth));

    ASSERT_EQ(1, Run(c.answer)) << c.name;
    ASSERT_EQ(c.asked ? 1u : 0u, messages_.size()) << c.name;
    if (c.asked) {
        EXPECT_TRUE(messages_[0].yesAndNo) << c.name;
        EXPECT_TRUE(messages_[0].ownedByWizard) << c.name;
    }
    EXPECT_EQ(c.kept ? 1 : 0, installer.keepOldWordBase) << c.name;
    if (c.kept) {
        EXPECT_EQ(oldFlat, ReadFileBytes(InstallPath("CiZuFlat.igb"))) << c.name;
        EXPECT_EQ(oldIndex, ReadFileBytes(InstallPath("pycizudic.idx"))) << c.name;
        EXPECT_EQ(oldIndex23, ReadFileBytes(InstallPath("py2_3ZiCi1stZuMu.idx"))) << c.name;
        for (const char* name : {"CiZuFlat.igb", "pycizudic.idx", "py2_3ZiCi1stZuMu.idx"}) {
            EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN), Attributes(InstallPath(name)) & kBoth)
                << c.name << ": " << name << " untouched";
        }
    } else {
        ExpectRowWritten(kRowWordBase);
        ExpectRowWritten(kRowWordIndex);
        ExpectRowWritten(kRowWordIndex23);
    }
    // The rest of the install happens either way.
    ExpectRowWritten(0);
    ExpectRowWritten(1);
    ExpectRowWritten(kPayloadRows - 1);
    EXPECT_FALSE(FileExists(InstallPath("flatAuto.dic1111"))) << c.name;
    EXPECT_EQ(FullRunPositions(), Positions()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(All, WordBase, testing::Values(
    WordBaseCase{"index 0x80, answer No", true, true, "\x80idx", 4, IDNO, true, true},
    WordBaseCase{"index 0xFF, answer No", true, true, "\xFFidx", 4, IDNO, true, true},
    WordBaseCase{"index 0x80, answer Yes", true, true, "\x80idx", 4, IDYES, true, false},
    WordBaseCase{"index missing", true, false, "", 0, IDNO, false, false},
    WordBaseCase{"index empty", true, true, "", 0, IDNO, false, false},
    WordBaseCase{"index 0x7F", true, true, "\x7Fidx", 4, IDNO, false, false},
    WordBaseCase{"index 0x00", true, true, "\0idx", 4, IDNO, false, false},
    WordBaseCase{"no CiZuFlat.igb, index 0x80", false, true, "\x80idx", 4, IDNO, false, false}));

// A second install over a finished one: every file read-only and hidden,
// the installed index (which starts with 0x80) triggers the question.
TEST_F(InstallSequence, SecondInstallReplacesEverything)
{
    ASSERT_EQ(1, Run());
    ASSERT_EQ(1, Run(IDYES));
    EXPECT_EQ(1u, messages_.size());
    for (int i = 0; i < kPayloadRows; ++i) {
        ExpectRowWritten(i);
    }
    ExpectLinks();
    EXPECT_EQ(FullRunPositions(), Positions());
}

struct ControlSettingsCase {
    const char* name;
    bool source;       // SCtrlSet1.bin beside the installer
    bool oldTarget;    // a read-only SCtrlSet1.bin already in the Windows folder
};

std::ostream& operator<<(std::ostream& out, const ControlSettingsCase& c) { return out << c.name; }

class ControlSettings : public InstallRunTest, public testing::WithParamInterface<ControlSettingsCase> {};

TEST_P(ControlSettings, CopiedIntoTheWindowsFolder)
{
    const ControlSettingsCase& c = GetParam();
    const std::string fresh = "control settings from the distributor";
    const std::string old = "old control settings";
    if (c.source) {
        ASSERT_TRUE(WriteFileBytes(ControlSettingsSource(), fresh));
    }
    if (c.oldTarget) {
        ASSERT_TRUE(WriteProtectedFile(ControlSettingsTarget(), old, FILE_ATTRIBUTE_READONLY));
    }
    ASSERT_EQ(1, Run()) << c.name;
    if (c.source) {
        EXPECT_EQ(fresh, ReadFileBytes(ControlSettingsTarget())) << c.name;
    } else if (c.oldTarget) {
        EXPECT_EQ(old, ReadFileBytes(ControlSettingsTarget())) << c.name;
        EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_READONLY), Attributes(ControlSettingsTarget()) & kBoth);
    } else {
        EXPECT_FALSE(FileExists(ControlSettingsTarget())) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(All, ControlSettings, testing::Values(
    ControlSettingsCase{"absent, nothing in Windows", false, false},
    ControlSettingsCase{"absent, old copy stays", false, true},
    ControlSettingsCase{"present, copied", true, false},
    ControlSettingsCase{"present, read-only old copy replaced", true, true}));

// The watcher of the responsiveness test: another thread that sends the
// wizard a message once the rows are under way, as the system's hung-window
// check does.
struct SentProbe {
    HWND wizard;
    HANDLE started;
    BOOL answered;
    WNDPROC recordingBarProc;
};
SentProbe* activeProbe = nullptr;

DWORD WINAPI SendProbe(LPVOID context)
{
    SentProbe* probe = static_cast<SentProbe*>(context);
    WaitForSingleObject(probe->started, INFINITE);
    DWORD_PTR result = 0;
    probe->answered =
        SendMessageTimeoutA(probe->wizard, WM_APP + 1, 0, 0, SMTO_NORMAL, 10000, &result) != 0;
    return 0;
}

// At position 45 starts the watcher and holds the sequence until its message
// is waiting, so that only the rows still to come can answer it; then holds
// it a little longer, as a slow drive would, since the sequence need not
// look at its queue more than a few times a second.
LRESULT CALLBACK StartProbeAt45(HWND bar, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == PBM_SETPOS && wParam == 45) {
        SetEvent(activeProbe->started);
        for (int i = 0; i < 5000 && !(HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE); ++i) {
            Sleep(1);
        }
        Sleep(600);
    }
    return CallWindowProcA(activeProbe->recordingBarProc, bar, message, wParam, lParam);
}

TEST_F(InstallSequence, WizardStaysResponsiveWithoutTakingInput)
{
    SentProbe probe = {wizard_, CreateEventA(nullptr, TRUE, FALSE, nullptr), FALSE,
                       reinterpret_cast<WNDPROC>(GetWindowLongPtrA(bar_, GWLP_WNDPROC))};
    activeProbe = &probe;
    SetWindowLongPtrA(bar_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(StartProbeAt45));
    HANDLE thread = CreateThread(nullptr, 0, SendProbe, &probe, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    PostMessageA(wizard_, kPostedProbe, 0, 0);

    int result = Run();
    SetEvent(probe.started);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(probe.started);
    SetWindowLongPtrA(bar_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(probe.recordingBarProc));
    activeProbe = nullptr;

    ASSERT_EQ(1, result);
    EXPECT_TRUE(probe.answered);
    EXPECT_TRUE(sentProbeDuringRun_) << "the sent message waited until the run was over";
    EXPECT_FALSE(postedProbeSeen_);
    MSG message;
    EXPECT_TRUE(PeekMessageA(&message, wizard_, kPostedProbe, kPostedProbe, PM_REMOVE))
        << "the posted message must still be queued";
    EXPECT_EQ(FullRunPositions(), Positions());
}

TEST_F(InstallSequence, PayloadBufferIsHeldForTheRunAndFreed)
{
    PayloadBytes(106);  // the test's own inflate buffer, outside the measurement
    SIZE_T before = CommittedPrivateBytes();
    ASSERT_EQ(1, Run());
    SIZE_T after = CommittedPrivateBytes();
    ASSERT_FALSE(snapshots_.empty());
    EXPECT_GE(snapshots_[snapshots_.size() / 2].committed, before + 48 * kMiB);
    EXPECT_LT(after, before + 8 * kMiB) << "before " << before / kMiB << " MiB, after " << after / kMiB;
}

// Reserves address space in blocks of `block` bytes until none is left,
// so that no allocation of that size or more can succeed.
std::vector<void*> ReserveAddressSpace(SIZE_T block)
{
    std::vector<void*> reserved;
    for (;;) {
        void* taken = VirtualAlloc(nullptr, block, MEM_RESERVE, PAGE_NOACCESS);
        if (taken == nullptr) {
            return reserved;
        }
        reserved.push_back(taken);
    }
}

TEST_F(InstallSequence, MemoryShortShowsTheMessageAndChangesNothing)
{
    ASSERT_TRUE(WriteProtectedFile(InstallPath("pykeys.dic0101"), "old keys", kBoth));
    std::vector<void*> reserved = ReserveAddressSpace(16 * kMiB);
    void* probe = HeapAlloc(GetProcessHeap(), 0, kPayloadBufferBytes);
    int result = probe == nullptr ? Run() : -1;
    if (probe != nullptr) {
        HeapFree(GetProcessHeap(), 0, probe);
    }
    for (void* block : reserved) {
        VirtualFree(block, 0, MEM_RELEASE);
    }
    ASSERT_NE(-1, result) << "could not make 48 MiB unavailable";
    EXPECT_EQ(0, result);
    ASSERT_EQ(1u, messages_.size());
    EXPECT_FALSE(messages_[0].yesAndNo);
    EXPECT_TRUE(messages_[0].ownedByWizard);
    EXPECT_FALSE(IsWindowVisible(bar_));
    EXPECT_TRUE(Positions().empty());
    EXPECT_EQ("old keys", ReadFileBytes(InstallPath("pykeys.dic0101")));
    for (int i = 0; i < kPayloadRows; ++i) {
        ExpectRowAbsent(i);
    }
}

TEST(UserDictionaryPaths, NamesInTheirOrder)
{
    struct Case { int combination; int name; const char* path; };
    const Case cases[] = {
        {0, 0, "E:\\TolvoUsb\\pykeys.dic"},      {0, 1, "E:\\TolvoUsb\\Gbkflat.dic"},
        {0, 2, "E:\\TolvoUsb\\flatAuto.dic"},    {0, 3, "E:\\TolvoUsb\\flatAdjust.dic"},
        {1, 0, "E:\\TolvoUsb\\pykeys.dic0001"},  {5, 0, "E:\\TolvoUsb\\pykeys.dic0101"},
        {8, 3, "E:\\TolvoUsb\\flatAdjust.dic1000"}, {15, 2, "E:\\TolvoUsb\\flatAuto.dic1111"},
    };
    for (const Case& c : cases) {
        char path[MAX_PATH] = "<unset>";
        ASSERT_TRUE(FormatUserDictionaryPath(path, "E:\\TolvoUsb", c.combination, c.name)) << c.path;
        EXPECT_STREQ(c.path, path);
    }
    char path[MAX_PATH];
    EXPECT_FALSE(FormatUserDictionaryPath(path, "E:\\TolvoUsb", 16, 0));
    EXPECT_FALSE(FormatUserDictionaryPath(path, "E:\\TolvoUsb", 0, 4));
    EXPECT_FALSE(FormatUserDictionaryPath(path, std::string(250, 'x').c_str(), 15, 3));
}

}  // namespace
