// The installer's own install sequence, alone: RunInstallation on drive E:
// (or the letter given), timed inside the process. Prints "RESULT MILLISECONDS".
// Linked with the installer's core library and the payload it carries.
#include <windows.h>
#include <commctrl.h>
#include <cstdio>
#include <cstring>

#include "install/install.h"
#include "resource_ids.h"
#include "shell/installer_state.h"

namespace {

double Milliseconds()
{
    LARGE_INTEGER frequency;
    LARGE_INTEGER counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

INT_PTR CALLBACK PeerWizardProc(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG;
}

// What the wizard has done before it calls RunInstallation: the wizard is
// on the screen (its progress bar is the one the run moves, and the
// thread's link to the window system is made before the clock starts, as
// in the installer), the install folder and its "doc" folder exist, the
// folders are known.
void PrepareLikeTheWizard(char letter)
{
    installer.instance = GetModuleHandleA(nullptr);
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    installer.mainDialog = CreateDialogParamA(installer.instance, MAKEINTRESOURCEA(IDD_WIZARD), nullptr,
                                              PeerWizardProc, 0);
    ShowWindow(installer.mainDialog, SW_SHOW);
    UpdateWindow(installer.mainDialog);
    snprintf(installer.installPath, MAX_PATH, "%c:\\TolvoUsb", letter);
    char doc[MAX_PATH];
    snprintf(doc, MAX_PATH, "%s\\doc", installer.installPath);
    CreateDirectoryA(installer.installPath, nullptr);
    CreateDirectoryA(doc, nullptr);
    GetModuleFileNameA(nullptr, installer.installerFolder, MAX_PATH);
    char* slash = strrchr(installer.installerFolder, '\\');
    if (slash != nullptr) {
        slash[1] = '\0';
    }
    UINT length = GetWindowsDirectoryA(installer.windowsFolder, MAX_PATH - 1);
    if (length > 0 && installer.windowsFolder[length - 1] != '\\') {
        strcat(installer.windowsFolder, "\\");
    }
    installer.forceLanguage = 2;
    installer.chineseDisplayOk = 1;
}

}  // namespace

int main(int argc, char** argv)
{
    PrepareLikeTheWizard(argc > 1 ? argv[1][0] : 'E');
    double start = Milliseconds();
    int result = RunInstallation();
    double elapsed = Milliseconds() - start;
    printf("%d %.1f\n", result, elapsed);
    return result == 1 ? 0 : 1;
}
