#include "text/owner_draw.h"
#include "shell/installer_state.h"

void DrawOwnerButton(const DRAWITEMSTRUCT*, HWND)
{
}

void DrawOwnerListItem(int, int, const DRAWITEMSTRUCT*, HWND)
{
}

void PaintCheckBox(HWND, HDC)
{
}

LRESULT CALLBACK CheckBoxSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return CallWindowProcA(installer.savedButtonProc, window, message, wParam, lParam);
}
