// The wizard dialog: four pages on one template.
#include <windows.h>

#include "resources/resource_ids.h"
#include "shell/installer_state.h"
#include "shell/shell.h"

void ShowWizardPage(HWND, int)
{
}

INT_PTR CALLBACK WizardDialogProc(HWND, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_CANCEL) {
            installer.currentStep = kStepQuit;
        }
        return FALSE;
    default:
        return FALSE;
    }
}
