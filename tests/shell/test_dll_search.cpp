// Where the installer takes its DLLs from: the system folder only, never the
// program's own folder or the current directory (which the folder chooser
// moves onto the USB drive).
#include <gtest/gtest.h>
#include <windows.h>
#include <cderr.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shell/dll_search.h"
#include "tests/support/test_support.h"

namespace {

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(tolower(c)); });
    return text;
}

std::string FolderOf(const std::string& path)
{
    return path.substr(0, path.find_last_of('\\'));
}

std::string ModulePath(HMODULE module)
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(module, path, sizeof(path));
    return path;
}

std::string SystemFolder()
{
    char folder[MAX_PATH] = "";
    GetSystemDirectoryA(folder, sizeof(folder));
    return folder;
}

// The empty DLL the build made, as a Windows path.
std::string ProbeDll()
{
    const char* unixPath = getenv("TOLVO_PROBE_DLL");
    if (unixPath == nullptr) {
        ADD_FAILURE() << "TOLVO_PROBE_DLL is not set";
        return std::string();
    }
    std::string path = std::string("Z:") + unixPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// ---- the path of a DLL in the system folder ----------------------------------------

struct PathCase {
    const char* folder;
    const char* name;
    size_t size;
    int result;
    const char* path;
};

const PathCase kPathCases[] = {
    {"C:\\windows\\system32", "comctl32.dll", MAX_PATH, 1, "C:\\windows\\system32\\comctl32.dll"},
    {"C:\\", "comctl32.dll", MAX_PATH, 1, "C:\\comctl32.dll"},
    {"C:\\WINDOWS\\SYSTEM", "COMDLG32.DLL", MAX_PATH, 1, "C:\\WINDOWS\\SYSTEM\\COMDLG32.DLL"},
    {"", "comctl32.dll", MAX_PATH, 0, ""},
    // "C:\sys\a.dll" is 12 characters: 13 bytes fit, 12 do not.
    {"C:\\sys", "a.dll", 13, 1, "C:\\sys\\a.dll"},
    {"C:\\sys", "a.dll", 12, 0, ""},
    {"C:\\sys\\", "a.dll", 12, 0, ""},
};

TEST(SystemDllPath, JoinsFolderAndNameWithOneBackslash)
{
    for (const PathCase& row : kPathCases) {
        char path[MAX_PATH];
        memset(path, '#', sizeof(path));
        path[sizeof(path) - 1] = '\0';
        int result = BuildSystemDllPath(row.folder, row.name, path, row.size);
        EXPECT_EQ(row.result, result) << row.folder << " + " << row.name << " in " << row.size;
        EXPECT_STREQ(row.path, path) << row.folder << " + " << row.name << " in " << row.size;
    }
}

// ---- loading from the system folder ----------------------------------------------

TEST(SystemDll, ComesFromTheSystemFolderBothWays)
{
    const std::string system = Lower(SystemFolder());
    for (const char* name : {"comctl32.dll", "comdlg32.dll", "winspool.drv", "uxtheme.dll"}) {
        HMODULE narrow = LoadSystemDll(name);
        ASSERT_NE(nullptr, narrow) << name;
        EXPECT_EQ(system, Lower(FolderOf(ModulePath(narrow)))) << name;
        HMODULE byPath = LoadSystemDllByPath(name);
        ASSERT_NE(nullptr, byPath) << name;
        EXPECT_EQ(narrow, byPath) << name << ": two copies loaded";
    }
}

TEST(SystemDll, RoutinesAreTheSystemCopiesOrNull)
{
    HMODULE comctl = LoadSystemDll("comctl32.dll");
    ASSERT_NE(nullptr, comctl);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(comctl, "InitCommonControlsEx")),
              reinterpret_cast<void*>(FindSystemProc("comctl32.dll", "InitCommonControlsEx")));
    EXPECT_EQ(nullptr, FindSystemProc("comctl32.dll", "NoSuchRoutineAnywhere"));
    EXPECT_EQ(nullptr, FindSystemProc("tolvo-no-such.dll", "InitCommonControlsEx"));
    EXPECT_EQ(nullptr, LoadSystemDllByPath("tolvo-no-such.dll"));
}

TEST(SystemDll, WrappersReachTheSystemRoutines)
{
    // TRUE only comes from the real routine; a wrong size it refuses.
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS};
    EXPECT_TRUE(CallInitCommonControlsEx(&controls));
    controls.dwSize = 1;
    EXPECT_FALSE(CallInitCommonControlsEx(&controls));
    // The dialog refuses a wrong structure size and says why.
    OPENFILENAMEA chooser;
    memset(&chooser, 0, sizeof(chooser));
    chooser.lStructSize = 1;
    EXPECT_FALSE(CallGetOpenFileName(&chooser));
    EXPECT_EQ(static_cast<DWORD>(CDERR_STRUCTSIZE), CommDlgExtendedError());
}

// ---- the hardened search -----------------------------------------------------------

// Copies of the empty DLL under made-up names beside this program and in a
// current directory of its own; removed again at the end.
class HardenedSearch : public testing::Test {
protected:
    void SetUp() override
    {
        char self[MAX_PATH] = "";
        GetModuleFileNameA(nullptr, self, sizeof(self));
        programFolder_ = FolderOf(self);
        currentFolder_ = testing_support::TestDrive(0);
        GetCurrentDirectoryA(sizeof(previous_), previous_);
        ASSERT_TRUE(SetCurrentDirectoryA((currentFolder_ + "\\").c_str()));
    }

    void TearDown() override
    {
        SetCurrentDirectoryA(previous_);
        for (const std::string& path : planted_) {
            DeleteFileA(path.c_str());
        }
    }

    void Plant(const std::string& folder, const char* name)
    {
        std::string path = folder + "\\" + name;
        ASSERT_TRUE(CopyFileA(ProbeDll().c_str(), path.c_str(), FALSE)) << path;
        planted_.push_back(path);
    }

    // LoadLibrary by name finds the copy in that folder, then lets it go.
    void ExpectFound(const char* name, const std::string& folder)
    {
        HMODULE module = LoadLibraryA(name);
        ASSERT_NE(nullptr, module) << name << " is not found at all";
        EXPECT_EQ(Lower(folder), Lower(FolderOf(ModulePath(module)))) << name;
        FreeLibrary(module);
    }

    std::string programFolder_;
    std::string currentFolder_;
    char previous_[MAX_PATH] = "";
    std::vector<std::string> planted_;
};

bool InSystemFolder(const char* name)
{
    std::string path = SystemFolder() + "\\" + name;
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Where SetDefaultDllDirectories is missing, the program's folder is still
// searched first for a bare name, so each listed system DLL must already be
// loaded from the system folder when a system DLL asks for it.
TEST_F(HardenedSearch, WithoutTheNarrowSearchPreloadsTheListedDllsFromTheSystemFolder)
{
    const std::string system = Lower(SystemFolder());
    std::vector<const char*> fresh;
    int present = 0;
    for (int i = 0; kPreloadedDlls[i] != nullptr; ++i) {
        const char* name = kPreloadedDlls[i];
        present += InSystemFolder(name) ? 1 : 0;
        Plant(programFolder_, name);
        Plant(currentFolder_, name);
        if (GetModuleHandleA(name) == nullptr) {
            fresh.push_back(name);
        }
    }
    ASSERT_GE(present, 8) << "the system folder lacks most of the list";
    ASSERT_GE(fresh.size(), 5u) << "most of the list is loaded before the test";
    // Before: the ordinary search takes the copies beside the program.
    for (const char* name : fresh) {
        ExpectFound(name, programFolder_);
        EXPECT_EQ(nullptr, GetModuleHandleA(name)) << name << " stays loaded";
    }

    NarrowDllSearch(nullptr);

    for (int i = 0; kPreloadedDlls[i] != nullptr; ++i) {
        const char* name = kPreloadedDlls[i];
        HMODULE loaded = GetModuleHandleA(name);
        if (!InSystemFolder(name)) {
            EXPECT_EQ(nullptr, loaded) << name << " is not in the system folder, yet loaded from "
                                       << ModulePath(loaded);
            continue;
        }
        ASSERT_NE(nullptr, loaded) << name << " is not preloaded";
        EXPECT_EQ(system, Lower(FolderOf(ModulePath(loaded)))) << name;
        // A later load by bare name, as a system DLL makes it, finds that one.
        HMODULE later = LoadLibraryA(name);
        EXPECT_EQ(loaded, later) << name << " loaded again from " << ModulePath(later);
    }
    // The search order of the tests after this one.
    SetDllDirectoryA(nullptr);
}

TEST_F(HardenedSearch, LooksNeitherBesideTheProgramNorInTheCurrentDirectory)
{
    Plant(programFolder_, "tolvo_probe_beside1.dll");
    Plant(programFolder_, "tolvo_probe_beside2.dll");
    Plant(currentFolder_, "tolvo_probe_current1.dll");
    Plant(currentFolder_, "tolvo_probe_current2.dll");
    // Before: the ordinary search looks in both folders.
    ExpectFound("tolvo_probe_beside1.dll", programFolder_);
    ExpectFound("tolvo_probe_current1.dll", currentFolder_);

    HardenDllSearch();

    for (const char* name : {"tolvo_probe_beside2.dll", "tolvo_probe_current2.dll"}) {
        SetLastError(0);
        HMODULE module = LoadLibraryA(name);
        EXPECT_EQ(nullptr, module) << name << " loaded from " << ModulePath(module);
        EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError()) << name;
        EXPECT_EQ(nullptr, LoadSystemDll(name)) << name;
        EXPECT_EQ(nullptr, LoadSystemDllByPath(name)) << name;
    }
    // The system's own DLLs are still found by name.
    HMODULE spooler = LoadLibraryA("winspool.drv");
    ASSERT_NE(nullptr, spooler);
    EXPECT_EQ(Lower(SystemFolder()), Lower(FolderOf(ModulePath(spooler))));
}

}  // namespace
