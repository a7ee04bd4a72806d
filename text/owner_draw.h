// Owner-drawn buttons, labels, list items and check boxes.
#ifndef TOLVO_OWNER_DRAW_H
#define TOLVO_OWNER_DRAW_H

#include <windows.h>

void DrawOwnerButton(const DRAWITEMSTRUCT* item, HWND dialog);
void DrawOwnerListItem(int controlId, int isCombo, const DRAWITEMSTRUCT* item, HWND dialog);
void PaintCheckBox(HWND checkBox, HDC dc);
LRESULT CALLBACK CheckBoxSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

#endif
