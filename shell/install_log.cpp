// The install log. Text reaches it in the system's code page (names,
// the command line) or in UTF-16 (the system's error texts) and leaves
// in UTF-8, so a log reads the same on every system.
#include "shell/install_log.h"

#include <windows.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "shell/log_line.h"
#include "shell/shell.h"

namespace {

// A line is one WriteFile: a command line longer than this is cut.
const size_t kMaxLineBytes = 2048;
const int kMaxTextChars = 1536;

HANDLE logFile = INVALID_HANDLE_VALUE;
char logDrive = 0;
// The log's name, for the handle that cuts off a line written in part.
wchar_t logPathWide[MAX_PATH];
char logPathAnsi[MAX_PATH];
// A line the drive took only in part ends the log: what is in it stays whole.
bool logStopped = false;
// Windows appends a write through a handle with append access alone in one
// piece, but Wine finds the end and writes there in two steps, so that
// runs appending at once overwrite each other's lines. A mutex named after
// the file (its volume and file index) makes each line's write the only
// one on the file among the runs that hold it; a run that cannot make the
// mutex, or waits for it longer than kLogWaitMs, writes without it.
HANDLE logMutex = nullptr;
const DWORD kLogWaitMs = 5000;

HANDLE CreateLogMutex(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION identity;
    if (!GetFileInformationByHandle(file, &identity)) {
        return nullptr;
    }
    char name[80];
    snprintf(name, sizeof(name), "Global\\TolvoUsbSetup.Log.%08lX.%08lX%08lX",
             static_cast<unsigned long>(identity.dwVolumeSerialNumber),
             static_cast<unsigned long>(identity.nFileIndexHigh), static_cast<unsigned long>(identity.nFileIndexLow));
    DWORD error = 0;
    return CreateNamedMutex(name, &error);
}

// Text in the system's code page, then UTF-16.
int ToWide(const char* text, wchar_t* wide, int capacity)
{
    int length = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, capacity);
    if (length == 0) {
        wide[capacity - 1] = L'\0';   // cut: keep what fitted
        return static_cast<int>(wcslen(wide));
    }
    return length - 1;
}

// Cuts the log back to `end` bytes through a handle of its own: the log's
// handle appends and cannot.
void CutLogAt(DWORD end, DWORD high)
{
    HANDLE file = logPathWide[0] != L'\0'
                      ? CreateFileW(logPathWide, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr)
                      : CreateFileA(logPathAnsi, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    LONG highPart = static_cast<LONG>(high);
    if (SetFilePointer(file, static_cast<LONG>(end), &highPart, FILE_BEGIN) != INVALID_SET_FILE_POINTER ||
        GetLastError() == NO_ERROR) {
        SetEndOfFile(file);
    }
    CloseHandle(file);
}

void WriteLine(const wchar_t* text)
{
    if (logFile == INVALID_HANDLE_VALUE || logStopped) {
        return;
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    char line[kMaxLineBytes];
    size_t length = FormatLogLine(now, logDrive, GetCurrentProcessId(), text, line, sizeof(line));
    DWORD written = 0;
    // A run that died holding the mutex leaves it abandoned, which is as
    // good as free; one that hangs holding it costs a wait, never the line.
    DWORD wait = logMutex != nullptr ? WaitForSingleObject(logMutex, kLogWaitMs) : WAIT_FAILED;
    DWORD high = 0;
    DWORD end = GetFileSize(logFile, &high);
    bool whole = WriteFile(logFile, line, static_cast<DWORD>(length), &written, nullptr) && written == length;
    if (!whole) {
        // A full drive took part of the line, or none: the part goes, and so
        // does every later line. The log never changes the run's outcome.
        logStopped = true;
        DWORD nowHigh = 0;
        DWORD now = GetFileSize(logFile, &nowHigh);
        if (end != INVALID_FILE_SIZE && (now != end || nowHigh != high)) {
            CutLogAt(end, high);
        }
    }
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
        ReleaseMutex(logMutex);
    }
}

// ": " and the system's text for `error` with its number, after `text`.
void AppendSystemText(wchar_t* text, size_t capacity, DWORD error)
{
    size_t length = wcslen(text);
    wchar_t reason[512] = L"";
    // English where the system has it: a log is read by whoever supports
    // the run, and the number beside it is the same everywhere.
    if (FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reason, 512, nullptr) == 0 &&
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, reason,
                       512, nullptr) == 0 &&
        GetLastError() == ERROR_CALL_NOT_IMPLEMENTED) {
        // 9x has only the A form: its text in the ANSI code page.
        char ansiReason[512] = "";
        if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                           ansiReason, sizeof(ansiReason), nullptr) == 0 ||
            MultiByteToWideChar(CP_ACP, 0, ansiReason, -1, reason, 512) == 0) {
            reason[0] = L'\0';
        }
    }
    swprintf(text + length, capacity - length, L": %ls (error %lu)",
             reason[0] != L'\0' ? reason : L"unknown error", static_cast<unsigned long>(error));
}

// The line that `format` makes of `arguments`, with the system's text for
// *error after it when `error` is not null.
void WriteFormattedLine(const DWORD* error, const char* format, va_list arguments)
{
    if (logFile == INVALID_HANDLE_VALUE) {
        return;
    }
    char narrow[kMaxTextChars];
    vsnprintf(narrow, sizeof(narrow), format, arguments);
    wchar_t text[kMaxTextChars];
    ToWide(narrow, text, kMaxTextChars);
    if (error != nullptr) {
        AppendSystemText(text, kMaxTextChars, *error);
    }
    WriteLine(text);
}

}  // namespace

bool OpenInstallLog(const char* path)
{
    CloseInstallLog();
    wchar_t widePath[MAX_PATH];
    if (path == nullptr || path[0] == '\0' || MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, MAX_PATH) == 0) {
        return false;
    }
    // Append access (and the attributes that name the file for its mutex):
    // every write lands at the end of the file, also while other runs
    // append to it.
    logFile = CreateFileW(widePath, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    wcscpy(logPathWide, widePath);
    lstrcpynA(logPathAnsi, path, MAX_PATH);
    logStopped = false;
    if (logFile == INVALID_HANDLE_VALUE && GetLastError() == ERROR_CALL_NOT_IMPLEMENTED) {
        logPathWide[0] = L'\0';
        // 9x has no wide calls and no append access: open for writing,
        // from the end of the file as it is now.
        logFile = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        if (logFile != INVALID_HANDLE_VALUE) {
            SetFilePointer(logFile, 0, nullptr, FILE_END);
        }
    }
    if (logFile == INVALID_HANDLE_VALUE) {
        return false;
    }
    logMutex = CreateLogMutex(logFile);
    return true;
}

bool IsInstallLogOpen()
{
    return logFile != INVALID_HANDLE_VALUE;
}

void CloseInstallLog()
{
    if (logFile != INVALID_HANDLE_VALUE) {
        CloseHandle(logFile);
        logFile = INVALID_HANDLE_VALUE;
    }
    if (logMutex != nullptr) {
        CloseHandle(logMutex);
        logMutex = nullptr;
    }
    logDrive = 0;
}

void SetInstallLogDrive(char letter)
{
    logDrive = letter;
}

void LogInstallEvent(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    WriteFormattedLine(nullptr, format, arguments);
    va_end(arguments);
}

void LogInstallFailure(DWORD error, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    WriteFormattedLine(&error, format, arguments);
    va_end(arguments);
}
