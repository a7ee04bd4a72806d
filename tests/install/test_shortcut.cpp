// Shortcut creation: links written through the shell's link object and
// loaded back through it, on a freshly mapped test drive.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <cstdio>
#include <ostream>
#include <string>

#include "install/install.h"
#include "tests/install/link_reader.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

class ShortcutTest : public testing::Test {
protected:
    void SetUp() override
    {
        drive_ = TestDrive(0);
        EmptyFolder(drive_);
        ASSERT_TRUE(CreateDirectoryA((drive_ + "\\TolvoUsb").c_str(), nullptr));
    }
    void TearDown() override { EmptyFolder(drive_); }

    // True when nothing but the TolvoUsb folder is on the drive.
    bool DriveHoldsOnlyTheFolder() const
    {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((drive_ + "\\*").c_str(), &found);
        bool onlyFolder = true;
        if (search != INVALID_HANDLE_VALUE) {
            do {
                std::string name = found.cFileName;
                if (name != "." && name != ".." && name != "TolvoUsb") {
                    onlyFolder = false;
                }
            } while (FindNextFileA(search, &found));
            FindClose(search);
        }
        return onlyFolder;
    }

    std::string drive_;
};

struct TargetCase {
    const char* name;
    const char* target;          // after the drive root, or the whole path when !onDrive
    bool onDrive;                // target is drive_ + target
    const char* workingDirectory;// after the drive root; nullptr: none expected
};

std::ostream& operator<<(std::ostream& out, const TargetCase& c) { return out << c.name; }

class ShortcutTargets : public ShortcutTest, public testing::WithParamInterface<TargetCase> {};

TEST_P(ShortcutTargets, LinkLoadsBackWithTargetFolderAndDescription)
{
    const TargetCase& c = GetParam();
    std::string target = c.onDrive ? drive_ + c.target : c.target;
    if (c.onDrive) {
        ASSERT_TRUE(WriteFileBytes(target, "MZ program")) << c.name;
    }
    std::string linkPath = drive_ + "\\Tolvo.lnk";
    ASSERT_EQ(1, CreateShortcut(target.c_str(), linkPath.c_str(), "Tolvo Chinese")) << c.name;

    ComScope com;
    LoadedLink link = LoadLink(linkPath);
    ASSERT_EQ(S_OK, link.loaded) << c.name;
    EXPECT_EQ("Tolvo Chinese", link.description) << c.name;
    EXPECT_EQ(0, link.iconIndex) << c.name;
    if (c.onDrive) {
        EXPECT_STRCASEEQ(target.c_str(), link.path.c_str()) << c.name;
        EXPECT_STRCASEEQ(target.c_str(), link.iconPath.c_str()) << c.name;
    } else {
        EXPECT_NE(std::string::npos, link.path.find(c.target)) << c.name << ": " << link.path;
    }
    std::string expectedFolder = c.workingDirectory != nullptr ? drive_ + c.workingDirectory : "";
    EXPECT_STRCASEEQ(expectedFolder.c_str(), link.workingDirectory.c_str()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(All, ShortcutTargets, testing::Values(
    TargetCase{"target in a subfolder", "\\TolvoUsb\\TVO.exe", true, "\\TolvoUsb"},
    TargetCase{"target in the drive root", "\\TVO.exe", true, ""},
    TargetCase{"target without a backslash", "TVO.exe", false, nullptr}));

TEST_F(ShortcutTest, BothInstallLinksKeepTheirOwnTargets)
{
    std::string program = drive_ + "\\TolvoUsb\\TVO.exe";
    std::string uninstaller = drive_ + "\\TolvoUsb\\TVOUnInstall.exe";
    ASSERT_TRUE(WriteFileBytes(program, "MZ program"));
    ASSERT_TRUE(WriteFileBytes(uninstaller, "MZ uninstaller"));
    std::string programLink = drive_ + "\\Tolvo.lnk";
    std::string uninstallLink = drive_ + "\\Tolvo Uninstall.lnk";
    ASSERT_EQ(1, CreateShortcut(program.c_str(), programLink.c_str(), "Tolvo Chinese"));
    ASSERT_EQ(1, CreateShortcut(uninstaller.c_str(), uninstallLink.c_str(), "Tolvo Uninstaller"));

    ComScope com;
    LoadedLink first = LoadLink(programLink);
    LoadedLink second = LoadLink(uninstallLink);
    EXPECT_STRCASEEQ(program.c_str(), first.path.c_str());
    EXPECT_EQ("Tolvo Chinese", first.description);
    EXPECT_STRCASEEQ(uninstaller.c_str(), second.path.c_str());
    EXPECT_EQ("Tolvo Uninstaller", second.description);
}

TEST_F(ShortcutTest, ComAlreadyInitialisedStaysInitialised)
{
    std::string target = drive_ + "\\TolvoUsb\\TVO.exe";
    ASSERT_TRUE(WriteFileBytes(target, "MZ program"));
    std::string linkPath = drive_ + "\\Tolvo.lnk";
    ASSERT_EQ(S_OK, CoInitialize(nullptr));
    EXPECT_EQ(1, CreateShortcut(target.c_str(), linkPath.c_str(), "Tolvo Chinese"));
    // Still initialised: the link object can be created and the link read.
    LoadedLink link = LoadLink(linkPath);
    EXPECT_EQ(S_OK, link.loaded);
    EXPECT_STRCASEEQ(target.c_str(), link.path.c_str());
    CoUninitialize();
}

TEST_F(ShortcutTest, ComIsLeftUninitialisedWhenItWasNot)
{
    std::string target = drive_ + "\\TolvoUsb\\TVO.exe";
    ASSERT_TRUE(WriteFileBytes(target, "MZ program"));
    ASSERT_EQ(1, CreateShortcut(target.c_str(), (drive_ + "\\Tolvo.lnk").c_str(), "Tolvo Chinese"));
    IShellLinkA* link = nullptr;
    HRESULT created = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IShellLinkA, reinterpret_cast<void**>(&link));
    EXPECT_EQ(CO_E_NOTINITIALIZED, created);
    if (SUCCEEDED(created)) {
        link->Release();
    }
}

// A thread already in the multithreaded apartment cannot enter a
// single-threaded one: the call gives up and leaves that apartment alone.
TEST_F(ShortcutTest, RefusedCoInitializeCreatesNothingAndKeepsTheApartment)
{
    std::string target = drive_ + "\\TolvoUsb\\TVO.exe";
    ASSERT_TRUE(WriteFileBytes(target, "MZ program"));
    std::string linkPath = drive_ + "\\Tolvo.lnk";
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    EXPECT_EQ(0, CreateShortcut(target.c_str(), linkPath.c_str(), "Tolvo Chinese"));
    EXPECT_FALSE(FileExists(linkPath));
    EXPECT_EQ(S_FALSE, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    CoUninitialize();
    CoUninitialize();
}

struct LengthCase {
    const char* name;
    size_t targetLength;   // bytes of the target path
    size_t linkLength;     // bytes of the link path
    int expected;
};

std::ostream& operator<<(std::ostream& out, const LengthCase& c) { return out << c.name; }

class ShortcutLengths : public ShortcutTest, public testing::WithParamInterface<LengthCase> {};

// "M:\TolvoUsb\" followed by 'x' up to the wanted length.
std::string PathOfLength(const std::string& drive, size_t length, const char* extension)
{
    std::string path = drive + "\\TolvoUsb\\";
    path.append(length - path.size() - strlen(extension), 'x');
    return path + extension;
}

TEST_P(ShortcutLengths, PathsThatDoNotFitCreateNothing)
{
    const LengthCase& c = GetParam();
    std::string target = PathOfLength(drive_, c.targetLength, ".exe");
    std::string linkPath = c.linkLength != 0 ? PathOfLength(drive_, c.linkLength, ".lnk")
                                             : drive_ + "\\Tolvo.lnk";
    ASSERT_EQ(c.targetLength, target.size());
    EXPECT_EQ(c.expected, CreateShortcut(target.c_str(), linkPath.c_str(), "Tolvo Chinese")) << c.name;
    if (c.expected == 0) {
        EXPECT_TRUE(DriveHoldsOnlyTheFolder()) << c.name;
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((drive_ + "\\TolvoUsb\\*").c_str(), &found);
        int entries = 0;
        if (search != INVALID_HANDLE_VALUE) {
            do {
                ++entries;
            } while (FindNextFileA(search, &found));
            FindClose(search);
        }
        EXPECT_EQ(2, entries) << c.name << ": only . and .. expected";
    } else {
        EXPECT_TRUE(FileExists(linkPath)) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(All, ShortcutLengths, testing::Values(
    LengthCase{"target of 259 bytes fits", 259, 0, 1},
    LengthCase{"target of 260 bytes", 260, 0, 0},
    LengthCase{"target of 400 bytes", 400, 0, 0},
    LengthCase{"link path of 259 characters fits", 40, 259, 1},
    LengthCase{"link path of 260 characters", 40, 260, 0},
    LengthCase{"link path of 400 characters", 40, 400, 0}));

// The drive refuses the link: its folder is not there (a pulled drive
// looks the same to the link object).
TEST_F(ShortcutTest, SaveIntoAMissingFolderReturnsZero)
{
    std::string target = drive_ + "\\TolvoUsb\\TVO.exe";
    ASSERT_TRUE(WriteFileBytes(target, "MZ program"));
    std::string linkPath = drive_ + "\\gone\\Tolvo.lnk";
    EXPECT_EQ(0, CreateShortcut(target.c_str(), linkPath.c_str(), "Tolvo Chinese"));
    EXPECT_FALSE(FileExists(linkPath));
    EXPECT_TRUE(DriveHoldsOnlyTheFolder());
}

// A class factory of the test's own, registered for the shell link class
// in this apartment, which COM asks before the registry: it refuses every
// object, as a system without the shell's link class would.
class RefusingFactory : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, void** object) override
    {
        ++requests;
        *object = nullptr;
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

    ULONG references = 1;
    int requests = 0;
};

TEST_F(ShortcutTest, CoCreateInstanceFailingReturnsZero)
{
    std::string target = drive_ + "\\TolvoUsb\\TVO.exe";
    ASSERT_TRUE(WriteFileBytes(target, "MZ program"));
    std::string linkPath = drive_ + "\\Tolvo.lnk";
    ASSERT_EQ(S_OK, CoInitialize(nullptr));
    RefusingFactory factory;
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_ShellLink, &factory, CLSCTX_INPROC_SERVER,
                                          REGCLS_MULTIPLEUSE, &cookie));
    int result = CreateShortcut(target.c_str(), linkPath.c_str(), "Tolvo Chinese");
    CoRevokeClassObject(cookie);
    CoUninitialize();
    EXPECT_EQ(1, factory.requests) << "the link object was not asked for through the factory";
    EXPECT_EQ(0, result);
    EXPECT_FALSE(FileExists(linkPath));
}

}  // namespace
