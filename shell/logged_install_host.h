// The install log's host: a line for each call of the install sequence.
#ifndef TOLVO_LOGGED_INSTALL_HOST_H
#define TOLVO_LOGGED_INSTALL_HOST_H

#include <windows.h>

#include "install/install_host.h"

// A host that writes a line for every call the log needs (the answers, the
// checks, each file and link, the settings read back from their file, each
// failure with the system's text, the commit or the roll-back) and hands
// each call on to `inner`.
class LoggedInstallHost : public InstallHost {
public:
    explicit LoggedInstallHost(InstallHost& inner) : inner_(inner) {}
    void ShowProgress(int position) override { inner_.ShowProgress(position); }
    void ShowProgressBetween(int position) override { inner_.ShowProgressBetween(position); }
    bool ReplaceTrainedWordBase() override;
    void ShowBusy() override { inner_.ShowBusy(); }
    void StayResponsive() override { inner_.StayResponsive(); }
    void ReportShortOfSpace(const SpaceShortage& shortage) override;
    void ReportFileInUse(const char* fileName) override;
    void ReportShortOfMemory() override;
    void ReportDriveBusy() override;
    void ReportInTheWay(const char* path) override;
    void ReportEarlierRunKept(const char* keptFolder, bool wordBaseKept, const char* reason) override;
    void ReportDriveUnreliable(const ReadBackFault& fault) override { inner_.ReportDriveUnreliable(fault); }
    void ReadBackFailed(const ReadBackFault& fault) override;
    void FileWritten(const char* path, unsigned long bytes) override;
    void ChangeFailed(const char* path, DWORD error) override;
    void TransactionEnded(TransactionOutcome outcome, bool replay) override;
    void ChecksPassed(const SpaceShortage& room, int existingFiles) override;
    void SettingsUpdated(const char* path) override;
    void LinkSaved(const char* path) override;
    void FileKept(const char* path, unsigned long bytes) override;
    void JournalDropped(const char* path) override;
    void FilesReadBack(int files, unsigned long long bytes, bool unbuffered) override;
    void ControlSettingsDone(ControlSettingsCopy outcome, const char* source, const char* target,
                             DWORD error) override;

private:
    InstallHost& inner_;
};

#endif
