// The command line: the switches of an unattended install, the install
// itself without any window, the usage message and the wizard's drive preset.
#include "shell/command_line.h"

#include <windows.h>
#include <cstdio>
#include <cstring>

#include "install/install.h"
#include "install/payload_manifest.h"
#include "shell/install_hosts.h"
#include "resources/resource_ids.h"
#include "shell/drive_lock.h"
#include "shell/install_log.h"
#include "shell/logged_install_host.h"
#include "shell/installer_state.h"
#include "shell/shell.h"

const char kUsageChinese[] = "用法：/S /D= /L= /WORDBASE= /DISPLAY= /LOG= /VERIFY /?，退出码0-9见下。";
const char kUsageEnglish[] =
    "Usage: /S /D=X /L=0|1|2 /WORDBASE=KEEP|REPLACE /DISPLAY=OK|NO /LOG=file /VERIFY /?. "
    "/S installs to drive X without any window; /VERIFY /D=X checks the suite on X; /? shows this. "
    "Exit codes: 0 done, 1 failed, 2 bad arguments or no folder, 3 drive busy with another installer, "
    "4 installer damaged, 5 not enough space, 6 a suite file in use, 7 the drive did not keep what was "
    "written, 8 the suite on the drive not whole, 9 a file or folder in the installer's way.";

// The message dialog cuts longer lines; the usage must be read whole.
static_assert(sizeof(kUsageChinese) - 1 <= 79, "the dialog shows 79 bytes of the Chinese line");
static_assert(sizeof(kUsageEnglish) <= kMessageSubTextBytes, "the dialog keeps the whole English line");

namespace {

// Longer words cannot be switches of ours and are refused.
const int kMaxWord = MAX_PATH;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

char ToUpperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// ASCII only: switch names must not depend on the system's locale.
bool EqualsIgnoringCase(const char* text, const char* name)
{
    for (; *text != '\0' && *name != '\0'; ++text, ++name) {
        if (ToUpperAscii(*text) != ToUpperAscii(*name)) {
            return false;
        }
    }
    return *text == '\0' && *name == '\0';
}

// Copies the next word into `word` and returns the position after it, or
// null when only blanks are left. *tooLong is set for a word that did not fit.
const char* NextWord(const char* text, char* word, bool* tooLong)
{
    while (IsBlank(*text)) {
        ++text;
    }
    if (*text == '\0') {
        return nullptr;
    }
    bool quoted = false;
    int length = 0;
    *tooLong = false;
    for (; *text != '\0' && (quoted || !IsBlank(*text)); ++text) {
        if (*text == '"') {
            quoted = !quoted;
        } else if (length < kMaxWord - 1) {
            word[length++] = *text;
        } else {
            *tooLong = true;
        }
    }
    word[length] = '\0';
    return text;
}

// Which switches have been seen, so that a repeated one is refused.
enum SwitchBit {
    SwitchSilent = 1,
    SwitchDrive = 2,
    SwitchLanguage = 4,
    SwitchWordBase = 8,
    SwitchDisplay = 16,
    SwitchUsage = 32,
    SwitchLog = 64,
    SwitchVerify = 128,
};

// Reads the value of one switch; false for a value it does not take.
bool ReadSwitchValue(int which, const char* value, CommandLineOptions* options)
{
    switch (which) {
    case SwitchDrive:
        options->driveLetter = ParseDriveValue(value);
        return options->driveLetter != 0;
    case SwitchLanguage:
        if (value[0] < '0' || value[0] > '2' || value[1] != '\0') {
            return false;
        }
        options->language = value[0] - '0';
        return true;
    case SwitchWordBase:
        options->replaceWordBase = EqualsIgnoringCase(value, "REPLACE") ? 1 : 0;
        return options->replaceWordBase == 1 || EqualsIgnoringCase(value, "KEEP");
    case SwitchDisplay:
        options->displayAnswer = EqualsIgnoringCase(value, "OK") ? 1 : 0;
        return options->displayAnswer == 1 || EqualsIgnoringCase(value, "NO");
    case SwitchLog:
        // Words are at most a path long, so the name always fits.
        snprintf(options->logPath, sizeof(options->logPath), "%s", value);
        return value[0] != '\0';
    default:
        return false;
    }
}

// One word of the command line; false when it is no switch of ours, a
// repeated one, or one with a value it does not take.
bool ReadSwitch(char* word, int* seen, CommandLineOptions* options)
{
    if (word[0] != '/') {
        return false;
    }
    char* name = word + 1;
    char* equals = strchr(name, '=');
    const char* value = nullptr;
    if (equals != nullptr) {
        *equals = '\0';
        value = equals + 1;
    }
    struct Switch {
        const char* name;
        int bit;
        bool takesValue;
    };
    static const Switch switches[] = {
        {"S", SwitchSilent, false},          {"?", SwitchUsage, false},
        {"D", SwitchDrive, true},            {"L", SwitchLanguage, true},
        {"WORDBASE", SwitchWordBase, true},  {"DISPLAY", SwitchDisplay, true},
        {"LOG", SwitchLog, true},            {"VERIFY", SwitchVerify, false},
    };
    for (const Switch& candidate : switches) {
        if (!EqualsIgnoringCase(name, candidate.name)) {
            continue;
        }
        if ((*seen & candidate.bit) != 0 || candidate.takesValue != (value != nullptr)) {
            return false;
        }
        *seen |= candidate.bit;
        if (candidate.bit == SwitchSilent) {
            options->silent = 1;
            return true;
        }
        if (candidate.bit == SwitchVerify) {
            options->verify = 1;
            return true;
        }
        return candidate.bit == SwitchUsage || ReadSwitchValue(candidate.bit, value, options);
    }
    return false;
}

void FillDisplayAnswer(int displayAnswer)
{
    installer.chineseDisplayOk =
        displayAnswer == kDisplayAnswerDetect ? (IsChineseFontInstalled() ? 1 : 0) : displayAnswer;
}

int CALLBACK NoteFontFound(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM found)
{
    *reinterpret_cast<bool*>(found) = true;
    return 0;   // one is enough
}

}  // namespace

char ParseDriveValue(const char* value)
{
    char letter = ToUpperAscii(value[0]);
    if (letter < 'A' || letter > 'Z') {
        return 0;
    }
    const char* rest = value + 1;
    if (*rest == ':') {
        ++rest;
        if (*rest == '\\') {
            ++rest;
        }
    }
    return *rest == '\0' ? letter : 0;
}

CommandLineAction ParseCommandLine(const char* commandLine, CommandLineOptions* options)
{
    options->silent = 0;
    options->driveLetter = 0;
    options->language = 0;
    options->replaceWordBase = 0;
    options->displayAnswer = kDisplayAnswerDetect;
    options->logPath[0] = '\0';
    options->verify = 0;

    bool wrong = false;
    int seen = 0;
    char word[kMaxWord];
    bool tooLong = false;
    const char* rest = commandLine != nullptr ? commandLine : "";
    // Every word is read, so that a /S after a wrong switch still keeps the
    // process free of windows.
    while ((rest = NextWord(rest, word, &tooLong)) != nullptr) {
        if (tooLong || !ReadSwitch(word, &seen, options)) {
            wrong = true;
        }
    }
    bool usage = (seen & SwitchUsage) != 0;
    // The check writes nothing: a switch of the install has no place in it.
    if (options->verify) {
        bool onlyItsOwn = (seen & ~(SwitchVerify | SwitchDrive | SwitchLog)) == 0;
        return wrong || !onlyItsOwn || options->driveLetter == 0 ? CommandLineRefused : CommandLineVerify;
    }
    if (options->silent) {
        return wrong || usage || options->driveLetter == 0 ? CommandLineRefused : CommandLineSilent;
    }
    return wrong || usage ? CommandLineUsage : CommandLineWizard;
}

bool IsChineseFontInstalled()
{
    HDC screen = GetDC(nullptr);
    if (screen == nullptr) {
        return false;
    }
    LOGFONTA wanted;
    memset(&wanted, 0, sizeof(wanted));
    wanted.lfCharSet = GB2312_CHARSET;
    bool found = false;
    EnumFontFamiliesExA(screen, &wanted, NoteFontFound, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
}

int StartUnattendedRun(HINSTANCE instance, const CommandLineOptions& options)
{
    // An unmapped or empty drive must not raise the system's box.
    SetErrorMode(SEM_FAILCRITICALERRORS);
    // Two runs must not work on one drive at once; without a window the
    // exit code (and the log) tells it. Runs to other drives go on.
    SetInstallLogDrive(options.driveLetter);
    if (!ClaimDriveLock(options.driveLetter)) {
        LogInstallEvent("drive %c: is being installed by another installer", options.driveLetter);
        return kExitAlreadyRunning;
    }
    LogDriveFacts(options.driveLetter);
    installer.instance = instance;
    return CheckIntegrityWithLog() ? kRunMayGoOn : kExitInstallerDamaged;
}

int RunSilentInstall(HINSTANCE instance, const CommandLineOptions& options)
{
    int started = StartUnattendedRun(instance, options);
    if (started != kRunMayGoOn) {
        return started;
    }
    FindInstallerFolder();
    installer.mainDialog = nullptr;
    snprintf(installer.installPath, sizeof(installer.installPath), "%c:\\TolvoUsb",
             options.driveLetter);
    FindWindowsFolder();
    FillDisplayAnswer(options.displayAnswer);
    installer.currentStep = kStepFinal;
    if (!CreateInstallFolder()) {
        LogInstallFailure(GetLastError(), "cannot create the folder %s", installer.installPath);
        return kExitNoInstallFolder;
    }
    installer.forceLanguage = options.language;
    installer.readBackCached = 0;
    UnattendedInstallHost unattended(options.replaceWordBase != 0);
    LoggedInstallHost host(unattended);
    InstallResult result = RunInstallation(host);
    RemoveUnusedInstallFolder(result);
    return ExitCodeOf(result);
}

int ExitCodeOf(int installResult)
{
    switch (installResult) {
    case InstallDone:
        return kExitInstalled;
    case InstallShortOfSpace:
        return kExitShortOfSpace;
    case InstallFileInUse:
        return kExitFileInUse;
    case InstallDriveUnreliable:
        return kExitDriveUnreliable;
    case InstallDriveBusy:
        return kExitAlreadyRunning;
    case InstallBlocked:
        return kExitInTheWay;
    default:
        return kExitInstallFailed;
    }
}

bool StartInstallLog(const CommandLineOptions& options, const char* commandLine)
{
    if (options.logPath[0] == '\0') {
        return true;
    }
    // A log there would write into the suite's own files, or be removed by
    // the install that it records.
    if (IsLogInsideSuite(options) || !OpenInstallLog(options.logPath)) {
        return false;
    }
    LogInstallStart(commandLine);
    return true;
}

int FinishInstallLog(int exitCode, bool wizard)
{
    static const char* const meanings[] = {"installed",
                                           "the installation failed",
                                           "bad arguments or no folder",
                                           "another installer is installing to the drive",
                                           "the installer is damaged",
                                           "not enough space on the drive",
                                           "a suite file is in use",
                                           "the drive did not keep what was written",
                                           "the suite on the drive is not whole",
                                           "a file or folder is in the installer's way"};
    const int known = sizeof(meanings) / sizeof(meanings[0]);
    const char* meaning = exitCode >= 0 && exitCode < known ? meanings[exitCode] : "unknown";
    if (wizard) {
        meaning = exitCode == 0 ? "the wizard ended" : exitCode == 1 ? "the wizard could not start" : meaning;
    }
    // Set only by an install that landed, the wizard's included.
    bool cached = exitCode == kExitInstalled && installer.readBackCached;
    LogInstallEvent("result: exit code %d, %s%s", exitCode, meaning, cached ? kReadBackCachedNote : "");
    CloseInstallLog();
    return exitCode;
}

void ShowLogRefused(const CommandLineOptions& options)
{
    if (IsLogInsideSuite(options)) {
        char inside[kMessageSubTextBytes];
        snprintf(inside, sizeof(inside), "The log file may not lie inside the suite's TolvoUsb folder or replace its "
                 "launchers and links: %s", options.logPath);
        ShowInstallMessage("日志文件不能放在TolvoUsb目录内或代替其启动程序。请另给 /LOG= 路径。",
                           inside, MB_OK, nullptr);
        return;
    }
    // The whole path, however long: the dialog breaks it over lines.
    char english[kMessageSubTextBytes];
    snprintf(english, sizeof(english), "The log file cannot be opened: %s", options.logPath);
    static_assert(sizeof("The log file cannot be opened: ") + sizeof(options.logPath) <= sizeof(english),
                  "the longest path fits");
    ShowInstallMessage("无法打开日志文件。请检查 /LOG= 所给的路径。", english, MB_OK, nullptr);
}

void ShowCommandLineUsage()
{
    ShowInstallMessage(kUsageChinese, kUsageEnglish, MB_OK, nullptr);
}

void PresetDriveLetter(HWND wizard, const CommandLineOptions& options)
{
    if (options.driveLetter == 0) {
        return;
    }
    char text[2] = {options.driveLetter, '\0'};
    SetDlgItemTextA(wizard, IDC_DRIVE_EDIT, text);
    // Typing replaces the preset as it replaces the "@".
    SendDlgItemMessageA(wizard, IDC_DRIVE_EDIT, EM_SETSEL, 0, -1);
}
