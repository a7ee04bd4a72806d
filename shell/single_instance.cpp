// One installer at a time: a named mutex marks a running installer, and a
// second one hands the user back to the first wizard instead of installing.
// Also the making and keeping of a named mutex, which the drive lock and
// the log's mutex share.
#include <windows.h>
#include <cstring>

#include "resources/resource_ids.h"
#include "shell/shell.h"

const char kWizardCaption[] = "Tolvoran Chinese Input Engine Installer";

namespace {

const char kInstanceMutexName[] = "TolvoUsbSetup.Instance";
const char kWizardClass[] = "#32770";

// How long a second instance looks for the first one's wizard: the first may
// have claimed the mutex and still be building its glyph atlas.
const int kFindAttempts = 30;
const DWORD kFindPauseMs = 100;

// Held, never closed: the system releases it when the process ends, also
// when it ends abnormally, so a crashed installer never blocks the next one.
HANDLE instanceMutex = nullptr;

bool IsWizardWindow(HWND window)
{
    return GetDlgItem(window, IDC_NEXT) != nullptr && GetDlgItem(window, IDC_DRIVE_EDIT) != nullptr;
}

HWND FindRunningWizard()
{
    HWND window = nullptr;
    while ((window = FindWindowExA(nullptr, window, kWizardClass, kWizardCaption)) != nullptr) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process != GetCurrentProcessId() && IsWizardWindow(window)) {
            return window;
        }
    }
    return nullptr;
}

}  // namespace

bool ClaimInstallerInstance()
{
    if (instanceMutex != nullptr) {
        return true;
    }
    DWORD error = 0;
    HANDLE mutex = CreateNamedMutex(kInstanceMutexName, &error);
    return HoldCreatedMutex(mutex, error, &instanceMutex);
}

HANDLE CreateNamedMutex(const char* name, DWORD* error)
{
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
    *error = GetLastError();
    // Systems without namespaces (9x, NT 4) refuse a name with a namespace
    // prefix; there the plain name is the whole machine's. A refusal for
    // access is a mutex of that name that is there, and stays the answer.
    const char* prefixEnd = strchr(name, '\\');
    if (mutex == nullptr && *error != ERROR_ACCESS_DENIED && prefixEnd != nullptr) {
        mutex = CreateMutexA(nullptr, FALSE, prefixEnd + 1);
        *error = GetLastError();
    }
    return mutex;
}

bool HoldCreatedMutex(HANDLE mutex, DWORD error, HANDLE* held)
{
    if (mutex == nullptr) {
        // A mutex of that name made under other security (another user's
        // installer) cannot be opened, but it is there all the same; any
        // other refusal leaves the claim to this run, as without locks.
        return error != ERROR_ACCESS_DENIED;
    }
    if (error == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return false;
    }
    *held = mutex;
    return true;
}

void BringRunningInstallerToFront()
{
    HWND wizard = nullptr;
    for (int attempt = 0; attempt < kFindAttempts && wizard == nullptr; ++attempt) {
        wizard = FindRunningWizard();
        if (wizard == nullptr) {
            Sleep(kFindPauseMs);
        }
    }
    if (wizard == nullptr) {
        return;
    }
    if (IsIconic(wizard)) {
        ShowWindowAsync(wizard, SW_RESTORE);   // never wait on a busy installer
    }
    // A message box or the folder chooser the wizard owns is what the user
    // has to answer, so that one comes to the front.
    HWND popup = GetLastActivePopup(wizard);
    SetForegroundWindow(popup != nullptr ? popup : wizard);
}
