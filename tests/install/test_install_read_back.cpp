// The install sequence's read-back and its compare before the space check:
// a file that the drive gives back other than written (planted between the
// writes and the read-back) fails the run like a refused write, names the
// file and the first byte that differs, and leaves the drive as it was; the
// bar moves while the files are read; a reinstall counts only the bytes it
// writes and gives a kept file exactly a new file's bits.
#include <gtest/gtest.h>
#include <windows.h>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "install/install.h"
#include "install/install_host.h"
#include "install/payload_catalogue.h"
#include "install/read_back.h"
#include "shell/installer_state.h"
#include "tests/install/install_run.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

const DWORD kSuiteBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

class ReadBackHost : public InstallHost {
public:
    void ShowProgress(int position) override
    {
        shown.push_back(position);
        if (onProgress) {
            onProgress(position);
        }
    }
    void ShowProgressBetween(int position) override { shown.push_back(position); }
    bool ReplaceTrainedWordBase() override { return true; }
    void ShowBusy() override {}
    void StayResponsive() override {}
    void ReportShortOfSpace(const SpaceShortage& s) override { shortages.push_back(s); }
    void ReportFileInUse(const char*) override {}
    void ReportShortOfMemory() override {}
    void FileWritten(const char* path, unsigned long) override { written.push_back(path); }
    void FileKept(const char* path, unsigned long) override { kept.push_back(path); }
    void ChangeFailed(const char* path, DWORD) override { failures.push_back(path); }
    void ReportDriveBusy() override { ends.push_back("busy"); }
    void ReportInTheWay(const char*) override { ends.push_back("in the way"); }
    void ReportEarlierRunKept(const char*, bool, const char*) override { ends.push_back("kept"); }
    void TransactionEnded(TransactionOutcome outcome, bool) override
    {
        ends.push_back(outcome == TransactionCommitted    ? "commit"
                       : outcome == TransactionRolledBack ? "roll-back"
                                                          : "not whole");
    }
    void ChecksPassed(const SpaceShortage& room, int) override { rooms.push_back(room); }
    void ReadBackFailed(const ReadBackFault& fault) override
    {
        faults.push_back(fault);
        faultPaths.push_back(fault.path);
        ends.push_back("read-back failed");
    }
    void ReportDriveUnreliable(const ReadBackFault& fault) override
    {
        reported.push_back(fault.path);
        ends.push_back("reported");
    }
    void FilesReadBack(int files, unsigned long long bytes, bool unbuffered) override
    {
        readBackFiles = files;
        readBackBytes = bytes;
        readBackUnbuffered = unbuffered;
        ++readBackCalls;
    }

    std::function<void(int)> onProgress;
    std::vector<int> shown;
    std::vector<SpaceShortage> shortages;
    std::vector<SpaceShortage> rooms;
    std::vector<std::string> written;
    std::vector<std::string> kept;
    std::vector<std::string> failures;
    std::vector<std::string> ends;
    std::vector<ReadBackFault> faults;
    std::vector<std::string> faultPaths;
    std::vector<std::string> reported;
    int readBackFiles = -1;
    unsigned long long readBackBytes = 0;
    bool readBackUnbuffered = false;
    int readBackCalls = 0;
};

class InstallReadBack : public InstallRunTest {
public:
    using InstallRunTest::PayloadBytes;

protected:
    InstallResult RunWith(ReadBackHost& host)
    {
        DialogAnswerer answerer([](HWND dialog, void*) { PressButton(dialog, IDOK); }, nullptr);
        return RunInstallation(host);
    }
    // Changes the file at `path` as a faulty drive would have stored it,
    // whatever its bits, and gives it its bits back.
    static void Plant(const std::string& path, const std::function<void(std::string*)>& change)
    {
        DWORD bits = Attributes(path);
        ASSERT_NE(INVALID_FILE_ATTRIBUTES, bits) << path;
        ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL));
        std::string bytes = ReadFileBytes(path);
        change(&bytes);
        ASSERT_TRUE(WriteFileBytes(path, bytes));
        ASSERT_TRUE(SetFileAttributesA(path.c_str(), bits));
    }
    int RowsPresent() const
    {
        int present = 0;
        for (int i = 0; i < kPayloadRows; ++i) {
            present += FileExists(RowPath(payloadCatalogue[i])) ? 1 : 0;
        }
        return present;
    }
};

// What the drive gives back, planted just before the links are made (94)
// and so before the read-back: the fault it must report.
struct PlantCase {
    const char* name;
    const char* file;
    std::function<void(std::string*)> change;
    long long firstDifference;   // counted from the row's start, or from its end when fromEnd
    bool fromEnd;
    long sizeDelta;              // the file on the drive is this much longer or shorter
};

std::ostream& operator<<(std::ostream& out, const PlantCase& c) { return out << c.name; }

class PlantedFault : public InstallReadBack, public testing::WithParamInterface<PlantCase> {};

std::string RowBytesOf(const char* file)
{
    for (int i = 0; i < kPayloadRows; ++i) {
        if (std::string(payloadCatalogue[i].file) == file) {
            return InstallReadBack::PayloadBytes(payloadCatalogue[i].resourceId);
        }
    }
    ADD_FAILURE() << file << " is no catalogue row";
    return std::string();
}

TEST_P(PlantedFault, FreshRunFailsNamesTheFileAndTheOffsetAndLeavesNothing)
{
    const PlantCase& c = GetParam();
    std::string path = InstallPath(c.file);
    ReadBackHost host;
    host.onProgress = [&](int position) {
        if (position == 94) {
            Plant(path, c.change);
        }
    };
    EXPECT_EQ(InstallDriveUnreliable, RunWith(host));
    ASSERT_EQ(1u, host.faults.size());
    EXPECT_EQ(path, host.faultPaths[0]);
    unsigned long long size = RowBytesOf(c.file).size();
    EXPECT_EQ(size, host.faults[0].writtenBytes);
    EXPECT_EQ(size + c.sizeDelta, host.faults[0].foundBytes);
    unsigned long long offset = static_cast<unsigned long long>((c.fromEnd ? static_cast<long long>(size) : 0) +
                                                                c.firstDifference);
    EXPECT_EQ(offset, host.faults[0].firstDifference);
    // The record, then the roll-back, then the user is told.
    EXPECT_EQ((std::vector<std::string>{"read-back failed", "roll-back", "reported"}), host.ends);
    EXPECT_EQ((std::vector<std::string>{path}), host.reported);
    EXPECT_EQ(0, RowsPresent());
    EXPECT_FALSE(FileExists(Root() + "\\Tolvo.lnk"));
    EXPECT_FALSE(FileExists(InstallPath("TolvoUsbSetup.journal")));
    EXPECT_TRUE(std::find(host.shown.begin(), host.shown.end(), 97) == host.shown.end());
}

INSTANTIATE_TEST_SUITE_P(
    Drive, PlantedFault,
    testing::Values(
        PlantCase{"one byte changed", "TVO.exe", [](std::string* b) { (*b)[123] ^= 0x01; }, 123, false, 0},
        PlantCase{"the first byte changed", "sort.dic", [](std::string* b) { (*b)[0] ^= 0x80; }, 0, false, 0},
        PlantCase{"the last byte changed", "keymapPY.bmp", [](std::string* b) { b->back() ^= 0x02; }, -1, true, 0},
        PlantCase{"cut short", "ZiPartsStd.dat", [](std::string* b) { b->resize(b->size() - 10); }, -10, true, -10},
        PlantCase{"longer", "ch2py.bin", [](std::string* b) { *b += "more"; }, 0, true, 4}),
    [](const testing::TestParamInfo<PlantCase>& info) { return "case" + std::to_string(info.index); });

// A sound drive: every file read back, the bar between 94 and 97 while it
// is, then the commit.
TEST_F(InstallReadBack, SoundDriveReadsEveryWrittenFileBackWithTheBarMoving)
{
    ReadBackHost host;
    ASSERT_EQ(InstallDone, RunWith(host));
    // Every row but the settings file, which its edit changed after its row.
    EXPECT_EQ(kPayloadRows - 1, host.readBackFiles);
    unsigned long long bytes = 0;
    for (int i = 0; i < kPayloadRows; ++i) {
        if (payloadCatalogue[i].resourceId != 120) {
            bytes += PayloadBytes(payloadCatalogue[i].resourceId).size();
        }
    }
    EXPECT_EQ(bytes, host.readBackBytes);
    std::vector<int>::iterator at94 = std::find(host.shown.begin(), host.shown.end(), 94);
    ASSERT_NE(host.shown.end(), at94);
    std::vector<int> after(at94, host.shown.end());
    EXPECT_EQ((std::vector<int>{94, 95, 96, 97, 100}), after);
    EXPECT_TRUE(host.faults.empty());
    EXPECT_EQ(1, host.readBackCalls);
    EXPECT_TRUE(host.readBackUnbuffered);
}

// A system that refuses unbuffered reads: the suite still lands, every
// file is read back (through the cache), and the host is told that the
// read-back did not get past it, once.
TEST_F(InstallReadBack, ReadBackThroughTheCacheIsToldToTheHost)
{
    ReadBackHost host;
    RefuseUnbufferedReadsForTesting(true);
    InstallResult result = RunWith(host);
    RefuseUnbufferedReadsForTesting(false);
    ASSERT_EQ(InstallDone, result);
    EXPECT_EQ(1, host.readBackCalls);
    EXPECT_FALSE(host.readBackUnbuffered);
    EXPECT_EQ(kPayloadRows - 1, host.readBackFiles);
    EXPECT_EQ(std::vector<std::string>{"commit"}, host.ends);
}

// The same suite with one file damaged and one with the system bit: only
// what differs is written, the space check counts only that, and the kept
// file ends with exactly its row's bits.
TEST_F(InstallReadBack, RepairCountsOnlyWhatItWritesAndClearsOtherBits)
{
    ReadBackHost first;
    ASSERT_EQ(InstallDone, RunWith(first));
    ASSERT_EQ(1u, first.rooms.size());
    ASSERT_TRUE(SetFileAttributesA(InstallPath("sort.dic").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    Plant(InstallPath("TVO.exe"), [](std::string* b) { (*b)[7] ^= 0x10; });

    ReadBackHost repair;
    ASSERT_EQ(InstallDone, RunWith(repair));
    EXPECT_NE(repair.kept.end(), std::find(repair.kept.begin(), repair.kept.end(), InstallPath("sort.dic")));
    EXPECT_NE(repair.written.end(), std::find(repair.written.begin(), repair.written.end(), InstallPath("TVO.exe")));
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN), Attributes(InstallPath("sort.dic")) & kSuiteBits);
    EXPECT_EQ(PayloadBytes(160), ReadFileBytes(InstallPath("TVO.exe")));
    // Rows 1 and 2, the settings file and TVO.exe, the links, the journal:
    // far less than the fresh run's every row.
    ASSERT_EQ(1u, repair.rooms.size());
    unsigned long long rewritten = PayloadBytes(106).size() + PayloadBytes(131).size() +
                                   PayloadBytes(120).size() + PayloadBytes(160).size();
    EXPECT_LT(repair.rooms[0].needed, first.rooms[0].needed / 2);
    EXPECT_GE(repair.rooms[0].needed, rewritten);
    EXPECT_EQ(4u, repair.written.size());
}

}  // namespace
