// The command line: an unattended install for people who prepare many
// drives, and a drive letter preset for the wizard.
#ifndef TOLVO_COMMAND_LINE_H
#define TOLVO_COMMAND_LINE_H

#include <windows.h>

// Exit codes of the process when it was started with switches.
const int kExitInstalled = 0;
const int kExitInstallFailed = 1;     // RunInstallation returned 0
const int kExitBadArguments = 2;      // wrong switches, or a log that cannot be opened
const int kExitNoInstallFolder = 2;   // the install folder cannot be made, or the drive reached
const int kExitAlreadyRunning = 3;    // another installer holds the drive's lock
const int kExitInstallerDamaged = 4;  // a payload resource or the manifest fails its check
const int kExitShortOfSpace = 5;      // the drive cannot hold the suite; nothing written
const int kExitFileInUse = 6;         // a suite file is open in another program; nothing written
const int kExitDriveUnreliable = 7;   // a file read back was not what was written; the old suite is back
const int kExitSuiteDamaged = 8;      // /VERIFY: a suite file is missing or differs
const int kExitInTheWay = 9;          // a file or folder where the installer keeps its journal or aside folder

enum CommandLineAction {
    CommandLineWizard,    // no switches, or switches without /S: the wizard
    CommandLineSilent,    // /S with a drive and valid switches: no window at all
    CommandLineUsage,     // /? or wrong switches without /S: the usage message, exit 2
    CommandLineRefused,   // wrong switches with /S or /VERIFY: exit 2 without a window
    CommandLineVerify,    // /VERIFY with a drive (and at most /LOG): the check, no window at all
};

const int kDisplayAnswerDetect = -1;   // no /DISPLAY: decided by the fonts installed

struct CommandLineOptions {
    int silent;            // /S
    char driveLetter;      // /D=X as a capital letter; 0 when not given
    int language;          // /L=0|1|2, 0 when not given
    int replaceWordBase;   // /WORDBASE=REPLACE 1, KEEP or not given 0
    int displayAnswer;     // /DISPLAY=OK 1, NO 0, not given kDisplayAnswerDetect
    char logPath[MAX_PATH];   // /LOG=path (with or without /S); empty when not given
    int verify;            // /VERIFY
};

// Reads the switches (case-insensitive, in any order, each at most once)
// from the command line that follows the program name. Words are split at
// blanks and tabs outside double quotes; the quotes themselves are dropped,
// backslashes are kept as they are. Touches no window.
CommandLineAction ParseCommandLine(const char* commandLine, CommandLineOptions* options);

// The drive letter of a /D= value: a letter, optionally followed by ":" and
// then optionally by "\", as a capital; 0 for anything else.
char ParseDriveValue(const char* value);

// /VERIFY /D=X: checks the suite on drive X against this installer,
// writing nothing and showing no window (install/verify_suite.h). Returns
// the exit code: 0 whole, 8 a file missing or different.
int RunSuiteVerify(HINSTANCE instance, const CommandLineOptions& options);
// The check's last log line, the exit code and what it means; closes the log.
int FinishVerifyLog(int exitCode);

// The usage shown by /?: every switch and exit code of the README. Both
// lines fit the message dialog, which shows at most 79 bytes of the Chinese
// line and 511 characters of the English one (broken over lines).
extern const char kUsageChinese[];
extern const char kUsageEnglish[];

// Whether a font of the GB2312 character set is installed, that is whether
// the wizard's display-test sample would show real Chinese characters.
bool IsChineseFontInstalled();

// The install from the command line: the start-up it needs and the
// wizard's final step, without any window, its answers from `options`.
// Returns the process exit code.
// What /S and /VERIFY do first: no system box for an empty drive, the
// drive's lock, the drive's facts in the log, the installer's own check.
// kRunMayGoOn when the run may go on, its exit code otherwise.
const int kRunMayGoOn = 0;
int StartUnattendedRun(HINSTANCE instance, const CommandLineOptions& options);
int RunSilentInstall(HINSTANCE instance, const CommandLineOptions& options);

// /LOG=path: opens the log and writes the run's first lines; true also
// when no log was asked for, false when the log cannot be opened.
bool StartInstallLog(const CommandLineOptions& options, const char* commandLine);
// Whether /LOG reaches, by whatever spelling, the suite of a drive (a file
// in its TolvoUsb folder or that folder, its launchers and links), which
// no log may; for /VERIFY also whether it lies on the drive checked, onto
// which the check writes nothing (shell/log_target.cpp).
bool IsLogInsideSuite(const CommandLineOptions& options);
// The run's last line, the exit code and what it means; closes the log.
int FinishInstallLog(int exitCode, bool wizard = false);
// The wizard's message for a log that cannot be opened. Needs the atlas.
void ShowLogRefused(const CommandLineOptions& options);
// The exit code of /S for a result of RunInstallation.
int ExitCodeOf(int installResult);

// /? and wrong switches without /S: the usage message. Needs the atlas.
void ShowCommandLineUsage();

// /D=X without /S: the wizard opens with the letter in edit 1002.
void PresetDriveLetter(HWND wizard, const CommandLineOptions& options);

#endif
