// The checks before the first change: the plan of every path the run
// touches, from the folders' listings; the in-use check; which old files
// already hold their rows' bytes; and the space the new suite takes.
#include "install/install_run.h"

#include <windows.h>
#include <cstdio>
#include <cstring>

#include "install/drive_space.h"
#include "install/payload.h"
#include "install/payload_manifest.h"
#include "install/payload_manifest_layout.h"
#include "install/suite_paths.h"
#include "shell/installer_state.h"

namespace {

// A link file is a few hundred bytes; one small cluster's worth is room enough.
const unsigned long kLinkBytes = 4096;
// What one journal line takes at most for the suite's names, its check included.
const unsigned long kJournalBytesPerChange = 96;
static_assert(kMaxSuiteChanges * kJournalBytesPerChange < kLargestJournalBytes,
              "a journal of every change the transaction holds is one the replay reads");

// Bytes a row inflates to and their CRC-32: the manifest's, or for a
// resource the manifest does not list its stored size (and the CRC is
// learnt when the row is written).
void NoteInflatedRow(InstallRun* run, int index)
{
    const PayloadEntry& row = payloadCatalogue[index];
    ManifestEntry entry;
    const unsigned char* stored = nullptr;
    unsigned long storedSize = 0;
    run->rowCrcKnown[index] = FindManifestEntry(row.resourceId, &entry);
    if (run->rowCrcKnown[index]) {
        run->rowInflated[index] = entry.inflatedSize;
        run->rowCrc[index] = entry.inflatedCrc;
    } else {
        run->rowInflated[index] = FindPayloadResource(row.resourceId, &stored, &storedSize) ? storedSize : 0;
    }
}

// Whether something stands at `path`, from the listings where they cover it.
bool IsThere(const FolderListing* listings, int count, const char* path)
{
    const ListedEntry* entry = nullptr;
    switch (FindListed(listings, count, path, &entry)) {
    case ListedThere:
        return true;
    case ListedAbsent:
        return false;
    default:
        return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
    }
}

// The plan, from what the listings tell (and the drive where they do not
// cover a path).
bool PlanChangesFrom(InstallRun* run, const FolderListing* listings, int listed)
{
    SuiteTransaction* transaction = run->transaction;
    char path[MAX_PATH];
    for (int combination = 0; combination < kUserDictionarySuffixes; ++combination) {
        for (int name = 0; name < kUserDictionaryNames; ++name) {
            if (FormatUserDictionaryPath(path, installer.installPath, combination, name) &&
                IsThere(listings, listed, path) && AddSuiteChange(transaction, path, listings, listed) < 0) {
                return false;
            }
        }
    }
    run->dictionaryChanges = transaction->count;
    for (int i = 0; i < kPayloadRows; ++i) {
        const PayloadEntry& row = payloadCatalogue[i];
        const unsigned char* stored = nullptr;
        unsigned long storedSize = 0;
        run->rowChange[i] = -1;
        if (!IsNotKeptWordBaseRow(row) || !FindPayloadResource(row.resourceId, &stored, &storedSize)) {
            continue;
        }
        if (!FormatRowPath(path, row) || (run->rowChange[i] = AddSuiteChange(transaction, path, listings, listed)) < 0) {
            return false;
        }
        NoteCataloguedBits(transaction, run->rowChange[i], RowBits(row));
        NoteInflatedRow(run, i);
    }
    for (int l = 0; l < kLinkFiles; ++l) {
        if (!FormatLinkPath(path, kLinks[l]) || (run->linkChange[l] = AddSuiteChange(transaction, path, listings, listed)) < 0) {
            return false;
        }
    }
    return true;
}

// Every path this run touches, in the order it touches them: the stale user
// dictionaries that are there, each row it writes (a row whose resource the
// build lacks is left out), the two links. What is there comes from one
// search of the install folder and one of the drive root. False when a
// path does not fit.
bool PlanChanges(InstallRun* run)
{
    if (run->listingsStale) {
        ListSuiteFolders(run);
    }
    return PlanChangesFrom(run, run->listings, kPlanListings);
}

// The first old file that another program holds open, or -1. The move
// aside needs the right to delete with nobody else reading or writing:
// the same open with no sharing fails for a running suite program (whose
// image is open for reading) and for a file held without sharing. A write
// open would be refused for every read-only file.
int FindFileInUse(const SuiteTransaction& transaction)
{
    for (int i = 0; i < transaction.count; ++i) {
        const SuiteChange& change = transaction.changes[i];
        if (!change.plan.existed) {
            continue;
        }
        HANDLE file = CreateFileA(change.path, DELETE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            continue;
        }
        DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
            return i;
        }
    }
    return -1;
}

// The old files the run found where it goes: an old suite is there.
int CountOldFiles(const SuiteTransaction& transaction)
{
    int old = 0;
    for (int i = 0; i < transaction.count; ++i) {
        old += transaction.changes[i].plan.existed ? 1 : 0;
    }
    return old;
}

// What the directories take for the names the run adds: each file that is
// not there yet, in the install folder or the root, and the journal; on a
// reinstall the aside folder's name, and the aside folder itself, whose
// entries are its own two and a short name ("%03d") for each old file.
// A moved file's old entry is free again for the new file of its name.
unsigned long long DirectorySpaceNeeded(const SuiteTransaction& transaction, unsigned long cluster)
{
    unsigned long folder = DirectoryEntriesOfName(kJournalName);
    unsigned long root = 0;
    for (int i = 0; i < transaction.count; ++i) {
        const SuiteChange& change = transaction.changes[i];
        const char* slash = strrchr(change.path, '\\');
        if (change.plan.existed || slash == nullptr) {
            continue;
        }
        // "X:\name" is the root's.
        (slash == change.path + 2 ? root : folder) += DirectoryEntriesOfName(slash + 1);
    }
    int old = CountOldFiles(transaction);
    unsigned long long aside = 0;
    if (old > 0) {
        folder += DirectoryEntriesOfName(kAsideFolderName);
        aside = DirectoryGrowthBytes(2 + static_cast<unsigned long>(old) * DirectoryEntriesOfName("000"), cluster);
    }
    return DirectoryGrowthBytes(folder, cluster) + DirectoryGrowthBytes(root, cluster) + aside;
}

// What the new suite takes on the drive, every file in whole clusters, and
// the directories' room for the new names: the old files stay aside until
// the end, so they free nothing.
unsigned long long SpaceNeeded(const InstallRun& run, unsigned long cluster)
{
    unsigned long long needed = 0;
    for (int i = 0; i < kPayloadRows; ++i) {
        // The settings file may grow by the edit.
        unsigned long long slack = payloadCatalogue[i].resourceId == kSettingsResource ? kSettingsEditSlack : 0;
        if (run.rowChange[i] >= 0 && !run.rowKept[i]) {
            needed += RoundUpToCluster(run.rowInflated[i] + slack, cluster);
        }
    }
    needed += 2 * RoundUpToCluster(kLinkBytes, cluster);
    needed += RoundUpToCluster(static_cast<unsigned long long>(run.transaction->count) * kJournalBytesPerChange,
                               cluster);
    return needed + DirectorySpaceNeeded(*run.transaction, cluster);
}

// While old files are read, the window answers.
class AnswerWhileReading : public PieceObserver {
public:
    explicit AnswerWhileReading(InstallHost* host) : host_(host) {}
    void PieceDone(unsigned long) override { host_->StayResponsive(); }

private:
    InstallHost* host_;
};

// Which old files already hold their rows' bytes, compared on the drive
// past its cache with each row inflated: those stay, so the space check
// counts only what is written. An old file of another size, the settings
// file (its edit follows), a stale dictionary and a row the manifest does
// not describe are always written anew.
void FindRowsToKeep(InstallRun* run)
{
    AnswerWhileReading pieces(run->host);
    for (int i = 0; i < kPayloadRows; ++i) {
        run->rowKept[i] = false;
        // The stale user dictionaries (rows 1 and 2 among them) go aside whatever they hold.
        if (run->rowChange[i] < run->dictionaryChanges || !run->rowCrcKnown[i] ||
            payloadCatalogue[i].resourceId == kSettingsResource) {
            continue;
        }
        const SuiteChange& change = run->transaction->changes[run->rowChange[i]];
        unsigned long length = kPayloadBufferBytes;
        if (change.plan.existed && (change.plan.oldAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
            change.plan.oldSize == run->rowInflated[i] &&
            InflatePayload(payloadCatalogue[i].resourceId, run->buffer, &length) == PayloadInflated &&
            length == run->rowInflated[i]) {
            run->rowKept[i] = FileHolds(&run->reader, change.path, run->buffer, length, &pieces);
        }
    }
}

// False, with *shortage filled in, when the drive cannot hold the new
// suite. A drive that does not tell its free space is tried as it is.
bool HasRoomForSuite(const InstallRun& run, SpaceShortage* shortage)
{
    DriveRoom room;
    if (!QueryDriveRoom(installer.installPath[0], &room)) {
        return true;
    }
    shortage->needed = SpaceNeeded(run, room.cluster);
    shortage->free = room.free;
    shortage->reinstall = CountOldFiles(*run.transaction) > 0;
    return shortage->needed <= shortage->free;
}

}  // namespace

void ListSuiteFolders(InstallRun* run)
{
    char root[3] = {installer.installPath[0], ':', '\0'};
    char aside[MAX_PATH];
    ListFolder(&run->listings[0], installer.installPath);
    ListFolder(&run->listings[1], root);
    if (FormatInstallFilePath(aside, kAsideFolderName)) {
        ListFolder(&run->listings[2], aside);
    } else {
        run->listings[2].folder[0] = '\0';
        run->listings[2].count = 0;
        run->listings[2].whole = false;
    }
    run->listingsStale = false;
}

// The checks before the first change; true when the run may go on.
bool CheckBeforeChanges(InstallRun* run, InstallResult* ended)
{
    if (!BeginTransaction(run->transaction, installer.installPath) || !PlanChanges(run)) {
        *ended = InstallFailed;
        return false;
    }
    int inUse = FindFileInUse(*run->transaction);
    if (inUse >= 0) {
        const char* path = run->transaction->changes[inUse].path;
        const char* name = strrchr(path, '\\');
        run->host->ReportFileInUse(name != nullptr ? name + 1 : path);
        *ended = InstallFileInUse;
        return false;
    }
    FindRowsToKeep(run);
    SpaceShortage shortage = {};
    if (!HasRoomForSuite(*run, &shortage)) {
        run->host->ReportShortOfSpace(shortage);
        *ended = InstallShortOfSpace;
        return false;
    }
    run->host->ChecksPassed(shortage, CountOldFiles(*run->transaction));
    return true;
}
