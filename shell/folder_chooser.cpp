// The folder chooser: the old-style open dialog on template 168, reduced to
// its directory and drive lists. Only the drive of the chosen folder is kept.
#include <windows.h>
#include <commdlg.h>
#include <direct.h>
#include <cstring>

#include "resources/resource_ids.h"
#include "shell/dll_search.h"
#include "shell/installer_state.h"
#include "shell/shell.h"
#include "text/owner_draw.h"

namespace {

const int kChooserFileBytes = 128;
const DWORD kChooserFlags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_ENABLEHOOK |
                            OFN_ENABLETEMPLATE | OFN_PATHMUSTEXIST;

// The time of the click or key that last pressed OK or Cancel, the input
// that closed the chooser.
DWORD chooserAnsweredAt;

void InitializeChooser(HWND dialog)
{
    HWND cancel = GetDlgItem(dialog, IDC_CANCEL);
    SetWindowLongA(cancel, GWL_STYLE, GetWindowLongA(cancel, GWL_STYLE) | BS_OWNERDRAW);
    SetFocus(GetDlgItem(dialog, IDC_CHOOSER_DIR_LIST));
}

BOOL DrawChooserItem(HWND dialog, const DRAWITEMSTRUCT* item)
{
    switch (item->CtlID) {
    case IDC_CANCEL:
    case IDC_CHOOSER_DIRS:
    case IDC_CHOOSER_DRIVES:
        DrawOwnerButton(item, dialog);
        return TRUE;
    default:
        return FALSE;   // the common dialog draws its own lists
    }
}

// The common dialog keeps the process's current directory at the folder it
// shows, so that is the choice; its own OK would want a file name.
BOOL TakeChosenFolder(HWND dialog)
{
    if (_getcwd(installer.installPath, MAX_PATH) == nullptr) {
        return FALSE;
    }
    size_t length = strlen(installer.installPath);
    if (length > 0 && installer.installPath[length - 1] == '\\') {
        installer.installPath[length - 1] = '\0';
    }
    EndDialog(dialog, 1);
    return TRUE;
}

}  // namespace

void BrowseForDrive(HWND dialog)
{
    char file[kChooserFileBytes] = "";
    OPENFILENAMEA chooser;
    memset(&chooser, 0, sizeof(chooser));
    chooser.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    chooser.hwndOwner = dialog;
    chooser.hInstance = nullptr;
    chooser.lpstrFile = file;
    chooser.nMaxFile = sizeof(file);
    chooser.Flags = kChooserFlags;
    chooser.lpfnHook = FolderChooserHookProc;
    chooser.lpTemplateName = MAKEINTRESOURCEA(IDD_FOLDER_CHOOSER);
    chooserAnsweredAt = GetTickCount();
    BOOL chosen = CallGetOpenFileName(&chooser);
    // The wizard is in view again as a page just shown: the rest of a
    // double-click that closed the chooser falls on what lay under it.
    MarkPageShownAfterInput(chooserAnsweredAt);
    if (chosen) {
        installer.installPath[1] = '\0';
        SetDlgItemTextA(dialog, IDC_DRIVE_EDIT, installer.installPath);
    }
    // The platform may leave the wizard inactive and without a focus (Wine
    // does): the keyboard goes on in the drive box, its letter selected.
    SetForegroundWindow(dialog);
    SetActiveWindow(dialog);
    HWND edit = GetDlgItem(dialog, IDC_DRIVE_EDIT);
    SetFocus(edit);
    SendMessageA(edit, EM_SETSEL, 0, -1);
}

UINT_PTR CALLBACK FolderChooserHookProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        InitializeChooser(dialog);
        return TRUE;
    }
    case WM_DRAWITEM: {
        return DrawChooserItem(dialog, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    }
    case WM_COMMAND: {
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            chooserAnsweredAt = GetMessageTime();
        }
        if (LOWORD(wParam) == IDOK) {
            return TakeChosenFolder(dialog);
        }
        return FALSE;
    }
    default:
        return FALSE;
    }
}
