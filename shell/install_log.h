// The install log of /LOG=path: a UTF-8 text file that runs append to, one
// line per event, each line written whole by one append under the file's
// mutex, so that several runs may log into one file at once.
#ifndef TOLVO_INSTALL_LOG_H
#define TOLVO_INSTALL_LOG_H

#include <windows.h>
#include <cstddef>

#include "install/install_host.h"

// Opens (or creates) the log at `path`, a name in the system's code page,
// for appending, shared with other readers and writers. False when it
// cannot be opened; the run must then end before it writes anything.
bool OpenInstallLog(const char* path);
bool IsInstallLogOpen();
void CloseInstallLog();

// The drive that the lines from now on name.
void SetInstallLogDrive(char letter);

// One line: the local time, the drive, the process id, then the text that
// `format` makes (printf-style, in the system's code page). Without an
// open log nothing happens.
void LogInstallEvent(const char* format, ...);
// The same, followed by ": " and the system's text for `error` and its number.
void LogInstallFailure(DWORD error, const char* format, ...);

// The first lines of a run: the installer's version and its command line.
void LogInstallStart(const char* commandLine);
// The drive's file system, serial number, free space and size, before the
// first change.
void LogDriveFacts(char letter);

// The start-up check of the payload against its manifest, with its
// outcome in the log; true when the installer is whole.
bool CheckIntegrityWithLog();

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

// One log line into `out` (`capacity` bytes): "YYYY-MM-DD hh:mm:ss.mmm X: [pid] text"
// and CR LF, in UTF-8. `drive` 0 gives "-:". Line breaks and other control
// characters in `text` become blanks, trailing ones are dropped; a text too
// long for the buffer is cut at a character boundary. Returns the length,
// 0 when not even the time fits. Touches no system state.
size_t FormatLogLine(const SYSTEMTIME& time, char drive, DWORD process, const wchar_t* text, char* out,
                     size_t capacity);

// The installer's version from its version resource ("1.0.0.0"), or "?".
void FormatInstallerVersion(char* out, size_t capacity);

#endif
