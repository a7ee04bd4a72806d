// The settings file's edit and the two links, after the catalogue's rows.
#include "install/install_run.h"

#include <windows.h>
#include <cstdio>
#include <cstring>

#include "install/file_identity.h"
#include "install/suite_paths.h"

namespace {

bool InstallLink(InstallRun* run, int index)
{
    SuiteTransaction* transaction = run->transaction;
    SuiteChange& change = transaction->changes[run->linkChange[index]];
    char targetPath[MAX_PATH];
    if (!FormatInstallFilePath(targetPath, kLinks[index].target) || !MoveAside(transaction, run->linkChange[index])) {
        run->host->ChangeFailed(change.path, GetLastError());
        return false;
    }
    NoteFileWritten(transaction, run->linkChange[index]);
    if (CreateShortcut(targetPath, change.path, kLinks[index].description) != 1 || !FlushFileToDrive(change.path)) {
        run->host->ChangeFailed(change.path, GetLastError());
        return false;
    }
    run->host->LinkSaved(change.path);
    return true;
}

}  // namespace

// The settings and the shortcuts, after the rows.
bool InstallSettingsAndLinks(InstallRun* run)
{
    run->host->ShowProgress(90);
    char path[MAX_PATH];
    if (UpdateSettingsFile() != 1) {
        DWORD error = GetLastError();
        if (FormatInstallFilePath(path, "chipadui.ini")) {
            run->host->ChangeFailed(path, error);
        }
        return false;
    }
    if (FormatInstallFilePath(path, "chipadui.ini")) {
        run->host->SettingsUpdated(path);
    }
    run->host->ShowProgress(94);
    return InstallLink(run, 0) && InstallLink(run, 1);
}
