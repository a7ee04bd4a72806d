// Owner-drawn buttons, labels, list items and check boxes.
#ifndef TOLVO_OWNER_DRAW_H
#define TOLVO_OWNER_DRAW_H

#include <windows.h>

void DrawOwnerButton(const DRAWITEMSTRUCT* item, HWND dialog);
void DrawOwnerListItem(int controlId, int isCombo, const DRAWITEMSTRUCT* item, HWND dialog);
void PaintCheckBox(HWND checkBox, HDC dc);
LRESULT CALLBACK CheckBoxSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---- layout and tables (no window involved) -----------------------------------

// What the caption table says about one owner-drawn button or label.
struct ButtonCaption {
    const char* text;   // null: the control's window text
    int framed;         // gets the 3-D frame
    int centred;        // centred horizontally, else from the left edge
};
ButtonCaption LookupButtonCaption(int controlId, int currentStep);

// Caption of a painted check box; null: the control's window text.
const char* LookupCheckBoxCaption(int controlId);

// Top-left corner of a caption `captionWidth` wide and 16 high in `item`.
POINT PlaceButtonCaption(const RECT& item, int captionWidth, int centred, int pressed);
// A tenth of the width and an eighth of the height in from every side.
RECT ButtonFocusRect(const RECT& item);

struct CheckBoxLayout {
    RECT fill;          // the client rectangle grown by 2 pixels
    RECT box;           // where DrawFrameControl draws the box or the circle
    UINT frameState;    // DFCS_ flags
    int captionX;
    int captionY;
};
// `style` is the window style; only its low byte (the button type) counts.
CheckBoxLayout LayOutCheckBox(int clientWidth, int clientHeight, LONG style, int checked,
                              int enabled);
RECT CheckBoxFocusRect(int captionX, int captionY, int captionWidth);

// Bytes of the list and combo item buffer, the terminating NUL included.
const int kListItemBuffer = 260;
// True when an item whose text length the control reports as `length`
// fits the item buffer.
bool ListItemFits(LRESULT length);

#endif
