// The install sequence's driver: the steps of one run in their order
// (install_run.h), as one transaction over the old suite.
#include "install/install_run.h"

#include <windows.h>

#include "install/word_base.h"
#include "shell/installer_state.h"

bool HasTrainedWordBase()
{
    return FindWordBaseFlaw(nullptr) == WordBaseTrained;
}

bool IsNotKeptWordBaseRow(const PayloadEntry& row)
{
    return !(row.wordBase && installer.keepOldWordBase);
}

namespace {

void AskAboutOldWordBase(InstallHost& host)
{
    installer.keepOldWordBase = 0;
    char path[MAX_PATH];
    if (!FormatInstallFilePath(path, "CiZuFlat.igb") ||
        GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
        return;
    }
    if (HasTrainedWordBase() && !host.ReplaceTrainedWordBase()) {
        installer.keepOldWordBase = 1;
    }
    host.ShowBusy();
}

// The journal on the drive before the first change. True when the run may
// go on.
bool WriteRunJournal(InstallRun* run, InstallResult* ended)
{
    SuiteTransaction* transaction = run->transaction;
    if (WriteJournal(transaction)) {
        return true;
    }
    DWORD error = GetLastError();
    // A journal there now, or one held open, is another run's: it got
    // to this drive between our look and our write.
    if (error == ERROR_FILE_EXISTS || error == ERROR_SHARING_VIOLATION || error == ERROR_ALREADY_EXISTS) {
        run->host->ReportDriveBusy();
        *ended = InstallDriveBusy;
        return false;
    }
    run->host->ChangeFailed(transaction->journalPath, error);
    *ended = InstallFailed;
    return false;
}

// The commit when every change landed and read back (`whole`), else the
// roll-back; how the run ended.
InstallResult CommitOrRollBack(InstallRun* run, bool whole, ReadBackOutcome readBack)
{
    SuiteTransaction* transaction = run->transaction;
    const char* failedPath = nullptr;
    DWORD failedError = 0;
    TransactionOutcome outcome = TransactionNotCommitted;
    if (whole) {
        run->host->ShowProgress(97);
        outcome = CommitTransaction(transaction, &failedPath, &failedError);
        if (outcome != TransactionCommitted) {
            run->host->ChangeFailed(failedPath, failedError);
        }
    }
    if (outcome == TransactionNotCommitted) {
        outcome = RollBackTransaction(transaction, &failedPath, &failedError);
        if (outcome != TransactionRolledBack) {
            run->host->ChangeFailed(failedPath, failedError);
        }
        run->host->TransactionEnded(outcome, false);
        // A roll-back that did not finish is what the user must act on
        // first: its message wins over the drive's fault, which the record
        // of the read-back names.
        if (readBack == ReadBackOther && outcome == TransactionRolledBack) {
            run->host->ReportDriveUnreliable(run->fault);
            return InstallDriveUnreliable;
        }
        return InstallFailed;
    }
    run->host->TransactionEnded(outcome, false);
    run->host->ShowProgress(100);
    return InstallDone;
}

// One run, its steps in their order: nothing of the run's a link, the
// replay of what an interrupted run left, the word base's question, the
// checks, the journal, the writes, the settings and links, the read-back,
// the commit or the roll-back, and SCtrlSet1.bin into the Windows folder.
InstallResult RunSteps(InstallRun* run)
{
    InstallResult ended = InstallFailed;
    if (!CheckForLinks(run, &ended) || !RestoreInterruptedInstall(run, &ended)) {
        return ended;
    }
    AskAboutOldWordBase(*run->host);
    if (!CheckBeforeChanges(run, &ended) || !WriteRunJournal(run, &ended)) {
        return ended;
    }
    bool complete = MoveDictionariesAside(run) && InstallCatalogue(run) && InstallSettingsAndLinks(run);
    ReadBackOutcome readBack = complete ? ReadBackNewFiles(run) : ReadBackKept;
    ended = CommitOrRollBack(run, complete && readBack == ReadBackKept, readBack);
    if (ended == InstallDone) {
        CopyControlSettings(*run->host);
    }
    return ended;
}

}  // namespace

unsigned long long RoundUpToCluster(unsigned long long size, unsigned long cluster)
{
    if (cluster == 0) {
        return size;
    }
    return (size + cluster - 1) / cluster * cluster;
}

InstallResult RunInstallation(InstallHost& host)
{
    InstallRun run = {};
    run.host = &host;
    run.transaction = nullptr;
    run.buffer = static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), 0, kPayloadBufferBytes));
    run.transaction = static_cast<SuiteTransaction*>(HeapAlloc(GetProcessHeap(), 0, sizeof(SuiteTransaction)));
    run.listings = static_cast<FolderListing*>(HeapAlloc(GetProcessHeap(), 0, kRunListings * sizeof(FolderListing)));
    run.listingsStale = true;
    InstallResult result = InstallFailed;
    bool reader = OpenDriveReader(&run.reader, installer.installPath[0]);
    // The queue's lock and events; its inflater thread starts with the catalogue.
    RowQueue queue;
    run.queue = &queue;
    if (run.buffer == nullptr || run.transaction == nullptr || run.listings == nullptr || !reader || !queue.Open()) {
        host.ReportShortOfMemory();
    } else {
        host.ShowProgress(10);
        result = RunSteps(&run);
    }
    CloseDriveReader(&run.reader);
    if (run.transaction != nullptr) {
        CloseJournal(run.transaction);
        HeapFree(GetProcessHeap(), 0, run.transaction);
    }
    if (run.buffer != nullptr) {
        HeapFree(GetProcessHeap(), 0, run.buffer);
    }
    if (run.listings != nullptr) {
        HeapFree(GetProcessHeap(), 0, run.listings);
    }
    return result;
}
