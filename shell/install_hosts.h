// The shell's two hosts of the install sequence: the wizard's, which shows
// the bar and asks and reports in message dialogs over installer.mainDialog,
// and the unattended one of /S, which shows nothing and answers the
// word-base question from the command line.
#ifndef TOLVO_INSTALL_HOSTS_H
#define TOLVO_INSTALL_HOSTS_H

#include <windows.h>
#include <cstddef>

#include "install/install_host.h"

class WizardInstallHost : public InstallHost {
public:
    WizardInstallHost();
    void ShowProgress(int position) override;
    void ShowProgressBetween(int position) override;
    bool ReplaceTrainedWordBase() override;
    void ShowBusy() override;
    void StayResponsive() override;
    void ReportShortOfSpace(const SpaceShortage& shortage) override;
    void ReportFileInUse(const char* fileName) override;
    void ReportShortOfMemory() override;
    void ReportDriveBusy() override;
    void ReportInTheWay(const char* path) override;
    void ReportEarlierRunKept(const char* keptFolder, bool wordBaseKept, const char* reason) override;
    void ReportDriveUnreliable(const ReadBackFault& fault) override;
    void FilesReadBack(int files, unsigned long long bytes, bool unbuffered) override;
    void FileWritten(const char*, unsigned long) override {}
    void ChangeFailed(const char*, DWORD) override {}
    void TransactionEnded(TransactionOutcome outcome, bool replay) override;

private:
    // Shows a step held back by the rate limit once its interval is over.
    void ShowHeldStep();

    HWND bar_;
    DWORD lastPeek_;
    DWORD lastBetween_;
    int heldStep_;   // a step between catalogue positions not shown yet, 0 for none
};

class UnattendedInstallHost : public InstallHost {
public:
    explicit UnattendedInstallHost(bool replaceWordBase) : replaceWordBase_(replaceWordBase) {}
    void ShowProgress(int) override {}
    void ShowProgressBetween(int) override {}
    bool ReplaceTrainedWordBase() override { return replaceWordBase_; }
    void ShowBusy() override {}
    void StayResponsive() override {}
    void ReportShortOfSpace(const SpaceShortage&) override {}
    void ReportFileInUse(const char*) override {}
    void ReportShortOfMemory() override {}
    void ReportDriveBusy() override {}
    void ReportInTheWay(const char*) override {}
    void ReportEarlierRunKept(const char*, bool, const char*) override {}
    void FilesReadBack(int files, unsigned long long bytes, bool unbuffered) override;
    void FileWritten(const char*, unsigned long) override {}
    void ChangeFailed(const char*, DWORD) override {}
    void TransactionEnded(TransactionOutcome, bool) override {}

private:
    bool replaceWordBase_;
};

// Notes for the run's result (installer.readBackCached) whether the
// read-back went past the system's cache: where it could not, it proved
// nothing, and the wizard's message and the log's result line say so.
void NoteReadBackReach(bool unbuffered);

// The two lines of the space message: megabytes needed (rounded up) and
// free (rounded down), and on a reinstall the hint that removing the old
// suite frees its room. Each buffer holds at least kHostMessageBytes: the
// English line of a file name of 259 characters and the words around it.
const size_t kHostMessageBytes = 512;
void FormatSpaceMessage(const SpaceShortage& shortage, char driveLetter, char* chinese, char* english);
// The two lines of the in-use message, naming the file. The message dialog
// draws 79 bytes of the Chinese line: a name too long for it is named in
// the English line alone, and the Chinese line points there.
const size_t kChineseLineBytes = 79;
void FormatInUseMessage(const char* fileName, char* chinese, char* english);
// The two lines of the message for what an earlier run left and the run
// kept in `keptFolder` (a whole path), each into kKeptMessageBytes.
const size_t kKeptMessageBytes = 640;
void FormatKeptMessage(char driveLetter, const char* keptFolder, bool wordBaseKept, char* chinese, char* english);
// The two lines for a file or folder in the installer's way, each into
// kKeptMessageBytes.
void FormatInTheWayMessage(const char* path, char* chinese, char* english);
// The two lines for a drive that did not keep what was written, naming
// the file (its name only, without folders) where each line has room for
// it: the message dialog shows kMessageChineseBytes of the Chinese line
// and kMessageEnglishChars of the English one.
const size_t kMessageChineseBytes = 79;
const size_t kMessageEnglishChars = 127;
void FormatUnreliableDriveMessage(char driveLetter, const char* path, char* chinese, char* english);

#endif
