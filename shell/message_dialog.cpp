// The bilingual message dialog: a Chinese line drawn by the program, an
// optional English line under it, and a button set chosen by style.
#include <windows.h>
#include <cstring>

#include "resources/resource_ids.h"
#include "shell/installer_state.h"
#include "shell/shell.h"
#include "text/mixed_text.h"
#include "text/owner_draw.h"

namespace {

const int kYesNoStyle = 4;
const int kOkStyle = 0;
// Chinese lines shorter than this get a margin of two button heights.
const int kWideChineseBytes = 81;

void MeasureMessageTexts(HWND dialog, const char* chineseText, MessageMetrics* metrics)
{
    HDC dc = GetDC(dialog);
    TextExtent chinese = MeasureMixedText(dc, chineseText);
    metrics->chineseWidth = chinese.width;
    metrics->chineseHeight = chinese.height;
    SIZE english = {0, 0};
    if (installer.messageSubText[0] != '\0' &&
        !GetTextExtentPoint32A(dc, installer.messageSubText,
                               static_cast<int>(strlen(installer.messageSubText)), &english)) {
        english.cx = 0;
        english.cy = 0;
    }
    metrics->englishWidth = english.cx;
    metrics->englishHeight = english.cy;
    ReleaseDC(dialog, dc);
}

}  // namespace

int MeasureCaptionText(HWND dialog)
{
    char title[128] = "";
    int length = GetWindowTextA(dialog, title, sizeof(title));
    if (length <= 0) {
        return 0;
    }
    NONCLIENTMETRICSA metrics;
    memset(&metrics, 0, sizeof(metrics));
    // Built for XP, the structure has the size every system accepts.
    metrics.cbSize = sizeof(metrics);
    if (!SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0)) {
        return 0;
    }
    HFONT font = CreateFontIndirectA(&metrics.lfCaptionFont);
    if (font == nullptr) {
        return 0;
    }
    HDC dc = GetDC(dialog);
    HGDIOBJ previous = SelectObject(dc, font);
    SIZE extent = {0, 0};
    if (!GetTextExtentPoint32A(dc, title, length, &extent)) {
        extent.cx = 0;
    }
    SelectObject(dc, previous);
    ReleaseDC(dialog, dc);
    DeleteObject(font);
    return extent.cx;
}

namespace {

int MeasureInDc(const char* text, int length, void* context)
{
    SIZE extent = {0, 0};
    GetTextExtentPoint32A(static_cast<HDC>(context), text, length, &extent);
    return extent.cx;
}

// Breaks the English line over lines in the font of its control; the
// metrics then hold the widest line and the height of all of them.
void BreakEnglishLine(HWND dialog, MessageMetrics* metrics, char* lines, size_t capacity)
{
    HWND control = GetDlgItem(dialog, IDC_MESSAGE_ENGLISH);
    HDC dc = GetDC(dialog);
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageA(control, WM_GETFONT, 0, 0));
    HGDIOBJ previous = font != nullptr ? SelectObject(dc, font) : nullptr;
    int count = BreakTextLines(installer.messageSubText, MaxEnglishLineWidth(metrics->screenWidth),
                               MeasureInDc, dc, lines, capacity);
    TEXTMETRICA text;
    int lineHeight = GetTextMetricsA(dc, &text) ? text.tmHeight : metrics->englishHeight;
    int widest = 0;
    for (const char* line = lines; *line != '\0';) {
        const char* end = strstr(line, "\r\n");
        int length = end != nullptr ? static_cast<int>(end - line) : static_cast<int>(strlen(line));
        int width = MeasureInDc(line, length, dc);
        widest = width > widest ? width : widest;
        line = end != nullptr ? end + 2 : line + length;
    }
    if (font != nullptr) {
        SelectObject(dc, previous);
    }
    ReleaseDC(dialog, dc);
    metrics->englishWidth = widest;
    metrics->englishBlockHeight = count * lineHeight;
}

void PlaceControl(HWND dialog, int id, const Placement& place)
{
    MoveWindow(GetDlgItem(dialog, id), place.x, place.y, place.width, place.height, TRUE);
}

void LayOutMessageDialog(HWND dialog, const char* chineseText)
{
    MessageMetrics metrics = {};
    metrics.style = installer.messageStyle;
    metrics.chineseLength = static_cast<int>(strlen(chineseText));
    MeasureMessageTexts(dialog, chineseText, &metrics);

    int first = installer.messageStyle == kYesNoStyle ? IDC_BUTTON_YES : IDC_OK;
    RECT button = {0, 0, 82, 12};
    HWND firstButton = GetDlgItem(dialog, first);
    if (firstButton != nullptr) {
        GetClientRect(firstButton, &button);
    }
    metrics.buttonWidth = button.right - button.left;
    metrics.buttonHeight = button.bottom - button.top;
    metrics.frameWidth = GetSystemMetrics(SM_CXDLGFRAME);
    metrics.captionHeight = GetSystemMetrics(SM_CYCAPTION);
    metrics.screenWidth = GetSystemMetrics(SM_CXSCREEN);
    metrics.screenHeight = GetSystemMetrics(SM_CYSCREEN);
    metrics.captionTextWidth = MeasureCaptionText(dialog);
    metrics.closeBoxWidth = GetSystemMetrics(SM_CXSIZE);
    // The English line as shown: with a CR LF at each break when it is
    // broken over lines.
    char englishLines[2 * kMessageSubTextBytes];
    lstrcpynA(englishLines, installer.messageSubText, sizeof(englishLines));
    if (NeedsLineBreaks(metrics)) {
        BreakEnglishLine(dialog, &metrics, englishLines, sizeof(englishLines));
    }

    MessageLayout layout = ComputeMessageLayout(metrics);
    // Activation waits until the dialog is shown with its buttons and texts
    // in place; moving the hidden window must not activate it half-built.
    SetWindowPos(dialog, nullptr, layout.window.x, layout.window.y, layout.window.width,
                 layout.window.height, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client;
    GetClientRect(dialog, &client);

    ShowWindow(GetDlgItem(dialog, layout.firstButton), SW_SHOW);
    PlaceControl(dialog, layout.firstButton, layout.first);
    if (layout.secondButton != 0) {
        ShowWindow(GetDlgItem(dialog, layout.secondButton), SW_SHOW);
        PlaceControl(dialog, layout.secondButton, layout.second);
    }

    Placement chinese;
    Placement englishLabel;
    ComputeMessageLabels(metrics.chineseHeight, metrics.englishHeight, client, &chinese, &englishLabel,
                         metrics.englishBlockHeight);
    SetDlgItemTextA(dialog, IDC_MESSAGE_CHINESE, chineseText);
    PlaceControl(dialog, IDC_MESSAGE_CHINESE, chinese);
    if (installer.messageSubText[0] != '\0') {
        SetDlgItemTextA(dialog, IDC_MESSAGE_ENGLISH, englishLines);
        PlaceControl(dialog, IDC_MESSAGE_ENGLISH, englishLabel);
    } else {
        ShowWindow(GetDlgItem(dialog, IDC_MESSAGE_ENGLISH), SW_HIDE);
    }
}

// A bare Enter leaves the trained word base alone: the Yes/No question
// opens on No, the other sets on their first button.
void FocusFirstAnswer(HWND dialog)
{
    HWND button = GetDlgItem(dialog, installer.messageStyle == kYesNoStyle ? IDC_BUTTON_NO : IDC_OK);
    if (button != nullptr) {
        SetFocus(button);
    }
}

// The answer button that has the focus, 0 when the focus is elsewhere.
int FocusedAnswerButton(HWND dialog)
{
    HWND focus = GetFocus();
    if (focus == nullptr || GetParent(focus) != dialog || !IsWindowVisible(focus)) {
        return 0;
    }
    return GetDlgCtrlID(focus);
}

// Only the four answer buttons end the dialog; other ids leave it open.
void OnMessageCommand(HWND dialog, int command)
{
    int id = ChooseMessageAnswer(command, FocusedAnswerButton(dialog));
    switch (id) {
    case IDC_OK:
    case IDC_CANCEL:
    case IDC_BUTTON_YES:
    case IDC_BUTTON_NO:
        EndDialog(dialog, id);
        break;
    default:
        break;
    }
}

}  // namespace

MessageLayout ComputeMessageLayout(const MessageMetrics& metrics)
{
    MessageLayout layout = {};
    const int w = metrics.buttonWidth;
    const int h = metrics.buttonHeight;
    const int ch = metrics.chineseHeight;
    layout.minimumWidth = metrics.style != kOkStyle ? 3 * w : 2 * w;
    // The whole title shows: the frames, half a caption height of margin on
    // either side, the text and the close box.
    if (metrics.captionTextWidth > 0) {
        int captionWidth = metrics.captionTextWidth + metrics.closeBoxWidth +
                           2 * metrics.frameWidth + metrics.captionHeight;
        if (captionWidth > layout.minimumWidth) {
            layout.minimumWidth = captionWidth;
        }
    }
    int textWidth = metrics.chineseWidth > metrics.englishWidth ? metrics.chineseWidth
                                                                 : metrics.englishWidth;
    layout.layoutWidth = textWidth + 2 * metrics.frameWidth +
                         (metrics.chineseLength < kWideChineseBytes ? 2 * h : 0);
    const int englishBlock =
        metrics.englishBlockHeight > 0 ? metrics.englishBlockHeight : 2 * metrics.englishHeight;
    layout.layoutHeight = 3 * (ch + h) + englishBlock;
    const int W = layout.layoutWidth;
    const int H = layout.layoutHeight;

    // Position and buttons follow W even when the window is widened to m.
    layout.window.x = (metrics.screenWidth - W) / 2;
    layout.window.y = (metrics.screenHeight - H) / 2;
    layout.window.width = W > layout.minimumWidth ? W : layout.minimumWidth;
    layout.window.height = H + metrics.captionHeight;

    if (metrics.style == kYesNoStyle) {
        layout.firstButton = IDC_BUTTON_YES;
        layout.secondButton = IDC_BUTTON_NO;
    } else if (metrics.style == kOkStyle) {
        layout.firstButton = IDC_OK;
        layout.secondButton = 0;
    } else {
        layout.firstButton = IDC_OK;
        layout.secondButton = IDC_CANCEL;
    }
    if (layout.secondButton == 0) {
        layout.first = Placement{(W - w) / 2, H - 2 * h, w, h};
    } else {
        int x1 = (W - 7 * w / 3) / 2;
        int y = H - 3 * h / 2;
        layout.first = Placement{x1, y, w, h};
        layout.second = Placement{x1 + 4 * w / 3, y, w, h};
    }
    return layout;
}

void ComputeMessageLabels(int chineseHeight, int englishHeight, const RECT& client,
                          Placement* chinese, Placement* english, int englishBlockHeight)
{
    const int ch = chineseHeight;
    *chinese = Placement{client.left, 2 * ch / 3, client.right, 3 * ch};
    *english = Placement{client.left, 3 * ch + 2 * ch / 3 + 5, client.right,
                         englishBlockHeight > 0 ? englishBlockHeight : 2 * englishHeight};
}

int MaxEnglishLineWidth(int screenWidth)
{
    return screenWidth / 2;
}

bool NeedsLineBreaks(const MessageMetrics& metrics)
{
    int width = metrics.englishWidth + 2 * metrics.frameWidth +
                (metrics.chineseLength < kWideChineseBytes ? 2 * metrics.buttonHeight : 0);
    return width > metrics.screenWidth;
}

int BreakTextLines(const char* text, int maxWidth, TextWidthMeasure measure, void* context, char* out,
                   size_t capacity)
{
    if (capacity == 0) {
        return 0;
    }
    size_t used = 0;
    int lines = 0;
    const char* start = text;
    while (*start != '\0' || lines == 0) {
        // The longest run from `start` that fits, and the last place in it
        // after a space or a backslash.
        const char* end = start;
        const char* lastBreak = nullptr;
        while (*end != '\0') {
            int step = IsDBCSLeadByte(static_cast<BYTE>(*end)) && end[1] != '\0' ? 2 : 1;
            if (end > start && measure(start, static_cast<int>(end - start) + step, context) > maxWidth) {
                break;
            }
            end += step;
            if (end[-1] == ' ' || end[-1] == '\\') {
                lastBreak = end;
            }
        }
        const char* cut = *end == '\0' || lastBreak == nullptr ? end : lastBreak;
        size_t length = static_cast<size_t>(cut - start);
        size_t separator = lines > 0 ? 2 : 0;
        if (used + separator + length + 1 > capacity) {
            break;
        }
        if (separator != 0) {
            out[used++] = '\r';
            out[used++] = '\n';
        }
        memcpy(out + used, start, length);
        used += length;
        ++lines;
        start = cut;
        if (*start == '\0') {
            break;
        }
    }
    out[used] = '\0';
    return lines;
}

int ChooseMessageAnswer(int command, int focusedButton)
{
    // The owner-drawn buttons are never default push buttons, so the dialog
    // manager turns Enter into IDOK whatever has the focus.
    if (command != IDC_OK) {
        return command;
    }
    switch (focusedButton) {
    case IDC_CANCEL:
    case IDC_BUTTON_YES:
    case IDC_BUTTON_NO:
        return focusedButton;
    default:
        return command;
    }
}

void DiscardQueuedInput()
{
    const UINT ranges[][2] = {
        {WM_KEYFIRST, WM_KEYLAST},
        {WM_MOUSEFIRST, WM_MOUSELAST},
        {WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK},
    };
    // PeekMessage hands out WM_QUIT whatever the filter says; a quit asked
    // for is not input, so it goes back into the queue.
    bool quit = false;
    WPARAM quitCode = 0;
    for (const auto& range : ranges) {
        MSG message;
        while (PeekMessageA(&message, nullptr, range[0], range[1], PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quit = true;
                quitCode = message.wParam;
            }
        }
    }
    if (quit) {
        PostQuitMessage(static_cast<int>(quitCode));
    }
}

namespace {

// The dialog manager hands every message of the modal loop to this filter
// before it acts on it; TRUE drops the message.
LRESULT CALLBACK MessageInputFilter(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == MSGF_DIALOGBOX && !AdmitInput(reinterpret_cast<MSG*>(lParam))) {
        return TRUE;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

bool IsAnswerButton(UINT id)
{
    return id == IDC_OK || id == IDC_CANCEL || id == IDC_BUTTON_YES || id == IDC_BUTTON_NO;
}

// The message counts as seen once an answer is painted on the screen; the
// buttons also draw while the dialog is still hidden (the focus set).
void OnMessageDrawItem(HWND dialog, const DRAWITEMSTRUCT* item)
{
    DrawOwnerButton(item, dialog);
    if (IsAnswerButton(item->CtlID) && IsWindowVisible(dialog)) {
        MarkPagePainted();
    }
}

}  // namespace

int ShowInstallMessage(const char* chineseText, const char* englishText, int style, HWND owner)
{
    // Keys and clicks made while the caller was busy (the installation, the
    // five-second floor) were meant for what was on the screen then; they
    // must neither answer nor close this message.
    DiscardQueuedInput();
    installer.messageStyle = style;
    // Longer English lines are cut to what the dialog keeps.
    lstrcpynA(installer.messageSubText, englishText != nullptr ? englishText : "",
              sizeof(installer.messageSubText));
    // Nor do those that come until its buttons are painted, nor the rest of
    // a multiple click that opened it.
    MarkPageComing(ClickInHand());
    HHOOK filter = SetWindowsHookExA(WH_MSGFILTER, MessageInputFilter, nullptr,
                                     GetCurrentThreadId());
    INT_PTR result = DialogBoxParamA(installer.instance, MAKEINTRESOURCEA(IDD_MESSAGE), owner,
                                     MessageDialogProc, reinterpret_cast<LPARAM>(chineseText));
    if (filter != nullptr) {
        UnhookWindowsHookEx(filter);
    }
    // What lay under the message is in view again, as a page brought by
    // the click or key that answered.
    MarkPageShown(ClickInHand());
    return static_cast<int>(result);
}

INT_PTR CALLBACK MessageDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        LayOutMessageDialog(dialog, reinterpret_cast<const char*>(lParam));
        FocusFirstAnswer(dialog);
        return FALSE;   // the focus is set
    }
    case WM_DRAWITEM: {
        OnMessageDrawItem(dialog, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    }
    case WM_COMMAND: {
        // The second click of a double-click on an owner-drawn button; the
        // first one has answered already.
        if (HIWORD(wParam) != BN_DOUBLECLICKED) {
            OnMessageCommand(dialog, LOWORD(wParam));
        }
        return FALSE;
    }
    default:
        return FALSE;
    }
}
