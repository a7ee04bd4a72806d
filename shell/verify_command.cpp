// /VERIFY /D=X: the check of the suite on a drive, with no window; its
// findings go to the log of /LOG, its verdict to the exit code.
#include <windows.h>
#include <cstdio>

#include "install/install.h"
#include "install/verify_suite.h"
#include "shell/command_line.h"
#include "shell/drive_lock.h"
#include "shell/install_log.h"
#include "shell/installer_state.h"

namespace {

// The attribute bits as letters, "-" for none: R read-only, H hidden,
// S system, T temporary, O offline, N not content-indexed.
void FormatBits(DWORD bits, char* out, size_t capacity)
{
    struct Letter {
        DWORD bit;
        char letter;
    };
    static const Letter letters[] = {{FILE_ATTRIBUTE_READONLY, 'R'},  {FILE_ATTRIBUTE_HIDDEN, 'H'},
                                     {FILE_ATTRIBUTE_SYSTEM, 'S'},    {FILE_ATTRIBUTE_TEMPORARY, 'T'},
                                     {FILE_ATTRIBUTE_OFFLINE, 'O'},   {FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, 'N'}};
    size_t length = 0;
    for (const Letter& l : letters) {
        if ((bits & l.bit) != 0 && length + 1 < capacity) {
            out[length++] = l.letter;
        }
    }
    if (length == 0 && capacity > 1) {
        out[length++] = '-';
    }
    out[length] = '\0';
}

// ", bits RHS where its row gives RH" when they differ, else nothing.
void FormatBitsDifference(const SuiteFileCheck& check, char* out, size_t capacity)
{
    out[0] = '\0';
    if (!check.bitsDiffer) {
        return;
    }
    char found[8];
    char expected[8];
    FormatBits(check.foundBits, found, sizeof(found));
    FormatBits(check.expectedBits, expected, sizeof(expected));
    snprintf(out, capacity, ", bits %s where its row gives %s", found, expected);
}

void LogOtherBytes(const SuiteFileCheck& check, const char* bits)
{
    char where[96] = "";
    if (check.differenceKnown) {
        // A suite file fits the 48 MiB install buffer: its offsets fit 32 bits.
        snprintf(where, sizeof(where), ", the first byte that differs is at offset %lu",
                 static_cast<unsigned long>(check.firstDifference));
    }
    if (check.foundBytes != check.expectedBytes) {
        LogInstallEvent("verify: differs: %s, %I64u bytes where its row has %I64u%s%s", check.path,
                        check.foundBytes, check.expectedBytes, where, bits);
    } else {
        LogInstallEvent("verify: differs: %s, other bytes than its row's %I64u%s%s", check.path,
                        check.expectedBytes, where, bits);
    }
}

// The settings file without the answers that the install always writes
// into its [Config] section.
void LogMissingAnswers(const SuiteFileCheck& check, const char* bits)
{
    const char* missing = !check.displayAnswer && !check.languageAnswer ? "UseBmpFont and no ForceLanguage"
                          : !check.displayAnswer                       ? "UseBmpFont"
                                                                       : "ForceLanguage";
    LogInstallEvent("verify: differs: %s lacks the answers the installer writes: no %s in its [Config] section%s",
                    check.path, missing, bits);
}

// Why the word-base files of other bytes than their rows' are damage:
// only a trained word base may hold such bytes.
void LogUntrainedWordBase(const SuiteCheckSummary& summary)
{
    const char* why = "";
    switch (summary.wordBaseFlaw) {
    case WordBaseTrained:
        return;
    case WordBaseFileMissing:
        why = "is missing";
        break;
    case WordBaseFileEmpty:
        why = "is empty";
        break;
    case WordBaseFileUnreadable:
        why = "cannot be read";
        break;
    case WordBaseIndexUnmarked:
        why = "begins with a byte without the high bit that marks a trained index";
        break;
    }
    LogInstallEvent("verify: the word base is no trained one, so its files of other bytes are damage: %s %s",
                    summary.wordBaseFlawPath, why);
}

// Every file that is not its row's, named with what differs.
class LoggedSuiteCheck : public SuiteCheckObserver {
public:
    void FileChecked(const SuiteFileCheck& check) override
    {
        char bits[96];
        FormatBitsDifference(check, bits, sizeof(bits));
        switch (check.state) {
        case SuiteFileWhole:
            break;
        case SuiteFileMissing:
            LogInstallEvent("verify: missing: %s%s", check.path, check.folder ? " (a folder is in its place)" : "");
            break;
        case SuiteFileUnreadable:
            LogInstallFailure(check.error, "verify: cannot be read: %s", check.path);
            break;
        case SuiteFileEmpty:
            LogInstallEvent("verify: empty: %s, 0 bytes where its row has %I64u%s", check.path, check.expectedBytes,
                            bits);
            break;
        case SuiteFileCut:
            LogInstallEvent("verify: cut short: %s, its %I64u bytes are the start of its row's %I64u%s", check.path,
                            check.foundBytes, check.expectedBytes, bits);
            break;
        case SuiteFileOtherBytes:
            LogOtherBytes(check, bits);
            break;
        case SuiteFileOtherBits:
            LogInstallEvent("verify: differs: %s, its row's bytes%s", check.path, bits);
            break;
        case SuiteFileUserSettings:
            LogInstallEvent("verify: %s holds the user's settings (the answers UseBmpFont=%s and ForceLanguage=%s, "
                            "not its row's bytes)%s",
                            check.path, check.display, check.language, bits);
            break;
        case SuiteFileNoAnswers:
            LogMissingAnswers(check, bits);
            break;
        case SuiteFileTrainedWordBase:
            LogInstallEvent("verify: %s is part of the word base the user has trained%s", check.path, bits);
            break;
        }
    }
};

// What an earlier run left, and what the next run of the installer will
// really do with it, as the replay judges it.
void LogLeftOver(const JournalReport& report)
{
    const char* path = installer.installPath;
    const char* cut = "verify: an install onto this drive was cut short (its journal is in %s); the next run of the "
                      "installer %s";
    switch (report.replay) {
    case JournalReplayed:
        LogInstallEvent(cut, path, "puts the old suite back");
        break;
    case JournalCommitFinished:
        LogInstallEvent(cut, path, "only deletes the old suite's copies: the new suite was complete");
        break;
    case JournalDropped:
        LogInstallEvent(cut, path, "removes the journal: nothing had been changed");
        break;
    case JournalSetAside:
        LogInstallEvent("verify: an earlier install onto this drive left what cannot be trusted in %s (%s%s%s); the "
                        "next run of the installer undoes nothing of it and keeps it in a dated folder%s",
                        path, EarlierRunKeptReason(report.verdict, report.journalFound),
                        report.strangerPath[0] != '\0' ? ": " : "", report.strangerPath,
                        report.wordBaseGoes ? ", with the word base that is in place" : "");
        break;
    case JournalInUse:
        LogInstallEvent("verify: the journal in %s is held by another program", path);
        break;
    case JournalBlocked:
        LogInstallEvent("verify: something in %s is where the installer keeps its journal or its copies; the next "
                        "run of the installer stops there",
                        path);
        break;
    default:
        LogInstallFailure(report.failedError, "verify: what an earlier install left in %s cannot be read", path);
        break;
    }
}

}  // namespace

int RunSuiteVerify(HINSTANCE instance, const CommandLineOptions& options)
{
    // An install running on the drive would be caught half done.
    int started = StartUnattendedRun(instance, options);
    if (started != kRunMayGoOn) {
        return started;
    }
    // As /S, which cannot create its folder there.
    char root[4] = {options.driveLetter, ':', '\\', '\0'};
    if (GetFileAttributesA(root) == INVALID_FILE_ATTRIBUTES) {
        LogInstallFailure(GetLastError(), "drive %c: cannot be reached", options.driveLetter);
        return kExitNoInstallFolder;
    }
    snprintf(installer.installPath, sizeof(installer.installPath), "%c:\\TolvoUsb", options.driveLetter);
    LoggedSuiteCheck observer;
    SuiteCheckSummary summary;
    bool whole = CheckInstalledSuite(&observer, &summary);
    if (summary.files == 0 && !whole) {
        LogInstallEvent("failed: not enough memory for the check");
        return kExitInstallFailed;
    }
    if (summary.wordBaseOtherBytes) {
        LogUntrainedWordBase(summary);
    }
    if (summary.journal) {
        LogLeftOver(summary.leftOver);
    }
    LogInstallEvent("verify: %d files of the suite checked %s: %d whole, %d changed by the user, %d missing or "
                    "different",
                    summary.files,
                    summary.unbuffered ? "past the system's cache" : "(the system refused unbuffered reads)",
                    summary.whole, summary.userFiles, summary.damaged);
    return whole ? kExitInstalled : kExitSuiteDamaged;
}

int FinishVerifyLog(int exitCode)
{
    const char* meaning = "unknown";
    switch (exitCode) {
    case kExitInstalled:
        meaning = "the suite is whole";
        break;
    case kExitSuiteDamaged:
        meaning = "the suite on the drive is not whole";
        break;
    case kExitAlreadyRunning:
        meaning = "another installer is installing to the drive";
        break;
    case kExitInstallerDamaged:
        meaning = "the installer is damaged";
        break;
    case kExitBadArguments:
        meaning = "bad arguments";
        break;
    case kExitInstallFailed:
        meaning = "the check could not be made";
        break;
    default:
        break;
    }
    LogInstallEvent("result: exit code %d, %s", exitCode, meaning);
    CloseInstallLog();
    return exitCode;
}
