// The bilingual message dialog.
#include <windows.h>

#include "shell/installer_state.h"
#include "shell/shell.h"

int ShowInstallMessage(const char* chineseText, const char* englishText, int style, HWND owner)
{
    // Stand-in until the owner-drawn dialog exists.
    return MessageBoxA(owner, englishText != nullptr ? englishText : chineseText, "Message",
                       style == MB_YESNO ? MB_YESNO : MB_OK);
}

INT_PTR CALLBACK MessageDialogProc(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}
