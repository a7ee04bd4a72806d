// The one door through which the install sequence reaches the user: the
// shell hands one in, the wizard's (a bar, questions and messages in
// windows) or the unattended one (answers from the command line, no window
// at all). The sequence makes no window call of its own and takes no mode
// flag; it reads its paths and answers from `installer`, the state record
// that also holds the wizard's handles.
#ifndef TOLVO_INSTALL_HOST_H
#define TOLVO_INSTALL_HOST_H

#include <windows.h>

#include "install/transaction.h"

// A drive short of room for the new suite, in bytes.
struct SpaceShortage {
    unsigned long long needed;   // the new files, each in whole clusters, the links and the journal
    unsigned long long free;     // what the drive gives this user
    bool reinstall;              // an old suite is there (and stays until the end)
};

// A file that the drive gave back other than it was written.
struct ReadBackFault {
    const char* path;
    unsigned long long writtenBytes;     // its size as written
    unsigned long long foundBytes;       // its size as the drive gives it
    unsigned long long firstDifference;  // offset of the first byte that differs
};

// What became of SCtrlSet1.bin, copied after the commit from beside the
// installer into the Windows folder.
enum ControlSettingsCopy {
    ControlSettingsCopied,          // the source is copied to the target
    ControlSettingsNone,            // no such file beside the installer: nothing to copy
    ControlSettingsSameFile,        // the installer runs from the Windows folder: source and target are one
    ControlSettingsNoWindowsFolder, // the Windows folder is not known: nothing is copied
    ControlSettingsFailed,          // the copy failed (the error says why); an old copy stays as it was
};

class InstallHost {
public:
    // ---- what the user sees ------------------------------------------------
    // A catalogue position of the bar, 10 to 100, in rising order.
    virtual void ShowProgress(int position) = 0;
    // A position between two catalogue positions while files are written:
    // above the last position given, below the next catalogue one.
    virtual void ShowProgressBetween(int position) = 0;
    // "Replace the trained word base?"; true replaces it.
    virtual bool ReplaceTrainedWordBase() = 0;
    // The questions are answered; the long part begins.
    virtual void ShowBusy() = 0;
    // Called between files: a window must answer the system's probes.
    virtual void StayResponsive() = 0;
    // The checks before the first change failed; nothing was written.
    virtual void ReportShortOfSpace(const SpaceShortage& shortage) = 0;
    virtual void ReportFileInUse(const char* fileName) = 0;
    virtual void ReportShortOfMemory() = 0;
    // Another run is installing to the drive (it holds the journal), by
    // whatever letter; nothing was written.
    virtual void ReportDriveBusy() = 0;
    // `path`, a file or folder of another kind where the installer keeps its
    // journal or its aside folder, or a link in any place of the run's,
    // stops the run before anything is written.
    virtual void ReportInTheWay(const char* path) = 0;
    // What an earlier run left proved nothing (`reason`, for the record): it
    // was acted on in no way and is kept in `keptFolder`, with the word base
    // that was in place when `wordBaseKept`. The run goes on.
    virtual void ReportEarlierRunKept(const char* keptFolder, bool wordBaseKept, const char* reason) = 0;
    // A file read back after the writes was not what was written, and the
    // roll-back that followed put the old suite back whole (told after
    // TransactionEnded).
    virtual void ReportDriveUnreliable(const ReadBackFault& fault) { (void)fault; }

    // ---- what happened, for a record of the run ----------------------------
    // A file of the new suite is in place, `bytes` long.
    virtual void FileWritten(const char* path, unsigned long bytes) = 0;
    // A change the drive refused: the file and the system's error code.
    virtual void ChangeFailed(const char* path, DWORD error) = 0;
    // The end of the transaction, whole or not (also when what an
    // interrupted run left is played back, `replay` then true).
    virtual void TransactionEnded(TransactionOutcome outcome, bool replay) = 0;
    // The steps that went well, for the same record: the checks before the
    // first change with their figures (`room.needed` and `room.free` both 0
    // when the drive does not tell its free space; `existingFiles` the old
    // files that were found closed), the settings update and each link.
    virtual void ChecksPassed(const SpaceShortage& room, int existingFiles) { (void)room; (void)existingFiles; }
    virtual void SettingsUpdated(const char* path) { (void)path; }
    virtual void LinkSaved(const char* path) { (void)path; }
    // An old file already held the row's bytes and stays, `bytes` long,
    // with only its bits set as catalogued.
    virtual void FileKept(const char* path, unsigned long bytes) { (void)path; (void)bytes; }
    // A journal cut short while it was written, before any change, was removed.
    virtual void JournalDropped(const char* path) { (void)path; }
    // A file read back after the writes was not what was written: the
    // record of it, before the roll-back.
    virtual void ReadBackFailed(const ReadBackFault& fault) { (void)fault; }
    // Every file written from a row read back as written: `files` files,
    // `bytes` bytes, all of them past the system's cache when `unbuffered`.
    virtual void FilesReadBack(int files, unsigned long long bytes, bool unbuffered)
    {
        (void)files;
        (void)bytes;
        (void)unbuffered;
    }

    // SCtrlSet1.bin after the commit: `source` (its name beside the
    // installer), `target` in the Windows folder (null where none was
    // found), the system's `error` where the copy failed.
    virtual void ControlSettingsDone(ControlSettingsCopy outcome, const char* source, const char* target, DWORD error)
    {
        (void)outcome;
        (void)source;
        (void)target;
        (void)error;
    }

protected:
    ~InstallHost() = default;
};

#endif
