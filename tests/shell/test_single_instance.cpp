// One installer at a time: the named mutex that marks a running installer.
#include <gtest/gtest.h>
#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/installer_state.h"
#include "shell/shell.h"

namespace {

const char kMutexName[] = "TolvoUsbSetup.Instance";

// The tests run in this order: once this process holds the mutex it keeps it.

// A second installer shows nothing and writes nothing: it ends before the
// atlas and the wizard exist.
TEST(SingleInstance, InstallerEndsAtOnceWithCodeZeroWhileAnotherRuns)
{
    HANDLE other = CreateMutexA(nullptr, FALSE, kMutexName);
    ASSERT_NE(nullptr, other);
    installer.currentStep = 42;
    installer.mainDialog = nullptr;
    EXPECT_EQ(0, InstallerMain(GetModuleHandleA(nullptr), nullptr, const_cast<LPSTR>(""), SW_SHOW));
    EXPECT_EQ(nullptr, installer.mainDialog);
    EXPECT_EQ(42, installer.currentStep) << "the wizard was started";
    EXPECT_EQ(nullptr, installer.atlas.sheetDc[0]) << "the atlas was built";
    CloseHandle(other);
}

TEST(SingleInstance, RefusedWhileAnotherHoldsTheMutexThenClaimedAndKept)
{
    // Another installer, as far as the name goes.
    HANDLE other = CreateMutexA(nullptr, FALSE, kMutexName);
    ASSERT_NE(nullptr, other);
    ASSERT_NE(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError()) << "left over from elsewhere";
    EXPECT_FALSE(ClaimInstallerInstance());
    EXPECT_FALSE(ClaimInstallerInstance()) << "a refused claim must not take the mutex over";
    CloseHandle(other);

    // That installer has ended: the name is free again.
    EXPECT_TRUE(ClaimInstallerInstance());
    EXPECT_TRUE(ClaimInstallerInstance()) << "claiming again in the same process";

    // The claim holds the name for the rest of the process.
    HANDLE later = CreateMutexA(nullptr, FALSE, kMutexName);
    ASSERT_NE(nullptr, later);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
    CloseHandle(later);
}

// ---- named mutexes with a namespace prefix -----------------------------------------

// A name unique to this test run.
std::string UniqueName(const char* prefix, const char* what)
{
    char name[128];
    snprintf(name, sizeof(name), "%sTolvoTest.%s.%lu", prefix, what, GetCurrentProcessId());
    return name;
}

// Where the namespace exists the name is taken as it is, and a second
// creation of it is told apart as the one that found it there.
TEST(NamedMutex, AGlobalNameIsTakenAsItIsAndASecondCreationFindsIt)
{
    std::string name = UniqueName("Global\\", "Global");
    DWORD error = 0x5A5A5A5A;
    HANDLE first = CreateNamedMutex(name.c_str(), &error);
    ASSERT_NE(nullptr, first) << "error " << error;
    EXPECT_NE(static_cast<DWORD>(ERROR_ALREADY_EXISTS), error);
    HANDLE opened = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
    EXPECT_NE(nullptr, opened) << "the mutex is not under its namespaced name";
    CloseHandle(opened);

    HANDLE second = CreateNamedMutex(name.c_str(), &error);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), error);
    HANDLE held = nullptr;
    EXPECT_FALSE(HoldCreatedMutex(second, error, &held)) << "a mutex found there was kept";
    EXPECT_EQ(nullptr, held);
    CloseHandle(first);
}

// A namespace the system does not have refuses the name, as a system
// without namespaces refuses "Global\": the plain name is taken instead.
TEST(NamedMutex, ANamespaceTheSystemRefusesFallsBackToThePlainName)
{
    std::string plain = UniqueName("", "Fallback");
    std::string name = "TolvoTestNoSuchNamespace\\" + plain;
    HANDLE direct = CreateMutexA(nullptr, FALSE, name.c_str());
    DWORD refusal = GetLastError();
    ASSERT_EQ(nullptr, direct) << "the system has the namespace";
    ASSERT_NE(static_cast<DWORD>(ERROR_ACCESS_DENIED), refusal);

    DWORD error = 0x5A5A5A5A;
    HANDLE mutex = CreateNamedMutex(name.c_str(), &error);
    ASSERT_NE(nullptr, mutex) << "error " << error;
    EXPECT_NE(static_cast<DWORD>(ERROR_ALREADY_EXISTS), error);
    HANDLE opened = OpenMutexA(SYNCHRONIZE, FALSE, plain.c_str());
    EXPECT_NE(nullptr, opened) << "the mutex is not under the plain name";
    CloseHandle(opened);
    CloseHandle(mutex);
}

// A mutex of that name that this user may not open is there all the same:
// no plain-name mutex is made beside it, and the claim is refused.
TEST(NamedMutex, AMutexRefusedForAccessIsNotReplacedByThePlainName)
{
    std::string plain = UniqueName("", "Denied");
    std::string name = "Global\\" + plain;
    // An empty access list: nobody may open it, its creator included.
    SECURITY_DESCRIPTOR descriptor;
    ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    ACL acl;
    ASSERT_TRUE(InitializeAcl(&acl, sizeof(acl), ACL_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, &acl, FALSE));
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), &descriptor, FALSE};
    HANDLE other = CreateMutexA(&attributes, FALSE, name.c_str());
    ASSERT_NE(nullptr, other);

    DWORD error = 0x5A5A5A5A;
    HANDLE mutex = CreateNamedMutex(name.c_str(), &error);
    EXPECT_EQ(nullptr, mutex);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), error);
    HANDLE beside = OpenMutexA(SYNCHRONIZE, FALSE, plain.c_str());
    EXPECT_EQ(nullptr, beside) << "a plain-name mutex was made beside it";
    HANDLE held = nullptr;
    EXPECT_FALSE(HoldCreatedMutex(mutex, error, &held));
    if (mutex != nullptr) {
        CloseHandle(mutex);
    }
    if (beside != nullptr) {
        CloseHandle(beside);
    }
    CloseHandle(other);
}

// ---- bringing the other installer forward ------------------------------------

const char kWizardCaption[] = "Tolvoran Chinese Input Engine Installer";

// Lets this thread's windows handle what the platform sent them.
void Pump(DWORD milliseconds)
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < milliseconds) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        Sleep(10);
    }
}

// The window in front once the platform has finished moving it there: the
// other process activates its window when it reads the message.
HWND SettledForeground(HWND expected)
{
    for (int i = 0; i < 100 && GetForegroundWindow() != expected; ++i) {
        Pump(20);
    }
    return GetForegroundWindow();
}

// A window of this process, in front, standing for whatever the user had
// been doing.
HWND FrontWindowOfOurOwn()
{
    HWND window = CreateWindowExA(0, "STATIC", "elsewhere", WS_POPUP | WS_VISIBLE | WS_CAPTION,
                                  500, 400, 200, 100, nullptr, nullptr, nullptr, nullptr);
    SetForegroundWindow(window);
    Pump(200);
    return window;
}

// The wizard-like window another process shows, or null.
HWND OtherWizard(DWORD process)
{
    HWND window = nullptr;
    while ((window = FindWindowExA(nullptr, window, "#32770", kWizardCaption)) != nullptr) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == process) {
            return window;
        }
    }
    return nullptr;
}

// The stand-in for another installer's wizard, a second process.
class OtherInstaller {
public:
    explicit OtherInstaller(const char* argument)
    {
        const char* unixPath = getenv("TOLVO_WIZARD_STAND_IN");
        if (unixPath == nullptr) {
            ADD_FAILURE() << "TOLVO_WIZARD_STAND_IN is not set";
            return;
        }
        std::string line = std::string("\"Z:") + unixPath + "\" " + argument;
        std::replace(line.begin(), line.end(), '/', '\\');
        STARTUPINFOA startup;
        memset(&startup, 0, sizeof(startup));
        startup.cb = sizeof(startup);
        if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &process_)) {
            ADD_FAILURE() << "cannot start " << line;
            return;
        }
        for (int i = 0; i < 200 && wizard_ == nullptr; ++i) {
            Sleep(50);
            wizard_ = OtherWizard(process_.dwProcessId);
        }
        Pump(300);
    }
    ~OtherInstaller()
    {
        if (process_.hProcess != nullptr) {
            PostThreadMessageA(process_.dwThreadId, WM_CLOSE, 0, 0);
            if (WaitForSingleObject(process_.hProcess, 10000) != WAIT_OBJECT_0) {
                TerminateProcess(process_.hProcess, 1);
            }
            CloseHandle(process_.hProcess);
            CloseHandle(process_.hThread);
        }
    }
    HWND wizard() const { return wizard_; }

private:
    PROCESS_INFORMATION process_ = {};
    HWND wizard_ = nullptr;
};

TEST(SingleInstance, BringsTheOtherWizardToTheFront)
{
    OtherInstaller other("");
    ASSERT_NE(nullptr, other.wizard());
    HWND mine = FrontWindowOfOurOwn();
    ASSERT_EQ(mine, GetForegroundWindow());
    BringRunningInstallerToFront();
    EXPECT_EQ(other.wizard(), SettledForeground(other.wizard()));
    DestroyWindow(mine);
}

// A message the other wizard shows is what its user has to answer.
TEST(SingleInstance, BringsTheMessageOfTheOtherWizardToTheFront)
{
    OtherInstaller other("popup");
    ASSERT_NE(nullptr, other.wizard());
    HWND popup = FindWindowA("#32770", "Nimbrel Install Message");
    ASSERT_NE(nullptr, popup);
    ASSERT_EQ(other.wizard(), GetWindow(popup, GW_OWNER));
    HWND mine = FrontWindowOfOurOwn();
    ASSERT_EQ(mine, GetForegroundWindow());
    BringRunningInstallerToFront();
    EXPECT_EQ(popup, SettledForeground(popup));
    DestroyWindow(mine);
}

// A wizard of this very process is not another installer: the window in
// front stays there.
TEST(SingleInstance, OwnWizardIsNotBroughtForward)
{
    HWND own = CreateWindowExA(0, "#32770", kWizardCaption, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40,
                               40, 400, 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, own);
    CreateWindowExA(0, "BUTTON", "Next", WS_CHILD | WS_VISIBLE, 10, 10, 80, 24, own,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(1001)), nullptr, nullptr);
    CreateWindowExA(0, "EDIT", "@", WS_CHILD | WS_VISIBLE, 10, 40, 80, 24, own,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(1002)), nullptr, nullptr);
    HWND mine = FrontWindowOfOurOwn();
    ASSERT_EQ(mine, GetForegroundWindow());
    BringRunningInstallerToFront();
    EXPECT_EQ(mine, GetForegroundWindow());
    DestroyWindow(mine);
    DestroyWindow(own);
}

}  // namespace
