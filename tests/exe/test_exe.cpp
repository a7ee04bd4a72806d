// Reads TolvoUsbSetup.exe back as a file and as a data module: a 32-bit GUI
// program importing only system DLLs, with its dialog templates exactly as
// laid out, its icon group, manifest and version resource.
#include <gtest/gtest.h>
#include <windows.h>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "install/system_calls.h"
#include "resources/resource_ids.h"
#include "tests/support/test_support.h"

namespace {

std::string InstallerPath()
{
    const char* unixPath = getenv("TOLVO_INSTALLER_EXE");
    if (unixPath == nullptr) {
        ADD_FAILURE() << "TOLVO_INSTALLER_EXE is not set";
        return std::string();
    }
    std::string path = std::string("Z:") + unixPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// ---- PE header and imports ---------------------------------------------------

class PeImage : public testing::Test {
protected:
    void SetUp() override
    {
        image_ = testing_support::ReadFileBytes(InstallerPath());
        ASSERT_GT(image_.size(), 4096u);
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image_.data());
        ASSERT_EQ(IMAGE_DOS_SIGNATURE, dos->e_magic);
        nt_ = reinterpret_cast<const IMAGE_NT_HEADERS32*>(image_.data() + dos->e_lfanew);
        ASSERT_EQ(static_cast<DWORD>(IMAGE_NT_SIGNATURE), nt_->Signature);
    }

    // File offset of a relative virtual address.
    size_t Offset(DWORD rva) const
    {
        const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt_);
        for (int i = 0; i < nt_->FileHeader.NumberOfSections; ++i, ++section) {
            DWORD size = std::max(section->Misc.VirtualSize, section->SizeOfRawData);
            if (rva >= section->VirtualAddress && rva < section->VirtualAddress + size) {
                return rva - section->VirtualAddress + section->PointerToRawData;
            }
        }
        ADD_FAILURE() << "rva " << rva << " lies in no section";
        return 0;
    }

    std::string image_;
    const IMAGE_NT_HEADERS32* nt_ = nullptr;
};

TEST_F(PeImage, IsA32BitGuiProgram)
{
    EXPECT_EQ(IMAGE_FILE_MACHINE_I386, nt_->FileHeader.Machine);
    EXPECT_EQ(IMAGE_NT_OPTIONAL_HDR32_MAGIC, nt_->OptionalHeader.Magic);
    EXPECT_EQ(IMAGE_SUBSYSTEM_WINDOWS_GUI, nt_->OptionalHeader.Subsystem);
    EXPECT_EQ(0u, nt_->FileHeader.TimeDateStamp) << "a link timestamp makes builds differ";
}

// The DLLs of the import table are loaded before the program's first
// instruction, by the search that starts in the program's own folder, except
// the KnownDLLs, which Windows always takes from the system. These are the
// names listed under HKLM\System\CurrentControlSet\Control\Session
// Manager\KnownDLLs on Windows 10 and 11, lower-cased, that a GUI program
// could import; comctl32 and uxtheme, for one, are not among them.
const std::set<std::string> kKnownDlls = {
    "advapi32.dll", "clbcatq.dll", "combase.dll", "comdlg32.dll", "coml2.dll",
    "gdi32.dll",    "gdiplus.dll", "imagehlp.dll", "imm32.dll",   "kernel32.dll",
    "msctf.dll",    "msvcrt.dll",  "normaliz.dll", "nsi.dll",     "ole32.dll",
    "oleaut32.dll", "psapi.dll",   "rpcrt4.dll",   "sechost.dll", "setupapi.dll",
    "shcore.dll",   "shell32.dll", "shlwapi.dll",  "user32.dll",  "wldap32.dll",
    "ws2_32.dll"};

TEST_F(PeImage, ImportsOnlyKnownDlls)
{
    const IMAGE_DATA_DIRECTORY& directory =
        nt_->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    ASSERT_NE(0u, directory.VirtualAddress);
    const auto* import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(
        image_.data() + Offset(directory.VirtualAddress));
    std::set<std::string> seen;
    for (; import->Name != 0; ++import) {
        std::string name = image_.c_str() + Offset(import->Name);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(tolower(c)); });
        seen.insert(name);
        EXPECT_TRUE(kKnownDlls.count(name)) << "imports " << name << ", which is no KnownDLL";
    }
    for (const char* needed : {"kernel32.dll", "user32.dll", "gdi32.dll"}) {
        EXPECT_TRUE(seen.count(needed)) << "does not import " << needed;
    }
    // A KnownDLL that imports comctl32 would load it at start-up by the
    // unsafe search (measured with Wine's comdlg32, which also imports
    // winspool.drv); the folder chooser loads it after the hardening.
    EXPECT_FALSE(seen.count("comdlg32.dll")) << "imports comdlg32.dll";
    // Delay-loaded DLLs are found by the search at their first call.
    EXPECT_EQ(0u, nt_->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT].Size);
}

// ---- imported functions and the systems that have them -------------------------

// The oldest system of each family that exports a function. Taken from the
// Quick Info of Microsoft's Win32 Programmer's Reference and the MSDN
// Library of 1998 ("Windows NT: Requires version 4.0 or later; Windows:
// Requires Windows 95 or later"), rounded up where they left doubt.
enum Win9x { Win95 = 950, Win95Osr2 = 951, Win98 = 980, Win98Se = 982, WinMe = 990, No9x = 9999 };
enum WinNt { Nt31 = 310, Nt351 = 351, Nt40 = 400, Nt40Sp4 = 404, Nt50 = 500, Nt60 = 600, NoNt = 9999 };

struct SystemImport {
    const char* dll;
    const char* name;
    Win9x nineX;
    WinNt nt;
    // 9x exports the name as a stub that fails with
    // ERROR_CALL_NOT_IMPLEMENTED; the code falls back to the A form there.
    bool stubOn9x;
};

// The C runtime: msvcrt.dll comes with 98 SE (6.0) and NT 4 (4.20), and
// every name below is in both.
#define CRT(name) {"msvcrt.dll", name, Win98, Nt40, false}
#define K32(name, nineX, nt) {"kernel32.dll", name, nineX, nt, false}
#define K32_STUB(name) {"kernel32.dll", name, Win95, Nt31, true}
#define U32(name, nineX, nt) {"user32.dll", name, nineX, nt, false}
#define G32(name, nineX, nt) {"gdi32.dll", name, nineX, nt, false}

const SystemImport kSystemImports[] = {
    K32("CloseHandle", Win95, Nt31), K32("CompareFileTime", Win95, Nt31), K32("CopyFileA", Win95, Nt31),
    K32_STUB("CopyFileW"),
    K32("CreateDirectoryA", Win95, Nt31), K32("CreateFileA", Win95, Nt31), K32_STUB("CreateFileW"),
    K32("CreateEventA", Win95, Nt31), K32("CreateMutexA", Win95, Nt31), K32("CreateThread", Win95, Nt31),
    K32("DeleteCriticalSection", Win95, Nt31),
    K32("DeleteFileA", Win95, Nt31), K32("EnterCriticalSection", Win95, Nt31), K32("FindClose", Win95, Nt31),
    K32("FindFirstFileA", Win95, Nt31), K32("FindNextFileA", Win95, Nt31), K32("FindResourceA", Win95, Nt31),
    K32("FlushFileBuffers", Win95, Nt31), K32("FormatMessageA", Win95, Nt31), K32_STUB("FormatMessageW"),
    K32("FreeLibrary", Win95, Nt31), K32("GetCurrentProcessId", Win95, Nt31),
    K32("GetDiskFreeSpaceA", Win95, Nt31), K32("GetDiskFreeSpaceExA", Win95Osr2, Nt40),
    K32("GetDriveTypeA", Win95, Nt31), K32("GetLogicalDrives", Win95, Nt31),
    K32("GetFileAttributesA", Win95, Nt31), K32("GetFileAttributesExA", Win98, Nt40),
    K32("GetFileInformationByHandle", Win95, Nt31), K32("GetFileSize", Win95, Nt31),
    K32("GetLastError", Win95, Nt31), K32("GetLocalTime", Win95, Nt31), K32("GetModuleFileNameA", Win95, Nt31),
    K32_STUB("GetModuleFileNameW"), K32("GetModuleHandleA", Win95, Nt31),
    // The runtime's own look-up of msvcrt.dll, which has a fallback of its own.
    K32_STUB("GetModuleHandleW"),
    K32("GetProcAddress", Win95, Nt31), K32("GetProcessHeap", Win95, Nt31), K32("GetStartupInfoA", Win95, Nt31),
    K32("GetSystemDirectoryA", Win95, Nt31), K32("GetTickCount", Win95, Nt31), K32("GetVersionExA", Win95, Nt351),
    K32("GetVolumeInformationA", Win95, Nt31), K32("GetWindowsDirectoryA", Win95, Nt31),
    K32("HeapAlloc", Win95, Nt31), K32("HeapFree", Win95, Nt31), K32("InitializeCriticalSection", Win95, Nt31),
    K32("IsDBCSLeadByte", Win95, Nt31), K32("IsDBCSLeadByteEx", Win95, Nt40), K32("LeaveCriticalSection", Win95, Nt31),
    K32("LoadLibraryA", Win95, Nt31), K32("LoadLibraryExA", Win95, Nt31), K32("LoadResource", Win95, Nt31),
    K32("LockResource", Win95, Nt31), K32("MoveFileA", Win95, Nt31),
    // Real on 9x too, as the conversions between the code page and UTF-16.
    K32("MultiByteToWideChar", Win95, Nt31), K32("WideCharToMultiByte", Win95, Nt31),
    K32("ReadFile", Win95, Nt31), K32("ReleaseMutex", Win95, Nt31), K32("RemoveDirectoryA", Win95, Nt31),
    K32("SetCurrentDirectoryA", Win95, Nt31), K32("SetErrorMode", Win95, Nt31), K32("SetEvent", Win95, Nt31),
    K32("SetFileAttributesA", Win95, Nt31), K32("SetFilePointer", Win95, Nt31), K32("SetEndOfFile", Win95, Nt31),
    K32("VirtualAlloc", Win95, Nt31), K32("VirtualFree", Win95, Nt31),
    K32("GetCurrentThreadId", Win95, Nt31),
    K32("GetFullPathNameA", Win95, Nt31), K32("SetLastError", Win95, Nt31),
    K32("GlobalLock", Win95, Nt31), K32("GlobalUnlock", Win95, Nt31),
    K32("SetUnhandledExceptionFilter", Win95, Nt31), K32("SizeofResource", Win95, Nt31),
    K32("Sleep", Win95, Nt31), K32("TlsGetValue", Win95, Nt31), K32("VirtualProtect", Win95, Nt31),
    K32("VirtualQuery", Win95, Nt31), K32("WaitForSingleObject", Win95, Nt31), K32("WriteFile", Win95, Nt31),
    K32("lstrcmpiA", Win95, Nt31), K32("lstrcpynA", Win95, Nt31),

    U32("CallNextHookEx", Win95, Nt31), U32("GetDoubleClickTime", Win95, Nt31),
    U32("SetWindowsHookExA", Win95, Nt31), U32("UnhookWindowsHookEx", Win95, Nt31),
    U32("BeginPaint", Win95, Nt31), U32("CallWindowProcA", Win95, Nt31), U32("CreateDialogParamA", Win95, Nt31),
    U32("CreateWindowExA", Win95, Nt31), U32("DestroyWindow", Win95, Nt31), U32("DialogBoxParamA", Win95, Nt31),
    U32("DispatchMessageA", Win95, Nt31), U32("DrawFocusRect", Win95, Nt31), U32("DrawFrameControl", Win95, Nt40),
    U32("EnableWindow", Win95, Nt31), U32("EndDialog", Win95, Nt31), U32("EndPaint", Win95, Nt31),
    U32("FillRect", Win95, Nt31), U32("FindWindowExA", Win95, Nt40), U32("GetClassNameA", Win95, Nt31),
    U32("GetClientRect", Win95, Nt31), U32("GetCursorPos", Win95, Nt31), U32("GetDC", Win95, Nt31),
    U32("GetDlgCtrlID", Win95, Nt31), U32("GetDlgItem", Win95, Nt31), U32("GetDlgItemTextA", Win95, Nt31),
    U32("GetFocus", Win95, Nt31), U32("GetLastActivePopup", Win95, Nt31), U32("GetMessageA", Win95, Nt31),
    U32("GetParent", Win95, Nt31), U32("GetSysColor", Win95, Nt31), U32("GetSysColorBrush", Win95, Nt40),
    U32("GetSystemMetrics", Win95, Nt31), U32("GetWindowLongA", Win95, Nt31), U32("GetWindowRect", Win95, Nt31),
    U32("GetWindowTextA", Win95, Nt31), U32("GetWindowThreadProcessId", Win95, Nt31),
    U32("InflateRect", Win95, Nt31), U32("InvalidateRect", Win95, Nt31), U32("IsDialogMessageA", Win95, Nt31),
    U32("IsDlgButtonChecked", Win95, Nt31), U32("IsIconic", Win95, Nt31), U32("IsWindowEnabled", Win95, Nt31),
    U32("IsWindowVisible", Win95, Nt31), U32("LoadCursorA", Win95, Nt31), U32("LoadIconA", Win95, Nt31),
    U32("MapWindowPoints", Win95, Nt31), U32("MessageBoxA", Win95, Nt31), U32("MoveWindow", Win95, Nt31),
    U32("PeekMessageA", Win95, Nt31), U32("PostMessageA", Win95, Nt31), U32("PostQuitMessage", Win95, Nt31),
    U32("PtInRect", Win95, Nt31), U32("ReleaseDC", Win95, Nt31), U32("SendDlgItemMessageA", Win95, Nt31),
    U32("SendMessageA", Win95, Nt31), U32("SetActiveWindow", Win95, Nt31), U32("SetCursor", Win95, Nt31),
    U32("SetCursorPos", Win95, Nt31), U32("SetDlgItemTextA", Win95, Nt31), U32("SetFocus", Win95, Nt31),
    U32("SetForegroundWindow", Win95, Nt31), U32("SetWindowLongA", Win95, Nt31), U32("SetWindowPos", Win95, Nt31),
    U32("ShowWindow", Win95, Nt31), U32("ShowWindowAsync", Win95, Nt40),
    // SPI_GETNONCLIENTMETRICS and SPI_GETWORKAREA, the actions asked for, came with 95 and NT 4.
    U32("SystemParametersInfoA", Win95, Nt40), U32("TranslateMessage", Win95, Nt31),
    U32("UpdateWindow", Win95, Nt31),
    // The drive box's paste, its refusal and the time of the chooser's answer.
    U32("IsClipboardFormatAvailable", Win95, Nt31), U32("OpenClipboard", Win95, Nt31),
    U32("GetClipboardData", Win95, Nt31), U32("CloseClipboard", Win95, Nt31),
    U32("MessageBeep", Win95, Nt31), U32("GetMessageTime", Win95, Nt31),

    G32("BitBlt", Win95, Nt31), G32("CreateBitmap", Win95, Nt31), G32("CreateCompatibleDC", Win95, Nt31),
    G32("CreateFontIndirectA", Win95, Nt31), G32("CreatePen", Win95, Nt31), G32("CreateSolidBrush", Win95, Nt31),
    G32("DeleteDC", Win95, Nt31), G32("DeleteObject", Win95, Nt31), G32("EnumFontFamiliesExA", Win95, Nt40),
    G32("GetObjectA", Win95, Nt31), G32("GetStockObject", Win95, Nt31), G32("GetTextExtentPoint32A", Win95, Nt31),
    G32("GetTextExtentPointA", Win95, Nt31), G32("GetTextMetricsA", Win95, Nt31), G32("LineTo", Win95, Nt31), G32("MoveToEx", Win95, Nt31),
    G32("RestoreDC", Win95, Nt31), G32("SaveDC", Win95, Nt31), G32("SelectObject", Win95, Nt31),
    G32("SetBkColor", Win95, Nt31), G32("SetBkMode", Win95, Nt31), G32("SetTextColor", Win95, Nt31),
    G32("TextOutA", Win95, Nt31),
    // One of the few wide calls that 9x implements.
    G32("TextOutW", Win95, Nt31),

    {"ole32.dll", "CoCreateInstance", Win95, Nt40, false},
    {"ole32.dll", "CoInitialize", Win95, Nt40, false},
    {"ole32.dll", "CoUninitialize", Win95, Nt40, false},

    CRT("__getmainargs"), CRT("__initenv"), CRT("__mb_cur_max"), CRT("__p__acmdln"), CRT("__p__commode"),
    CRT("__p__fmode"), CRT("__set_app_type"), CRT("__setusermatherr"), CRT("_amsg_exit"), CRT("_cexit"),
    CRT("_chsize"), CRT("_commit"), CRT("_errno"), CRT("_fileno"), CRT("_getcwd"), CRT("_initterm"), CRT("_iob"),
    CRT("_onexit"), CRT("_strnicmp"), CRT("abort"), CRT("atoi"), CRT("calloc"), CRT("exit"), CRT("fclose"),
    CRT("fflush"), CRT("fopen"), CRT("fprintf"), CRT("fputc"), CRT("fputwc"), CRT("fread"), CRT("free"),
    CRT("fseek"), CRT("ftell"), CRT("fwprintf"), CRT("fwrite"), CRT("localeconv"), CRT("malloc"),
    CRT("memchr"), CRT("memcmp"), CRT("memcpy"), CRT("memset"), CRT("setlocale"), CRT("signal"),
    CRT("strcat"), CRT("strchr"), CRT("strcmp"), CRT("strcpy"), CRT("strerror"), CRT("strlen"),
    CRT("strncmp"), CRT("strrchr"), CRT("strstr"), CRT("strtol"), CRT("strtoul"), CRT("vfprintf"), CRT("wcscat"),
    CRT("wcscpy"), CRT("wcslen"), CRT("wcsncmp"), CRT("wcsrchr"),
};

#undef CRT
#undef K32
#undef K32_STUB
#undef U32
#undef G32

// Calls of later systems that the program looks up at run time, each with
// a fallback: they must never be imported, since a system without them
// would refuse to load the program at all. The program's own list, the
// one its look-ups are checked against at compile time.
#define LATE_BOUND_ROW(dll, call, nineX, nt) {dll, #call, nineX, nt, false},
const SystemImport kBoundAtRunTime[] = {TOLVO_LATE_BOUND_CALLS(LATE_BOUND_ROW)};
#undef LATE_BOUND_ROW

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(tolower(c)); });
    return text;
}

struct Import {
    std::string dll;    // lower case
    std::string name;   // "#ordinal" for an import by number
};

std::vector<Import> ReadImports(const std::string& image, const IMAGE_NT_HEADERS32* nt,
                                const std::function<size_t(DWORD)>& offset)
{
    std::vector<Import> found;
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    const auto* import =
        reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(image.data() + offset(directory.VirtualAddress));
    for (; import->Name != 0; ++import) {
        std::string dll = Lower(image.c_str() + offset(import->Name));
        DWORD names = import->OriginalFirstThunk != 0 ? import->OriginalFirstThunk : import->FirstThunk;
        const auto* thunk = reinterpret_cast<const IMAGE_THUNK_DATA32*>(image.data() + offset(names));
        for (; thunk->u1.AddressOfData != 0; ++thunk) {
            if (IMAGE_SNAP_BY_ORDINAL32(thunk->u1.Ordinal)) {
                found.push_back({dll, "#" + std::to_string(IMAGE_ORDINAL32(thunk->u1.Ordinal))});
                continue;
            }
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(
                image.data() + offset(thunk->u1.AddressOfData));
            found.push_back({dll, reinterpret_cast<const char*>(byName->Name)});
        }
    }
    return found;
}

const SystemImport* FindListed(const SystemImport* list, size_t count, const Import& import)
{
    for (size_t i = 0; i < count; ++i) {
        if (list[i].dll == import.dll && import.name == list[i].name) {
            return &list[i];
        }
    }
    return nullptr;
}

// Every imported function is one that Windows 98 SE and NT 4 export: a
// missing one keeps the program from loading at all there. A new import
// must be added to the list above with the systems that have it.
TEST_F(PeImage, ImportsOnlyWhatWindows98SeAndNt4Have)
{
    std::vector<Import> imports =
        ReadImports(image_, nt_, [this](DWORD rva) { return Offset(rva); });
    ASSERT_GT(imports.size(), 100u);
    const size_t listed = sizeof(kSystemImports) / sizeof(kSystemImports[0]);
    for (const Import& import : imports) {
        const SystemImport* entry = FindListed(kSystemImports, listed, import);
        if (entry == nullptr) {
            ADD_FAILURE() << import.dll << "!" << import.name
                          << " is imported but not listed with the systems that have it";
            continue;
        }
        EXPECT_LE(entry->nineX, Win98Se) << import.name << " is not in Windows 98 SE";
        EXPECT_LE(entry->nt, Nt40) << import.name << " is not in Windows NT 4";
    }
    for (const SystemImport& late : kBoundAtRunTime) {
        Import asImport = {late.dll, late.name};
        bool imported = std::any_of(imports.begin(), imports.end(), [&](const Import& i) {
            return i.dll == asImport.dll && i.name == asImport.name;
        });
        EXPECT_FALSE(imported) << late.name << " is imported; it is to be looked up at run time";
        // The look-up names it in the program's data.
        EXPECT_NE(std::string::npos, image_.find(std::string(late.name) + '\0'))
            << late.name << " is never looked up";
    }
}

// The list itself: every row is needed by the two oldest systems, names
// are not listed twice, and each stub has its A form listed beside it.
TEST(SystemImportList, IsConsistent)
{
    const size_t listed = sizeof(kSystemImports) / sizeof(kSystemImports[0]);
    std::set<std::string> names;
    for (size_t i = 0; i < listed; ++i) {
        const SystemImport& row = kSystemImports[i];
        EXPECT_TRUE(names.insert(std::string(row.dll) + "!" + row.name).second) << row.name << " twice";
        EXPECT_LE(row.nineX, Win98Se) << row.name;
        EXPECT_LE(row.nt, Nt40) << row.name;
        if (row.stubOn9x) {
            std::string name = row.name;
            ASSERT_EQ('W', name.back()) << name << ": only wide calls are stubs on 9x";
            name.back() = 'A';
            EXPECT_NE(nullptr, FindListed(kSystemImports, listed, Import{row.dll, name}))
                << row.name << " has no A form to fall back to";
        }
    }
}

// The installer inflates with libdeflate alone: zlib's inflater, which
// carries its copyright line wherever it is linked, is not in the image.
TEST_F(PeImage, CarriesNoZlibInflater)
{
    EXPECT_EQ(std::string::npos, image_.find("Copyright 1995-")) << "zlib's inflate is linked in";
    EXPECT_EQ(std::string::npos, image_.find("Mark Adler")) << "zlib's inflate is linked in";
}

// ---- dialog templates ----------------------------------------------------------

struct Control {
    int id;
    std::string className;
    DWORD style;
    DWORD exStyle;
    short x, y, cx, cy;
    std::string text;   // GB2312; "#166" for an ordinal
};

struct Dialog {
    bool extended = false;
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::string caption;
    WORD pointSize = 0;
    WORD weight = 0;
    BYTE italic = 0;
    BYTE charset = 0;
    std::string face;
    std::vector<Control> controls;
};

class TemplateReader {
public:
    TemplateReader(const BYTE* bytes) : p_(bytes), start_(bytes) {}
    WORD Word() { WORD v; memcpy(&v, p_, 2); p_ += 2; return v; }
    DWORD Dword() { DWORD v; memcpy(&v, p_, 4); p_ += 4; return v; }
    short Short() { return static_cast<short>(Word()); }
    void AlignDword() { while ((p_ - start_) % 4) ++p_; }
    std::string Wide()
    {
        std::wstring text;
        for (WORD c = Word(); c != 0; c = Word()) {
            text += static_cast<wchar_t>(c);
        }
        if (text.empty()) {
            return std::string();
        }
        // The expected texts of this file are GB2312 literals.
        int n = WideCharToMultiByte(936, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
        std::string gb(n - 1, '\0');
        WideCharToMultiByte(936, 0, text.c_str(), -1, &gb[0], n, nullptr, nullptr);
        return gb;
    }
    // A name that is either an ordinal (0xFFFF, value) or a string.
    std::string NameOrOrdinal()
    {
        WORD first;
        memcpy(&first, p_, 2);
        if (first == 0xFFFF) {
            p_ += 2;
            return "#" + std::to_string(Word());
        }
        return Wide();
    }
private:
    const BYTE* p_;
    const BYTE* start_;
};

std::string ClassName(const std::string& raw)
{
    static const char* atoms[] = {"BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR", "COMBOBOX"};
    if (raw.size() > 1 && raw[0] == '#') {
        int atom = atoi(raw.c_str() + 1);
        if (atom >= 0x80 && atom <= 0x85) {
            return atoms[atom - 0x80];
        }
    }
    // Class names are case-insensitive; windres stores them in capitals.
    std::string upper = raw;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(toupper(c)); });
    return upper;
}

Dialog ReadDialog(const BYTE* bytes)
{
    Dialog d;
    TemplateReader r(bytes);
    WORD version = r.Word();
    WORD signature = r.Word();
    d.extended = version == 1 && signature == 0xFFFF;
    WORD count;
    if (d.extended) {
        r.Dword();  // help id
        d.exStyle = r.Dword();
        d.style = r.Dword();
    } else {
        r = TemplateReader(bytes);
        d.style = r.Dword();
        d.exStyle = r.Dword();
    }
    count = r.Word();
    d.x = r.Short(); d.y = r.Short(); d.cx = r.Short(); d.cy = r.Short();
    r.NameOrOrdinal();  // menu
    r.NameOrOrdinal();  // class
    d.caption = r.Wide();
    if (d.style & DS_SETFONT) {
        d.pointSize = r.Word();
        if (d.extended) {
            d.weight = r.Word();
            WORD italicCharset = r.Word();   // two bytes: italic, charset
            d.italic = static_cast<BYTE>(italicCharset & 0xFF);
            d.charset = static_cast<BYTE>(italicCharset >> 8);
        }
        d.face = r.Wide();
    }
    for (int i = 0; i < count; ++i) {
        r.AlignDword();
        Control c;
        if (d.extended) {
            r.Dword();  // help id
            c.exStyle = r.Dword();
            c.style = r.Dword();
        } else {
            c.style = r.Dword();
            c.exStyle = r.Dword();
        }
        c.x = r.Short(); c.y = r.Short(); c.cx = r.Short(); c.cy = r.Short();
        c.id = d.extended ? static_cast<int>(r.Dword()) : static_cast<short>(r.Word());
        c.className = ClassName(r.NameOrOrdinal());
        c.text = r.NameOrOrdinal();
        WORD extra = r.Word();
        for (WORD b = 0; b < extra; ++b) {
            r.Word();  // creation data is never used by these templates
        }
        d.controls.push_back(c);
    }
    return d;
}

class Resources : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        module_ = LoadLibraryExA(InstallerPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    }
    static void TearDownTestSuite()
    {
        if (module_ != nullptr) {
            FreeLibrary(module_);
        }
    }
    void SetUp() override { ASSERT_NE(nullptr, module_); }

    static const BYTE* Find(const char* type, int id, DWORD* size = nullptr)
    {
        HRSRC found = FindResourceA(module_, MAKEINTRESOURCEA(id), type);
        if (found == nullptr) {
            return nullptr;
        }
        if (size != nullptr) {
            *size = SizeofResource(module_, found);
        }
        return static_cast<const BYTE*>(LockResource(LoadResource(module_, found)));
    }

    static void ExpectDialog(int id, const Dialog& expected)
    {
        const BYTE* bytes = Find(MAKEINTRESOURCEA(5), id);   // RT_DIALOG
        ASSERT_NE(nullptr, bytes) << "dialog " << id;
        Dialog d = ReadDialog(bytes);
        EXPECT_EQ(expected.extended, d.extended) << "dialog " << id;
        EXPECT_EQ(expected.style, d.style) << "dialog " << id;
        EXPECT_EQ(expected.exStyle, d.exStyle) << "dialog " << id;
        EXPECT_EQ(expected.x, d.x) << "dialog " << id;
        EXPECT_EQ(expected.y, d.y) << "dialog " << id;
        EXPECT_EQ(expected.cx, d.cx) << "dialog " << id;
        EXPECT_EQ(expected.cy, d.cy) << "dialog " << id;
        EXPECT_EQ(expected.caption, d.caption) << "dialog " << id;
        EXPECT_EQ(expected.pointSize, d.pointSize) << "dialog " << id;
        EXPECT_EQ(expected.face, d.face) << "dialog " << id;
        if (expected.extended) {
            EXPECT_EQ(expected.weight, d.weight) << "dialog " << id;
            EXPECT_EQ(expected.italic, d.italic) << "dialog " << id;
            EXPECT_EQ(expected.charset, d.charset) << "dialog " << id;
        }
        ASSERT_EQ(expected.controls.size(), d.controls.size()) << "dialog " << id;
        for (size_t i = 0; i < d.controls.size(); ++i) {
            const Control& e = expected.controls[i];
            const Control& a = d.controls[i];
            std::string row = "dialog " + std::to_string(id) + " control #" + std::to_string(i) +
                              " (id " + std::to_string(e.id) + ")";
            EXPECT_EQ(e.id, a.id) << row;
            EXPECT_EQ(e.className, a.className) << row;
            EXPECT_EQ(e.style, a.style) << row << std::hex << " style 0x" << a.style;
            EXPECT_EQ(e.exStyle, a.exStyle) << row;
            EXPECT_EQ(e.x, a.x) << row;
            EXPECT_EQ(e.y, a.y) << row;
            EXPECT_EQ(e.cx, a.cx) << row;
            EXPECT_EQ(e.cy, a.cy) << row;
            if (!e.text.empty()) {
                EXPECT_EQ(e.text, a.text) << row;
            }
        }
    }

    static HMODULE module_;
};

HMODULE Resources::module_ = nullptr;

TEST_F(Resources, MessageDialog112)
{
    Dialog d;
    d.extended = false;
    d.style = 0x90C800C0;
    d.x = 0; d.y = 0; d.cx = 330; d.cy = 85;
    d.caption = "Nimbrel Install Message";
    d.pointSize = 8;
    d.face = "MS Sans Serif";
    d.controls = {
        {1, "BUTTON", 0x4001000B, 0, 87, 64, 73, 18, "确认"},
        {6, "BUTTON", 0x4001000B, 0, 174, 64, 73, 18, "是"},
        {7, "BUTTON", 0x4001000B, 0, 257, 66, 73, 18, "否"},
        {2, "BUTTON", 0x4001000B, 0, 6, 64, 73, 18, "取消 "},
        {1013, "BUTTON", 0x5800000B, 0, 6, 4, 321, 24, ""},
        {1028, "STATIC", 0x50000001, 0, 6, 35, 87, 8, ""},
    };
    ExpectDialog(IDD_MESSAGE, d);
}

TEST_F(Resources, Wizard113)
{
    Dialog d;
    d.extended = true;
    d.style = 0x90C800C0;
    d.x = 30; d.y = 14; d.cx = 455; d.cy = 217;
    d.caption = "Tolvoran Chinese Input Engine Installer";
    d.pointSize = 8;
    d.weight = 0;
    d.italic = 0;
    d.charset = DEFAULT_CHARSET;
    d.face = "MS Sans Serif";
    d.controls = {
        {1002, "EDIT", 0x50810080, 0, 167, 43, 169, 12, ""},
        {1038, "EDIT", 0x40810880, 0, 182, 43, 169, 12, ""},
        {1016, "BUTTON", 0x4800000B, 0, 166, 84, 262, 16, ""},
        {1010, "BUTTON", 0x40014003, 0, 160, 154, 141, 16, "English"},
        {1014, "EDIT", 0x40A10804, 0, 146, 11, 296, 137, ""},
        {1019, "LISTBOX", 0x40B14051, 0, 133, 10, 320, 139, ""},
        {1003, "BUTTON", 0x5001000B, 0, 338, 42, 76, 16, ""},
        {1004, "BUTTON", 0x50014003, 0, 167, 80, 220, 16, ""},
        {1005, "BUTTON", 0x50014003, 0, 167, 104, 220, 16, ""},
        {1006, "BUTTON", 0x5800000B, 0, 167, 22, 188, 16, ""},
        {3, "BUTTON", 0x5001000B, 0, 158, 176, 68, 16, "&Back"},
        {1001, "BUTTON", 0x5001000B, 0, 234, 176, 106, 16, ""},
        {2, "BUTTON", 0x5001000B, 0, 348, 176, 68, 16, ""},
        {167, "STATIC", 0x50020001, 0, 8, 123, 116, 8, "Tolvoran Input Engine"},
        {102, "STATIC", 0x50000003, 0x201, 51, 16, 21, 20, "#166"},
        {108, "STATIC", 0x50800000, 0x20200, 128, 22, 1, 178, ""},
        {169, "STATIC", 0x50020001, 0, 8, 135, 112, 8, "Installer"},
        {1009, "BUTTON", 0x5800000B, 0, 8, 62, 112, 16, ""},
        {1011, "BUTTON", 0x5800000B, 0, 8, 80, 112, 16, ""},
        {1012, "BUTTON", 0x5800000B, 0, 8, 98, 112, 16, ""},
        {1015, "BUTTON", 0x40000007, 0, 162, 10, 242, 62, ""},
        {1017, "BUTTON", 0x4800000B, 0, 168, 80, 230, 16, ""},
        {1018, "BUTTON", 0x4800000B, 0, 177, 22, 210, 27, ""},
        {1007, "BUTTON", 0x40014003, 0, 182, 102, 220, 16, ""},
        {1008, "BUTTON", 0x40014003, 0, 182, 118, 220, 16, ""},
        {1030, "BUTTON", 0x4800000B, 0, 155, 80, 230, 16, ""},
        {1031, "COMBOBOX", 0x40A10253, 0, 170, 62, 228, 136, ""},
        {1020, "BUTTON", 0x5800000B, 0, 8, 150, 112, 16, ""},
        {1021, "BUTTON", 0x4800000B, 0, 142, 174, 181, 16, ""},
        {172, "STATIC", 0x50020001, 0, 10, 205, 79, 8, ""},
        {1026, "MSCTLS_PROGRESS32", 0x40800001, 0, 159, 195, 294, 14, ""},
    };
    ExpectDialog(IDD_WIZARD, d);
}

TEST_F(Resources, FolderChooser168)
{
    Dialog d;
    d.extended = false;
    d.style = 0x80C800C0;
    d.x = 36; d.y = 24; d.cx = 258; d.cy = 182;
    d.caption = "Choose Destination Directory";
    d.pointSize = 8;
    d.face = "Helv";
    d.controls = {
        {1090, "STATIC", 0x40020000, 0, 169, 103, 68, 9, "File &Name:"},
        {1152, "EDIT", 0x40810480, 0, 168, 99, 68, 12, ""},
        {1120, "LISTBOX", 0x40A11053, 0, 168, 89, 68, 17, ""},
        {1088, "STATIC", 0x50020080, 0, 13, 23, 92, 9, ""},
        {1121, "LISTBOX", 0x50A11053, 0, 12, 36, 126, 129, ""},
        {1089, "STATIC", 0x40020000, 0, 167, 91, 68, 9, "List Files of &Type:"},
        {1136, "COMBOBOX", 0x40A10043, 0, 167, 100, 68, 36, ""},
        {1091, "STATIC", 0x40020000, 0, 158, 133, 64, 8, "Dri&ves:"},
        {1137, "COMBOBOX", 0x50A10353, 0, 158, 142, 77, 68, ""},
        {1, "BUTTON", 0x50030001, 0, 160, 36, 76, 16, "&OK"},
        {2, "BUTTON", 0x50030000, 0, 160, 64, 76, 16, "&Cancel"},
        {1038, "BUTTON", 0x40030000, 0, 177, 97, 50, 14, "&Help"},
        {1040, "BUTTON", 0x40030003, 0, 179, 88, 50, 12, "&Read Only"},
        {1008, "BUTTON", 0x5800000B, 0, 14, 3, 119, 16, "路径 (Directories):"},
        {1010, "BUTTON", 0x5800000B, 0, 158, 124, 77, 16, "磁盘 (Drives):"},
        {-1, "STATIC", 0x40020000, 0, 13, 8, 92, 9, "&Directories:"},
    };
    ExpectDialog(IDD_FOLDER_CHOOSER, d);
}

TEST_F(Resources, IconGroupHasSmallAndLargeImages)
{
    DWORD size = 0;
    const BYTE* group = Find(MAKEINTRESOURCEA(14), IDI_APP, &size);   // RT_GROUP_ICON
    ASSERT_NE(nullptr, group);
    ASSERT_GE(size, 6u);
    WORD count;
    memcpy(&count, group + 4, 2);
    std::set<int> sizes;
    for (WORD i = 0; i < count; ++i) {
        const BYTE* entry = group + 6 + 14 * i;   // GRPICONDIRENTRY
        int width = entry[0] == 0 ? 256 : entry[0];
        WORD bits;
        memcpy(&bits, entry + 6, 2);
        EXPECT_GE(bits, 8) << "icon image " << i << " has fewer than 256 colours";
        sizes.insert(width);
    }
    EXPECT_TRUE(sizes.count(16));
    EXPECT_TRUE(sizes.count(32));
    HICON icon = static_cast<HICON>(LoadImageA(module_, MAKEINTRESOURCEA(IDI_APP), IMAGE_ICON,
                                                32, 32, 0));
    EXPECT_NE(nullptr, icon);
    if (icon != nullptr) {
        DestroyIcon(icon);
    }
}

TEST_F(Resources, ManifestRunsAsInvokerWithoutDpiOrCommonControls6)
{
    DWORD size = 0;
    const BYTE* bytes = Find(MAKEINTRESOURCEA(24), 1, &size);   // RT_MANIFEST
    ASSERT_NE(nullptr, bytes);
    std::string manifest(reinterpret_cast<const char*>(bytes), size);
    EXPECT_NE(std::string::npos, manifest.find("requestedExecutionLevel level=\"asInvoker\""));
    EXPECT_NE(std::string::npos, manifest.find("supportedOS"));
    EXPECT_EQ(std::string::npos, manifest.find("dpiAware"));
    EXPECT_EQ(std::string::npos, manifest.find("Microsoft.Windows.Common-Controls"));
}

TEST_F(Resources, VersionNamesTheProduct)
{
    DWORD size = 0;
    const BYTE* bytes = Find(MAKEINTRESOURCEA(16), 1, &size);   // RT_VERSION
    ASSERT_NE(nullptr, bytes);
    std::vector<BYTE> copy(bytes, bytes + size);
    char* product = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(copy.data(), "\\StringFileInfo\\040904B0\\ProductName",
                               reinterpret_cast<void**>(&product), &length));
    EXPECT_NE(nullptr, strstr(product, "Tolvoran"));
    VS_FIXEDFILEINFO* fixed = nullptr;
    ASSERT_TRUE(VerQueryValueA(copy.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(VS_FFI_SIGNATURE, fixed->dwSignature);
    EXPECT_EQ(static_cast<DWORD>(VFT_APP), fixed->dwFileType);
}

}  // namespace
