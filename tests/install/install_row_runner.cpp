// One install run in a process of its own, for the test that damages each
// payload resource in turn in a copy of this program:
//
//   install_row_runner INSTALL_PATH INSTALLER_FOLDER WINDOWS_FOLDER
//
// (the two folders without their last backslash)
// runs RunInstallation under the real wizard template and exits with its
// result (1 or 0); 2 when it could not run at all.
#include <windows.h>
#include <commctrl.h>
#include <cstdio>
#include <cstring>

#include "install/install.h"
#include "resource_ids.h"
#include "shell/installer_state.h"

namespace {

INT_PTR CALLBACK QuietWizardProc(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: install_row_runner INSTALL_PATH INSTALLER_FOLDER WINDOWS_FOLDER\n");
        return 2;
    }
    SetErrorMode(SEM_FAILCRITICALERRORS);
    installer.instance = GetModuleHandleA(nullptr);
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    snprintf(installer.installPath, MAX_PATH, "%s", argv[1]);
    snprintf(installer.installerFolder, MAX_PATH, "%s\\", argv[2]);
    snprintf(installer.windowsFolder, MAX_PATH, "%s\\", argv[3]);
    installer.chineseDisplayOk = 0;
    installer.forceLanguage = 2;
    installer.mainDialog = CreateDialogParamA(installer.instance, MAKEINTRESOURCEA(IDD_WIZARD), nullptr,
                                              QuietWizardProc, 0);
    if (installer.mainDialog == nullptr) {
        fprintf(stderr, "install_row_runner: no wizard window\n");
        return 2;
    }
    int result = RunInstallation();
    DestroyWindow(installer.mainDialog);
    return result;
}
