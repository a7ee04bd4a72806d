// The host that writes a log line for each call of the install sequence
// and hands the call on.
#include "shell/logged_install_host.h"

#include <windows.h>
#include <cstdio>

#include "install/install.h"
#include "shell/install_log.h"

namespace {

// "key=value" as the settings file holds it, or "no key" when it lacks it.
void DescribeSetting(const char* key, bool found, const char* value, char* out, size_t capacity)
{
    if (found) {
        snprintf(out, capacity, "%s=%s", key, value);
    } else {
        snprintf(out, capacity, "no %s", key);
    }
}

}  // namespace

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
