#include "tests/install/install_run.h"

#include <commctrl.h>
#include <zlib.h>
#include <algorithm>
#include <cstdio>

#include "install/install.h"
#include "install/payload.h"
#include "resource_ids.h"
#include "shell/installer_state.h"
#include "tests/install/link_reader.h"
#include "tests/support/test_support.h"

namespace testing_support {

namespace {

InstallRunTest* current = nullptr;

const char* const kDictionaryBases[4] = {"pykeys.dic", "Gbkflat.dic", "flatAuto.dic", "flatAdjust.dic"};

}  // namespace

void InstallRunTest::SetUp()
{
    drive_ = TestDrive(0);
    folder_ = drive_ + "\\TolvoUsb";
    setupFolder_ = TestDrive(1) + "\\Setup";
    EmptyFolder(drive_);
    EmptyFolder(TestDrive(1));
    ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(setupFolder_.c_str(), nullptr));

    snprintf(installer.installPath, MAX_PATH, "%s", folder_.c_str());
    snprintf(installer.installerFolder, MAX_PATH, "%s\\", setupFolder_.c_str());
    MultiByteToWideChar(CP_ACP, 0, installer.installerFolder, -1, installer.installerFolderWide, MAX_PATH);
    char windows[MAX_PATH];
    ASSERT_NE(0u, GetWindowsDirectoryA(windows, MAX_PATH));
    snprintf(installer.windowsFolder, MAX_PATH, "%s\\", windows);
    SetFileAttributesA(ControlSettingsTarget().c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(ControlSettingsTarget().c_str());
    installer.chineseDisplayOk = 0;
    installer.forceLanguage = 2;
    installer.keepOldWordBase = -1;

    current = this;
    wizard_ = CreateDialogParamA(installer.instance, MAKEINTRESOURCEA(IDD_WIZARD), nullptr,
                                 WizardProc, 0);
    ASSERT_NE(nullptr, wizard_);
    installer.mainDialog = wizard_;
    bar_ = GetDlgItem(wizard_, IDC_PROGRESS);
    ASSERT_NE(nullptr, bar_);
    ASSERT_FALSE(IsWindowVisible(bar_));
    barProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(bar_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(BarProc)));
}

void InstallRunTest::TearDown()
{
    if (wizard_ != nullptr) {
        DestroyWindow(wizard_);
    }
    installer.mainDialog = nullptr;
    current = nullptr;
    SetFileAttributesA(ControlSettingsTarget().c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(ControlSettingsTarget().c_str());
    EmptyFolder(drive_);
    EmptyFolder(TestDrive(1));
}

int InstallRunTest::Run(int answer)
{
    answer_ = answer;
    snapshots_.clear();
    allPositions_.clear();
    messages_.clear();
    DialogAnswerer answerer(Answer, this);
    running_ = true;
    int result = RunInstallation();
    running_ = false;
    return result;
}

std::string InstallRunTest::ControlSettingsTarget() const
{
    return std::string(installer.windowsFolder) + "SCtrlSet1.bin";
}

std::string InstallRunTest::RowPath(const PayloadEntry& row) const
{
    if (row.driveRoot) {
        char path[MAX_PATH];
        snprintf(path, sizeof(path), row.file, drive_[0]);
        return path;
    }
    return InstallPath(row.file);
}

std::string InstallRunTest::PayloadBytes(unsigned resourceId)
{
    const unsigned char* stored = nullptr;
    unsigned long size = 0;
    if (!FindPayloadResource(resourceId, &stored, &size)) {
        ADD_FAILURE() << "resource " << resourceId << " missing from the test program";
        return std::string();
    }
    // One buffer for the whole program, taken before any run is measured.
    static unsigned char* inflated =
        static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), 0, kPayloadBufferBytes));
    uLongf length = kPayloadBufferBytes;
    if (inflated == nullptr || uncompress(inflated, &length, stored, size) != Z_OK) {
        ADD_FAILURE() << "resource " << resourceId << " does not inflate";
        return std::string();
    }
    return std::string(reinterpret_cast<const char*>(inflated), length);
}

bool InstallRunTest::HasPayload(unsigned resourceId)
{
    return FindResourceA(installer.instance, MAKEINTRESOURCEA(resourceId), "TEXT") != nullptr;
}

std::string InstallRunTest::UpdatedSettingsBytes()
{
    std::string shipped = PayloadBytes(120);
    const std::string tail = "[Config]\r\nUseBmpFont=0\r\n\r\n";
    if (shipped.size() < tail.size() || shipped.compare(shipped.size() - tail.size(), tail.size(), tail) != 0) {
        ADD_FAILURE() << "the payload's chipadui.ini does not end in its shipped [Config] section";
        return std::string();
    }
    std::string updated = shipped;
    updated[updated.size() - tail.size() + 21] = '1';
    return updated + "\r\nForceLanguage=2\r\n";
}

void InstallRunTest::ExpectRowWritten(int index) const
{
    const PayloadEntry& row = payloadCatalogue[index];
    std::string path = RowPath(row);
    std::string expected = row.resourceId == 120 ? UpdatedSettingsBytes() : PayloadBytes(row.resourceId);
    std::string actual = ReadFileBytes(path);
    EXPECT_TRUE(actual == expected) << "row " << index + 1 << " " << path << ": " << actual.size()
                                    << " bytes, expected " << expected.size();
    DWORD bits = Attributes(path) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    DWORD expectedBits = (row.readOnly ? FILE_ATTRIBUTE_READONLY : 0) | (row.hidden ? FILE_ATTRIBUTE_HIDDEN : 0);
    EXPECT_EQ(expectedBits, bits) << "row " << index + 1 << " " << path;
}

void InstallRunTest::ExpectRowAbsent(int index) const
{
    std::string path = RowPath(payloadCatalogue[index]);
    EXPECT_FALSE(FileExists(path)) << "row " << index + 1 << " " << path;
}

void InstallRunTest::ExpectLinks() const
{
    ComScope com;
    struct Expected { const char* link; const char* target; const char* description; };
    const Expected links[2] = {{"Tolvo.lnk", "TVO.exe", "Tolvo Chinese"},
                               {"Tolvo Uninstall.lnk", "TVOUnInstall.exe", "Tolvo Uninstaller"}};
    for (const Expected& e : links) {
        std::string linkPath = drive_ + "\\" + e.link;
        LoadedLink link = LoadLink(linkPath);
        ASSERT_EQ(S_OK, link.loaded) << linkPath;
        EXPECT_STRCASEEQ(InstallPath(e.target).c_str(), link.path.c_str()) << linkPath;
        EXPECT_STRCASEEQ(folder_.c_str(), link.workingDirectory.c_str()) << linkPath;
        EXPECT_EQ(e.description, link.description) << linkPath;
    }
}

std::vector<int> InstallRunTest::Positions() const
{
    std::vector<int> positions;
    for (const ProgressSnapshot& s : snapshots_) {
        positions.push_back(s.position);
    }
    return positions;
}

const std::vector<int>& InstallRunTest::FullRunPositions()
{
    static const std::vector<int> positions = {10, 15, 20, 25, 30, 35, 45, 50, 55, 65, 70, 90, 94, 97, 100};
    return positions;
}

void InstallRunTest::Snapshot(int position)
{
    ProgressSnapshot s = {};
    s.position = position;
    for (int i = 0; i < kPayloadRows; ++i) {
        if (FileExists(RowPath(payloadCatalogue[i]))) {
            ++s.rowsPresent;
        }
    }
    for (int combination = 0; combination < 16; ++combination) {
        char suffix[8] = "";
        if (combination != 0) {
            snprintf(suffix, sizeof(suffix), "%d%d%d%d", combination >> 3 & 1, combination >> 2 & 1,
                     combination >> 1 & 1, combination & 1);
        }
        for (int name = 0; name < 4; ++name) {
            if ((combination != 0 || name >= 2) &&
                FileExists(InstallPath(kDictionaryBases[name]) + suffix)) {
                ++s.staleDictionaries;
            }
        }
    }
    s.settingsUpdated = ReadFileBytes(InstallPath("chipadui.ini")).find("ForceLanguage") != std::string::npos;
    s.linksPresent = FileExists(drive_ + "\\Tolvo.lnk") && FileExists(drive_ + "\\Tolvo Uninstall.lnk");
    s.committed = CommittedPrivateBytes();
    snapshots_.push_back(s);
}

LRESULT CALLBACK InstallRunTest::BarProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A position between two catalogue positions is only recorded: the
    // folder is looked at for the catalogue's.
    if (message == PBM_SETPOS && current != nullptr) {
        int position = static_cast<int>(wParam);
        current->allPositions_.push_back(position);
        const std::vector<int>& catalogue = FullRunPositions();
        if (std::find(catalogue.begin(), catalogue.end(), position) != catalogue.end()) {
            current->Snapshot(position);
        }
    }
    return CallWindowProcA(current->barProc_, bar, message, wParam, lParam);
}

INT_PTR CALLBACK InstallRunTest::WizardProc(HWND, UINT message, WPARAM, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case kSentProbe:
        if (current != nullptr) {
            current->sentProbeSeen_ = true;
            current->sentProbeDuringRun_ = current->running_;
        }
        return TRUE;
    case kPostedProbe:
        if (current != nullptr) {
            current->postedProbeSeen_ = true;
        }
        return TRUE;
    default:
        return FALSE;
    }
}

// Buttons may not be visible windows yet when the dialog is activated, so
// their own style bit tells whether they will show.
void InstallRunTest::Answer(HWND dialog, void* context)
{
    InstallRunTest* test = static_cast<InstallRunTest*>(context);
    if (dialog == test->wizard_) {
        return;
    }
    auto showing = [dialog](int id) {
        HWND button = GetDlgItem(dialog, id);
        return button != nullptr && (GetWindowLongA(button, GWL_STYLE) & WS_VISIBLE) != 0;
    };
    ShownMessage shown;
    shown.yesAndNo = showing(IDYES) && showing(IDNO);
    shown.ownedByWizard = GetWindow(dialog, GW_OWNER) == test->wizard_;
    test->messages_.push_back(shown);
    PressButton(dialog, shown.yesAndNo ? test->answer_ : IDOK);
}

}  // namespace testing_support
