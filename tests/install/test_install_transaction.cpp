// Reinstalls over a working suite that cannot finish: every file of the
// drive (bytes and bits, folders too) is taken before the run and compared
// after it. The old suite is one of the test's own, unlike the payload in
// every file, with a trained word base, old links, stale user dictionaries
// and a file of the user's. The engine runs with a recording host, so the
// reports and the events of each run are checked as well.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "install/install.h"
#include "install/install_host.h"
#include "install/journal_format.h"
#include "install/payload_catalogue.h"
#include "install/transaction.h"
#include <libdeflate.h>
#include "shell/installer_state.h"
#include "tests/install/install_run.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

const DWORD kBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY;

struct FileState {
    std::string bytes;
    DWORD bits;
    bool operator==(const FileState& other) const { return bytes == other.bytes && bits == other.bits; }
};
using DriveState = std::map<std::string, FileState>;

void TakeFolder(const std::string& folder, DriveState* state)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        std::string name = found.cFileName;
        if (name == "." || name == "..") {
            continue;
        }
        std::string path = folder + "\\" + name;
        DWORD bits = Attributes(path) & kBits;
        bool folderEntry = (bits & FILE_ATTRIBUTE_DIRECTORY) != 0;
        (*state)[path] = FileState{folderEntry ? std::string() : ReadFileBytes(path), bits};
        if (folderEntry) {
            TakeFolder(path, state);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

DriveState TakeDrive(const std::string& root)
{
    DriveState state;
    TakeFolder(root, &state);
    return state;
}

// The first few differences between two states of the drive.
std::vector<std::string> Differences(const DriveState& before, const DriveState& after)
{
    std::vector<std::string> found;
    for (const auto& entry : before) {
        auto now = after.find(entry.first);
        if (now == after.end()) {
            found.push_back(entry.first + " gone");
        } else if (!(now->second == entry.second)) {
            found.push_back(entry.first + " changed (bits " + std::to_string(entry.second.bits) + " -> " +
                            std::to_string(now->second.bits) + ")");
        }
    }
    for (const auto& entry : after) {
        if (before.find(entry.first) == before.end()) {
            found.push_back(entry.first + " new");
        }
    }
    if (found.size() > 6) {
        found.resize(6);
    }
    return found;
}

// Records everything the engine tells its host; `onProgress` lets a case
// act at a position of the bar.
class RecordingHost : public InstallHost {
public:
    void ShowProgress(int position) override
    {
        positions.push_back(position);
        shown.push_back(position);
        if (onProgress) {
            onProgress(position);
        }
    }
    void ShowProgressBetween(int position) override
    {
        between.push_back(position);
        shown.push_back(position);
    }
    bool ReplaceTrainedWordBase() override
    {
        ++questions;
        return replace;
    }
    void ShowBusy() override { ++busy; }
    void StayResponsive() override { ++alive; }
    void ReportShortOfSpace(const SpaceShortage& s) override { shortages.push_back(s); }
    void ReportFileInUse(const char* name) override { inUse.push_back(name); }
    void ReportShortOfMemory() override { ++memoryShort; }
    void FileWritten(const char* path, unsigned long bytes) override
    {
        written.push_back(std::string(path) + " " + std::to_string(bytes));
        if (onWritten) {
            onWritten(path);
        }
    }
    void FileKept(const char* path, unsigned long bytes) override
    {
        kept.push_back(std::string(path) + " " + std::to_string(bytes));
    }
    void ChangeFailed(const char* path, DWORD error) override
    {
        if (onFailure) {
            onFailure();
        }
        failures.push_back(path);
        errors.push_back(error);
    }
    void ReportDriveBusy() override { ++driveBusy; }
    void ReportInTheWay(const char* path) override { inTheWay.push_back(path); }
    void ReportEarlierRunKept(const char* folder, bool wordBase, const char* reason) override
    {
        keptFolders.push_back(folder);
        wordBaseKept = wordBase;
        keptReasons.push_back(reason);
    }
    void JournalDropped(const char*) override { ++dropped; }
    void TransactionEnded(TransactionOutcome outcome, bool replay) override
    {
        ends.push_back(outcome == TransactionCommitted);
        outcomes.push_back(outcome);
        replays.push_back(replay);
    }

    bool replace = false;
    std::function<void(int)> onProgress;
    std::function<void()> onFailure;
    std::function<void(const std::string&)> onWritten;
    std::vector<int> positions;
    std::vector<int> between;
    std::vector<int> shown;     // both kinds, in the order given
    int questions = 0;
    int busy = 0;
    int alive = 0;
    int memoryShort = 0;
    std::vector<SpaceShortage> shortages;
    std::vector<std::string> inUse;
    std::vector<std::string> written;
    std::vector<std::string> kept;
    std::vector<std::string> failures;
    std::vector<DWORD> errors;
    std::vector<bool> ends;     // committed, for each end
    std::vector<TransactionOutcome> outcomes;
    std::vector<bool> replays;
    int driveBusy = 0;
    int dropped = 0;
    std::vector<std::string> inTheWay;
    std::vector<std::string> keptFolders;
    std::vector<std::string> keptReasons;
    bool wordBaseKept = false;
};

int RowNumberOf(unsigned resourceId)
{
    for (int i = 0; i < kPayloadRows; ++i) {
        if (payloadCatalogue[i].resourceId == resourceId) {
            return i + 1;
        }
    }
    ADD_FAILURE() << resourceId << " is no catalogue row";
    return 1;
}

DWORD CataloguedBits(const PayloadEntry& row)
{
    return (row.readOnly ? FILE_ATTRIBUTE_READONLY : 0) | (row.hidden ? FILE_ATTRIBUTE_HIDDEN : 0);
}

// A file at `path` in place of whatever is there, holding `bytes` with `bits`.
bool ReplaceFile(const std::string& path, const std::string& bytes, DWORD bits)
{
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
    return WriteProtectedFile(path, bytes, bits);
}

class Reinstall : public InstallRunTest {
public:
    using InstallRunTest::InstallPath;
    using InstallRunTest::PayloadBytes;
    using InstallRunTest::UpdatedSettingsBytes;
    using InstallRunTest::Root;
    std::string RowPathOf(int index) const { return RowPath(payloadCatalogue[index]); }

protected:
    // A working suite of the test's own: every row but `missingRow` (a
    // number, 0 for none), with its catalogue bits, a trained word base, a
    // settings file with the user's answers, both links, three stale
    // dictionaries (one of them row 2 under the suite's other spelling),
    // and a note of the user's.
    void PlantOldSuite(int missingRow = 0, bool linkMissing = false)
    {
        for (int i = 0; i < kPayloadRows; ++i) {
            const PayloadEntry& row = payloadCatalogue[i];
            if (i + 1 == missingRow) {
                continue;
            }
            std::string bytes = std::string("old ") + row.file;
            if (row.resourceId == 128) {
                bytes = "\x80 trained index";
            } else if (row.resourceId == 120) {
                bytes = "[Config]\r\nUseBmpFont=1\r\nForceLanguage=1\r\n";
            }
            ASSERT_TRUE(WriteProtectedFile(RowPath(row), bytes, CataloguedBits(row))) << RowPath(row);
        }
        if (!linkMissing) {
            ASSERT_TRUE(WriteProtectedFile(Root() + "\\Tolvo.lnk", "old link", FILE_ATTRIBUTE_READONLY));
        }
        ASSERT_TRUE(WriteFileBytes(Root() + "\\Tolvo Uninstall.lnk", "old uninstall link"));
        ASSERT_TRUE(WriteProtectedFile(InstallPath("pykeys.dic0001"), "trained keys", FILE_ATTRIBUTE_HIDDEN));
        ASSERT_TRUE(WriteProtectedFile(InstallPath("flatAuto.dic"), "auto", FILE_ATTRIBUTE_READONLY));
        ASSERT_TRUE(WriteFileBytes(InstallPath("my notes.txt"), "the user's own file"));
    }

public:
    InstallResult RunWith(RecordingHost& host)
    {
        DialogAnswerer answerer([](HWND dialog, void*) { PressButton(dialog, IDOK); }, nullptr);
        return RunInstallation(host);
    }

protected:
    void ExpectDriveAsBefore(const DriveState& before, const char* name)
    {
        std::vector<std::string> differences = Differences(before, TakeDrive(Root()));
        EXPECT_TRUE(differences.empty()) << name << ": " << testing::PrintToString(differences);
    }
};

// What goes wrong in each case, and what the run must report.
struct FaultCase {
    const char* name;
    int missingRow;          // a row the old suite lacks (its path is free for a fault)
    bool linkMissing;        // the old suite has no Tolvo.lnk
    const char* heldFile;    // a file held without sharing during the run, from the drive root
    std::function<void(Reinstall*, RecordingHost*, std::vector<HANDLE>*)> arrange;
    InstallResult result;
    const char* failedFile;  // the file the failure or the in-use report names
    const char* lateFile = nullptr;   // a file the run must have written before it failed
};

std::ostream& operator<<(std::ostream& out, const FaultCase& c) { return out << c.name; }

class ReinstallFault : public Reinstall, public testing::WithParamInterface<FaultCase> {};

HANDLE HoldWithoutSharing(const std::string& path)
{
    return CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST_P(ReinstallFault, DriveStaysAsItWasAndTheRunSaysWhy)
{
    const FaultCase& c = GetParam();
    PlantOldSuite(c.missingRow, c.linkMissing);
    RecordingHost host;
    host.replace = true;
    std::vector<HANDLE> held;
    c.arrange(this, &host, &held);
    DriveState before = TakeDrive(Root());
    if (c.heldFile != nullptr) {
        held.push_back(HoldWithoutSharing(Root() + "\\" + c.heldFile));
        ASSERT_NE(INVALID_HANDLE_VALUE, held.back()) << c.name;
    }
    InstallResult result = RunWith(host);
    for (HANDLE h : held) {
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
        }
    }
    EXPECT_EQ(c.result, result) << c.name;
    ExpectDriveAsBefore(before, c.name);
    EXPECT_EQ(1, host.questions) << c.name;
    if (c.result == InstallFileInUse) {
        ASSERT_EQ(1u, host.inUse.size()) << c.name;
        EXPECT_EQ(c.failedFile, host.inUse[0]) << c.name;
        EXPECT_TRUE(host.written.empty()) << c.name;
        EXPECT_TRUE(host.ends.empty()) << c.name;
    } else {
        ASSERT_FALSE(host.failures.empty()) << c.name;
        std::string failed = host.failures[0];
        EXPECT_EQ(c.failedFile, failed.substr(failed.find_last_of('\\') + 1)) << c.name;
        EXPECT_EQ(std::vector<bool>{false}, host.ends) << c.name;
        EXPECT_TRUE(host.inUse.empty() && host.shortages.empty()) << c.name;
    }
    if (c.lateFile != nullptr) {
        bool written = false;
        for (const std::string& entry : host.written) {
            written = written || entry.find(std::string("\\") + c.lateFile + " ") != std::string::npos;
        }
        EXPECT_TRUE(written) << c.name << ": the fault came before " << c.lateFile << " was written";
    }
}

// Holds `heldRow` without sharing from the moment the bar shows `position`
// (every row before the one it precedes is on the drive, and that row is
// not begun), so that the move aside of its old copy fails, until the
// failure is reported.
void HoldFromPosition(Reinstall* t, RecordingHost* host, std::vector<HANDLE>* held, int position,
                      const char* heldRow)
{
    std::string path = t->InstallPath(heldRow);
    host->onProgress = [path, position, held](int shown) {
        if (shown == position) {
            held->push_back(HoldWithoutSharing(path));
        }
    };
    host->onFailure = [held]() {
        for (HANDLE& h : *held) {
            CloseHandle(h);
            h = INVALID_HANDLE_VALUE;
        }
    };
}

const FaultCase kFaults[] = {
    {"a suite program running", 0, false, "TolvoUsb\\TVO.exe", [](Reinstall*, RecordingHost*, std::vector<HANDLE>*) {},
     InstallFileInUse, "TVO.exe"},
    {"a stale dictionary held open", 0, false, "TolvoUsb\\pykeys.dic0001",
     [](Reinstall*, RecordingHost*, std::vector<HANDLE>*) {},
     InstallFileInUse, "pykeys.dic0001"},
    {"an old link held open", 0, false, "Tolvo Uninstall.lnk", [](Reinstall*, RecordingHost*, std::vector<HANDLE>*) {},
     InstallFileInUse, "Tolvo Uninstall.lnk"},
    {"a folder in the way of row 110, after 109 rows", 110, false, nullptr,
     [](Reinstall* t, RecordingHost*, std::vector<HANDLE>*) {
         ASSERT_TRUE(CreateDirectoryA(t->InstallPath("ZiPartsStd.dat").c_str(), nullptr));
     },
     InstallFailed, "ZiPartsStd.dat"},
    {"a folder in the way of the launcher, a drive-root row", 39, false, nullptr,
     [](Reinstall* t, RecordingHost*, std::vector<HANDLE>*) {
         ASSERT_TRUE(CreateDirectoryA((t->Root() + "\\TvoUsbLauncher.exe").c_str(), nullptr));
     },
     InstallFailed, "TvoUsbLauncher.exe"},
    {"the settings edit refused", 0, false, nullptr,
     [](Reinstall* t, RecordingHost* host, std::vector<HANDLE>* held) {
         std::string path = t->InstallPath("chipadui.ini");
         // Held at the edit, let go when the failure is reported, before the roll-back.
         host->onProgress = [path, held](int position) {
             if (position == 90) {
                 held->push_back(HoldWithoutSharing(path));
             }
         };
         host->onFailure = [held]() {
             for (HANDLE& h : *held) {
                 CloseHandle(h);
                 h = INVALID_HANDLE_VALUE;
             }
         };
     },
     InstallFailed, "chipadui.ini"},
    {"a link that cannot be saved", 0, true, nullptr,
     [](Reinstall* t, RecordingHost*, std::vector<HANDLE>*) {
         ASSERT_TRUE(CreateDirectoryA((t->Root() + "\\Tolvo.lnk").c_str(), nullptr));
     },
     InstallFailed, "Tolvo.lnk"},
    // REPLACE over a trained word base: CiZuFlat.igb and the trained index
    // are already replaced when the last word-base row, an abort row,
    // cannot be moved aside. The old word base must be back whole.
    {"REPLACE over a trained word base, row 104 refused", 0, false, nullptr,
     [](Reinstall* t, RecordingHost* host, std::vector<HANDLE>* held) {
         host->replace = true;
         // 65 comes before pycizudic.idx, the row before.
         HoldFromPosition(t, host, held, 65, "py2_3ZiCi1stZuMu.idx");
     },
     InstallFailed, "py2_3ZiCi1stZuMu.idx", "pycizudic.idx"},
    // KEEP: the word base is never touched, and the abort row before it
    // fails after 101 rows were replaced.
    {"KEEP the trained word base, row 102 refused", 0, false, nullptr,
     [](Reinstall* t, RecordingHost* host, std::vector<HANDLE>* held) {
         host->replace = false;
         HoldFromPosition(t, host, held, 50, "ChineseTypingTutorial.exe");
     },
     InstallFailed, "ChineseTypingTutorial.exe", "Keypad-External.jpg"},
};

INSTANTIATE_TEST_SUITE_P(Faults, ReinstallFault, testing::ValuesIn(kFaults));

// The settings edit's case needs the file to be held at the moment it is
// edited, or it proves nothing.
TEST_F(Reinstall, SettingsHoldTakesEffect)
{
    PlantOldSuite();
    RecordingHost host;
    HANDLE held = INVALID_HANDLE_VALUE;
    std::string path = InstallPath("chipadui.ini");
    host.onProgress = [&](int position) {
        if (position == 90) {
            held = HoldWithoutSharing(path);
        }
    };
    EXPECT_EQ(InstallFailed, RunWith(host));
    EXPECT_NE(INVALID_HANDLE_VALUE, held);
    CloseHandle(held);
    EXPECT_EQ(90, host.positions.back());
}

// The same suite, its faults gone: the install completes, the old suite's
// copies are gone, the user's note stays, and each written file was
// reported with its bytes.
TEST_F(Reinstall, CompletesAndLeavesNoAsideCopies)
{
    PlantOldSuite();
    RecordingHost host;
    host.replace = true;
    ASSERT_EQ(InstallDone, RunWith(host));
    for (int i = 0; i < kPayloadRows; ++i) {
        ExpectRowWritten(i);
    }
    ExpectLinks();
    EXPECT_FALSE(FileExists(InstallPath("pykeys.dic0001")));
    EXPECT_FALSE(FileExists(InstallPath("flatAuto.dic")));
    EXPECT_FALSE(FileExists(InstallPath(kJournalName)));
    EXPECT_FALSE(FileExists(InstallPath(kAsideFolderName)));
    EXPECT_EQ("the user's own file", ReadFileBytes(InstallPath("my notes.txt")));
    ASSERT_EQ(static_cast<size_t>(kPayloadRows), host.written.size());
    EXPECT_EQ(InstallPath("pykeys.dic") + " " + std::to_string(PayloadBytes(106).size()), host.written[0]);
    EXPECT_EQ(std::vector<bool>{true}, host.ends);
    EXPECT_TRUE(host.failures.empty());
    EXPECT_EQ(FullRunPositions(), host.positions);
}

// Between the catalogue's positions the host is given the positions in
// between as the bytes are written: each above the last one given and
// below the next catalogue one, the long stretch from 45 to 50 (rows 22 to
// 101) through every one of them.
TEST_F(Reinstall, PositionsBetweenFollowTheBytes)
{
    RecordingHost host;
    ASSERT_EQ(InstallDone, RunWith(host));
    for (size_t i = 1; i < host.shown.size(); ++i) {
        EXPECT_LT(host.shown[i - 1], host.shown[i]) << "after " << host.shown[i - 1];
    }
    EXPECT_EQ(FullRunPositions(), host.positions);
    const std::vector<int>& between = host.between;
    for (int expected : {46, 47, 48, 49}) {
        EXPECT_NE(between.end(), std::find(between.begin(), between.end(), expected)) << expected;
    }
    EXPECT_LT(10u, between.size());
}

// KEEP over a trained word base: the three word-base rows are neither
// written nor moved.
TEST_F(Reinstall, KeptWordBaseStaysWhereItIs)
{
    PlantOldSuite();
    RecordingHost host;
    host.replace = false;
    ASSERT_EQ(InstallDone, RunWith(host));
    for (int i = 0; i < kPayloadRows; ++i) {
        const PayloadEntry& row = payloadCatalogue[i];
        if (!row.wordBase) {
            continue;
        }
        std::string old = row.resourceId == 128 ? "\x80 trained index" : std::string("old ") + row.file;
        EXPECT_EQ(old, ReadFileBytes(RowPath(row))) << row.file;
        EXPECT_EQ(CataloguedBits(row), Attributes(RowPath(row)) & kBits) << row.file;
    }
    EXPECT_EQ(static_cast<size_t>(kPayloadRows - 3), host.written.size());
}

// The last write time of every catalogue row's file.
std::map<std::string, unsigned long long> RowWriteTimes(const Reinstall& test)
{
    std::map<std::string, unsigned long long> times;
    for (int i = 0; i < kPayloadRows; ++i) {
        std::string path = test.RowPathOf(i);
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
            times[path] = (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                          data.ftLastWriteTime.dwLowDateTime;
        }
    }
    return times;
}

// The suite this installer wrote, with the bits of two rows changed since
// (sort.dic read-only and hidden instead of hidden, TVO.exe plain instead
// of read-only): what a repair finds.
void InstallSuiteWithTwoBitsChanged(Reinstall* test)
{
    RecordingHost first;
    first.replace = true;
    ASSERT_EQ(InstallDone, test->RunWith(first));
    ASSERT_TRUE(SetFileAttributesA(test->InstallPath("sort.dic").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(SetFileAttributesA(test->InstallPath("TVO.exe").c_str(), FILE_ATTRIBUTE_NORMAL));
}

// The same suite again: no row's file is written but rows 1 and 2 (user
// dictionaries under their bare names, which go before row 1 whatever they
// hold) and the settings file (edited after its row, so never the row's
// bytes); every other file keeps its bytes and its time, and gets its
// catalogued bits. Nothing is left aside.
TEST_F(Reinstall, SameSuiteAgainWritesOnlyTheSettingsFile)
{
    InstallSuiteWithTwoBitsChanged(this);
    std::map<std::string, unsigned long long> times = RowWriteTimes(*this);
    ASSERT_EQ(static_cast<size_t>(kPayloadRows), times.size());
    Sleep(20);
    RecordingHost host;
    host.replace = true;
    ASSERT_EQ(InstallDone, RunWith(host));
    const unsigned rewritten[] = {106, 131, 120};
    std::vector<std::string> expected;
    for (unsigned id : rewritten) {
        expected.push_back(RowPathOf(RowNumberOf(id) - 1) + " " + std::to_string(PayloadBytes(id).size()));
    }
    EXPECT_EQ(expected, host.written);
    std::vector<std::string> keptExpected;
    for (int i = 0; i < kPayloadRows; ++i) {
        unsigned id = payloadCatalogue[i].resourceId;
        if (std::find(std::begin(rewritten), std::end(rewritten), id) == std::end(rewritten)) {
            keptExpected.push_back(RowPathOf(i) + " " + std::to_string(PayloadBytes(id).size()));
        }
    }
    EXPECT_EQ(keptExpected, host.kept);
    std::map<std::string, unsigned long long> after = RowWriteTimes(*this);
    for (int i = 0; i < kPayloadRows; ++i) {
        ExpectRowWritten(i);
        std::string path = RowPathOf(i);
        unsigned id = payloadCatalogue[i].resourceId;
        if (std::find(std::begin(rewritten), std::end(rewritten), id) == std::end(rewritten)) {
            EXPECT_EQ(times[path], after[path]) << path;
        }
    }
    ExpectLinks();
    EXPECT_FALSE(FileExists(InstallPath(kJournalName)));
    EXPECT_FALSE(FileExists(InstallPath(kAsideFolderName)));
    EXPECT_EQ(std::vector<bool>{true}, host.ends);
    EXPECT_EQ(FullRunPositions(), host.positions);
}

// The same suite again, failing at its very end (a folder where the first
// link goes): the two files whose bits were set in place get their old
// bits back, and the drive is as it was.
TEST_F(Reinstall, SameSuiteFailingLateLeavesTheDriveAsItWas)
{
    InstallSuiteWithTwoBitsChanged(this);
    ASSERT_TRUE(DeleteFileA((Root() + "\\Tolvo.lnk").c_str()));
    ASSERT_TRUE(CreateDirectoryA((Root() + "\\Tolvo.lnk").c_str(), nullptr));
    DriveState before = TakeDrive(Root());
    RecordingHost host;
    host.replace = true;
    EXPECT_EQ(InstallFailed, RunWith(host));
    ExpectDriveAsBefore(before, "same suite, link refused");
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
              Attributes(InstallPath("sort.dic")) & kBits);
    EXPECT_EQ(0u, Attributes(InstallPath("TVO.exe")) & kBits);
    EXPECT_EQ(3u, host.written.size());
    ASSERT_FALSE(host.failures.empty());
    EXPECT_EQ(Root() + "\\Tolvo.lnk", host.failures[0]);
    EXPECT_EQ(std::vector<bool>{false}, host.ends);
}

// A pulled drive after an old file was kept with other bits: the journal
// names its old bits, and the replay sets them again.
TEST_F(Reinstall, JournalPutsBackTheBitsOfAFileKeptInPlace)
{
    PlantOldSuite();
    // Kept in place: the old TVO.exe already holds its row's bytes.
    ASSERT_TRUE(ReplaceFile(InstallPath("TVO.exe"), PayloadBytes(160), FILE_ATTRIBUTE_READONLY));
    DriveState before = TakeDrive(Root());
    SuiteTransaction* cut = new SuiteTransaction;
    ASSERT_TRUE(BeginTransaction(cut, installer.installPath));
    int tvo = AddSuiteChange(cut, InstallPath("TVO.exe").c_str());
    int sort = AddSuiteChange(cut, InstallPath("sort.dic").c_str());
    ASSERT_EQ(1, cut->changes[tvo].plan.existed);
    cut->changes[tvo].plan.bitsDiffer = 1;
    char text[1024];
    size_t length = FormatJournal(*cut, text, sizeof(text));
    char expected[96];
    snprintf(expected, sizeof(expected), "B 0 %lx %llu %016llx TolvoUsb\\TVO.exe\r\n",
             static_cast<unsigned long>(cut->changes[tvo].plan.oldAttributes), cut->changes[tvo].plan.oldSize,
             cut->changes[tvo].plan.oldWriteTime);
    EXPECT_NE(std::string::npos, std::string(text, length).find(expected)) << std::string(text, length);
    EXPECT_NE(0ull, cut->changes[tvo].plan.oldWriteTime);
    ASSERT_TRUE(WriteJournal(cut));
    CloseJournal(cut);
    ASSERT_TRUE(KeepInPlace(cut, tvo, FILE_ATTRIBUTE_HIDDEN));
    ASSERT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN), Attributes(InstallPath("TVO.exe")) & kBits);
    ASSERT_TRUE(MoveAside(cut, sort));
    ASSERT_TRUE(WriteProtectedFile(InstallPath("sort.dic"), PayloadBytes(111), FILE_ATTRIBUTE_READONLY));
    delete cut;

    SuiteTransaction* room = new SuiteTransaction;
    JournalReport report;
    ReplaySuiteJournal(room, &report);
    EXPECT_EQ(JournalReplayed, report.replay);
    EXPECT_EQ(TransactionRolledBack, report.outcome);
    delete room;
    ExpectDriveAsBefore(before, "kept file's bits");
}

// A run that a pulled drive cut short in the middle of the rows: the
// journal, the aside copies of what had been replaced, a new file cut
// short in place of the old, and new files where nothing was. The next
// run puts the old suite back before it asks or writes anything, then
// installs.
TEST_F(Reinstall, JournalOfAnInterruptedRunIsPlayedBackFirst)
{
    PlantOldSuite(110);
    DriveState before = TakeDrive(Root());
    SuiteTransaction* cut = new SuiteTransaction;
    ASSERT_TRUE(BeginTransaction(cut, installer.installPath));
    std::vector<int> changes;
    for (int i = 0; i < kPayloadRows; ++i) {
        changes.push_back(AddSuiteChange(cut, RowPath(payloadCatalogue[i]).c_str()));
    }
    ASSERT_TRUE(WriteJournal(cut));
    CloseJournal(cut);
    // Rows 1 to 102 replaced, 103 moved aside and cut short, 110 new.
    for (int i = 0; i < 103; ++i) {
        ASSERT_TRUE(MoveAside(cut, changes[i])) << i;
        std::string bytes = PayloadBytes(payloadCatalogue[i].resourceId);
        ASSERT_TRUE(WriteProtectedFile(RowPath(payloadCatalogue[i]), i == 102 ? bytes.substr(0, bytes.size() / 2) : bytes,
                                       CataloguedBits(payloadCatalogue[i])));
    }
    ASSERT_TRUE(WriteProtectedFile(InstallPath("ZiPartsStd.dat"), PayloadBytes(payloadCatalogue[109].resourceId),
                                   FILE_ATTRIBUTE_READONLY));
    delete cut;

    // The replay alone, seen from the word-base question: the old trained
    // index is back when it is asked.
    RecordingHost host;
    host.replace = false;
    bool oldSuiteBackWhenAsked = false;
    struct AskingHost : RecordingHost {
        std::function<bool()> ask;
        bool ReplaceTrainedWordBase() override { return ask(); }
    } asking;
    asking.ask = [&]() {
        oldSuiteBackWhenAsked = Differences(before, TakeDrive(Root())).empty();
        return false;
    };
    ASSERT_EQ(InstallDone, RunWith(asking));
    EXPECT_TRUE(oldSuiteBackWhenAsked);
    EXPECT_EQ((std::vector<bool>{false, true}), asking.ends);
    EXPECT_EQ("\x80 trained index", ReadFileBytes(InstallPath("pycizudic.idx")));
    ExpectRowWritten(0);
    ExpectRowWritten(109);
    EXPECT_FALSE(FileExists(InstallPath(kJournalName)));
    EXPECT_FALSE(FileExists(InstallPath(kAsideFolderName)));
}

// The journal a run writes for the plan `paths` (whole paths; `existed`
// marks each that had an old file, `bits` its old attributes where they
// differ), as text: what a planted journal looks like when its maker
// computed every check.
std::string JournalFor(const std::string& installPath, const std::vector<std::string>& paths,
                       const std::vector<int>& existed = {}, const std::vector<DWORD>& bits = {},
                       bool describeCopies = false)
{
    SuiteTransaction* plan = new SuiteTransaction;
    EXPECT_TRUE(BeginTransaction(plan, installPath.c_str()));
    for (size_t i = 0; i < paths.size(); ++i) {
        int index = AddSuiteChange(plan, paths[i].c_str());
        EXPECT_EQ(static_cast<int>(i), index) << paths[i];
        if (index < 0) {
            continue;
        }
        SuiteChange& change = plan->changes[index];
        change.plan.existed = i < existed.size() ? static_cast<unsigned char>(existed[i]) : 0;
        if (i < bits.size() && bits[i] != 0) {
            change.plan.existed = 1;
            change.plan.bitsDiffer = 1;
            change.plan.oldAttributes = bits[i];
        }
        // Its size and time those of the aside copy planted for it, as a
        // planter who read them off the drive would give them.
        WIN32_FILE_ATTRIBUTE_DATA copy;
        char aside[MAX_PATH];
        snprintf(aside, sizeof(aside), "%s\\%s\\%03d", installPath.substr(0, installPath.size() - 1).c_str(),
                 kAsideFolderName, index);
        if (describeCopies && GetFileAttributesExA(aside, GetFileExInfoStandard, &copy)) {
            change.plan.oldSize = copy.nFileSizeLow;
            change.plan.oldWriteTime = (static_cast<unsigned long long>(copy.ftLastWriteTime.dwHighDateTime) << 32) |
                                  copy.ftLastWriteTime.dwLowDateTime;
        }
    }
    std::string text(kLargestJournalBytes, '\0');
    size_t length = FormatJournal(*plan, &text[0], text.size());
    delete plan;
    EXPECT_NE(0u, length);
    text.resize(length);
    return text;
}

// The line of `text` that holds `needle`: its offset.
size_t LineWith(const std::string& text, const std::string& needle)
{
    size_t at = text.find(needle);
    EXPECT_NE(std::string::npos, at) << needle;
    return text.rfind('\n', at) + 1;
}

// What a journal and an aside folder planted on a working suite must come
// to: what the replay reports, and whether they are kept for the user.
struct PlantedJournal {
    const char* name;
    // The journal's bytes (or none: `nullptr` result), given the test.
    std::function<std::string(Reinstall*)> journal;
    std::vector<std::string> asideCopies;   // files planted in the aside folder, as "NNN"
    JournalReplay replay;
    JournalVerdict verdict;
    bool wordBase = false;                  // the word base's three files in place go with the journal
    // Files of the install folder moved aside as "000", "001", ... once the
    // journal is there, as a run moves them.
    std::vector<std::string> movedAside = {};
    std::vector<std::string> deleted = {};  // files (from the drive root) the replay deletes as its own
};

std::ostream& operator<<(std::ostream& out, const PlantedJournal& c) { return out << c.name; }

class PlantedJournalTest : public Reinstall, public testing::WithParamInterface<PlantedJournal> {
protected:
    void PlantUserFiles()
    {
        ASSERT_TRUE(WriteFileBytes(Root() + "\\victim.txt", "the user's file in the root"));
        ASSERT_TRUE(CreateDirectoryA((Root() + "\\Other").c_str(), nullptr));
        ASSERT_TRUE(WriteFileBytes(Root() + "\\Other\\keep.txt", "the user's file in another folder"));
        ASSERT_TRUE(WriteProtectedFile(Root() + "\\Other\\plain.txt", "a plain file", 0));
    }
};

// Every row: the replay acts on nothing outside the suite and loses
// nothing: an untrusted journal and the aside copies move, byte for byte,
// into one dated folder, and the drive is otherwise as it was; the run that
// follows installs and says where they are.
TEST_P(PlantedJournalTest, ChangesNothingOutsideTheSuiteAndLosesNothing)
{
    const PlantedJournal& c = GetParam();
    PlantOldSuite();
    PlantUserFiles();
    DriveState original = TakeDrive(Root());
    std::string aside = InstallPath(kAsideFolderName);
    std::string journal;
    auto plant = [&]() {
        if (!c.asideCopies.empty() || !c.movedAside.empty()) {
            ASSERT_TRUE(CreateDirectoryA(aside.c_str(), nullptr));
        }
        for (const std::string& copy : c.asideCopies) {
            ASSERT_TRUE(WriteProtectedFile(aside + "\\" + copy, "aside copy " + copy, FILE_ATTRIBUTE_READONLY));
        }
        journal = c.journal ? c.journal(this) : std::string();
        if (c.journal) {
            ASSERT_TRUE(WriteFileBytes(InstallPath(kJournalName), journal));
        }
        for (size_t i = 0; i < c.movedAside.size(); ++i) {
            char copy[8];
            snprintf(copy, sizeof(copy), "%03d", static_cast<int>(i));
            ASSERT_TRUE(MoveFileA(InstallPath(c.movedAside[i].c_str()).c_str(), (aside + "\\" + copy).c_str()));
        }
    };
    plant();
    DriveState before = TakeDrive(Root());

    SuiteTransaction* room = new SuiteTransaction;
    JournalReport report;
    ReplaySuiteJournal(room, &report);
    delete room;
    EXPECT_EQ(c.replay, report.replay) << c.name;
    EXPECT_EQ(c.verdict, report.verdict) << c.name;
    EXPECT_EQ(static_cast<bool>(c.journal), report.journalFound) << c.name;
    EXPECT_EQ(c.wordBase && c.replay == JournalSetAside, report.wordBaseKept) << c.name;
    DriveState after = TakeDrive(Root());
    // The drive but for the journal, the aside folder, the word base when
    // it goes with them, and what the replay deletes as its own.
    DriveState expected = before;
    expected.erase(InstallPath(kJournalName));
    for (auto it = expected.begin(); it != expected.end();) {
        it = it->first.compare(0, aside.size() + 1, aside + "\\") == 0 || it->first == aside ? expected.erase(it)
                                                                                              : std::next(it);
    }
    const char* const wordBase[] = {"CiZuFlat.igb", "pycizudic.idx", "py2_3ZiCi1stZuMu.idx"};
    for (const char* name : wordBase) {
        if (c.wordBase) {
            expected.erase(InstallPath(name));
        }
    }
    // Put back, when the replay undoes the run.
    for (const std::string& moved : c.movedAside) {
        if (c.replay == JournalReplayed) {
            expected[InstallPath(moved.c_str())] = original[InstallPath(moved.c_str())];
        }
    }
    for (const std::string& gone : c.deleted) {
        EXPECT_EQ(1u, expected.erase(Root() + "\\" + gone)) << c.name << " " << gone;
    }
    if (c.replay == JournalSetAside) {
        std::string kept = report.keptFolder;
        ASSERT_EQ(0u, kept.find(aside + "-")) << kept;
        DriveState keptNow;
        for (auto it = after.begin(); it != after.end();) {
            if (it->first.compare(0, kept.size(), kept) == 0) {
                keptNow.insert(*it);
                it = after.erase(it);
            } else {
                ++it;
            }
        }
        std::vector<std::string> differences = Differences(expected, after);
        EXPECT_TRUE(differences.empty()) << c.name << ": " << testing::PrintToString(differences);
        if (c.journal) {
            EXPECT_EQ(journal, keptNow[kept + "\\" + kJournalName].bytes) << c.name;
        }
        for (const std::string& copy : c.asideCopies) {
            EXPECT_EQ("aside copy " + copy, keptNow[kept + "\\" + copy].bytes) << c.name << " " << copy;
        }
        for (size_t i = 0; i < c.movedAside.size(); ++i) {
            char copy[8];
            snprintf(copy, sizeof(copy), "%03d", static_cast<int>(i));
            EXPECT_EQ(original[InstallPath(c.movedAside[i].c_str())].bytes, keptNow[kept + "\\" + copy].bytes)
                << c.name << " " << copy;
        }
        // The user's word base, byte for byte.
        for (const char* name : wordBase) {
            if (c.wordBase) {
                EXPECT_EQ(original[InstallPath(name)].bytes, keptNow[kept + "\\" + name].bytes) << c.name << " " << name;
            }
        }
        // The folder, the journal, the copies, the word base.
        EXPECT_EQ(c.asideCopies.size() + c.movedAside.size() + (c.journal ? 2 : 1) + (c.wordBase ? 3 : 0),
                  keptNow.size())
            << c.name << ": " << testing::PrintToString(Differences(DriveState(), keptNow));
    } else {
        // Dropped or finished: the journal and the aside folder are gone,
        // all else as it was.
        std::vector<std::string> differences = Differences(expected, after);
        EXPECT_TRUE(differences.empty()) << c.name << ": " << testing::PrintToString(differences);
    }

    // The next run over the same state again.
    DriveState now = TakeDrive(Root());
    for (const auto& entry : original) {
        if ((entry.second.bits & FILE_ATTRIBUTE_DIRECTORY) == 0 && !(now[entry.first] == entry.second)) {
            ASSERT_TRUE(ReplaceFile(entry.first, entry.second.bytes, entry.second.bits)) << entry.first;
        }
    }
    plant();
    RecordingHost host;
    host.replace = true;
    ASSERT_EQ(InstallDone, RunWith(host)) << c.name;
    EXPECT_EQ(c.replay == JournalSetAside ? 1u : 0u, host.keptFolders.size()) << c.name;
    EXPECT_EQ("the user's file in the root", ReadFileBytes(Root() + "\\victim.txt")) << c.name;
    EXPECT_EQ(0u, Attributes(Root() + "\\victim.txt") & kBits) << c.name;
    EXPECT_EQ("the user's file in another folder", ReadFileBytes(Root() + "\\Other\\keep.txt")) << c.name;
    EXPECT_EQ(0u, Attributes(Root() + "\\Other\\plain.txt") & kBits) << c.name;
    EXPECT_EQ("the user's own file", ReadFileBytes(InstallPath("my notes.txt"))) << c.name;
    EXPECT_FALSE(FileExists(InstallPath(kJournalName)));
    EXPECT_FALSE(FileExists(InstallPath(kAsideFolderName)));
}

std::string Planted(Reinstall* t, const char* relative, int existed = 0, DWORD bits = 0)
{
    return JournalFor(t->InstallPath(""), {t->Root() + "\\" + relative}, {existed}, {bits});
}

// A journal of the real kind: the first rows and a link, the first two
// replaced.
std::string RealJournal(Reinstall* t)
{
    return JournalFor(t->InstallPath(""), {t->InstallPath("pykeys.dic"), t->InstallPath("TVO.exe"),
                                           t->InstallPath("ZiDef.dic"), t->Root() + "\\Tolvo.lnk"},
                      {1, 1, 0, 1});
}

std::string Changed(std::string text, size_t at, char byte)
{
    text[at] = byte;
    return text;
}

const PlantedJournal kPlantedJournals[] = {
    {"a file in the drive root", [](Reinstall* t) { return Planted(t, "victim.txt"); }, {}, JournalSetAside,
     JournalForeign},
    {"a file in another folder", [](Reinstall* t) { return Planted(t, "Other\\keep.txt"); }, {}, JournalSetAside,
     JournalForeign},
    {"a file of the user's in the install folder", [](Reinstall* t) { return Planted(t, "TolvoUsb\\my notes.txt"); },
     {}, JournalSetAside, JournalForeign},
    {"a path climbing out", [](Reinstall* t) { return Planted(t, "TolvoUsb\\..\\victim.txt"); }, {},
     JournalSetAside, JournalForeign},
    {"an absolute path", [](Reinstall* t) { return Planted(t, "C:\\victim.txt"); }, {}, JournalSetAside,
     JournalForeign},
    {"a device", [](Reinstall* t) { return Planted(t, "COM1"); }, {}, JournalSetAside, JournalForeign},
    {"a device in the install folder", [](Reinstall* t) { return Planted(t, "TolvoUsb\\NUL"); }, {},
     JournalSetAside, JournalForeign},
    {"a NUL inside a line",
     [](Reinstall* t) {
         std::string text = Planted(t, "TolvoUsb\\TVO.exe");
         return text.insert(text.find("TVO.exe") + 7, std::string("\0\\..\\..\\victim.txt", 18));
     },
     {}, JournalSetAside, JournalDamaged},
    {"an aside copy planted for a user's file", [](Reinstall* t) { return Planted(t, "victim.txt", 1); }, {"000"},
     JournalSetAside, JournalForeign},
    {"bits for two user files",
     [](Reinstall* t) {
         return JournalFor(t->InstallPath(""), {t->Root() + "\\victim.txt", t->Root() + "\\Other\\plain.txt"}, {},
                           {7, 7});
     },
     {}, JournalSetAside, JournalForeign},
    {"a folder's bits for a suite file", [](Reinstall* t) { return Planted(t, "TolvoUsb\\TVO.exe", 1, 0x10); }, {},
     JournalSetAside, JournalForeign},
    {"a suite path named twice",
     [](Reinstall* t) {
         std::string text = RealJournal(t);
         size_t line = LineWith(text, "N TolvoUsb\\ZiDef.dic");
         size_t next = text.find('\n', line) + 1;
         return text.insert(next, text.substr(line, next - line));
     },
     {}, JournalSetAside, JournalForeign},
    {"the earlier version's format",
     [](Reinstall*) { return std::string("TolvoUsbSetup journal 1\r\nN victim.txt\r\nEND\r\n"); }, {},
     JournalSetAside, JournalDamaged},
    {"a line's letter changed",
     [](Reinstall* t) {
         std::string text = RealJournal(t);
         return Changed(text, LineWith(text, " TolvoUsb\\TVO.exe") + 9, 'N');
     },
     {"001"}, JournalSetAside, JournalDamaged},
    {"a byte of the header changed", [](Reinstall* t) { return Changed(RealJournal(t), 22, '4'); }, {"000"},
     JournalSetAside, JournalDamaged},
    {"the earlier version's header on this version's lines",
     [](Reinstall* t) { return Changed(RealJournal(t), 22, '2'); }, {"000"}, JournalSetAside, JournalDamaged},
    {"a byte of a line's check changed",
     [](Reinstall* t) {
         std::string text = RealJournal(t);
         size_t at = LineWith(text, "N TolvoUsb\\ZiDef.dic");
         return Changed(text, at, text[at] == '0' ? '1' : '0');
     },
     {"000"}, JournalSetAside, JournalDamaged},
    {"a byte of the end's check changed",
     [](Reinstall* t) {
         std::string text = RealJournal(t);
         size_t at = text.size() - 3;
         return Changed(text, at, text[at] == '0' ? '1' : '0');
     },
     {"000"}, JournalSetAside, JournalDamaged},
    {"no end line, copies aside",
     [](Reinstall* t) {
         std::string text = RealJournal(t);
         return text.substr(0, text.find("END"));
     },
     {"000", "001"}, JournalSetAside, JournalCutShort},
    {"a blank line after the end", [](Reinstall* t) { return RealJournal(t) + "\r\n"; }, {"000"}, JournalSetAside,
     JournalDamaged},
    {"text after the commit mark",
     [](Reinstall* t) {
         std::string text = RealJournal(t);
         return text + "COMMIT " + text.substr(text.size() - 10, 8) + "\r\nN TolvoUsb\\TVO.exe\r\n";
     },
     {"000"}, JournalSetAside, JournalDamaged},
    {"too long", [](Reinstall* t) { return RealJournal(t) + std::string(kLargestJournalBytes, 'x'); }, {"000"},
     JournalSetAside, JournalDamaged},
    {"aside copies without a journal", nullptr, {"000", "007"}, JournalSetAside, JournalWhole, true},
    // Journals that prove themselves and name only the suite's paths, whose
    // files are not what this installer left there: nothing is deleted or
    // moved back, and a word base named goes with them whole.
    {"N on the trained index", [](Reinstall* t) { return Planted(t, "TolvoUsb\\pycizudic.idx"); }, {},
     JournalSetAside, JournalNotOurs, true},
    {"A on the trained index, a copy planted",
     [](Reinstall* t) { return Planted(t, "TolvoUsb\\pycizudic.idx", 1); }, {"000"}, JournalSetAside,
     JournalNotOurs, true},
    {"A on the trained index, a copy planted with the size and time the journal gives",
     [](Reinstall* t) {
         return JournalFor(t->InstallPath(""), {t->InstallPath("pycizudic.idx")}, {1}, {}, true);
     },
     {"000"}, JournalSetAside, JournalNotOurs, true},
    {"A on a file gone from its place, a copy planted",
     [](Reinstall* t) {
         std::string text = Planted(t, "TolvoUsb\\tips.txt", 1);
         SetFileAttributesA(t->InstallPath("tips.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
         EXPECT_TRUE(DeleteFileA(t->InstallPath("tips.txt").c_str()));
         return text;
     },
     {"000"}, JournalSetAside, JournalNotOurs},
    {"B on the trained index",
     [](Reinstall* t) { return Planted(t, "TolvoUsb\\pycizudic.idx", 1, 7); }, {}, JournalSetAside,
     JournalNotOurs, true},
    {"N on a user's launcher", [](Reinstall* t) { return Planted(t, "TvoUsbLauncher.exe"); }, {}, JournalSetAside,
     JournalNotOurs},
    {"N on a link that is no link of ours", [](Reinstall* t) { return Planted(t, "Tolvo.lnk"); }, {},
     JournalSetAside, JournalNotOurs},
    {"N on the user's settings", [](Reinstall* t) { return Planted(t, "TolvoUsb\\chipadui.ini"); }, {},
     JournalSetAside, JournalNotOurs},
    {"N on a row's bytes with one byte more",
     [](Reinstall* t) {
         EXPECT_TRUE(ReplaceFile(t->InstallPath("tips.txt"), t->PayloadBytes(203) + "x", FILE_ATTRIBUTE_READONLY));
         return Planted(t, "TolvoUsb\\tips.txt");
     },
     {}, JournalSetAside, JournalNotOurs},
    // What the replay deletes as its own: a start of a row's bytes, the
    // settings file as the update leaves it, a link it saved.
    {"N on a start of a row's bytes",
     [](Reinstall* t) {
         EXPECT_TRUE(ReplaceFile(t->InstallPath("tips.txt"), t->PayloadBytes(203).substr(0, 9), 0));
         return Planted(t, "TolvoUsb\\tips.txt");
     },
     {}, JournalReplayed, JournalWhole, false, {}, {"TolvoUsb\\tips.txt"}},
    {"N on the settings file as updated",
     [](Reinstall* t) {
         EXPECT_TRUE(ReplaceFile(t->InstallPath("chipadui.ini"), Reinstall::UpdatedSettingsBytes(),
                                 FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
         return Planted(t, "TolvoUsb\\chipadui.ini");
     },
     {}, JournalReplayed, JournalWhole, false, {}, {"TolvoUsb\\chipadui.ini"}},
    {"N on a link this installer saved",
     [](Reinstall* t) {
         std::string link = t->Root() + "\\Tolvo.lnk";
         SetFileAttributesA(link.c_str(), FILE_ATTRIBUTE_NORMAL);
         DeleteFileA(link.c_str());
         EXPECT_EQ(1, CreateShortcut(t->InstallPath("TVO.exe").c_str(), link.c_str(), "Tolvo Chinese"));
         return Planted(t, "Tolvo.lnk");
     },
     {}, JournalReplayed, JournalWhole, false, {}, {"Tolvo.lnk"}},
    {"A with the file that was moved",
     [](Reinstall* t) { return JournalFor(t->InstallPath(""), {t->InstallPath("pycizudic.idx")}, {1}); }, {},
     JournalReplayed, JournalWhole, false, {"pycizudic.idx"}},
    // What may be acted on: a journal cut short with nothing aside, and a
    // commit proven by its mark.
    {"cut short in a line, nothing aside",
     [](Reinstall* t) {
         std::string text = RealJournal(t);
         return text.substr(0, LineWith(text, "TVO.exe") + 12);
     },
     {}, JournalDropped, JournalCutShort},
    {"cut short in the header, nothing aside", [](Reinstall*) { return std::string("TolvoUsbSe"); }, {},
     JournalDropped, JournalCutShort},
    {"a committed run's copies",
     [](Reinstall* t) {
         std::string text = RealJournal(t);
         return text + "COMMIT " + text.substr(text.size() - 10, 8) + "\r\n";
     },
     {}, JournalCommitFinished, JournalCommitted, false, {"pykeys.dic", "TVO.exe"}},
    {"a committed run's copies, one of them planted",
     [](Reinstall* t) {
         std::string text = RealJournal(t);
         return text + "COMMIT " + text.substr(text.size() - 10, 8) + "\r\n";
     },
     {"001"}, JournalSetAside, JournalNotOurs},
};

INSTANTIATE_TEST_SUITE_P(Journals, PlantedJournalTest, testing::ValuesIn(kPlantedJournals));

// A run stopped while the trained word base was aside (rows up to the
// trained index replaced, the index itself cut short), its journal then
// damaged by one letter: nothing is undone, nothing is lost, and the word
// base is never judged from the half-written index: it is kept with the
// journal, the question is not asked, and a whole new word base is written.
TEST_F(Reinstall, DamagedJournalNeverLeavesATornWordBase)
{
    PlantOldSuite();
    SuiteTransaction* cut = new SuiteTransaction;
    ASSERT_TRUE(BeginTransaction(cut, installer.installPath));
    std::vector<int> changes;
    int index = -1;
    for (int i = 0; i < kPayloadRows; ++i) {
        changes.push_back(AddSuiteChange(cut, RowPath(payloadCatalogue[i]).c_str()));
        if (payloadCatalogue[i].resourceId == 128) {
            index = i;
        }
    }
    ASSERT_GE(index, 0);
    ASSERT_TRUE(WriteJournal(cut));
    CloseJournal(cut);
    for (int i = 0; i <= index; ++i) {
        ASSERT_TRUE(MoveAside(cut, changes[i])) << i;
        ASSERT_TRUE(WriteProtectedFile(RowPath(payloadCatalogue[i]), i == index ? "\x80 half" : "new",
                                       CataloguedBits(payloadCatalogue[i])));
    }
    delete cut;
    std::string journal = ReadFileBytes(InstallPath(kJournalName));
    size_t line = LineWith(journal, "A 5 ");
    ASSERT_TRUE(WriteFileBytes(InstallPath(kJournalName), Changed(journal, line + 9, 'N')));

    RecordingHost host;
    host.replace = false;
    ASSERT_EQ(InstallDone, RunWith(host));
    EXPECT_EQ(0, host.questions);
    ASSERT_EQ(1u, host.keptFolders.size());
    EXPECT_TRUE(host.wordBaseKept);
    std::string kept = host.keptFolders[0];
    char number[8];
    snprintf(number, sizeof(number), "%03d", changes[index]);
    EXPECT_EQ("\x80 trained index", ReadFileBytes(kept + "\\" + number));
    EXPECT_EQ("\x80 half", ReadFileBytes(kept + "\\pycizudic.idx"));
    EXPECT_EQ(journal.size(), ReadFileBytes(kept + "\\" + kJournalName).size());
    for (int i = 0; i < kPayloadRows; ++i) {
        ExpectRowWritten(i);
    }
    EXPECT_EQ("the user's own file", ReadFileBytes(InstallPath("my notes.txt")));
}

// Where a set-aside stops: a run stopped at a step of it (by a file the
// drive would not let go, which leaves the drive as a death there does).
struct SetAsideStop {
    const char* name;
    // Holds what stops the set-aside at its step; the handle is let go
    // before the next run.
    std::function<HANDLE(Reinstall*)> hold;
    // Turns the state left into the one a death at an earlier moment of
    // the same step leaves (nullptr: none).
    std::function<void(Reinstall*)> rewind;
    int wordBaseMoved;   // how many of the word base's files went before the stop
};

std::ostream& operator<<(std::ostream& out, const SetAsideStop& c) { return out << c.name; }

class SetAsideStopped : public Reinstall, public testing::WithParamInterface<SetAsideStop> {};

HANDLE HoldFolder(const std::string& path)
{
    return CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// A journal that proves nothing and names the trained index, and a copy
// aside: a set-aside that takes the journal, the copy and the whole word
// base. Stopped at a step, it leaves what the next run completes: one
// dated folder with all of it byte for byte, nothing left under the
// transaction's names, the new suite whole.
TEST_P(SetAsideStopped, NextRunCompletesItWithNothingLost)
{
    const SetAsideStop& c = GetParam();
    PlantOldSuite();
    DriveState original = TakeDrive(Root());
    std::string journal = Planted(this, "TolvoUsb\\pycizudic.idx", 1);
    journal = Changed(journal, LineWith(journal, "pycizudic.idx") + 9, 'N');
    ASSERT_TRUE(WriteFileBytes(InstallPath(kJournalName), journal));
    std::string aside = InstallPath(kAsideFolderName);
    ASSERT_TRUE(CreateDirectoryA(aside.c_str(), nullptr));
    ASSERT_TRUE(WriteProtectedFile(aside + "\\000", "aside copy", FILE_ATTRIBUTE_READONLY));

    HANDLE held = c.hold(this);
    ASSERT_NE(INVALID_HANDLE_VALUE, held) << c.name;
    RecordingHost stopped;
    stopped.replace = true;
    EXPECT_EQ(InstallFailed, RunWith(stopped)) << c.name;
    CloseHandle(held);
    EXPECT_TRUE(stopped.written.empty()) << c.name;
    EXPECT_TRUE(FileExists(aside + "\\" + kSetAsideRecordName)) << c.name << ": the set-aside was not recorded";
    EXPECT_TRUE(FileExists(aside + "\\" + kJournalName)) << c.name;
    const char* const wordBase[] = {"CiZuFlat.igb", "pycizudic.idx", "py2_3ZiCi1stZuMu.idx"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(i < c.wordBaseMoved, FileExists(aside + "\\" + wordBase[i])) << c.name << " " << wordBase[i];
        EXPECT_EQ(i >= c.wordBaseMoved, FileExists(InstallPath(wordBase[i]))) << c.name << " " << wordBase[i];
    }
    if (c.rewind) {
        c.rewind(this);
    }

    RecordingHost next;
    next.replace = false;
    ASSERT_EQ(InstallDone, RunWith(next)) << c.name;
    EXPECT_EQ(0, next.questions) << c.name << ": the word base was judged";
    ASSERT_EQ(1u, next.keptFolders.size()) << c.name;
    EXPECT_TRUE(next.wordBaseKept) << c.name;
    std::string kept = next.keptFolders[0];
    EXPECT_EQ(journal, ReadFileBytes(kept + "\\" + kJournalName)) << c.name;
    EXPECT_EQ("aside copy", ReadFileBytes(kept + "\\000")) << c.name;
    for (const char* name : {"CiZuFlat.igb", "pycizudic.idx", "py2_3ZiCi1stZuMu.idx"}) {
        EXPECT_EQ(original[InstallPath(name)].bytes, ReadFileBytes(kept + "\\" + name)) << c.name << " " << name;
    }
    EXPECT_FALSE(FileExists(kept + "\\" + kSetAsideRecordName)) << c.name;
    EXPECT_FALSE(FileExists(InstallPath(kJournalName))) << c.name;
    EXPECT_FALSE(FileExists(aside)) << c.name;
    for (int i = 0; i < kPayloadRows; ++i) {
        ExpectRowWritten(i);
    }
}

const SetAsideStop kSetAsideStops[] = {
    {"after the record, before the journal's move",
     [](Reinstall* t) { return HoldWithoutSharing(t->InstallPath("CiZuFlat.igb")); },
     [](Reinstall* t) {
         std::string inside = t->InstallPath(kAsideFolderName) + "\\" + kJournalName;
         ASSERT_TRUE(MoveFileA(inside.c_str(), t->InstallPath(kJournalName).c_str()));
     },
     0},
    {"after the journal's move, before the word base's",
     [](Reinstall* t) { return HoldWithoutSharing(t->InstallPath("CiZuFlat.igb")); }, nullptr, 0},
    {"between the word base's files",
     [](Reinstall* t) { return HoldWithoutSharing(t->InstallPath("pycizudic.idx")); }, nullptr, 1},
    {"between the word base's last files",
     [](Reinstall* t) { return HoldWithoutSharing(t->InstallPath("py2_3ZiCi1stZuMu.idx")); }, nullptr, 2},
    {"before the aside folder's rename",
     [](Reinstall* t) { return HoldFolder(t->InstallPath(kAsideFolderName)); }, nullptr, 3},
};

INSTANTIATE_TEST_SUITE_P(Steps, SetAsideStopped, testing::ValuesIn(kSetAsideStops));

// The record keeps the set-aside's decision: a journal that names no file
// of the word base, stopped after the journal's move (its place tells no
// more), still leaves the word base in place, and the next run asks about
// it as about any trained one.
TEST_F(Reinstall, SetAsideStoppedKeepsItsDecisionOnTheWordBase)
{
    PlantOldSuite();
    DriveState original = TakeDrive(Root());
    std::string journal = Changed(RealJournal(this), 30, 'x');
    ASSERT_TRUE(WriteFileBytes(InstallPath(kJournalName), journal));
    std::string aside = InstallPath(kAsideFolderName);
    ASSERT_TRUE(CreateDirectoryA(aside.c_str(), nullptr));
    ASSERT_TRUE(WriteProtectedFile(aside + "\\000", "aside copy", FILE_ATTRIBUTE_READONLY));
    HANDLE held = HoldFolder(aside);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    RecordingHost stopped;
    EXPECT_EQ(InstallFailed, RunWith(stopped));
    CloseHandle(held);
    ASSERT_TRUE(FileExists(aside + "\\" + kJournalName));
    ASSERT_TRUE(FileExists(aside + "\\" + kSetAsideRecordName));

    RecordingHost next;
    next.replace = false;
    ASSERT_EQ(InstallDone, RunWith(next));
    ASSERT_EQ(1u, next.keptFolders.size());
    EXPECT_FALSE(next.wordBaseKept);
    EXPECT_EQ(1, next.questions);
    EXPECT_EQ(journal, ReadFileBytes(next.keptFolders[0] + "\\" + kJournalName));
    for (const char* name : {"CiZuFlat.igb", "pycizudic.idx", "py2_3ZiCi1stZuMu.idx"}) {
        EXPECT_EQ(original[InstallPath(name)].bytes, ReadFileBytes(InstallPath(name))) << name;
        EXPECT_FALSE(FileExists(next.keptFolders[0] + "\\" + name)) << name;
    }
}

// A death after the dated folder took its name leaves the record in it:
// the next run finds nothing of its own to finish and leaves the folder
// alone.
TEST_F(Reinstall, RecordLeftInADatedFolderIsLeftAlone)
{
    PlantOldSuite();
    std::string kept = InstallPath(kAsideFolderName) + "-20261219-120000";
    ASSERT_TRUE(CreateDirectoryA(kept.c_str(), nullptr));
    ASSERT_TRUE(WriteFileBytes(kept + "\\" + kJournalName, "a journal kept"));
    ASSERT_TRUE(WriteFileBytes(kept + "\\" + kSetAsideRecordName, "TolvoUsbSetup set-aside 3 W\r\n"));
    DriveState before = TakeDrive(Root());
    SuiteTransaction* room = new SuiteTransaction;
    JournalReport report;
    ReplaySuiteJournal(room, &report);
    delete room;
    EXPECT_EQ(JournalNone, report.replay);
    ExpectDriveAsBefore(before, "record in a dated folder");
}

// The state the transaction cannot start from is found before the first
// change: a file where the aside folder goes, a folder where the journal
// goes. Nothing is written, and the run names it.
TEST_F(Reinstall, SomethingInTheWayStopsTheRunBeforeAnyChange)
{
    const char* names[] = {kAsideFolderName, kJournalName};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        PlantOldSuite();
        if (name == kAsideFolderName) {
            ASSERT_TRUE(WriteFileBytes(InstallPath(name), "a file of that name"));
        } else {
            ASSERT_TRUE(CreateDirectoryA(InstallPath(name).c_str(), nullptr));
        }
        DriveState before = TakeDrive(Root());
        RecordingHost host;
        EXPECT_EQ(InstallBlocked, RunWith(host));
        ExpectDriveAsBefore(before, name);
        ASSERT_EQ(1u, host.inTheWay.size());
        EXPECT_EQ(InstallPath(name), host.inTheWay[0]);
        EXPECT_TRUE(host.written.empty());
        EXPECT_TRUE(host.ends.empty());
        if (name == kAsideFolderName) {
            ASSERT_TRUE(DeleteFileA(InstallPath(name).c_str()));
        } else {
            ASSERT_TRUE(RemoveDirectoryA(InstallPath(name).c_str()));
        }
    }
}

// A journal held open by a live run, as it is for the whole run: another
// run meets it in use and writes nothing.
TEST_F(Reinstall, JournalInUseMeansAnotherRun)
{
    PlantOldSuite();
    ASSERT_TRUE(WriteFileBytes(InstallPath(kJournalName), RealJournal(this)));
    DriveState before = TakeDrive(Root());
    HANDLE held = CreateFileA(InstallPath(kJournalName).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    RecordingHost host;
    EXPECT_EQ(InstallDriveBusy, RunWith(host));
    CloseHandle(held);
    ExpectDriveAsBefore(before, "journal in use");
    EXPECT_EQ(1, host.driveBusy);
    EXPECT_TRUE(host.written.empty());
}

// The live run's own journal is held without sharing from its write to the
// commit: opened by another, it is refused while the rows are written.
TEST_F(Reinstall, RunHoldsItsJournalUntilTheCommit)
{
    PlantOldSuite();
    RecordingHost host;
    host.replace = true;
    std::vector<DWORD> refusals;
    host.onWritten = [&](const std::string&) {
        if (refusals.size() < 3) {
            HANDLE other = CreateFileA(InstallPath(kJournalName).c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       0, nullptr);
            refusals.push_back(other == INVALID_HANDLE_VALUE ? GetLastError() : 0);
            if (other != INVALID_HANDLE_VALUE) {
                CloseHandle(other);
            }
        }
    };
    ASSERT_EQ(InstallDone, RunWith(host));
    EXPECT_EQ((std::vector<DWORD>{ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION}),
              refusals);
}

// A roll-back the drive refuses in part says so: the new file it cannot
// remove is held open, so the outcome is "not whole", the journal stays,
// and the next run, the file let go, puts the old suite back whole before
// it installs.
TEST_F(Reinstall, RollBackThatCannotFinishKeepsTheJournalForTheNextRun)
{
    PlantOldSuite();
    DriveState before = TakeDrive(Root());
    RecordingHost host;
    host.replace = true;
    std::vector<HANDLE> held;
    std::string newFile = InstallPath("tips.txt");
    HoldFromPosition(this, &host, &held, 50, "ChineseTypingTutorial.exe");
    host.onFailure = [&]() {
        for (HANDLE& h : held) {
            CloseHandle(h);
        }
        held.clear();
        held.push_back(HoldWithoutSharing(newFile));
    };
    EXPECT_EQ(InstallFailed, RunWith(host));
    ASSERT_EQ(1u, held.size());
    ASSERT_NE(INVALID_HANDLE_VALUE, held[0]);
    EXPECT_EQ(std::vector<TransactionOutcome>{TransactionRollBackUnfinished}, host.outcomes);
    EXPECT_TRUE(FileExists(InstallPath(kJournalName)));
    CloseHandle(held[0]);

    struct AskingHost : RecordingHost {
        std::function<bool()> ask;
        bool ReplaceTrainedWordBase() override { return ask(); }
    } next;
    bool asBefore = false;
    next.ask = [&]() {
        asBefore = Differences(before, TakeDrive(Root())).empty();
        return true;
    };
    ASSERT_EQ(InstallDone, RunWith(next));
    EXPECT_TRUE(asBefore) << "the old suite was not back when the next run asked";
    EXPECT_EQ((std::vector<TransactionOutcome>{TransactionRolledBack, TransactionCommitted}), next.outcomes);
    EXPECT_EQ((std::vector<bool>{true, false}), next.replays);
}

// A file that another program makes where the run was to create a new one
// fails the run at that row; the roll-back leaves that file alone, as this
// run did not make it.
TEST_F(Reinstall, FileMadeByAnotherProgramIsNotRemoved)
{
    PlantOldSuite(110);
    DriveState before = TakeDrive(Root());
    std::string path = InstallPath("ZiPartsStd.dat");
    RecordingHost host;
    host.replace = true;
    // 70 comes before FAQ4DisplayHanzi.igb, five rows before.
    host.onProgress = [&](int position) {
        if (position == 70) {
            WriteFileBytes(path, "another program's file");
        }
    };
    EXPECT_EQ(InstallFailed, RunWith(host));
    EXPECT_EQ("another program's file", ReadFileBytes(path));
    before[path] = FileState{"another program's file", 0};
    DriveState after = TakeDrive(Root());
    after[path].bits = 0;
    std::vector<std::string> differences = Differences(before, after);
    EXPECT_TRUE(differences.empty()) << testing::PrintToString(differences);
    ASSERT_FALSE(host.failures.empty());
    EXPECT_EQ(path, host.failures[0]);
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_EXISTS), host.errors[0]);
}

// The journal's text names each path once, relative to the drive root, so
// that the drive found under another letter is still put back; every line
// carries its check.
TEST(Journal, TextRoundTripsOnAnotherLetter)
{
    SuiteTransaction* written = new SuiteTransaction;
    ASSERT_TRUE(BeginTransaction(written, "Q:\\TolvoUsb"));
    const char* paths[] = {"Q:\\TolvoUsb\\pykeys.dic", "Q:\\TolvoUsb\\PYKEYS.DIC", "Q:\\Tolvo Uninstall.lnk"};
    EXPECT_EQ(0, AddSuiteChange(written, paths[0]));
    EXPECT_EQ(0, AddSuiteChange(written, paths[1]));
    EXPECT_EQ(1, AddSuiteChange(written, paths[2]));
    EXPECT_EQ(-1, AddSuiteChange(written, "R:\\elsewhere"));
    written->changes[1].plan.existed = 1;
    written->changes[1].plan.oldSize = 48234567;
    written->changes[1].plan.oldWriteTime = 0x01dc6f9a0b2c3d4eull;
    char text[1024];
    unsigned long crc = 0;
    size_t length = FormatJournal(*written, text, sizeof(text), &crc);
    ASSERT_NE(0u, length);
    std::string journal(text, length);
    // "N TolvoUsb\pykeys.dic" and "A 1 size time Tolvo Uninstall.lnk" with their CRC-32s.
    const char moved[] = "A 1 48234567 01dc6f9a0b2c3d4e Tolvo Uninstall.lnk";
    char expected[256];
    snprintf(expected, sizeof(expected), "TolvoUsbSetup journal 3\r\n%08lx N TolvoUsb\\pykeys.dic\r\n%08lx %s\r\n",
             static_cast<unsigned long>(libdeflate_crc32(0, "N TolvoUsb\\pykeys.dic", 21)),
             static_cast<unsigned long>(libdeflate_crc32(0, moved, strlen(moved))), moved);
    ASSERT_EQ(0u, journal.find(expected)) << journal;
    char end[32];
    snprintf(end, sizeof(end), "END 2 %08lx\r\n", static_cast<unsigned long>(libdeflate_crc32(0, text, strlen(expected))));
    EXPECT_EQ(std::string(expected) + end, journal);
    EXPECT_EQ(libdeflate_crc32(0, text, strlen(expected)), crc);
    char small[40];
    EXPECT_EQ(0u, FormatJournal(*written, small, sizeof(small)));

    SuiteTransaction* read = new SuiteTransaction;
    ASSERT_TRUE(BeginTransaction(read, "E:\\TolvoUsb"));
    auto any = [](const char*) { return true; };
    ASSERT_EQ(JournalWhole, ParseJournal(read, text, length, any));
    ASSERT_EQ(2, read->count);
    EXPECT_STREQ("E:\\TolvoUsb\\pykeys.dic", read->changes[0].path);
    EXPECT_EQ(0, read->changes[0].plan.existed);
    EXPECT_STREQ("E:\\Tolvo Uninstall.lnk", read->changes[1].path);
    EXPECT_EQ(1, read->changes[1].plan.existed);
    EXPECT_EQ(48234567ull, read->changes[1].plan.oldSize);
    EXPECT_EQ(0x01dc6f9a0b2c3d4eull, read->changes[1].plan.oldWriteTime);
    // Cut anywhere before its end line, the journal reads as cut short; in
    // the end line it reads as damaged, as the end line carries its check.
    size_t endLine = journal.find("END");
    for (size_t cut = 0; cut < endLine; ++cut) {
        EXPECT_EQ(JournalCutShort, ParseJournal(read, text, cut, any)) << cut;
    }
    // The commit mark, whole or cut short.
    std::string commit = journal + "COMMIT " + journal.substr(journal.size() - 10, 8) + "\r\n";
    EXPECT_EQ(JournalCommitted, ParseJournal(read, commit.data(), commit.size(), any));
    for (size_t cut = journal.size(); cut < commit.size(); ++cut) {
        EXPECT_EQ(JournalWhole, ParseJournal(read, commit.data(), cut, any)) << cut;
    }
    auto none = [](const char*) { return false; };
    EXPECT_EQ(JournalForeign, ParseJournal(read, text, length, none));
    delete written;
    delete read;
}

TEST(Journal, KeptFolderNamesCarryTheDate)
{
    SYSTEMTIME time = {};
    time.wYear = 2026;
    time.wMonth = 12;
    time.wDay = 8;
    time.wHour = 7;
    time.wMinute = 5;
    time.wSecond = 9;
    char kept[MAX_PATH];
    ASSERT_TRUE(FormatKeptFolder(kept, "E:\\TolvoUsb\\TolvoUsbSetup.old", time, 1));
    EXPECT_STREQ("E:\\TolvoUsb\\TolvoUsbSetup.old-20261208-070509", kept);
    ASSERT_TRUE(FormatKeptFolder(kept, "E:\\TolvoUsb\\TolvoUsbSetup.old", time, 2));
    EXPECT_STREQ("E:\\TolvoUsb\\TolvoUsbSetup.old-20261208-070509-2", kept);
    EXPECT_TRUE(FormatKeptFolder(kept, "E:\\TolvoUsb\\TolvoUsbSetup.old", time, 99));
    EXPECT_FALSE(FormatKeptFolder(kept, "E:\\TolvoUsb\\TolvoUsbSetup.old", time, 100));
    EXPECT_FALSE(FormatKeptFolder(kept, "E:\\TolvoUsb\\TolvoUsbSetup.old", time, 0));
    std::string deep = "E:\\" + std::string(220, 'd');
    EXPECT_FALSE(FormatKeptFolder(kept, deep.c_str(), time, 1));
}

}  // namespace

// The rows are inflated ahead by a thread of their own while the run
// writes them. What a failure must leave is what it left before rows were
// queued behind the failing one: nothing written after it, the roll-back
// as before, and no thread of the run left running.
class Writer : public Reinstall {
protected:
    // The threads of this process now.
    static int CountThreads()
    {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
        if (snapshot == INVALID_HANDLE_VALUE) {
            ADD_FAILURE() << "no thread snapshot";
            return -1;
        }
        int count = 0;
        THREADENTRY32 entry;
        entry.dwSize = sizeof(entry);
        for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
            count += entry.th32OwnerProcessID == GetCurrentProcessId() ? 1 : 0;
        }
        CloseHandle(snapshot);
        return count;
    }
    // The catalogue rows whose files are on the drive, by index.
    std::vector<int> RowsPresent() const
    {
        std::vector<int> present;
        for (int i = 0; i < kPayloadRows; ++i) {
            DWORD bits = Attributes(RowPathOf(i));
            if (bits != INVALID_FILE_ATTRIBUTES && (bits & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                present.push_back(i);
            }
        }
        return present;
    }
    static std::vector<int> RowsBefore(int index)
    {
        std::vector<int> rows;
        for (int i = 0; i < index; ++i) {
            rows.push_back(i);
        }
        return rows;
    }
    // The Unix folder behind the first test drive, as a path Wine reaches.
    std::string DriveFolder() const
    {
        const char* root = getenv("TOLVO_TEST_DRIVE_ROOT");
        std::string folder = std::string("Z:") + (root != nullptr ? root : "/nowhere") + "/" +
                             static_cast<char>(Root()[0] - 'A' + 'a');
        std::replace(folder.begin(), folder.end(), '/', '\\');
        return folder;
    }
};

// Row 60 cannot be created (a folder stands in its place) while rows
// after it are inflated and queued: when the failure is told, every row
// before it is on the drive and none after it; then the drive is as it
// was.
TEST_F(Writer, RefusedRowEndsTheWritingThere)
{
    const int refused = 59;
    ASSERT_EQ(0, payloadCatalogue[refused].progressBefore[0]) << "a row with no position: nothing waits there";
    ASSERT_TRUE(CreateDirectoryA(RowPathOf(refused).c_str(), nullptr));
    DriveState before = TakeDrive(Root());
    int threads = CountThreads();
    RecordingHost host;
    std::vector<int> presentAtFailure;
    host.onFailure = [&]() { presentAtFailure = RowsPresent(); };
    EXPECT_EQ(InstallFailed, RunWith(host));
    EXPECT_EQ(RowsBefore(refused), presentAtFailure);
    ASSERT_EQ(1u, host.failures.size());
    EXPECT_EQ(RowPathOf(refused), host.failures[0]);
    EXPECT_EQ(static_cast<size_t>(refused), host.written.size());
    EXPECT_EQ(std::vector<TransactionOutcome>{TransactionRolledBack}, host.outcomes);
    ExpectDriveAsBefore(before, "row 60 refused");
    EXPECT_EQ(threads, CountThreads()) << "a thread of the run is left";
}

// The drive goes while rows are queued: the file being written
// fails, nothing after it reaches the drive, the roll-back cannot finish
// and says so; with the drive back, the next run puts it as it was and
// installs.
TEST_F(Writer, PulledDriveEndsTheWritingThere)
{
    int threads = CountThreads();
    std::string folder = DriveFolder();
    std::string pulled = folder + "-pulled";
    RecordingHost host;
    bool gone = false;
    host.onWritten = [&](const std::string& path) {
        if (!gone && path == RowPathOf(30)) {
            gone = MoveFileA(folder.c_str(), pulled.c_str()) != 0;
        }
    };
    EXPECT_EQ(InstallFailed, RunWith(host));
    ASSERT_TRUE(gone) << "the drive's folder could not be moved away: " << folder;
    ASSERT_TRUE(MoveFileA(pulled.c_str(), folder.c_str()));
    EXPECT_EQ(threads, CountThreads()) << "a thread of the run is left";
    ASSERT_FALSE(host.failures.empty());
    EXPECT_EQ(std::vector<TransactionOutcome>{TransactionRollBackUnfinished}, host.outcomes);
    // The row that failed is the first begun after the drive went.
    int failed = -1;
    for (int i = 0; i < kPayloadRows; ++i) {
        failed = RowPathOf(i) == host.failures[0] ? i : failed;
    }
    ASSERT_GT(failed, 30) << host.failures[0];
    std::vector<int> present = RowsPresent();
    ASSERT_FALSE(present.empty());
    EXPECT_LE(present.back(), failed) << "a row after the failed one reached the drive";
    EXPECT_EQ(static_cast<size_t>(failed), host.written.size());

    RecordingHost next;
    ASSERT_EQ(InstallDone, RunWith(next));
    EXPECT_EQ((std::vector<TransactionOutcome>{TransactionRolledBack, TransactionCommitted}), next.outcomes);
    for (int i = 0; i < kPayloadRows; ++i) {
        ExpectRowWritten(i);
    }
}

// The old files come from one search of the install folder and one of the
// drive root; where a folder holds more than a listing keeps, the names it
// lacks are asked of the drive, so no old file is missed either way.
struct CrowdCase {
    const char* name;
    int userFiles;     // the user's own files beside the suite
};

class CrowdedFolder : public Reinstall, public testing::WithParamInterface<CrowdCase> {};

TEST_P(CrowdedFolder, EveryOldFileIsFoundAndPutAsideOnce)
{
    const CrowdCase& c = GetParam();
    PlantOldSuite();
    for (int i = 0; i < c.userFiles; ++i) {
        ASSERT_TRUE(WriteFileBytes(InstallPath(("a user file " + std::to_string(i)).c_str()), "mine"));
    }
    // A name of the suite spelled otherwise on the drive keeps that spelling.
    std::string oldSpelling = InstallPath("TVO.EXE");
    ASSERT_TRUE(MoveFileA(InstallPath("TVO.exe").c_str(), (InstallPath("TVO.exe") + ".tmp").c_str()));
    ASSERT_TRUE(MoveFileA((InstallPath("TVO.exe") + ".tmp").c_str(), oldSpelling.c_str()));
    RecordingHost host;
    host.replace = true;
    ASSERT_EQ(InstallDone, RunWith(host)) << c.name;
    EXPECT_TRUE(host.failures.empty()) << c.name;
    for (int i = 0; i < kPayloadRows; ++i) {
        ExpectRowWritten(i);
    }
    for (int i = 0; i < c.userFiles; ++i) {
        EXPECT_EQ("mine", ReadFileBytes(InstallPath(("a user file " + std::to_string(i)).c_str()))) << i;
    }
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(InstallPath("tvo.exe").c_str(), &found);
    ASSERT_NE(INVALID_HANDLE_VALUE, search);
    FindClose(search);
    EXPECT_STREQ("TVO.EXE", found.cFileName) << c.name << ": the old file's spelling";
    EXPECT_EQ("the user's own file", ReadFileBytes(InstallPath("my notes.txt")));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, Attributes(InstallPath("pykeys.dic0001")))
        << c.name << ": a stale dictionary stays";
}

const CrowdCase kCrowds[] = {
    {"a few files of the user's", 3},
    {"more files than a listing keeps", kMaxListedEntries + 40},
};

INSTANTIATE_TEST_SUITE_P(Folders, CrowdedFolder, testing::ValuesIn(kCrowds),
                         [](const testing::TestParamInfo<CrowdCase>& info) {
                             return std::to_string(info.index);
                         });
