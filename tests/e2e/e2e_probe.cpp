// The end-to-end tests' window of the platform: run under the same Wine
// prefix and desktop as the installer, it reports what the windows really
// hold (texts, visibility, check states, progress position, focus) and a few
// file-system facts that only Windows can tell (attributes, shortcut
// contents), and edits resources of a copy of the installer for fault cases.
//
//   e2e_probe windows             JSON of every visible top-level window
//   e2e_probe cursor              pointer position in screen coordinates
//   e2e_probe tree FOLDER         attributes, size and name of every entry
//   e2e_probe link FILE.lnk       path, working folder, description, icon
//   e2e_probe set-attributes FILE HEX      SetFileAttributes, as a user's tool would
//   e2e_probe system              code pages, the fonts that cover GB2312, the sample's font
//   e2e_probe resource-get EXE ID OUT      raw bytes of "TEXT" resource ID
//   e2e_probe resource-dump EXE FOLDER     every "TEXT" resource as FOLDER\ID.z
//   e2e_probe resource-set EXE ID FILE     replace "TEXT" resource ID
//   e2e_probe progress-watch WIZARD MESSAGE SECONDS   the bar every 100 ms, until MESSAGE shows
//
// Messages to the installer's windows go through SendMessageTimeout: while
// the installation runs, the wizard pumps no messages, and a plain
// SendMessage would hang the probe with it.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shell/drive_lock.h"
#include "install/system_calls.h"

namespace {

const UINT kReplyTimeoutMs = 1000;

std::string out;

void Emit(const std::string& text)
{
    out += text;
}

void Flush()
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()),
              &written, nullptr);
    out.clear();
}

std::string Utf8(const wchar_t* text, int length)
{
    if (length <= 0) {
        return std::string();
    }
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string result(bytes, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, &result[0], bytes, nullptr, nullptr);
    return result;
}

std::string Quoted(const std::string& text)
{
    std::string q = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': q += "\\\""; break;
        case '\\': q += "\\\\"; break;
        case '\n': q += "\\n"; break;
        case '\r': q += "\\r"; break;
        case '\t': q += "\\t"; break;
        default:
            if (c < 0x20) {
                char escape[8];
                snprintf(escape, sizeof(escape), "\\u%04x", c);
                q += escape;
            } else {
                q += static_cast<char>(c);
            }
        }
    }
    return q + "\"";
}

std::string Number(long long value)
{
    return std::to_string(value);
}

std::string RectJson(const RECT& r)
{
    return "[" + Number(r.left) + "," + Number(r.top) + "," + Number(r.right) + "," +
           Number(r.bottom) + "]";
}

// Threads that let a message time out once are not asked again in this
// run, so a listing taken during the installation still ends quickly.
std::vector<DWORD> busyThreads;

bool Ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR* result)
{
    DWORD thread = GetWindowThreadProcessId(window, nullptr);
    for (DWORD busy : busyThreads) {
        if (busy == thread) {
            return false;
        }
    }
    if (SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG | SMTO_BLOCK,
                            kReplyTimeoutMs, result) != 0) {
        return true;
    }
    busyThreads.push_back(thread);
    return false;
}

// The text as the control itself reports it; a busy window falls back to
// the text the window manager keeps, marked so the caller knows.
std::string WindowText(HWND window, bool* answered)
{
    DWORD_PTR length = 0;
    *answered = Ask(window, WM_GETTEXTLENGTH, 0, 0, &length);
    if (*answered) {
        std::vector<wchar_t> text(length + 2, L'\0');
        DWORD_PTR got = 0;
        if (Ask(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), &got)) {
            return Utf8(text.data(), static_cast<int>(got));
        }
        *answered = false;
    }
    wchar_t text[1024];
    int got = InternalGetWindowText(window, text, 1024);
    return Utf8(text, got);
}

std::string ClassOf(HWND window)
{
    wchar_t name[256];
    int got = GetClassNameW(window, name, 256);
    return Utf8(name, got);
}

std::string Lower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

std::string ItemTexts(HWND window, UINT countMessage, UINT lengthMessage, UINT textMessage,
                      long long* count)
{
    DWORD_PTR n = 0;
    *count = -1;
    if (!Ask(window, countMessage, 0, 0, &n) || static_cast<LONG_PTR>(n) < 0) {
        return "[]";
    }
    *count = static_cast<long long>(n);
    std::string items = "[";
    for (DWORD_PTR i = 0; i < n && i < 1000; i++) {
        DWORD_PTR length = 0;
        std::string text;
        if (Ask(window, lengthMessage, i, 0, &length) && static_cast<LONG_PTR>(length) >= 0) {
            std::vector<wchar_t> buffer(length + 2, L'\0');
            DWORD_PTR got = 0;
            if (Ask(window, textMessage, i, reinterpret_cast<LPARAM>(buffer.data()), &got) &&
                static_cast<LONG_PTR>(got) >= 0) {
                text = Utf8(buffer.data(), static_cast<int>(got));
            }
        }
        items += (i ? "," : "") + Quoted(text);
    }
    return items + "]";
}

// Class-specific state: check state of check boxes and radio buttons,
// position of a progress bar, items and selection of lists.
std::string ControlState(HWND window, const std::string& className)
{
    std::string lower = Lower(className);
    std::string state;
    DWORD_PTR value = 0;
    LONG style = GetWindowLongW(window, GWL_STYLE);
    if (lower == "button") {
        int type = style & BS_TYPEMASK;
        bool checkable = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
                         type == BS_3STATE || type == BS_AUTO3STATE || type == BS_AUTORADIOBUTTON;
        if (checkable && Ask(window, BM_GETCHECK, 0, 0, &value)) {
            state += ",\"checked\":" + Number(static_cast<long long>(value));
        }
    } else if (lower == "edit") {
        // Null pointers: the selection comes back packed in the result.
        if (Ask(window, EM_GETSEL, 0, 0, &value)) {
            state += ",\"selection\":[" + Number(static_cast<long long>(LOWORD(value))) + "," +
                     Number(static_cast<long long>(HIWORD(value))) + "]";
        }
    } else if (lower == "msctls_progress32") {
        if (Ask(window, PBM_GETPOS, 0, 0, &value)) {
            state += ",\"position\":" + Number(static_cast<long long>(value));
        }
    } else if (lower == "listbox" || lower == "combolbox") {
        long long count = 0;
        std::string items = ItemTexts(window, LB_GETCOUNT, LB_GETTEXTLEN, LB_GETTEXT, &count);
        state += ",\"count\":" + Number(count) + ",\"items\":" + items;
        if (Ask(window, LB_GETCURSEL, 0, 0, &value)) {
            state += ",\"selected\":" + Number(static_cast<LONG_PTR>(value));
        }
        if (Ask(window, LB_GETTOPINDEX, 0, 0, &value)) {
            state += ",\"top\":" + Number(static_cast<LONG_PTR>(value));
        }
        if (Ask(window, LB_GETITEMHEIGHT, 0, 0, &value)) {
            state += ",\"item_height\":" + Number(static_cast<LONG_PTR>(value));
        }
    } else if (lower == "combobox") {
        long long count = 0;
        std::string items = ItemTexts(window, CB_GETCOUNT, CB_GETLBTEXTLEN, CB_GETLBTEXT, &count);
        state += ",\"count\":" + Number(count) + ",\"items\":" + items;
        if (Ask(window, CB_GETCURSEL, 0, 0, &value)) {
            LONG_PTR selected = static_cast<LONG_PTR>(value);
            state += ",\"selected\":" + Number(selected);
            if (selected >= 0 && Ask(window, CB_GETITEMDATA, selected, 0, &value)) {
                state += ",\"selected_data\":" + Number(static_cast<LONG_PTR>(value));
            }
        }
        if (Ask(window, CB_GETITEMHEIGHT, 0, 0, &value)) {
            state += ",\"item_height\":" + Number(static_cast<LONG_PTR>(value));
        }
        if (Ask(window, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0, &value)) {
            state += ",\"field_height\":" + Number(static_cast<LONG_PTR>(value));
        }
        if (Ask(window, CB_GETDROPPEDSTATE, 0, 0, &value)) {
            state += ",\"dropped\":" + Number(static_cast<long long>(value));
        }
    }
    return state;
}

std::string WindowJson(HWND window, HWND focus)
{
    RECT rect;
    GetWindowRect(window, &rect);
    RECT client;
    GetClientRect(window, &client);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    bool answered = false;
    std::string className = ClassOf(window);
    std::string text = WindowText(window, &answered);
    LONG style = GetWindowLongW(window, GWL_STYLE);
    std::string json = "{\"hwnd\":" + Number(reinterpret_cast<UINT_PTR>(window)) +
                       ",\"id\":" + Number(GetWindowLongW(window, GWL_ID)) +
                       ",\"class\":" + Quoted(className) + ",\"text\":" + Quoted(text) +
                       ",\"text_live\":" + (answered ? "true" : "false") +
                       ",\"style\":" + Number(static_cast<unsigned long>(style)) +
                       ",\"visible\":" + (IsWindowVisible(window) ? "true" : "false") +
                       ",\"enabled\":" + (IsWindowEnabled(window) ? "true" : "false") +
                       ",\"focus\":" + (window == focus ? "true" : "false") +
                       ",\"rect\":" + RectJson(rect) +
                       ",\"client\":[" + Number(origin.x) + "," + Number(origin.y) + "," +
                       Number(origin.x + client.right) + "," + Number(origin.y + client.bottom) +
                       "]";
    return json + ControlState(window, className);
}

struct ChildList {
    HWND parent;
    HWND focus;
    std::string json;
};

BOOL CALLBACK AddChild(HWND child, LPARAM context)
{
    ChildList* list = reinterpret_cast<ChildList*>(context);
    if (GetParent(child) != list->parent) {
        return TRUE;  // nested children (the combo's edit, the list of a combo) come with their parent
    }
    if (!list->json.empty()) {
        list->json += ",";
    }
    list->json += WindowJson(child, list->focus) + "}";
    return TRUE;
}

BOOL CALLBACK AddTopLevel(HWND window, LPARAM context)
{
    std::string* json = reinterpret_cast<std::string*>(context);
    if (!IsWindowVisible(window)) {
        return TRUE;
    }
    DWORD processId = 0;
    DWORD threadId = GetWindowThreadProcessId(window, &processId);
    GUITHREADINFO info;
    memset(&info, 0, sizeof(info));
    info.cbSize = sizeof(info);
    HWND focus = nullptr;
    HWND active = nullptr;
    if (GetGUIThreadInfo(threadId, &info)) {
        focus = info.hwndFocus;
        active = info.hwndActive;
    }
    HWND owner = GetWindow(window, GW_OWNER);
    ChildList children = {window, focus, std::string()};
    EnumChildWindows(window, AddChild, reinterpret_cast<LPARAM>(&children));
    if (!json->empty()) {
        *json += ",\n";
    }
    *json += WindowJson(window, focus) + ",\"pid\":" + Number(processId) +
             ",\"owner\":" + Number(reinterpret_cast<UINT_PTR>(owner)) +
             ",\"active\":" + (window == active ? "true" : "false") +
             ",\"foreground\":" + (window == GetForegroundWindow() ? "true" : "false") +
             ",\"focus_id\":" + Number(focus ? GetWindowLongW(focus, GWL_ID) : 0) +
             ",\"focus_class\":" + Quoted(focus ? ClassOf(focus) : std::string()) +
             ",\"children\":[" + children.json + "]}";
    return TRUE;
}

int ListWindows()
{
    std::string json;
    EnumWindows(AddTopLevel, reinterpret_cast<LPARAM>(&json));
    Emit("{\"screen\":[" + Number(GetSystemMetrics(SM_CXSCREEN)) + "," +
         Number(GetSystemMetrics(SM_CYSCREEN)) + "],\"windows\":[\n" + json + "\n]}\n");
    return 0;
}

int ShowCursorPosition()
{
    POINT point;
    if (!GetCursorPos(&point)) {
        return 1;
    }
    Emit(Number(point.x) + " " + Number(point.y) + "\n");
    return 0;
}

void ListFolder(const std::string& root, const std::string& relative)
{
    std::string folder = relative.empty() ? root : root + "\\" + relative;
    WIN32_FIND_DATAW found;
    std::wstring pattern;
    {
        int units = MultiByteToWideChar(CP_UTF8, 0, folder.c_str(), -1, nullptr, 0);
        pattern.resize(units);
        MultiByteToWideChar(CP_UTF8, 0, folder.c_str(), -1, &pattern[0], units);
        pattern.resize(units - 1);
        pattern += L"\\*";
    }
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    std::vector<std::string> folders;
    do {
        std::string name = Utf8(found.cFileName, static_cast<int>(wcslen(found.cFileName)));
        if (name == "." || name == "..") {
            continue;
        }
        std::string path = relative.empty() ? name : relative + "\\" + name;
        unsigned long long size =
            (static_cast<unsigned long long>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        char line[64];
        snprintf(line, sizeof(line), "%08lx %llu ", found.dwFileAttributes, size);
        Emit(line + path + "\n");
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            folders.push_back(path);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    for (const std::string& sub : folders) {
        ListFolder(root, sub);
    }
}

int ShowLink(const char* path)
{
    HRESULT result = CoInitialize(nullptr);
    if (FAILED(result)) {
        return 1;
    }
    IShellLinkA* link = nullptr;
    result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&link));
    int status = 1;
    if (SUCCEEDED(result)) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            wchar_t widePath[MAX_PATH];
            MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, MAX_PATH);
            if (SUCCEEDED(file->Load(widePath, STGM_READ))) {
                char target[MAX_PATH] = "";
                char folder[MAX_PATH] = "";
                char description[MAX_PATH] = "";
                char icon[MAX_PATH] = "";
                int iconIndex = -1;
                link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
                link->GetWorkingDirectory(folder, MAX_PATH);
                link->GetDescription(description, MAX_PATH);
                link->GetIconLocation(icon, MAX_PATH, &iconIndex);
                Emit("{\"path\":" + Quoted(target) + ",\"folder\":" + Quoted(folder) +
                     ",\"description\":" + Quoted(description) + ",\"icon\":" + Quoted(icon) +
                     ",\"icon_index\":" + Number(iconIndex) + "}\n");
                status = 0;
            }
            file->Release();
        }
        link->Release();
    }
    CoUninitialize();
    return status;
}

bool ReadWholeFile(const char* path, std::string* bytes)
{
    FILE* file = fopen(path, "rb");
    if (file == nullptr) {
        return false;
    }
    char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0) {
        bytes->append(chunk, got);
    }
    fclose(file);
    return true;
}

BOOL CALLBACK AddLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR context)
{
    reinterpret_cast<std::vector<WORD>*>(context)->push_back(language);
    return TRUE;
}

std::vector<WORD> ResourceLanguages(const char* exe, unsigned id)
{
    std::vector<WORD> languages;
    HMODULE module = LoadLibraryExA(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module != nullptr) {
        EnumResourceLanguagesA(module, "TEXT", MAKEINTRESOURCEA(id), AddLanguage,
                               reinterpret_cast<LONG_PTR>(&languages));
        FreeLibrary(module);
    }
    return languages;
}

int GetResource(const char* exe, unsigned id, const char* target)
{
    HMODULE module = LoadLibraryExA(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) {
        fprintf(stderr, "cannot load %s\n", exe);
        return 1;
    }
    int status = 1;
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), "TEXT");
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (bytes != nullptr) {
        FILE* file = fopen(target, "wb");
        DWORD size = SizeofResource(module, found);
        if (file != nullptr) {
            if (fwrite(bytes, 1, size, file) == size) {
                status = 0;
            }
            if (fclose(file) != 0) {
                status = 1;
            }
        }
    } else {
        fprintf(stderr, "no TEXT resource %u in %s\n", id, exe);
    }
    FreeLibrary(module);
    return status;
}

// Replaces every language version of the resource; one that is not there
// yet is added language-neutral. (Wine's UpdateResource cannot delete.)
int ReplaceTextResource(const char* exe, unsigned id, const std::string& data)
{
    std::vector<WORD> languages = ResourceLanguages(exe, id);
    if (languages.empty()) {
        languages.push_back(MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
    }
    HANDLE update = BeginUpdateResourceA(exe, FALSE);
    if (update == nullptr) {
        fprintf(stderr, "BeginUpdateResource failed: %lu\n", GetLastError());
        return 1;
    }
    bool ok = true;
    for (WORD language : languages) {
        void* bytes = const_cast<char*>(data.data());
        DWORD size = static_cast<DWORD>(data.size());
        if (!UpdateResourceA(update, "TEXT", MAKEINTRESOURCEA(id), language, bytes, size)) {
            fprintf(stderr, "UpdateResource failed: %lu\n", GetLastError());
            ok = false;
        }
    }
    if (!EndUpdateResourceA(update, ok ? FALSE : TRUE) || !ok) {
        fprintf(stderr, "EndUpdateResource failed: %lu\n", GetLastError());
        return 1;
    }
    return 0;
}

int CALLBACK AddFontFamily(const LOGFONTA* font, const TEXTMETRICA*, DWORD, LPARAM context)
{
    std::string* json = reinterpret_cast<std::string*>(context);
    std::string face = font->lfFaceName;
    if (json->find(Quoted(face)) == std::string::npos) {
        *json += (json->empty() ? "" : ",") + Quoted(face);
    }
    return 1;
}

// The font that the installer's display-test sample gets on this system:
// the installer's own request (the system font's fields, 16 x 8, GB2312
// character set, "Courier New"), its face and character set as the font
// mapper chose them, and how many of the sample's seven characters that
// font has glyphs for. A system without Chinese support gives a font of
// another character set with none of them.
std::string SampleFontFacts(HDC dc)
{
    LOGFONTA font;
    memset(&font, 0, sizeof(font));
    GetObjectA(GetStockObject(SYSTEM_FONT), sizeof(font), &font);
    font.lfHeight = 16;
    font.lfWidth = 8;
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = GB2312_CHARSET;
    font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    strcpy(font.lfFaceName, "Courier New");
    HFONT handle = CreateFontIndirectA(&font);
    HGDIOBJ previous = SelectObject(dc, handle);
    char face[LF_FACESIZE] = "";
    GetTextFaceA(dc, LF_FACESIZE, face);
    int charset = GetTextCharset(dc);
    const WCHAR sample[] = L"\u65e5\u51fa\u6c5f\u82b1\u7ea2\u80dc\u706b";  // the wizard's sample
    WORD glyphs[7];
    int present = 0;
    if (GetGlyphIndicesW(dc, sample, 7, glyphs, GGI_MARK_NONEXISTING_GLYPHS) == 7) {
        for (WORD glyph : glyphs) {
            present += glyph != 0xFFFF ? 1 : 0;
        }
    }
    SelectObject(dc, previous);
    DeleteObject(handle);
    return "{\"face\":" + Quoted(face) + ",\"charset\":" + Number(charset) +
           ",\"sample_glyphs\":" + Number(present) + "}";
}

// What kind of Windows this is for the installer: its ANSI code page,
// whether any font can show GB2312 text, and the font of the sample.
int ShowSystem()
{
    std::string families;
    HDC screen = GetDC(nullptr);
    LOGFONTA wanted;
    memset(&wanted, 0, sizeof(wanted));
    wanted.lfCharSet = GB2312_CHARSET;
    EnumFontFamiliesExA(screen, &wanted, AddFontFamily, reinterpret_cast<LPARAM>(&families), 0);
    std::string sample = SampleFontFacts(screen);
    int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    char windows[MAX_PATH] = "";
    GetWindowsDirectoryA(windows, MAX_PATH);
    RECT work = {0, 0, 0, 0};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    Emit("{\"acp\":" + Number(GetACP()) + ",\"oemcp\":" + Number(GetOEMCP()) +
         ",\"windows\":" + Quoted(windows) + ",\"gb2312_fonts\":[" + families + "]" +
         ",\"sample_font\":" + sample + ",\"dpi\":" + Number(dpi) + ",\"work_area\":[" +
         Number(work.left) + "," + Number(work.top) + "," + Number(work.right) + "," +
         Number(work.bottom) + "],\"screen\":[" + Number(GetSystemMetrics(SM_CXSCREEN)) + "," +
         Number(GetSystemMetrics(SM_CYSCREEN)) + "]}\n");
    return 0;
}

struct DumpTarget {
    const char* folder;
    int failures;
    int written;
};

BOOL CALLBACK DumpResource(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR context)
{
    DumpTarget* target = reinterpret_cast<DumpTarget*>(context);
    if (!IS_INTRESOURCE(name)) {
        return TRUE;
    }
    HRSRC found = FindResourceA(module, name, type);
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    char path[MAX_PATH];
    snprintf(path, sizeof(path), "%s\\%u.z", target->folder,
             static_cast<unsigned>(reinterpret_cast<UINT_PTR>(name)));
    FILE* file = bytes ? fopen(path, "wb") : nullptr;
    if (file == nullptr) {
        target->failures++;
        return TRUE;
    }
    DWORD size = SizeofResource(module, found);
    bool ok = fwrite(bytes, 1, size, file) == size;
    if (fclose(file) != 0 || !ok) {
        target->failures++;
    } else {
        target->written++;
    }
    return TRUE;
}

int DumpResources(const char* exe, const char* folder)
{
    HMODULE module = LoadLibraryExA(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) {
        fprintf(stderr, "cannot load %s\n", exe);
        return 1;
    }
    DumpTarget target = {folder, 0, 0};
    EnumResourceNamesA(module, "TEXT", DumpResource, reinterpret_cast<LONG_PTR>(&target));
    FreeLibrary(module);
    Emit(Number(target.written) + "\n");
    return target.failures == 0 ? 0 : 1;
}

// Holds `path` open without sharing, as a suite program running from the
// drive does, until `release` exists; `ready` is written once it is held.
int HoldFile(const char* path, const char* ready, const char* release)
{
    HANDLE held = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "cannot hold %s: error %lu\n", path, GetLastError());
        return 1;
    }
    FILE* marker = fopen(ready, "wb");
    if (marker != nullptr) {
        fclose(marker);
    }
    for (int i = 0; i < 6000 && GetFileAttributesA(release) == INVALID_FILE_ATTRIBUTES; ++i) {
        Sleep(50);
    }
    CloseHandle(held);
    return 0;
}

struct BarSearch {
    HWND bar;
};

BOOL CALLBACK FindBar(HWND child, LPARAM context)
{
    if (Lower(ClassOf(child)) == "msctls_progress32") {
        reinterpret_cast<BarSearch*>(context)->bar = child;
        return FALSE;
    }
    return TRUE;
}

// How far the bar is filled as it shows on the screen: the rightmost pixel
// of the highlight colour on its middle row, as a percentage of its inner
// width; -1 while it is hidden. The screen, not the bar's own state, is
// what a user watches, and it can be read while the installer's thread
// answers no message.
int PaintedFill(HWND bar)
{
    RECT rect;
    if (!IsWindowVisible(bar) || !GetWindowRect(bar, &rect)) {
        return -1;
    }
    int width = rect.right - rect.left;
    if (width <= 4) {
        return -1;
    }
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = 1;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP row = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, row);
    BitBlt(memory, 0, 0, width, 1, screen, rect.left, (rect.top + rect.bottom) / 2, SRCCOPY);
    GdiFlush();
    COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
    DWORD wanted = (GetRValue(highlight) << 16) | (GetGValue(highlight) << 8) | GetBValue(highlight);
    const DWORD* pixels = static_cast<const DWORD*>(bits);
    int last = -1;
    for (int x = 0; x < width; ++x) {
        if ((pixels[x] & 0xFFFFFF) == wanted) {
            last = x;
        }
    }
    SelectObject(memory, old);
    DeleteObject(row);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    const int border = 2;
    return last < 0 ? 0 : (100 * (last + 1 - border) + (width - 2 * border) / 2) / (width - 2 * border);
}

// Watches the wizard's progress bar every 100 ms until a window titled
// `message` shows (the installation's result) or `seconds` pass. One line a
// sample: milliseconds since the first, the painted fill, and the position
// the bar reports, -1 where the installer's thread did not answer within
// 30 ms (it answers only when it looks at its messages).
int WatchProgress(const char* wizardTitle, const char* messageTitle, int seconds)
{
    HWND wizard = FindWindowA("#32770", wizardTitle);
    BarSearch search = {nullptr};
    if (wizard != nullptr) {
        EnumChildWindows(wizard, FindBar, reinterpret_cast<LPARAM>(&search));
    }
    if (search.bar == nullptr) {
        fprintf(stderr, "no wizard with a progress bar titled %s\n", wizardTitle);
        return 1;
    }
    const DWORD interval = 100;
    DWORD start = GetTickCount();
    for (DWORD next = start;; next += interval) {
        DWORD now = GetTickCount();
        if (now < next) {
            Sleep(next - now);
        }
        DWORD_PTR position = static_cast<DWORD_PTR>(-1);
        if (SendMessageTimeoutW(search.bar, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 30, &position) == 0) {
            position = static_cast<DWORD_PTR>(-1);
        }
        int painted = PaintedFill(search.bar);
        HWND message = FindWindowA("#32770", messageTitle);
        bool done = (message != nullptr && IsWindowVisible(message)) || !IsWindow(wizard);
        char line[64];
        snprintf(line, sizeof(line), "%lu %d %ld\n", GetTickCount() - start, painted,
                 static_cast<long>(static_cast<LONG_PTR>(position)));
        Emit(line);
        if (done || GetTickCount() - start > static_cast<DWORD>(seconds) * 1000) {
            return done ? 0 : 1;
        }
    }
}

// The free bytes and the cluster size of a drive, as a program asks for them.
int ShowSpace(const char* root)
{
    wchar_t wide[8];
    MultiByteToWideChar(CP_ACP, 0, root, -1, wide, 8);
    ULARGE_INTEGER available;
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD clusters = 0;
    if (!GetDiskFreeSpaceExW(wide, &available, nullptr, nullptr) ||
        !GetDiskFreeSpaceW(wide, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) {
        fprintf(stderr, "no free space for %s: error %lu\n", root, GetLastError());
        return 1;
    }
    char line[64];
    snprintf(line, sizeof(line), "%llu %lu\n", static_cast<unsigned long long>(available.QuadPart),
             sectorsPerCluster * bytesPerSector);
    Emit(line);
    return 0;
}

// The drive letters the system lists (GetLogicalDrives) and those whose
// root has a type (GetDriveType), each as a string of letters.
int ShowDrives()
{
    DWORD listed = GetLogicalDrives();
    std::string letters;
    std::string rooted;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        char root[4] = {letter, ':', '\\', '\0'};
        if (listed >> (letter - 'A') & 1) {
            letters += letter;
        }
        if (GetDriveTypeA(root) != DRIVE_NO_ROOT_DIR) {
            rooted += letter;
        }
    }
    Emit("{\"listed\":" + Quoted(letters) + ",\"rooted\":" + Quoted(rooted) + "}\n");
    return 0;
}

// Puts `text` on the clipboard as another program's copy would.
int SetClipboardText(const char* text)
{
    size_t size = strlen(text) + 1;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    char* bytes = memory != nullptr ? static_cast<char*>(GlobalLock(memory)) : nullptr;
    if (bytes == nullptr) {
        return 1;
    }
    memcpy(bytes, text, size);
    GlobalUnlock(memory);
    if (!OpenClipboard(nullptr)) {
        GlobalFree(memory);
        return 1;
    }
    EmptyClipboard();
    bool set = SetClipboardData(CF_TEXT, memory) != nullptr;
    CloseClipboard();
    if (!set) {
        GlobalFree(memory);
    }
    return set ? 0 : 1;
}

// What the system tells of one path, as a program may ask it: its
// attributes, its entry in its folder's listing (with the reparse tag that
// Windows keeps in dwReserved0), and the handle's volume serial and file
// index, opened following a link and opened as the link itself. One line:
// "attributes A listing L tag T follow V:H:L:A own V:H:L:A", each field
// "-" where the system refused it (its error after a slash).
void EmitHandleFacts(const char* path, DWORD flags, char* out, size_t capacity)
{
    HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
    BY_HANDLE_FILE_INFORMATION info;
    LATE_CALL(GetFinalPathNameByHandleA) finalPath =
        FIND_LATE_CALL(FindLoadedSystemDll("kernel32.dll"), GetFinalPathNameByHandleA);
    if (file == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file, &info)) {
        snprintf(out, capacity, "-/%lu", GetLastError());
    } else {
        char name[MAX_PATH] = "-";
        if (finalPath == nullptr || finalPath(file, name, MAX_PATH, 0) == 0) {
            snprintf(name, sizeof(name), "-/%lu", GetLastError());
        }
        snprintf(out, capacity, "%08lx:%08lx:%08lx:%lx:%s", info.dwVolumeSerialNumber, info.nFileIndexHigh,
                 info.nFileIndexLow, info.dwFileAttributes, name);
    }
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
}

int ShowIdentity(const char* path)
{
    char attributes[24];
    DWORD bits = GetFileAttributesA(path);
    snprintf(attributes, sizeof(attributes), bits == INVALID_FILE_ATTRIBUTES ? "-/%lu" : "%lx",
             bits == INVALID_FILE_ATTRIBUTES ? GetLastError() : bits);
    char listing[48];
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE) {
        snprintf(listing, sizeof(listing), "-/%lu tag -", GetLastError());
    } else {
        snprintf(listing, sizeof(listing), "%lx tag %lx", found.dwFileAttributes, found.dwReserved0);
        FindClose(search);
    }
    char follow[MAX_PATH + 64];
    char own[MAX_PATH + 64];
    EmitHandleFacts(path, FILE_FLAG_BACKUP_SEMANTICS, follow, sizeof(follow));
    EmitHandleFacts(path, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, own, sizeof(own));
    char line[3 * MAX_PATH];
    snprintf(line, sizeof(line), "attributes %s listing %s follow %s own %s\n", attributes, listing, follow, own);
    Emit(line);
    return 0;
}

// The short (8.3) name the system gives a path that exists.
int ShowShortName(const char* path)
{
    char shortPath[MAX_PATH];
    DWORD length = GetShortPathNameA(path, shortPath, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        fprintf(stderr, "no short name for %s: error %lu\n", path, GetLastError());
        return 1;
    }
    Emit(std::string(shortPath) + "\n");
    return 0;
}

int Usage()
{
    fprintf(stderr,
            "usage: e2e_probe windows | cursor | system | tree FOLDER | link FILE |\n"
            "       set-attributes FILE HEX |\n"
            "       resource-get EXE ID OUT | resource-dump EXE FOLDER |\n"
            "       resource-set EXE ID FILE | hold FILE READY RELEASE |\n"
            "       hold-mutex NAME MARKER | hold-drive-lock LETTER MARKER |\n"
            "       hold-desktop MARKER |\n"
            "       progress-watch WIZARD MESSAGE SECONDS | space ROOT |\n"
            "       set-clipboard TEXT | drives |\n"
            "       identity PATH | short PATH\n");
    return 2;
}

// Writes the marker file, then waits until the test removes it, at most
// `waits` times 50 ms (-1: for as long as it takes). False when the marker
// cannot be written.
bool WaitWhileMarked(const char* marker, int waits)
{
    FILE* file = fopen(marker, "wb");
    if (file == nullptr) {
        return false;
    }
    fclose(file);
    for (int i = 0; (waits < 0 || i < waits) && GetFileAttributesA(marker) != INVALID_FILE_ATTRIBUTES; ++i) {
        Sleep(50);
    }
    return true;
}

// Holds a named mutex, as a running program holds it, until the marker
// file it writes is removed by the test (at most two minutes).
int HoldMutex(const char* name, const char* marker)
{
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
    if (mutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
        fprintf(stderr, "mutex %s exists already or cannot be made\n", name);
        return 1;
    }
    bool held = WaitWhileMarked(marker, 2400);
    CloseHandle(mutex);
    return held ? 0 : 1;
}

// Holds the install lock of drive `letter`, named as the installer names it.
int HoldDriveLock(char letter, const char* marker)
{
    wchar_t volume[MAX_PATH];
    char name[MAX_PATH];
    if (!FormatDriveLockName(letter, FindDriveVolumeName(letter, volume, MAX_PATH) ? volume : nullptr, name,
                             sizeof(name))) {
        fprintf(stderr, "no lock name for drive %c\n", letter);
        return 1;
    }
    return HoldMutex(name, marker);
}

// Keeps the prefix's desktop as a logged-in session keeps it, until the
// marker file it writes is removed. Wine ends its desktop process a few
// seconds after the last program that used it, and starts it again
// (0.3-0.5 s) for the next program that asks for a device context; on
// Windows the desktop is always there.
int HoldDesktop(const char* marker)
{
    HDC screen = GetDC(nullptr);
    if (screen == nullptr) {
        return 1;
    }
    ReleaseDC(nullptr, screen);
    return WaitWhileMarked(marker, -1) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        return Usage();
    }
    std::string command = argv[1];
    int status = 2;
    if (command == "windows" && argc == 2) {
        status = ListWindows();
    } else if (command == "system" && argc == 2) {
        status = ShowSystem();
    } else if (command == "resource-dump" && argc == 4) {
        status = DumpResources(argv[2], argv[3]);
    } else if (command == "set-attributes" && argc == 4) {
        status = SetFileAttributesA(argv[2], strtoul(argv[3], nullptr, 16)) ? 0 : 1;
    } else if (command == "cursor" && argc == 2) {
        status = ShowCursorPosition();
    } else if (command == "tree" && argc == 3) {
        std::string root = argv[2];
        while (!root.empty() && root.back() == '\\') {
            root.pop_back();
        }
        ListFolder(root, std::string());
        status = 0;
    } else if (command == "hold-mutex" && argc == 4) {
        status = HoldMutex(argv[2], argv[3]);
    } else if (command == "hold-desktop" && argc == 3) {
        status = HoldDesktop(argv[2]);
    } else if (command == "hold-drive-lock" && argc == 4) {
        status = HoldDriveLock(argv[2][0], argv[3]);
    } else if (command == "progress-watch" && argc == 5) {
        status = WatchProgress(argv[2], argv[3], atoi(argv[4]));
    } else if (command == "link" && argc == 3) {
        status = ShowLink(argv[2]);
    } else if (command == "short" && argc == 3) {
        status = ShowShortName(argv[2]);
    } else if (command == "identity" && argc == 3) {
        status = ShowIdentity(argv[2]);
    } else if (command == "space" && argc == 3) {
        status = ShowSpace(argv[2]);
    } else if (command == "hold" && argc == 5) {
        status = HoldFile(argv[2], argv[3], argv[4]);
    } else if (command == "drives" && argc == 2) {
        status = ShowDrives();
    } else if (command == "set-clipboard" && argc == 3) {
        status = SetClipboardText(argv[2]);
    } else if (command == "resource-get" && argc == 5) {
        status = GetResource(argv[2], strtoul(argv[3], nullptr, 10), argv[4]);
    } else if (command == "resource-set" && argc == 5) {
        std::string data;
        if (!ReadWholeFile(argv[4], &data)) {
            fprintf(stderr, "cannot read %s\n", argv[4]);
            return 1;
        }
        status = ReplaceTextResource(argv[2], strtoul(argv[3], nullptr, 10), data);
    } else {
        return Usage();
    }
    Flush();
    return status;
}
