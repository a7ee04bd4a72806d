// Every payload row made to fail in turn: a copy of a small installer
// (install_row_runner, with the test payload) gets that row's resource
// damaged in its last byte, the check value, and runs one installation in
// a process of its own. What must come of it is given by the table below,
// written down from the suite's catalogue on its own rather than read from
// the installer: an abort row ends the run with 0 and every file written
// before it is removed again; an ignored row is left out and the run ends
// with 1.
#include <gtest/gtest.h>
#include <windows.h>
#include <cstdio>
#include <string>
#include <vector>

#include "install/payload_catalogue.h"
#include "shell/installer_state.h"
#include "tests/install/install_run.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

struct ExpectedRow {
    int number;
    unsigned resourceId;
    bool abort;      // false: the row's failure is ignored
};

const ExpectedRow kExpectedRows[] = {
    {1, 106, true},  // pykeys.dic
    {2, 131, true},  // gbkflat.dic
    {3, 143, true},  // py_1key.dic
    {4, 111, true},  // sort.dic
    {5, 114, true},  // readme2.igb
    {6, 115, true},  // readme3.igb
    {7, 120, true},  // chipadui.ini
    {8, 122, false},  // chipadui_en.ini
    {9, 203, false},  // tips.txt
    {10, 204, false},  // tips_en.txt
    {11, 165, false},  // cikuguide.txt
    {12, 110, true},  // ChnBmp.bin
    {13, 136, true},  // keymapPY.bmp
    {14, 138, true},  // keymapPYStd.bmp
    {15, 140, true},  // keymapSP.bmp
    {16, 141, true},  // keymapSPStd.bmp
    {17, 149, true},  // keymapSP1.bmp
    {18, 151, true},  // keymapSPStd1.bmp
    {19, 150, true},  // keymapSP2.bmp
    {20, 152, true},  // keymapSPStd2.bmp
    {21, 127, true},  // CiZuFlat.igb
    {22, 130, true},  // ch2py.bin
    {23, 191, true},  // ch2pypz1.bin
    {24, 192, true},  // ch2pypz2.bin
    {25, 132, true},  // bihuaku.bin
    {26, 144, false},  // vmodewords.dic
    {27, 162, false},  // gbk2b5.bin
    {28, 189, false},  // b5gbk.bin
    {29, 173, false},  // fccdic.bin
    {30, 241, false},  // depend1.map
    {31, 240, false},  // depend2.map
    {32, 248, false},  // mi_bihua1_dups_prefered_codes.bin
    {33, 249, false},  // mi_bihua1.bin
    {34, 250, false},  // mi_bihua1_danjianzuhe.bin
    {35, 251, false},  // ZiPartsBase.dat
    {36, 252, false},  // ZiParts.dat
    {37, 253, false},  // Vexa7Show.exe
    {38, 254, false},  // zi_ordered_by_usage.txt
    {39, 1039, false},  // %c:\TvoUsbLauncher.exe
    {40, 1040, false},  // %c:\TvoUsbLauncher_Uninstall.exe
    {41, 175, false},  // tolvoguide.htm
    {42, 176, false},  // TVOGUIDE.HTM
    {43, 177, false},  // TVOEditGuide.htm
    {44, 178, false},  // nimbrelguide.htm
    {45, 179, false},  // Chinese_input_samples.htm
    {46, 174, false},  // input_assist.htm
    {47, 180, false},  // fast_steps.htm
    {48, 181, false},  // pinyin_pinxing.htm
    {49, 182, false},  // xingmaguide.htm
    {50, 183, false},  // xingmajiyi.htm
    {51, 184, false},  // kuai_jian.htm
    {52, 194, false},  // tolvoguide_en.htm
    {53, 195, false},  // TVOGUIDE_en.HTM
    {54, 196, false},  // TVOEditGuide_en.htm
    {55, 197, false},  // nimbrelguide_en.htm
    {56, 198, false},  // Chinese_input_samples_en.htm
    {57, 193, false},  // input_assist_en.htm
    {58, 199, false},  // fast_steps_en.htm
    {59, 200, false},  // pinyin_pinxing_en.htm
    {60, 201, false},  // kuai_jian_en.htm
    {61, 294, false},  // tolvoguide_b5.htm
    {62, 295, false},  // TVOGUIDE_b5.HTM
    {63, 296, false},  // TVOEditGuide_b5.htm
    {64, 297, false},  // nimbrelguide_b5.htm
    {65, 298, false},  // Chinese_input_samples_b5.htm
    {66, 293, false},  // input_assist_b5.htm
    {67, 299, false},  // fast_steps_b5.htm
    {68, 300, false},  // pinyin_pinxing_b5.htm
    {69, 301, false},  // kuai_jian_b5.htm
    {70, 205, false},  // Parts2Zis.PNG
    {71, 206, false},  // HanZiInfo_en.PNG
    {72, 207, false},  // HanZiInfo.PNG
    {73, 208, false},  // FindSaying.PNG
    {74, 258, false},  // TolvoInputEngineGuide.chm
    {75, 119, false},  // welcome_tvo.bmp
    {76, 171, false},  // TVOUnInstall.exe
    {77, 164, false},  // License_en.txt
    {78, 163, false},  // License_cn.txt
    {79, 210, false},  // pysampci_manual3.PNG
    {80, 211, false},  // pysampcaret.PNG
    {81, 212, false},  // pysampci_manual.PNG
    {82, 213, false},  // pysampci_manual1.PNG
    {83, 214, false},  // pysampci_manual2.PNG
    {84, 215, false},  // PYSAMP1.PNG
    {85, 216, false},  // pysampci_manual4.PNG
    {86, 217, false},  // pysampci_manual5.PNG
    {87, 218, false},  // pysampci1.PNG
    {88, 219, false},  // pysampci2.PNG
    {89, 220, false},  // pysampci3.PNG
    {90, 221, false},  // pysampci4.PNG
    {91, 222, false},  // pysampci5.PNG
    {92, 223, false},  // pysampci6.PNG
    {93, 224, false},  // pysampci7.PNG
    {94, 225, false},  // pysampci8.PNG
    {95, 226, false},  // pysampforecast.PNG
    {96, 227, false},  // pysampshengdiao3.PNG
    {97, 310, false},  // Vexa7UI.png
    {98, 312, false},  // Vexa7ReadMe_en.htm
    {99, 313, false},  // Vexa7ReadMe.htm
    {100, 314, false},  // KeypadOnKeyboard.jpg
    {101, 315, false},  // Keypad-External.jpg
    {102, 139, true},  // ChineseTypingTutorial.exe
    {103, 128, true},  // pycizudic.idx
    {104, 129, true},  // py2_3ZiCi1stZuMu.idx
    {105, 133, false},  // FAQ4DisplayHanzi.igb
    {106, 134, false},  // FAQ4DisplayHanzi_en.igb
    {107, 135, false},  // readme2hb.igb
    {108, 159, false},  // keyhook.dll
    {109, 160, false},  // TVO.exe
    {110, 271, false},  // ZiPartsStd.dat
    {111, 272, false},  // ZiPartsBaseStd.dat
    {112, 145, false},  // ZiDef.dic
    {113, 146, false},  // cedict_ts.u8
};
const int kExpectedRowCount = sizeof(kExpectedRows) / sizeof(kExpectedRows[0]);

const DWORD kBoth = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;

class EveryRowFails : public InstallRunTest {
protected:
    // The runner beside this test program.
    static std::string RunnerPath()
    {
        char self[MAX_PATH];
        DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
        std::string path(self, length);
        return path.substr(0, path.find_last_of('\\') + 1) + "install_row_runner.exe";
    }

    // A copy of the runner whose resource `id` no longer passes its check.
    bool MakeDamagedCopy(const std::string& copy, unsigned id)
    {
        if (!CopyFileA(RunnerPath().c_str(), copy.c_str(), FALSE)) {
            ADD_FAILURE() << "cannot copy " << RunnerPath() << " to " << copy;
            return false;
        }
        std::string stream = ResourceBytes(id, "TEXT");
        if (stream.empty()) {
            ADD_FAILURE() << "resource " << id << " missing from the test program";
            return false;
        }
        stream[stream.size() - 1] ^= 0x5A;
        HANDLE update = BeginUpdateResourceA(copy.c_str(), FALSE);
        bool ok = update != nullptr &&
                  UpdateResourceA(update, "TEXT", MAKEINTRESOURCEA(id), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                                  &stream[0], static_cast<DWORD>(stream.size()));
        ok = update != nullptr && EndUpdateResourceA(update, !ok) && ok;
        EXPECT_TRUE(ok) << "cannot damage resource " << id << " in " << copy;
        return ok;
    }

    // Starts one installation onto `drive`; the process, or null.
    HANDLE StartCopy(const std::string& copy, const std::string& drive)
    {
        // Folders go without their last backslash, which would escape the
        // closing quote; the runner puts it back.
        std::string windows = installer.windowsFolder;
        windows.pop_back();
        std::string command = "\"" + copy + "\" \"" + drive + "\\TolvoUsb\" \"" + drive + "\\Setup\" \"" +
                              windows + "\"";
        STARTUPINFOA startup = {sizeof(startup)};
        PROCESS_INFORMATION process = {};
        std::vector<char> line(command.begin(), command.end());
        line.push_back('\0');
        if (!CreateProcessA(copy.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &process)) {
            ADD_FAILURE() << "cannot start " << copy << ": error " << GetLastError();
            return nullptr;
        }
        CloseHandle(process.hThread);
        return process.hProcess;
    }

    static std::string RowPathOn(const std::string& drive, const PayloadEntry& row)
    {
        if (row.driveRoot) {
            char path[MAX_PATH];
            snprintf(path, sizeof(path), row.file, drive[0]);
            return path;
        }
        return drive + "\\TolvoUsb\\" + row.file;
    }

    // What is on the drive after row `failed` (an index) failed: the rows
    // that must be there with their bytes and bits, the rest absent.
    // Returns the differences, at most a few.
    std::vector<std::string> Differences(const std::string& drive, int failed, bool abort)
    {
        std::vector<std::string> found;
        auto note = [&found](const std::string& what) {
            if (found.size() < 5) found.push_back(what);
        };
        for (int i = 0; i < kPayloadRows; ++i) {
            const PayloadEntry& row = payloadCatalogue[i];
            std::string path = RowPathOn(drive, row);
            bool wanted = i != failed && !abort;
            if (!wanted) {
                if (FileExists(path)) note("row " + std::to_string(i + 1) + " written");
                continue;
            }
            std::string expected = row.resourceId == 120 && !abort ? UpdatedSettingsBytes()
                                                                   : Bytes(row.resourceId);
            if (ReadFileBytes(path) != expected) {
                note("row " + std::to_string(i + 1) + " bytes differ");
            }
            DWORD bits = (row.readOnly ? FILE_ATTRIBUTE_READONLY : 0) | (row.hidden ? FILE_ATTRIBUTE_HIDDEN : 0);
            if ((Attributes(path) & kBoth) != bits) {
                note("row " + std::to_string(i + 1) + " attributes differ");
            }
        }
        for (const char* link : {"\\Tolvo.lnk", "\\Tolvo Uninstall.lnk"}) {
            if (FileExists(drive + link) == abort) {
                note(std::string(link + 1) + (abort ? " made after an abort" : " missing"));
            }
        }
        return found;
    }

    // Inflated bytes per resource, taken once.
    const std::string& Bytes(unsigned id)
    {
        std::string& bytes = inflated_[id];
        if (bytes.empty()) {
            bytes = PayloadBytes(id);
        }
        return bytes;
    }

    std::vector<std::string> inflated_ = std::vector<std::string>(1100);
};

TEST_F(EveryRowFails, TableNamesTheRowsOfTheProgram)
{
    ASSERT_EQ(kPayloadRows, kExpectedRowCount);
    int aborts = 0;
    for (int i = 0; i < kExpectedRowCount; ++i) {
        EXPECT_EQ(i + 1, kExpectedRows[i].number);
        EXPECT_EQ(kExpectedRows[i].resourceId, payloadCatalogue[i].resourceId) << "row " << i + 1;
        aborts += kExpectedRows[i].abort ? 1 : 0;
    }
    EXPECT_EQ(24, aborts);
}

// One run per row, five at a time, each on a test drive of its own (the
// links land in the drive root); the damaged copies wait on the sixth.
TEST_F(EveryRowFails, AbortRowsEndTheRunIgnoredRowsAreLeftOut)
{
    ASSERT_TRUE(FileExists(RunnerPath())) << RunnerPath();
    const std::string scratch = TestDrive(5);
    struct Lane {
        std::string drive;
        int row;            // index into kExpectedRows, -1 when idle
        HANDLE process;
        std::string copy;
    };
    std::vector<Lane> lanes;
    for (int d = 0; d < 5; ++d) {
        lanes.push_back(Lane{TestDrive(d), -1, nullptr, std::string()});
    }
    int next = 0;
    int finished = 0;
    while (finished < kExpectedRowCount) {
        for (Lane& lane : lanes) {
            if (lane.row >= 0 || next >= kExpectedRowCount) {
                continue;
            }
            const ExpectedRow& row = kExpectedRows[next];
            lane.row = next++;
            lane.copy = scratch + "\\row" + std::to_string(row.number) + ".exe";
            EmptyFolder(lane.drive);
            lane.process = nullptr;
            if (CreateDirectoryA((lane.drive + "\\TolvoUsb").c_str(), nullptr) &&
                MakeDamagedCopy(lane.copy, row.resourceId)) {
                lane.process = StartCopy(lane.copy, lane.drive);
            }
        }
        std::vector<HANDLE> running;
        std::vector<Lane*> owners;
        for (Lane& lane : lanes) {
            if (lane.row >= 0 && lane.process != nullptr) {
                running.push_back(lane.process);
                owners.push_back(&lane);
            }
        }
        Lane* done = nullptr;
        DWORD code = static_cast<DWORD>(-1);
        if (!running.empty()) {
            DWORD waited = WaitForMultipleObjects(static_cast<DWORD>(running.size()), running.data(), FALSE, 120000);
            ASSERT_LT(waited, WAIT_OBJECT_0 + running.size()) << "no run ended within two minutes";
            done = owners[waited - WAIT_OBJECT_0];
            GetExitCodeProcess(done->process, &code);
            CloseHandle(done->process);
        } else {
            // Runs that could not start: already reported.
            for (Lane& lane : lanes) {
                if (lane.row >= 0) done = &lane;
            }
        }
        const ExpectedRow& row = kExpectedRows[done->row];
        if (done->process != nullptr) {
            EXPECT_EQ(row.abort ? 0 : 1, static_cast<int>(code))
                << "row " << row.number << " (resource " << row.resourceId << ", "
                << (row.abort ? "abort" : "ignored") << ") damaged";
            std::vector<std::string> differences = Differences(done->drive, done->row, row.abort);
            std::string listed;
            for (const std::string& d : differences) {
                listed += "\n  " + d;
            }
            EXPECT_TRUE(differences.empty()) << "row " << row.number << " damaged:" << listed;
        }
        DeleteFileA(done->copy.c_str());
        done->row = -1;
        done->process = nullptr;
        ++finished;
    }
    for (int d = 2; d < 6; ++d) {
        EmptyFolder(TestDrive(d));
    }
}

}  // namespace
