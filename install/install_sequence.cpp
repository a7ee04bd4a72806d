// The install sequence: the payload catalogue written into the install
// folder with progress, then the settings, the shortcuts and the optional
// SCtrlSet1.bin.
#include "install/install.h"

#include <windows.h>
#include <commctrl.h>
#include <cstdio>
#include <cwchar>

#include "install/payload.h"
#include "install/payload_catalogue.h"
#include "resources/resource_ids.h"
#include "shell/installer_state.h"
#include "shell/shell.h"

namespace {

// The suite's user dictionaries, each also under 15 numbered backup names.
const char* const kUserDictionaryFormats[kUserDictionaryNames] = {
    "%s\\pykeys.dic%s", "%s\\Gbkflat.dic%s", "%s\\flatAuto.dic%s", "%s\\flatAdjust.dic%s"};

void SetProgress(HWND bar, int position)
{
    if (bar == nullptr) {
        return;
    }
    SendMessageA(bar, PBM_SETPOS, position, 0);
    UpdateWindow(bar);
}

// The sequence takes no input while it runs, but a long run on a slow drive
// must not get the wizard marked as not responding. Peeking without
// removing tells the system the thread is alive and takes nothing from the
// queue; only messages that other threads send and wait for (the system's
// own hung-window probe among them) are answered. The system waits seconds
// before it calls a window hung, so a few peeks a second are plenty; each
// one costs a round trip to the window system.
const DWORD kAliveIntervalMs = 250;

void ShowThreadAlive(DWORD* lastPeek)
{
    DWORD now = GetTickCount();
    if (now - *lastPeek < kAliveIntervalMs) {
        return;
    }
    *lastPeek = now;
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_NOYIELD);
}

// The first byte of an old word-base index with its high bit set marks a
// word base that the user may have trained.
bool HasTrainedWordBase()
{
    char path[MAX_PATH];
    if (!FormatInstallFilePath(path, "pycizudic.idx")) {
        return false;
    }
    FILE* index = fopen(path, "rb");
    if (index == nullptr) {
        return false;
    }
    unsigned char first = 0;
    size_t read = fread(&first, 1, 1, index);
    fclose(index);
    return read == 1 && (first & 0x80) != 0;
}

// The user's answer, or without a window the command line's.
bool ReplaceOldWordBase()
{
    if (installer.silentInstall) {
        return installer.replaceOldWordBase != 0;
    }
    int answer = ShowInstallMessage("安装目录有老词库。是否安装新词库(会冲掉老词库)?",
                                    "Old CiKu (Word Base) is detected. Replace it with new CiKu?",
                                    MB_YESNO, installer.mainDialog);
    return answer == IDYES;
}

void AskAboutOldWordBase()
{
    installer.keepOldWordBase = 0;
    char path[MAX_PATH];
    if (!FormatInstallFilePath(path, "CiZuFlat.igb") ||
        GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
        return;
    }
    if (HasTrainedWordBase() && !ReplaceOldWordBase()) {
        installer.keepOldWordBase = 1;
    }
    if (!installer.silentInstall) {
        SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    }
}

void DeleteUserDictionaries()
{
    char path[MAX_PATH];
    for (int combination = 0; combination < kUserDictionarySuffixes; ++combination) {
        for (int name = 0; name < kUserDictionaryNames; ++name) {
            if (FormatUserDictionaryPath(path, installer.installPath, combination, name)) {
                DeleteFileForced(path);
            }
        }
    }
}

PayloadOutcome ExtractRow(const PayloadEntry& row, unsigned char* buffer)
{
    if (!row.driveRoot) {
        return ExtractPayloadFile(row.resourceId, row.file, buffer, kPayloadBufferBytes,
                                  row.readOnly, row.hidden, nullptr);
    }
    char path[MAX_PATH];
    snprintf(path, sizeof(path), row.file, installer.installPath[0]);
    return ExtractPayloadFile(row.resourceId, nullptr, buffer, kPayloadBufferBytes, row.readOnly,
                              row.hidden, path);
}

// How the catalogue went. A missing or damaged resource is the installer's
// own fault: on an abort row it ends the run, on an ignored row that file
// is simply not part of this build. A write the drive refuses is a suite
// left incomplete on any row: the run goes on, so that as much as possible
// lands, and reports failure at its end.
struct CatalogueResult {
    bool aborted;
    bool writeRefused;
};

// Writes the catalogue in order. A skipped word-base row still sets the
// positions that come before it.
CatalogueResult ExtractCatalogue(HWND bar, unsigned char* buffer)
{
    CatalogueResult result = {false, false};
    DWORD lastPeek = GetTickCount();
    for (int i = 0; i < kPayloadRows; ++i) {
        const PayloadEntry& row = payloadCatalogue[i];
        ShowThreadAlive(&lastPeek);
        for (unsigned char position : row.progressBefore) {
            if (position != 0) {
                SetProgress(bar, position);
            }
        }
        if (row.wordBase && installer.keepOldWordBase) {
            continue;
        }
        PayloadOutcome outcome = ExtractRow(row, buffer);
        if (outcome == PayloadWriteRefused) {
            result.writeRefused = true;
        } else if (outcome == PayloadResourceBad && row.abortOnFailure) {
            result.aborted = true;
            return result;
        }
    }
    return result;
}

bool CreateInstallShortcut(const char* target, const char* link, const char* description)
{
    char targetPath[MAX_PATH];
    char linkPath[MAX_PATH];
    if (!FormatInstallFilePath(targetPath, target)) {
        return false;
    }
    snprintf(linkPath, sizeof(linkPath), "%c:\\%s", installer.installPath[0], link);
    return CreateShortcut(targetPath, linkPath, description) == 1;
}

// Opens an existing file only to learn which file it is.
HANDLE OpenForIdentityW(const wchar_t* path)
{
    return CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

HANDLE OpenForIdentityA(const char* path)
{
    return CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

// Two open handles name one file: same volume, same file index, whatever
// the spellings of their paths (letter case, short names).
bool IsSameFile(HANDLE first, HANDLE second)
{
    BY_HANDLE_FILE_INFORMATION a;
    BY_HANDLE_FILE_INFORMATION b;
    if (!GetFileInformationByHandle(first, &a) || !GetFileInformationByHandle(second, &b)) {
        return false;
    }
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

// SCtrlSet1.bin travels beside the installer when a distributor adds it.
// The installer's folder is taken in UTF-16 where the system has the wide
// calls, so a folder name outside the ANSI code page (a Chinese user name
// on an English Windows) still finds it. Best effort, and never at the
// cost of the file: nothing happens when the Windows folder is unknown
// (the name alone would land in the current folder) or when the installer
// runs from the Windows folder itself (the file would replace itself), and
// an old copy is overwritten in place, not deleted first, so a failed copy
// leaves it as it was.
void CopyControlSettings()
{
    char target[MAX_PATH];
    int targetLength = snprintf(target, sizeof(target), "%sSCtrlSet%c.bin", installer.windowsFolder, '1');
    if (installer.windowsFolder[0] == '\0' || targetLength < 0 || targetLength >= MAX_PATH) {
        return;
    }
    const wchar_t name[] = L"SCtrlSet1.bin";
    wchar_t sourceWide[MAX_PATH];
    wchar_t targetWide[MAX_PATH];
    char source[MAX_PATH];
    bool wide = installer.installerFolderWide[0] != L'\0' &&
                wcslen(installer.installerFolderWide) + wcslen(name) < MAX_PATH &&
                MultiByteToWideChar(CP_ACP, 0, target, -1, targetWide, MAX_PATH) > 0;
    if (wide) {
        wcscpy(sourceWide, installer.installerFolderWide);
        wcscat(sourceWide, name);
    } else {
        int sourceLength = snprintf(source, sizeof(source), "%sSCtrlSet%c.bin", installer.installerFolder, '1');
        if (sourceLength < 0 || sourceLength >= MAX_PATH) {
            return;
        }
    }

    HANDLE sourceFile = wide ? OpenForIdentityW(sourceWide) : OpenForIdentityA(source);
    if (sourceFile == INVALID_HANDLE_VALUE) {
        return;
    }
    HANDLE targetFile = OpenForIdentityA(target);
    bool same = targetFile != INVALID_HANDLE_VALUE && IsSameFile(sourceFile, targetFile);
    if (targetFile != INVALID_HANDLE_VALUE) {
        CloseHandle(targetFile);
    }
    CloseHandle(sourceFile);
    if (same) {
        return;
    }

    // An old copy may be read-only or hidden; either bit makes the copy fail.
    DWORD old = GetFileAttributesA(target);
    ClearProtectiveAttributes(target, 1, 1);
    BOOL copied = wide ? CopyFileW(sourceWide, targetWide, FALSE) : CopyFileA(source, target, FALSE);
    if (!copied && old != INVALID_FILE_ATTRIBUTES) {
        ApplyFileAttributes(target, INVALID_FILE_ATTRIBUTES, old);
    }
}

// The settings, the shortcuts and the optional copy; false when the drive
// refused the settings update or a shortcut. The copy into the Windows
// folder is best-effort: an ordinary user may not write there, and the
// suite on the drive is complete without it.
bool FinishInstallation(HWND bar)
{
    SetProgress(bar, 90);
    bool complete = UpdateSettingsFile() == 1;
    SetProgress(bar, 94);
    complete = CreateInstallShortcut("TVO.exe", "Tolvo.lnk", "Tolvo Chinese") && complete;
    complete = CreateInstallShortcut("TVOUnInstall.exe", "Tolvo Uninstall.lnk", "Tolvo Uninstaller") &&
               complete;
    SetProgress(bar, 97);
    SetProgress(bar, 100);
    CopyControlSettings();
    return complete;
}

}  // namespace

bool FormatUserDictionaryPath(char* path, const char* folder, int combination, int name)
{
    if (combination < 0 || combination >= kUserDictionarySuffixes || name < 0 ||
        name >= kUserDictionaryNames) {
        return false;
    }
    char suffix[8] = "";
    if (combination != 0) {
        snprintf(suffix, sizeof(suffix), "%1d%1d%1d%1d", (combination >> 3) & 1,
                 (combination >> 2) & 1, (combination >> 1) & 1, combination & 1);
    }
    int length = snprintf(path, MAX_PATH, kUserDictionaryFormats[name], folder, suffix);
    return length >= 0 && length < MAX_PATH;
}

int RunInstallation()
{
    unsigned char* payloadBuffer =
        static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), 0, kPayloadBufferBytes));
    if (payloadBuffer == nullptr) {
        if (!installer.silentInstall) {
            ShowInstallMessage("内存不够。安装无法继续。", "Memory not enough!", MB_OK,
                               installer.mainDialog);
        }
        return 0;
    }
    // Without a window there is no bar: the progress calls then do nothing.
    HWND bar = installer.silentInstall ? nullptr : GetDlgItem(installer.mainDialog, IDC_PROGRESS);
    ShowWindow(bar, SW_SHOW);
    SetProgress(bar, 10);

    AskAboutOldWordBase();
    DeleteUserDictionaries();
    int result = 0;
    CatalogueResult rows = ExtractCatalogue(bar, payloadBuffer);
    if (!rows.aborted) {
        bool finished = FinishInstallation(bar);
        result = finished && !rows.writeRefused ? 1 : 0;
    }
    HeapFree(GetProcessHeap(), 0, payloadBuffer);
    return result;
}
