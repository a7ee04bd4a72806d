// Owner-drawn controls: every caption goes through the mixed-text routines,
// so it reads the same on a system without Chinese support.
#include "text/owner_draw.h"

#include <cstdio>
#include <cstring>

#include "resources/resource_ids.h"
#include "shell/installer_state.h"
#include "text/mixed_text.h"

namespace {

const int kTextHeight = 16;
const int kButtonTextBuffer = 128;
const int kButtonTextLimit = 80;      // window text read for a button, NUL included
const int kCheckBoxTextBuffer = 128;
const int kCheckBoxTextLimit = 127;
const int kLastWizardPage = 3;

struct ButtonCaptionRow {
    int controlId;
    ButtonCaption caption;
};

// Captions by control id; a listed id never shows its template's text.
const ButtonCaptionRow kButtonCaptions[] = {
    {IDC_OK, {"确认 OK", 1, 1}},
    {IDC_CANCEL, {"取消 Cancel", 1, 1}},
    {IDC_BACK, {"退一步 Back", 1, 1}},
    {IDC_BUTTON_YES, {"是 Yes", 1, 1}},
    {IDC_BUTTON_NO, {"否 No", 1, 1}},
    {IDC_NEXT, {"下一步 Next", 1, 1}},
    {IDC_BROWSE, {"改变 Browse ....", 1, 1}},
    {IDC_PATH_LABEL, {"安装路径： (Install Path)", 0, 0}},
    {IDC_CHOOSER_DIRS, {"路径 (Directories):", 0, 0}},
    {IDC_PANEL_PRODUCT, {"《拓沃》 Tolvo", 0, 1}},
    {IDC_CHOOSER_DRIVES, {"磁盘 (Drives):", 0, 0}},
    {IDC_PANEL_ENGINE, {"中文输入引擎 Input Engine", 0, 1}},
    {IDC_PANEL_SETUP, {"安装程序", 0, 1}},
    {IDC_MESSAGE_CHINESE, {nullptr, 0, 1}},
    {IDC_DRIVE_HINT, {"Please replace @ with USB drive letter. 请将以上@换成USB盘号.", 0, 0}},
    {IDC_QUESTION, {"以上中文显示正确吗 (Is the Above Chinese Display OK)?", 0, 1}},
    {IDC_SAMPLE, {"日出江花红胜火", 0, 1}},
    {IDC_PANEL_PINYIN, {"[ 拼音 PinYin Only ]", 0, 1}},
    {IDC_UNUSED_LABEL, {"", 0, 0}},
    {IDC_LANGUAGE_LABEL, {"User Interface Language 用户界面语言", 0, 1}},
};

const char kInstallCaption[] = "同意/安装 Agree/Install";

struct CheckBoxCaptionRow {
    int controlId;
    const char* text;
};

const CheckBoxCaptionRow kCheckBoxCaptions[] = {
    {IDC_DESKTOP_ICON, "建立桌面图标？  (Place an icon on Desktop)"},
    {IDC_AUTOSTART, "开机时自动启动？(Auto-start on boot)"},
    {IDC_ANSWER_OK, "正确(OK)"},
    {IDC_ANSWER_NO, "不正确(NO)"},
};

RECT MakeRect(LONG left, LONG top, LONG right, LONG bottom)
{
    RECT r = {left, top, right, bottom};
    return r;
}

// Two rings of highlight (top and left) and shadow (bottom and right), the
// colours swapped while pressed; the default button gets a black outline.
void DrawButtonFrame(HDC dc, const RECT& item, int controlId, int pressed)
{
    const LONG L = item.left, T = item.top, R = item.right, B = item.bottom;
    HPEN topLeft = CreatePen(PS_SOLID, 1, GetSysColor(pressed ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT));
    HPEN bottomRight = CreatePen(PS_SOLID, 1, GetSysColor(pressed ? COLOR_BTNHIGHLIGHT : COLOR_BTNSHADOW));
    HGDIOBJ previous = SelectObject(dc, topLeft);
    for (int i = 1; i <= 2; ++i) {
        MoveToEx(dc, L + i, B - i - 1, nullptr);
        LineTo(dc, L + i, T + i);
        LineTo(dc, R - i - 1, T + i);
        SelectObject(dc, bottomRight);
        LineTo(dc, R - i - 1, B - i - 1);
        LineTo(dc, L + i, B - i - 1);
        SelectObject(dc, topLeft);
    }
    if (controlId == installer.defaultCommandId) {
        SelectObject(dc, GetStockObject(BLACK_PEN));
        MoveToEx(dc, L, B - 1, nullptr);
        LineTo(dc, L, T);
        LineTo(dc, R - 1, T);
        LineTo(dc, R - 1, B - 1);
        LineTo(dc, L, B - 1);
        MoveToEx(dc, L + 1, B - 2, nullptr);
        LineTo(dc, R - 2, B - 2);
        LineTo(dc, R - 2, T + 1);
    } else {
        SelectObject(dc, bottomRight);
        MoveToEx(dc, L + 1, B - 1, nullptr);
        LineTo(dc, R - 1, B - 1);
        LineTo(dc, R - 1, T);
    }
    SelectObject(dc, previous);
    DeleteObject(topLeft);
    DeleteObject(bottomRight);
}

// The display-test sample goes through the system's own Chinese support.
void DrawSampleCaption(HDC dc, POINT at, const char* caption)
{
    if (installer.sampleFont == nullptr) {
        return;
    }
    HGDIOBJ previous = SelectObject(dc, installer.sampleFont);
    DrawSampleText(dc, at.x, at.y, caption, static_cast<int>(strlen(caption)));
    SelectObject(dc, previous);
}

void DrawButtonFace(const DRAWITEMSTRUCT* item, const ButtonCaption& entry)
{
    HDC dc = item->hDC;
    int pressed = (item->itemState & ODS_SELECTED) != 0;
    char caption[kButtonTextBuffer] = "";
    if (entry.text != nullptr) {
        snprintf(caption, sizeof(caption), "%s", entry.text);
    } else {
        GetWindowTextA(item->hwndItem, caption, kButtonTextLimit);
    }

    FillRect(dc, &item->rcItem, GetSysColorBrush(COLOR_BTNFACE));
    if (entry.framed) {
        DrawButtonFrame(dc, item->rcItem, item->CtlID, pressed);
    }
    // Placed by the atlas metrics also for the sample, whatever its font.
    TextExtent extent = MeasureMixedText(dc, caption);
    POINT at = PlaceButtonCaption(item->rcItem, extent.width, entry.centred, pressed);
    if (item->CtlID == IDC_SAMPLE) {
        DrawSampleCaption(dc, at, caption);
    } else {
        DrawMixedText(dc, at.x, at.y, caption, 0);
    }
}

// Fills the item and sets the colours the glyphs combine with: the combo
// box follows the selection, the list box is always black on the window.
void FillListItem(HDC dc, const RECT& r, int isCombo, int selected)
{
    if (isCombo) {
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        COLORREF background = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
        SetBkColor(dc, background);
        HBRUSH brush = CreateSolidBrush(background);
        FillRect(dc, &r, brush);
        DeleteObject(brush);
    } else {
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
    }
}

// Fetches item `index` into `text` (kListItemBuffer bytes). The fetch
// messages take no buffer size, so the length is asked first and an item
// that would not fit is not fetched at all.
bool FetchListItem(HWND dialog, int controlId, int isCombo, UINT index, char* text)
{
    LRESULT length = SendDlgItemMessageA(dialog, controlId, isCombo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN,
                                         index, 0);
    if (!ListItemFits(length)) {
        return false;
    }
    LRESULT got = SendDlgItemMessageA(dialog, controlId, isCombo ? CB_GETLBTEXT : LB_GETTEXT, index,
                                      reinterpret_cast<LPARAM>(text));
    return got >= 0 && got < kListItemBuffer;
}

}  // namespace

ButtonCaption LookupButtonCaption(int controlId, int currentStep)
{
    for (const ButtonCaptionRow& row : kButtonCaptions) {
        if (row.controlId == controlId) {
            ButtonCaption caption = row.caption;
            if (controlId == IDC_NEXT && currentStep >= kLastWizardPage) {
                caption.text = kInstallCaption;
            }
            return caption;
        }
    }
    return ButtonCaption{nullptr, 1, 1};
}

const char* LookupCheckBoxCaption(int controlId)
{
    for (const CheckBoxCaptionRow& row : kCheckBoxCaptions) {
        if (row.controlId == controlId) {
            return row.text;
        }
    }
    return nullptr;
}

POINT PlaceButtonCaption(const RECT& item, int captionWidth, int centred, int pressed)
{
    POINT at;
    at.x = centred ? item.left + (item.right - item.left - captionWidth) / 2 : item.left;
    at.y = item.top + (item.bottom - item.top - kTextHeight) / 2;
    if (pressed) {
        at.x += 2;
        at.y += 1;
    }
    return at;
}

RECT ButtonFocusRect(const RECT& item)
{
    LONG dx = (item.right - item.left) / 10;
    LONG dy = (item.bottom - item.top) / 8;
    return MakeRect(item.left + dx, item.top + dy, item.right - dx, item.bottom - dy);
}

CheckBoxLayout LayOutCheckBox(int clientWidth, int clientHeight, LONG style, int checked,
                              int enabled)
{
    CheckBoxLayout layout;
    layout.fill = MakeRect(-2, -2, clientWidth + 2, clientHeight + 2);
    const int h = clientHeight + 4;
    RECT& box = layout.box;
    box = MakeRect(layout.fill.left, layout.fill.top, layout.fill.left + h, layout.fill.bottom);
    int type = style & 0xFF;
    if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX) {
        InflateRect(&box, -(h / 4), -(h / 4));
        box.top -= 1;
        box.left -= h / 8;
        box.right -= h / 7;
        box.bottom -= 3;
        layout.frameState = DFCS_BUTTONCHECK;
    } else {
        InflateRect(&box, -(h / 12), -(h / 12));
        box.left -= 1;
        box.top += 1;
        box.bottom -= 2;
        box.right -= h / 5;
        layout.frameState =
            (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK;
    }
    if (checked) {
        layout.frameState |= DFCS_CHECKED;
    }
    if (!enabled) {
        layout.frameState |= DFCS_INACTIVE;
    }
    // The caption starts one box width to the right of the box.
    layout.captionX = 2 * box.right - box.left;
    layout.captionY = layout.fill.top + 3;
    return layout;
}

RECT CheckBoxFocusRect(int captionX, int captionY, int captionWidth)
{
    return MakeRect(captionX - 1, captionY - 1, captionX + captionWidth + 3, captionY + 18);
}

bool ListItemFits(LRESULT length)
{
    return length >= 0 && length < kListItemBuffer;
}

void DrawOwnerButton(const DRAWITEMSTRUCT* item, HWND)
{
    if (item->CtlType != ODT_BUTTON) {
        return;
    }
    ButtonCaption entry = LookupButtonCaption(item->CtlID, installer.currentStep);
    if (item->itemAction & (ODA_DRAWENTIRE | ODA_SELECT)) {
        DrawButtonFace(item, entry);
    }
    // Also on a focus-only notification, over what is already drawn.
    if (item->itemState & ODS_FOCUS) {
        RECT focus = ButtonFocusRect(item->rcItem);
        DrawFocusRect(item->hDC, &focus);
    }
}

void DrawOwnerListItem(int controlId, int isCombo, const DRAWITEMSTRUCT* item, HWND dialog)
{
    HDC dc = item->hDC;
    RECT r = item->rcItem;
    int saved = SaveDC(dc);
    int selected = (item->itemState & ODS_SELECTED) != 0;
    FillListItem(dc, r, isCombo, selected);

    // An empty combo box draws its selection field with itemID 0xFFFFFFFF.
    LRESULT count = SendDlgItemMessageA(dialog, controlId, isCombo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
    char text[kListItemBuffer] = "";
    if (count > 0 && item->itemID < static_cast<UINT>(count) &&
        FetchListItem(dialog, controlId, isCombo, item->itemID, text)) {
        InflateRect(&r, -2, -2);
        DrawMixedText(dc, r.left, r.top, text, selected);
    }
    RestoreDC(dc, saved);
}

void PaintCheckBox(HWND checkBox, HDC dc)
{
    RECT client;
    GetClientRect(checkBox, &client);
    int checked = SendMessageA(checkBox, BM_GETCHECK, 0, 0) == BST_CHECKED;
    CheckBoxLayout layout = LayOutCheckBox(client.right, client.bottom,
                                           GetWindowLongA(checkBox, GWL_STYLE), checked,
                                           IsWindowEnabled(checkBox));
    FillRect(dc, &layout.fill, GetSysColorBrush(COLOR_BTNFACE));
    DrawFrameControl(dc, &layout.box, DFC_BUTTON, layout.frameState);

    char caption[kCheckBoxTextBuffer] = "";
    const char* fixed = LookupCheckBoxCaption(GetDlgCtrlID(checkBox));
    if (fixed != nullptr) {
        snprintf(caption, sizeof(caption), "%s", fixed);
    } else {
        GetWindowTextA(checkBox, caption, kCheckBoxTextLimit);
    }
    TextExtent extent = MeasureMixedText(dc, caption);
    DrawMixedText(dc, layout.captionX, layout.captionY, caption, 0);
    if (GetFocus() == checkBox) {
        RECT focus = CheckBoxFocusRect(layout.captionX, layout.captionY, extent.width);
        DrawFocusRect(dc, &focus);
    }
}

LRESULT CALLBACK CheckBoxSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        PaintCheckBox(window, dc);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_LBUTTONDOWN:
        // The class paints the pressed state its own way; repaint all of it.
        InvalidateRect(window, nullptr, TRUE);
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case BM_SETSTATE:
    case BM_SETCHECK: {
        // The class draws its focus rectangle, pressed state and check mark
        // straight onto the screen, outside WM_PAINT, over the painted
        // caption; the painted box replaces them again.
        LRESULT result = CallWindowProcA(installer.savedButtonProc, window, message, wParam, lParam);
        InvalidateRect(window, nullptr, TRUE);
        return result;
    }
    default:
        break;
    }
    return CallWindowProcA(installer.savedButtonProc, window, message, wParam, lParam);
}
