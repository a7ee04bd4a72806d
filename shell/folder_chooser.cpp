// The folder chooser: the old-style open dialog on template 168.
#include <windows.h>

#include "shell/installer_state.h"
#include "shell/shell.h"

UINT_PTR CALLBACK FolderChooserHookProc(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}
