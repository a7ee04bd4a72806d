// The install log. Text reaches it in the system's code page (names,
// the command line) or in UTF-16 (the system's error texts) and leaves
// in UTF-8, so a log reads the same on every system.
#include "shell/install_log.h"

#include <windows.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "install/drive_space.h"
#include "install/install.h"
#include "install/payload_manifest.h"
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

// "key=value" as the settings file holds it, or "no key" when it lacks it.
void DescribeSetting(const char* key, bool found, const char* value, char* out, size_t capacity)
{
    if (found) {
        snprintf(out, capacity, "%s=%s", key, value);
    } else {
        snprintf(out, capacity, "no %s", key);
    }
}

// The fixed part of the version resource, found by its signature.
const VS_FIXEDFILEINFO* FindFixedVersion()
{
    HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(VS_VERSION_INFO), MAKEINTRESOURCEA(16));
    HGLOBAL handle = resource != nullptr ? LoadResource(nullptr, resource) : nullptr;
    const unsigned char* bytes = handle != nullptr ? static_cast<const unsigned char*>(LockResource(handle)) : nullptr;
    DWORD size = resource != nullptr ? SizeofResource(nullptr, resource) : 0;
    for (DWORD at = 0; bytes != nullptr && at + sizeof(VS_FIXEDFILEINFO) <= size; at += 4) {
        const VS_FIXEDFILEINFO* info = reinterpret_cast<const VS_FIXEDFILEINFO*>(bytes + at);
        if (info->dwSignature == 0xFEEF04BD) {
            return info;
        }
    }
    return nullptr;
}

}  // namespace

size_t FormatLogLine(const SYSTEMTIME& time, char drive, DWORD process, const wchar_t* text, char* out,
                     size_t capacity)
{
    char head[64];
    int headLength = snprintf(head, sizeof(head), "%04u-%02u-%02u %02u:%02u:%02u.%03u %c: [%lu] ",
                              time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond,
                              time.wMilliseconds, drive != 0 ? drive : '-', static_cast<unsigned long>(process));
    if (headLength < 0 || static_cast<size_t>(headLength) + 1 > capacity) {
        return 0;   // the head without its blank, and CR LF
    }
    memcpy(out, head, headLength);
    size_t length = static_cast<size_t>(headLength);
    // The text's room before CR LF; without text the head's blank goes.
    size_t room = capacity >= length + 2 ? capacity - length - 2 : 0;
    // The characters whose UTF-8 fits; a surrogate pair stays whole.
    size_t chars = 0;
    size_t bytes = 0;
    while (text[chars] != L'\0') {
        wchar_t c = text[chars];
        bool pair = c >= 0xD800 && c < 0xDC00 && text[chars + 1] >= 0xDC00 && text[chars + 1] < 0xE000;
        size_t size = c < 0x80 ? 1 : c < 0x800 ? 2 : pair ? 4 : 3;
        if (bytes + size > room) {
            break;
        }
        bytes += size;
        chars += pair ? 2 : 1;
    }
    size_t textLength = 0;
    if (chars > 0) {
        textLength = static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(chars),
                                                             out + length, static_cast<int>(bytes), nullptr, nullptr));
    }
    for (size_t i = 0; i < textLength; ++i) {
        unsigned char byte = static_cast<unsigned char>(out[length + i]);
        if (byte < 0x20 || byte == 0x7F) {
            out[length + i] = ' ';
        }
    }
    length += textLength;
    while (out[length - 1] == ' ') {
        --length;
    }
    out[length++] = '\r';
    out[length++] = '\n';
    return length;
}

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

void FormatInstallerVersion(char* out, size_t capacity)
{
    const VS_FIXEDFILEINFO* info = FindFixedVersion();
    if (info == nullptr) {
        snprintf(out, capacity, "?");
        return;
    }
    snprintf(out, capacity, "%lu.%lu.%lu.%lu", static_cast<unsigned long>(HIWORD(info->dwFileVersionMS)),
             static_cast<unsigned long>(LOWORD(info->dwFileVersionMS)),
             static_cast<unsigned long>(HIWORD(info->dwFileVersionLS)),
             static_cast<unsigned long>(LOWORD(info->dwFileVersionLS)));
}

void LogInstallStart(const char* commandLine)
{
    char version[32];
    FormatInstallerVersion(version, sizeof(version));
    LogInstallEvent("start: TolvoUsbSetup %s, command line: %s", version,
                    commandLine != nullptr ? commandLine : "");
}

void LogDriveFacts(char letter)
{
    // A drive root is ASCII: the A forms work on every system (9x has no
    // wide ones).
    char root[4] = {letter, ':', '\\', '\0'};
    DWORD serial = 0;
    char fileSystemText[MAX_PATH + 1] = "?";
    if (!GetVolumeInformationA(root, nullptr, 0, &serial, nullptr, nullptr, fileSystemText, MAX_PATH + 1)) {
        strcpy(fileSystemText, "?");
        LogInstallFailure(GetLastError(), "drive %c: file system unknown", letter);
    }
    DriveRoom room;
    if (QueryDriveRoom(letter, &room)) {
        LogInstallEvent("drive %c:\\ file system %s, serial %04lX-%04lX, free %I64u bytes of %I64u", letter,
                        fileSystemText, static_cast<unsigned long>(HIWORD(serial)),
                        static_cast<unsigned long>(LOWORD(serial)), room.free, room.total);
    } else {
        LogInstallFailure(GetLastError(), "drive %c:\\ file system %s, free space unknown", letter, fileSystemText);
    }
}

bool CheckIntegrityWithLog()
{
    unsigned bad = 0;
    IntegrityResult result = CheckInstallerIntegrity(&bad);
    switch (result) {
    case IntegrityOk:
        LogInstallEvent("check: installer integrity ok, every packed resource matches its manifest");
        return true;
    case IntegrityManifestDamaged:
        LogInstallEvent("check failed: the installer is damaged, its manifest is missing or damaged");
        return false;
    default:
        LogInstallEvent("check failed: the installer is damaged, resource %u differs from its manifest", bad);
        return false;
    }
}

bool LoggedInstallHost::ReplaceTrainedWordBase()
{
    bool replace = inner_.ReplaceTrainedWordBase();
    LogInstallEvent("word base: a trained word base is there; %s", replace ? "replaced" : "kept");
    return replace;
}

void LoggedInstallHost::ReportShortOfSpace(const SpaceShortage& shortage)
{
    LogInstallEvent("check failed: not enough space, %I64u bytes needed, %I64u bytes free%s", shortage.needed,
                    shortage.free, shortage.reinstall ? " (an old suite is there)" : "");
    inner_.ReportShortOfSpace(shortage);
}

void LoggedInstallHost::ReportFileInUse(const char* fileName)
{
    LogInstallEvent("check failed: %s is in use by another program", fileName);
    inner_.ReportFileInUse(fileName);
}

void LoggedInstallHost::ReportShortOfMemory()
{
    LogInstallEvent("failed: not enough memory for the install buffers");
    inner_.ReportShortOfMemory();
}

void LoggedInstallHost::ReadBackFailed(const ReadBackFault& fault)
{
    if (fault.foundBytes != fault.writtenBytes) {
        LogInstallEvent("read-back failed: %s did not keep what was written: %I64u bytes on the drive, %I64u "
                        "written; the first byte that differs is at offset %I64u",
                        fault.path, fault.foundBytes, fault.writtenBytes, fault.firstDifference);
    } else {
        LogInstallEvent("read-back failed: %s did not keep what was written: its %I64u bytes first differ at "
                        "offset %I64u",
                        fault.path, fault.writtenBytes, fault.firstDifference);
    }
    inner_.ReadBackFailed(fault);
}

void LoggedInstallHost::FilesReadBack(int files, unsigned long long bytes, bool unbuffered)
{
    if (unbuffered) {
        LogInstallEvent("read-back: %d files, %I64u bytes read from the drive past the system's cache, each as "
                        "written",
                        files, bytes);
    } else {
        LogInstallEvent("read-back: %d files, %I64u bytes read as written, but through the system's cache: it "
                        "refused unbuffered reads, so the drive itself was not read and nothing is proved",
                        files, bytes);
    }
    inner_.FilesReadBack(files, bytes, unbuffered);
}

void LoggedInstallHost::FileWritten(const char* path, unsigned long bytes)
{
    LogInstallEvent("wrote %s, %lu bytes", path, bytes);
    inner_.FileWritten(path, bytes);
}

void LoggedInstallHost::FileKept(const char* path, unsigned long bytes)
{
    LogInstallEvent("kept %s, %lu bytes: it holds the new bytes already", path, bytes);
    inner_.FileKept(path, bytes);
}

void LoggedInstallHost::ChangeFailed(const char* path, DWORD error)
{
    LogInstallFailure(error, "failed: %s", path != nullptr ? path : "?");
    inner_.ChangeFailed(path, error);
}

namespace {

// Each says what the drive holds now: "back as it was" only when it is.
const char* TransactionText(TransactionOutcome outcome, bool replay)
{
    switch (outcome) {
    case TransactionCommitted:
        return replay ? "commit: the clean-up of an earlier run's commit is finished, its old files are deleted"
                      : "commit: the new suite is complete, the old files are deleted";
    case TransactionCommitUnfinished:
        return replay ? "commit: the clean-up of an earlier run's commit is not finished, some of its old files "
                        "stay; the journal stays for the next run"
                      : "commit: the new suite is complete, but some old files could not be deleted; the journal "
                        "stays and the next run deletes them";
    case TransactionRolledBack:
        return replay ? "roll-back: an interrupted run is undone, the old suite is back as it was"
                      : "roll-back: the new files are removed, the old suite is back as it was";
    default:
        return "roll-back not finished: the drive refused part of it, so the old suite is not whole; the journal "
               "stays and the next run of the installer on this drive puts the old suite back";
    }
}

}  // namespace

void LoggedInstallHost::TransactionEnded(TransactionOutcome outcome, bool replay)
{
    LogInstallEvent("%s", TransactionText(outcome, replay));
    inner_.TransactionEnded(outcome, replay);
}

void LoggedInstallHost::ReportDriveBusy()
{
    LogInstallEvent("check failed: another installer is installing to this drive (its journal is in use)");
    inner_.ReportDriveBusy();
}

void LoggedInstallHost::ReportInTheWay(const char* path)
{
    LogInstallEvent("check failed: %s is in the installer's way: a link, or where it keeps its journal or its aside "
                    "folder", path);
    inner_.ReportInTheWay(path);
}

void LoggedInstallHost::ReportEarlierRunKept(const char* keptFolder, bool wordBaseKept, const char* reason)
{
    LogInstallEvent("journal: an earlier run left what cannot be trusted (%s); nothing of it was undone, it is kept "
                    "in %s%s",
                    reason, keptFolder, wordBaseKept ? ", with the word base that was in place" : "");
    inner_.ReportEarlierRunKept(keptFolder, wordBaseKept, reason);
}

void LoggedInstallHost::JournalDropped(const char* path)
{
    LogInstallEvent("journal: %s was cut short before the first change; it is removed", path);
    inner_.JournalDropped(path);
}

void LoggedInstallHost::ChecksPassed(const SpaceShortage& room, int existingFiles)
{
    if (room.needed == 0 && room.free == 0) {
        LogInstallEvent("check: space not told by the drive; in use: none of %d old files is open", existingFiles);
    } else {
        LogInstallEvent("check: space %I64u bytes needed, %I64u bytes free; in use: none of %d old files is open",
                        room.needed, room.free, existingFiles);
    }
    inner_.ChecksPassed(room, existingFiles);
}

void LoggedInstallHost::SettingsUpdated(const char* path)
{
    // What the file holds now, read back from it: what the suite will find.
    SettingsAnswers answers;
    if (ReadSettingsAnswers(path, &answers)) {
        char display[40];
        char language[40];
        DescribeSetting("UseBmpFont", answers.displayFound, answers.display, display, sizeof(display));
        DescribeSetting("ForceLanguage", answers.languageFound, answers.language, language, sizeof(language));
        LogInstallEvent("settings: %s holds %s and %s", path, display, language);
    } else {
        LogInstallFailure(GetLastError(), "settings: %s cannot be read back", path);
    }
    inner_.SettingsUpdated(path);
}

void LoggedInstallHost::LinkSaved(const char* path)
{
    LogInstallEvent("link: %s", path);
    inner_.LinkSaved(path);
}

void LoggedInstallHost::ControlSettingsDone(ControlSettingsCopy outcome, const char* source, const char* target,
                                            DWORD error)
{
    switch (outcome) {
    case ControlSettingsCopied:
        LogInstallEvent("control settings: copied %s to %s", source, target);
        break;
    case ControlSettingsNone:
        LogInstallEvent("control settings: no %s beside the installer, nothing copied", source);
        break;
    case ControlSettingsSameFile:
        LogInstallEvent("control settings: %s not copied: the installer runs from the Windows folder, it is the "
                        "file there",
                        source);
        break;
    case ControlSettingsNoWindowsFolder:
        LogInstallEvent("control settings: %s not copied: the Windows folder is not known", source);
        break;
    default:
        if (target != nullptr) {
            LogInstallFailure(error, "control settings: %s could not be copied to %s, an old copy stays as it was",
                              source, target);
        } else {
            LogInstallFailure(error, "control settings: %s could not be opened, nothing copied", source);
        }
        break;
    }
    inner_.ControlSettingsDone(outcome, source, target, error);
}
