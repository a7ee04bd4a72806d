// Reinstalls over a working suite that cannot finish: every file of the
// drive (bytes and bits, folders too) is taken before the run and compared
// after it. The old suite is one of the test's own, unlike the payload in
// every file, with a trained word base, old links, stale user dictionaries
// and a file of the user's. The engine runs with a recording host, so the
// reports and the events of each run are checked as well.
#include <gtest/gtest.h>
#include <windows.h>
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
#include "install/payload_catalogue.h"
#include "install/transaction.h"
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
    void TransactionEnded(bool committed) override { ends.push_back(committed); }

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
    std::vector<bool> ends;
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

int RowNumberOf(const char* file)
{
    for (int i = 0; i < kPayloadRows; ++i) {
        if (strcmp(payloadCatalogue[i].file, file) == 0) {
            return i + 1;
        }
    }
    ADD_FAILURE() << file << " is no catalogue row";
    return 1;
}

DWORD RowBits(const PayloadEntry& row)
{
    return (row.readOnly ? FILE_ATTRIBUTE_READONLY : 0) | (row.hidden ? FILE_ATTRIBUTE_HIDDEN : 0);
}

class Reinstall : public InstallRunTest {
public:
    using InstallRunTest::InstallPath;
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
            ASSERT_TRUE(WriteProtectedFile(RowPath(row), bytes, RowBits(row))) << RowPath(row);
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

// Holds `held` without sharing from the moment `after` has been written
// (so the move aside of its old copy fails) until the failure is reported.
void HoldOnceWritten(Reinstall* t, RecordingHost* host, std::vector<HANDLE>* held, const char* after,
                     const char* heldRow)
{
    std::string path = t->InstallPath(heldRow);
    std::string trigger = std::string("\\") + after;
    host->onWritten = [path, trigger, held](const std::string& written) {
        if (written.size() >= trigger.size() &&
            written.compare(written.size() - trigger.size(), trigger.size(), trigger) == 0) {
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
         HoldOnceWritten(t, host, held, "pycizudic.idx", "py2_3ZiCi1stZuMu.idx");
     },
     InstallFailed, "py2_3ZiCi1stZuMu.idx", "pycizudic.idx"},
    // KEEP: the word base is never touched, and the abort row before it
    // fails after 101 rows were replaced.
    {"KEEP the trained word base, row 102 refused", 0, false, nullptr,
     [](Reinstall* t, RecordingHost* host, std::vector<HANDLE>* held) {
         host->replace = false;
         HoldOnceWritten(t, host, held, "Keypad-External.jpg", "ChineseTypingTutorial.exe");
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
        EXPECT_EQ(RowBits(row), Attributes(RowPath(row)) & kBits) << row.file;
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
    DriveState before = TakeDrive(Root());
    SuiteTransaction* cut = new SuiteTransaction;
    ASSERT_TRUE(BeginTransaction(cut, installer.installPath));
    int tvo = AddSuiteChange(cut, InstallPath("TVO.exe").c_str());
    int sort = AddSuiteChange(cut, InstallPath("sort.dic").c_str());
    ASSERT_EQ(1, cut->changes[tvo].existed);
    cut->changes[tvo].bitsDiffer = 1;
    char text[1024];
    size_t length = FormatJournal(*cut, text, sizeof(text));
    char expected[64];
    snprintf(expected, sizeof(expected), "B 0 %lx TolvoUsb\\TVO.exe\r\nA 1 TolvoUsb\\sort.dic\r\n",
             static_cast<unsigned long>(cut->changes[tvo].oldAttributes));
    EXPECT_NE(std::string::npos, std::string(text, length).find(expected)) << std::string(text, length);
    ASSERT_TRUE(WriteJournal(*cut));
    ASSERT_TRUE(KeepInPlace(cut, tvo, FILE_ATTRIBUTE_HIDDEN));
    ASSERT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN), Attributes(InstallPath("TVO.exe")) & kBits);
    ASSERT_TRUE(MoveAside(cut, sort));
    ASSERT_TRUE(WriteProtectedFile(InstallPath("sort.dic"), "new", FILE_ATTRIBUTE_READONLY));
    delete cut;

    SuiteTransaction* room = new SuiteTransaction;
    const char* failedPath = nullptr;
    DWORD failedError = 0;
    EXPECT_EQ(JournalReplayed, ReplayJournal(room, installer.installPath, &failedPath, &failedError));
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
    ASSERT_TRUE(WriteJournal(*cut));
    // Rows 1 to 102 replaced, 103 moved aside and cut short, 110 new.
    for (int i = 0; i < 103; ++i) {
        ASSERT_TRUE(MoveAside(cut, changes[i])) << i;
        ASSERT_TRUE(WriteProtectedFile(RowPath(payloadCatalogue[i]), i == 102 ? "cut" : "new",
                                       RowBits(payloadCatalogue[i])));
    }
    ASSERT_TRUE(WriteProtectedFile(InstallPath("ZiPartsStd.dat"), "new", FILE_ATTRIBUTE_READONLY));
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

// A journal cut short while it was written: nothing had changed, so the
// replay only removes it; aside copies without a journal are what a commit
// cut short left, and go.
TEST_F(Reinstall, JournalCutShortAndLeftOverCopiesChangeNothing)
{
    PlantOldSuite();
    ASSERT_TRUE(WriteFileBytes(InstallPath(kJournalName), "TolvoUsbSetup journal 1\r\nA 0 TolvoUsb\\TVO.exe\r\n"));
    DriveState before = TakeDrive(Root());
    before.erase(InstallPath(kJournalName));
    const char* failedPath = nullptr;
    DWORD failedError = 0;
    SuiteTransaction* room = new SuiteTransaction;
    EXPECT_EQ(JournalReplayed, ReplayJournal(room, installer.installPath, &failedPath, &failedError));
    ExpectDriveAsBefore(before, "journal cut short");

    ASSERT_TRUE(CreateDirectoryA(InstallPath(kAsideFolderName).c_str(), nullptr));
    ASSERT_TRUE(WriteProtectedFile(InstallPath(kAsideFolderName) + "\\007", "old", FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(JournalNone, ReplayJournal(room, installer.installPath, &failedPath, &failedError));
    delete room;
    ExpectDriveAsBefore(before, "left-over aside copies");
}

// The journal's text names each path once, relative to the drive root, so
// that the drive found under another letter is still put back.
TEST(Journal, TextRoundTripsOnAnotherLetter)
{
    SuiteTransaction* written = new SuiteTransaction;
    ASSERT_TRUE(BeginTransaction(written, "Q:\\TolvoUsb"));
    const char* paths[] = {"Q:\\TolvoUsb\\pykeys.dic", "Q:\\TolvoUsb\\PYKEYS.DIC", "Q:\\Tolvo Uninstall.lnk"};
    EXPECT_EQ(0, AddSuiteChange(written, paths[0]));
    EXPECT_EQ(0, AddSuiteChange(written, paths[1]));
    EXPECT_EQ(1, AddSuiteChange(written, paths[2]));
    EXPECT_EQ(-1, AddSuiteChange(written, "R:\\elsewhere"));
    written->changes[1].existed = 1;
    char text[1024];
    size_t length = FormatJournal(*written, text, sizeof(text));
    ASSERT_NE(0u, length);
    EXPECT_EQ("TolvoUsbSetup journal 1\r\nN TolvoUsb\\pykeys.dic\r\nA 1 Tolvo Uninstall.lnk\r\nEND\r\n",
              std::string(text, length));
    char small[40];
    EXPECT_EQ(0u, FormatJournal(*written, small, sizeof(small)));

    SuiteTransaction* read = new SuiteTransaction;
    ASSERT_TRUE(BeginTransaction(read, "E:\\TolvoUsb"));
    ASSERT_TRUE(ParseJournal(read, text, length));
    ASSERT_EQ(2, read->count);
    EXPECT_STREQ("E:\\TolvoUsb\\pykeys.dic", read->changes[0].path);
    EXPECT_EQ(0, read->changes[0].existed);
    EXPECT_STREQ("E:\\Tolvo Uninstall.lnk", read->changes[1].path);
    EXPECT_EQ(1, read->changes[1].existed);
    // Cut anywhere before its end line, the journal reads as cut short.
    for (size_t cut = 0; cut + 1 < length; ++cut) {
        EXPECT_FALSE(ParseJournal(read, text, cut)) << cut;
    }
    const char* wrong[] = {"TolvoUsbSetup journal 1\r\nA 5 TolvoUsb\\x\r\nEND\r\n",
                           "TolvoUsbSetup journal 1\r\nX TolvoUsb\\x\r\nEND\r\n",
                           "TolvoUsbSetup journal 1\r\nB 0 TolvoUsb\\x\r\nEND\r\n",
                           "TolvoUsbSetup journal 1\r\nB 0 21\r\nEND\r\n",
                           "TolvoUsbSetup journal 2\r\nEND\r\n"};
    for (const char* t : wrong) {
        EXPECT_FALSE(ParseJournal(read, t, strlen(t))) << t;
    }
    delete written;
    delete read;
}

TEST(SpaceArithmetic, FilesTakeWholeClusters)
{
    EXPECT_EQ(0u, RoundUpToCluster(0, 4096));
    EXPECT_EQ(4096u, RoundUpToCluster(1, 4096));
    EXPECT_EQ(4096u, RoundUpToCluster(4096, 4096));
    EXPECT_EQ(8192u, RoundUpToCluster(4097, 4096));
    EXPECT_EQ(4097u, RoundUpToCluster(4097, 0));
    EXPECT_EQ(0x140000000ull, RoundUpToCluster(0x13FFFFFFFull, 32768));
}

}  // namespace
