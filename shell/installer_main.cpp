// Start-up, the message loop and teardown.
#include <windows.h>
#include <commctrl.h>

#include "resources/resource_ids.h"
#include "shell/installer_state.h"
#include "shell/shell.h"

void CreateSampleFont()
{
}

int InstallerMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    installer.instance = instance;
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    installer.currentStep = 0;
    installer.mainDialog = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_WIZARD), nullptr,
                                              WizardDialogProc, 0);
    if (installer.mainDialog == nullptr) {
        return 1;
    }
    MSG message;
    while (installer.currentStep > kStepQuit && GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (!IsDialogMessageA(installer.mainDialog, &message)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    DestroyWindow(installer.mainDialog);
    return 0;
}
