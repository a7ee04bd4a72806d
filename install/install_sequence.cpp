// The install sequence: the checks before the first change, then the
// payload catalogue written into the install folder with progress, the
// settings and the shortcuts, every new file read back from the drive, all
// as one transaction over the old suite; then the optional SCtrlSet1.bin.
#include "install/install.h"

#include <windows.h>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "install/drive_space.h"
#include "install/file_identity.h"
#include "install/folder_listing.h"
#include "install/install_host.h"
#include "install/own_files.h"
#include "install/payload.h"
#include "install/payload_catalogue.h"
#include "install/payload_manifest.h"
#include "install/payload_manifest_layout.h"
#include "install/read_back.h"
#include "install/row_queue.h"
#include "install/suite_paths.h"
#include "install/system_calls.h"
#include "install/transaction.h"
#include "install/word_base.h"
#include "shell/installer_state.h"

namespace {

// A link file is a few hundred bytes; one small cluster's worth is room enough.
const unsigned long kLinkBytes = 4096;
// What one journal line takes at most for the suite's names, its check included.
const unsigned long kJournalBytesPerChange = 96;
static_assert(kMaxSuiteChanges * kJournalBytesPerChange < kLargestJournalBytes,
              "a journal of every change the transaction holds is one the replay reads");
// The bar's positions around the read-back: after the links, before the commit.
const int kReadBackFrom = 94;
const int kReadBackTo = 97;

// The bar between two catalogue positions: `from` was set last, `to` comes
// with the next row that sets one (or with the settings step); the files in
// between weigh `total` (FileProgressWeight), `done` of it so far. `shown`
// is the last position given.
struct ProgressSpan {
    int from;
    int to;
    unsigned long long total;
    unsigned long long done;
    int shown;
};

// What the writer does with a row, as the inflater decided it.
enum RowPlan : unsigned char {
    RowSkipped,     // not written by this run (a kept word base, a resource this build lacks)
    RowWrite,       // inflated: its old file goes aside and the new one is written
    RowKeep,        // its old file holds its bytes and stays, with the row's bits
    RowDamaged,     // an abort row whose resource is missing or damaged: the run ends there
};

// One run's working set: the host, the payload buffer, the transaction
// and where each row and link stands in it (-1: not written by this run).
struct InstallRun {
    InstallHost* host;
    unsigned char* buffer;      // the queue's arena, and the read-back's
    SuiteTransaction* transaction;
    RowQueue* queue;
    // Each row goes through the queue in the catalogue's order, its plan
    // set by the inflater before it is queued.
    RowPlan rowPlan[kPayloadRows];
    ProgressSpan span;
    int dictionaryChanges;      // the first changes: the stale user dictionaries
    int rowChange[kPayloadRows];
    unsigned long long rowInflated[kPayloadRows];   // bytes each written row inflates to
    unsigned long rowCrc[kPayloadRows];             // ... and their CRC-32
    bool rowCrcKnown[kPayloadRows];                 // the manifest lists it (or the row was written)
    bool rowKept[kPayloadRows];                     // its old file holds those bytes and stays
    int linkChange[kLinkFiles];
    FolderListing* listings;    // see ListSuiteFolders
    bool listingsStale;         // the drive changed since they were read
    DriveReader reader;         // reads past the system's cache
    ReadBackFault fault;        // a file the drive did not keep, told after the roll-back
    char faultPath[MAX_PATH];
};

}  // namespace

bool HasTrainedWordBase()
{
    return FindWordBaseFlaw(nullptr) == WordBaseTrained;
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

bool IsWrittenRow(const PayloadEntry& row)
{
    return !(row.wordBase && installer.keepOldWordBase);
}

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
        if (!IsWrittenRow(row) || !FindPayloadResource(row.resourceId, &stored, &storedSize)) {
            continue;
        }
        if (!FormatRowPath(path, row) || (run->rowChange[i] = AddSuiteChange(transaction, path, listings, listed)) < 0) {
            return false;
        }
        SuiteChange& change = transaction->changes[run->rowChange[i]];
        change.bitsDiffer = change.existed && (change.oldAttributes & kSuiteFileBits) != RowBits(row);
        NoteInflatedRow(run, i);
    }
    for (int l = 0; l < kLinkFiles; ++l) {
        if (!FormatLinkPath(path, kLinks[l]) || (run->linkChange[l] = AddSuiteChange(transaction, path, listings, listed)) < 0) {
            return false;
        }
    }
    return true;
}

// The install folder's listing, the drive root's and the aside folder's:
// read by the look for links, and again by the plan when a replay or a
// set-aside changed the drive in between.
const int kRunListings = 3;
const int kPlanListings = 2;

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

// Whether `path` is a link, its attributes from the listings where they
// cover it, else from the drive; `folder` holds it.
bool IsLinkThere(const FolderListing* listings, int count, const char* path, const FileIdentity* folder)
{
    const ListedEntry* entry = nullptr;
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    switch (FindListed(listings, count, path, &entry)) {
    case ListedAbsent:
        return false;
    case ListedThere:
        attributes = entry->attributes;
        break;
    default:
        attributes = GetFileAttributesA(path);
        break;
    }
    return IsLink(path, attributes, folder);
}

// The folders whose files the look for links opens, each known by its
// identity where the system tells it (null where not).
struct LinkFolders {
    FileIdentity install;
    FileIdentity root;
    FileIdentity aside;
    const FileIdentity* installKnown;
    const FileIdentity* rootKnown;
    const FileIdentity* asideKnown;
};

void ReadLinkFolders(LinkFolders* folders, const char* asideFolder)
{
    folders->installKnown = ReadPathIdentity(installer.installPath, &folders->install) ? &folders->install : nullptr;
    folders->rootKnown = ReadDriveIdentity(installer.installPath[0], &folders->root) ? &folders->root : nullptr;
    folders->asideKnown = ReadPathIdentity(asideFolder, &folders->aside) ? &folders->aside : nullptr;
}

// The first of the suite's own paths that is a link, into `found`: a
// stale user dictionary, a row's file (any row, a kept word base's too),
// a link file of the root.
bool FindSuitePathLink(const FolderListing* listings, int count, const LinkFolders& folders, char* found)
{
    for (int combination = 0; combination < kUserDictionarySuffixes; ++combination) {
        for (int name = 0; name < kUserDictionaryNames; ++name) {
            if (FormatUserDictionaryPath(found, installer.installPath, combination, name) &&
                IsLinkThere(listings, count, found, folders.installKnown)) {
                return true;
            }
        }
    }
    for (int i = 0; i < kPayloadRows; ++i) {
        const FileIdentity* folder = payloadCatalogue[i].driveRoot ? folders.rootKnown : folders.installKnown;
        if (FormatRowPath(found, payloadCatalogue[i]) && IsLinkThere(listings, count, found, folder)) {
            return true;
        }
    }
    for (const LinkFile& link : kLinks) {
        if (FormatLinkPath(found, link) && IsLinkThere(listings, count, found, folders.rootKnown)) {
            return true;
        }
    }
    return false;
}

// The first place of the run's that is a link, into `found` (MAX_PATH):
// the install folder, its journal, its aside folder and the copies in it,
// every path of the suite's. Whatever a link names lies off the suite's
// folder, maybe off the drive: a write, move, delete or attribute change
// there would reach the user's own files. A file is opened only where the
// listings show one. The install folder is judged by its bits alone: a
// link to a folder carries them on Windows and under Wine alike, and
// under Wine a folder that a second letter reaches has that letter's
// volume.
bool FindLinkInTheWay(InstallRun* run, char* found)
{
    snprintf(found, MAX_PATH, "%s", installer.installPath);
    if (IsLink(found, GetFileAttributesA(found), nullptr)) {
        return true;
    }
    ListSuiteFolders(run);
    LinkFolders folders;
    ReadLinkFolders(&folders, run->listings[2].folder);
    const char* const own[] = {kJournalName, kAsideFolderName};
    for (const char* name : own) {
        if (FormatInstallFilePath(found, name) &&
            IsLinkThere(run->listings, kRunListings, found, folders.installKnown)) {
            return true;
        }
    }
    const FolderListing& aside = run->listings[2];
    for (int i = 0; i < aside.count; ++i) {
        int length = snprintf(found, MAX_PATH, "%s\\%s", aside.folder, aside.entries[i].name);
        if (length > 0 && length < MAX_PATH && IsLink(found, aside.entries[i].attributes, folders.asideKnown)) {
            return true;
        }
    }
    return FindSuitePathLink(run->listings, kPlanListings, folders, found);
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
        if (!change.existed) {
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
        old += transaction.changes[i].existed ? 1 : 0;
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
        if (change.existed || slash == nullptr) {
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
class ReadPieces : public PieceObserver {
public:
    explicit ReadPieces(InstallHost* host) : host_(host) {}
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
    ReadPieces pieces(run->host);
    for (int i = 0; i < kPayloadRows; ++i) {
        run->rowKept[i] = false;
        // The stale user dictionaries (rows 1 and 2 among them) go aside whatever they hold.
        if (run->rowChange[i] < run->dictionaryChanges || !run->rowCrcKnown[i] ||
            payloadCatalogue[i].resourceId == kSettingsResource) {
            continue;
        }
        const SuiteChange& change = run->transaction->changes[run->rowChange[i]];
        unsigned long length = kPayloadBufferBytes;
        if (change.existed && (change.oldAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
            change.oldSize == run->rowInflated[i] &&
            InflatePayload(payloadCatalogue[i].resourceId, run->buffer, &length) == PayloadWritten &&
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

// The stale user dictionaries go aside before row 1 is written.
bool MoveDictionariesAside(InstallRun* run)
{
    for (int i = 0; i < run->dictionaryChanges; ++i) {
        if (!MoveAside(run->transaction, i)) {
            run->host->ChangeFailed(run->transaction->changes[i].path, GetLastError());
            return false;
        }
    }
    return true;
}

// Moves the bar to where `done` more bytes of the span take it, when that
// is further, and lets the window answer.
void AdvanceSpan(InstallRun* run, unsigned long long done)
{
    ProgressSpan& span = run->span;
    int position = PositionBetween(span.from, span.to, done, span.total);
    if (position > span.shown) {
        span.shown = position;
        run->host->ShowProgressBetween(position);
    }
    run->host->StayResponsive();
}

// Between the pieces of one file written or read back: its bytes count
// from where the files before it in the span left off.
class RowPieces : public PieceObserver {
public:
    explicit RowPieces(InstallRun* run) : run_(run), start_(run->span.done) {}
    void PieceDone(unsigned long done) override { AdvanceSpan(run_, start_ + done); }

private:
    InstallRun* run_;
    unsigned long long start_;
};

// The span that begins with the catalogue position `from`, set before row
// `firstRow`: up to the next row that sets a position, the bytes of the
// rows this run writes, each with its file's weight.
void StartSpan(InstallRun* run, int firstRow, int from)
{
    ProgressSpan& span = run->span;
    span.from = from;
    span.to = 90;   // the settings step's
    span.total = 0;
    span.done = 0;
    span.shown = from;
    for (int i = firstRow; i < kPayloadRows; ++i) {
        const PayloadEntry& row = payloadCatalogue[i];
        if (i > firstRow && row.progressBefore[0] != 0) {
            span.to = row.progressBefore[0];
            break;
        }
        if (run->rowChange[i] >= 0 && IsWrittenRow(row) && !run->rowKept[i]) {
            span.total += FileProgressWeight(run->rowInflated[i]);
        }
    }
}

// The writer's side of a row, on the wizard's thread: a row whose old
// file was found to hold its bytes before the first change stays in place
// with the bits a new file would have; any other old file goes aside (its
// successor is inflated by now) and the new file is written in its place
// in pieces, with its bits, the bar moving between them.
class CatalogueWriter : public RowSink {
public:
    explicit CatalogueWriter(InstallRun* run) : run_(run) {}

    bool TakeRow(const QueuedRow& queued, unsigned long* error) override
    {
        const PayloadEntry& row = payloadCatalogue[queued.row];
        SuiteTransaction* transaction = run_->transaction;
        int change = run_->rowChange[queued.row];
        bool done = false;
        switch (run_->rowPlan[queued.row]) {
        case RowSkipped:
            return true;
        case RowDamaged:
            *error = ERROR_INVALID_DATA;
            return false;
        case RowKeep:
            done = KeepInPlace(transaction, change, RowBits(row));
            break;
        case RowWrite:
            if (MoveAside(transaction, change)) {
                SuiteChange& target = transaction->changes[change];
                RowPieces pieces(run_);
                bool created = false;
                done = WriteNewFile(target.path, queued.data, queued.length, RowBits(row), &pieces, &created);
                DWORD written = GetLastError();
                // Only a file this run made is removed by the roll-back.
                target.written = created ? 1 : 0;
                SetLastError(written);
            }
            break;
        }
        if (!done) {
            *error = GetLastError();
        }
        return done;
    }

private:
    InstallRun* run_;
};

// The inflater thread's side: each row in the catalogue's order, a row to
// write inflated into room of the queue, any other queued with no bytes.
// A missing or damaged resource (one that does not inflate to the size the
// manifest gives) is the installer's own fault: on an abort row it ends
// the run there, on an ignored row that file is simply not part of this
// build and the old one stays.
class CatalogueInflater : public RowSource {
public:
    explicit CatalogueInflater(InstallRun* run) : run_(run) {}

    void QueueRows(RowQueue* queue) override
    {
        for (int i = 0; i < kPayloadRows; ++i) {
            const PayloadEntry& row = payloadCatalogue[i];
            QueuedRow queued = {i, nullptr, 0};
            RowPlan& plan = run_->rowPlan[i];
            plan = RowSkipped;
            if (!IsWrittenRow(row)) {
                // A kept word base's row: only its positions count.
            } else if (run_->rowChange[i] >= 0 && run_->rowKept[i]) {
                plan = RowKeep;
            } else if (run_->rowChange[i] >= 0) {
                bool known = run_->rowCrcKnown[i];
                if (known && run_->rowInflated[i] > kPayloadBufferBytes) {
                    plan = row.abortOnFailure ? RowDamaged : RowSkipped;
                } else {
                    unsigned long length = known ? static_cast<unsigned long>(run_->rowInflated[i]) : kPayloadBufferBytes;
                    unsigned char* room = RoomFor(queue, i, &length);
                    if (room == nullptr) {
                        return;   // the queue stopped: a row was refused
                    }
                    unsigned long expected = length;
                    if (InflatePayload(row.resourceId, room, &length) != PayloadWritten || (known && length != expected)) {
                        plan = row.abortOnFailure ? RowDamaged : RowSkipped;
                    } else {
                        plan = RowWrite;
                        queued.data = room;
                        queued.length = length;
                        if (!known) {
                            run_->rowInflated[i] = length;
                            run_->rowCrc[i] = PayloadCrc(room, length);
                            run_->rowCrcKnown[i] = true;
                        }
                    }
                }
            } else if (row.abortOnFailure) {
                plan = RowDamaged;
            }
            if (!queue->Queue(queued) || plan == RowDamaged) {
                return;
            }
        }
    }

    // The ring's share of the payload buffer: all of it, or, where one row
    // is too large to share it (the index), what that row leaves; that row
    // then has the room beyond the ring to itself, so it inflates while
    // the rows before it are still being written.
    unsigned long PlanRoom()
    {
        ownRow_ = -1;
        unsigned long largest = 0;
        for (int i = 0; i < kPayloadRows; ++i) {
            if (run_->rowChange[i] >= 0 && !run_->rowKept[i] && IsWrittenRow(payloadCatalogue[i]) &&
                run_->rowCrcKnown[i] && run_->rowInflated[i] > largest &&
                run_->rowInflated[i] <= kPayloadBufferBytes) {
                largest = static_cast<unsigned long>(run_->rowInflated[i]);
                ownRow_ = i;
            }
        }
        if (largest <= kPayloadBufferBytes / 2) {
            ownRow_ = -1;
            return kPayloadBufferBytes;
        }
        return kPayloadBufferBytes - largest;
    }

private:
    // Room for row `index`, *length bytes (the whole buffer, and *length
    // so, for a row whose size is not known or larger than the ring).
    unsigned char* RoomFor(RowQueue* queue, int index, unsigned long* length)
    {
        unsigned long ring = ownRow_ >= 0 ? kPayloadBufferBytes - static_cast<unsigned long>(run_->rowInflated[ownRow_])
                                          : kPayloadBufferBytes;
        if (index == ownRow_) {
            // Its room is free unless a row that took the whole buffer is
            // still being written.
            if (wholeQueued_ && !queue->WaitUntilEmpty()) {
                return nullptr;
            }
            wholeQueued_ = false;
            return run_->buffer + ring;
        }
        if (run_->rowCrcKnown[index] && *length <= ring) {
            return queue->Reserve(*length);
        }
        if (!queue->WaitUntilEmpty()) {
            return nullptr;
        }
        wholeQueued_ = true;
        if (!run_->rowCrcKnown[index]) {
            *length = kPayloadBufferBytes;
        }
        return run_->buffer;
    }

    InstallRun* run_;
    int ownRow_ = -1;
    bool wholeQueued_ = false;
};

// The path a row's failure names.
const char* RowFailurePath(InstallRun* run, int index, char* path)
{
    int change = run->rowChange[index];
    if (change >= 0) {
        return run->transaction->changes[change].path;
    }
    return FormatRowPath(path, payloadCatalogue[index]) ? path : nullptr;
}

// While the wizard's thread waits for the inflater, its window answers.
class AnswerWhileWaiting : public RowWait {
public:
    explicit AnswerWhileWaiting(InstallRun* run) : run_(run) {}
    void Waiting() override { run_->host->StayResponsive(); }

private:
    InstallRun* run_;
};

// Tells the host of a row taken, and moves the bar past its bytes.
void ReportRowTaken(InstallRun* run, int index)
{
    int change = run->rowChange[index];
    unsigned long bytes = static_cast<unsigned long>(run->rowInflated[index]);
    switch (run->rowPlan[index]) {
    case RowWrite:
        run->host->FileWritten(run->transaction->changes[change].path, bytes);
        run->span.done += FileProgressWeight(bytes);
        AdvanceSpan(run, run->span.done);
        break;
    case RowKeep:
        run->host->FileKept(run->transaction->changes[change].path, bytes);
        AdvanceSpan(run, run->span.done);
        break;
    default:
        break;
    }
}

// Writes the catalogue in order on this thread while the inflater thread
// inflates the rows ahead into the queue. A skipped word-base row still
// sets the positions that come before it.
bool InstallCatalogue(InstallRun* run)
{
    StartSpan(run, 0, 10);
    CatalogueWriter writer(run);
    CatalogueInflater inflater(run);
    if (!run->queue->Start(run->buffer, inflater.PlanRoom(), &inflater)) {
        run->host->ReportShortOfMemory();
        return false;
    }
    AnswerWhileWaiting wait(run);
    bool whole = true;
    for (int i = 0; i < kPayloadRows && whole; ++i) {
        const PayloadEntry& row = payloadCatalogue[i];
        run->host->StayResponsive();
        for (unsigned char position : row.progressBefore) {
            if (position != 0) {
                run->host->ShowProgress(position);
                StartSpan(run, i, position);
            }
        }
        // Every row is queued, a damaged one too, so no row coming is only
        // a queue that could not take it.
        unsigned long error = ERROR_NOT_ENOUGH_MEMORY;
        RowTaken taken = run->queue->TakeNext(&writer, &wait, &error);
        if (taken == RowWritten) {
            ReportRowTaken(run, i);
            continue;
        }
        char path[MAX_PATH];
        const char* failed = RowFailurePath(run, i, path);
        if (failed != nullptr) {
            run->host->ChangeFailed(failed, error);
        }
        whole = false;
    }
    run->queue->Close();
    run->queue->Finish(&wait);
    return whole;
}

bool InstallLink(InstallRun* run, int index)
{
    SuiteTransaction* transaction = run->transaction;
    SuiteChange& change = transaction->changes[run->linkChange[index]];
    char targetPath[MAX_PATH];
    if (!FormatInstallFilePath(targetPath, kLinks[index].target) || !MoveAside(transaction, run->linkChange[index])) {
        run->host->ChangeFailed(change.path, GetLastError());
        return false;
    }
    change.written = 1;
    if (CreateShortcut(targetPath, change.path, kLinks[index].description) != 1 || !FlushFileToDrive(change.path)) {
        run->host->ChangeFailed(change.path, GetLastError());
        return false;
    }
    run->host->LinkSaved(change.path);
    return true;
}

// The settings and the shortcuts, after the rows.
bool FinishInstallation(InstallRun* run)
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

// The copy goes to a name of its own beside the old file and replaces it
// only once it is whole; a copy that fails leaves the old file as it was.
// 0, or the system's code of the step that failed.
DWORD ReplaceControlSettings(const char* target, const wchar_t* sourceWide, const char* source)
{
    char temporary[MAX_PATH];
    int length = snprintf(temporary, sizeof(temporary), "%s.new", target);
    wchar_t temporaryWide[MAX_PATH];
    if (length < 0 || length >= MAX_PATH ||
        (sourceWide != nullptr && MultiByteToWideChar(CP_ACP, 0, temporary, -1, temporaryWide, MAX_PATH) <= 0)) {
        return ERROR_FILENAME_EXCED_RANGE;
    }
    DeleteNewFile(temporary);
    BOOL copied = sourceWide != nullptr ? CopyFileW(sourceWide, temporaryWide, FALSE)
                                        : CopyFileA(source, temporary, FALSE);
    if (!copied) {
        DWORD error = GetLastError();
        DeleteNewFile(temporary);
        return error;
    }
    // An old copy may be read-only or hidden; either bit refuses the rename.
    DWORD old = GetFileAttributesA(target);
    ClearProtectiveAttributes(target, 1, 1);
    if (!MoveFileReplacing(temporary, target)) {
        DWORD error = GetLastError();
        DeleteNewFile(temporary);
        if (old != INVALID_FILE_ATTRIBUTES) {
            ApplyFileAttributes(target, INVALID_FILE_ATTRIBUTES, old);
        }
        return error;
    }
    return 0;
}

// SCtrlSet1.bin beside the installer, opened to learn which file it is:
// by its UTF-16 name where the system has the wide calls, so a folder
// name outside the ANSI code page (a Chinese user name on an English
// Windows) still finds it. `source` gets the ANSI name (the log's), or the
// bare name when it does not fit.
HANDLE OpenControlSettingsSource(char* source, wchar_t* sourceWide, bool* wide)
{
    const wchar_t name[] = L"SCtrlSet1.bin";
    int sourceLength = snprintf(source, MAX_PATH, "%sSCtrlSet%c.bin", installer.installerFolder, '1');
    bool fits = sourceLength >= 0 && sourceLength < MAX_PATH;
    *wide = installer.installerFolderWide[0] != L'\0' &&
            wcslen(installer.installerFolderWide) + wcslen(name) < MAX_PATH;
    if (*wide) {
        wcscpy(sourceWide, installer.installerFolderWide);
        wcscat(sourceWide, name);
    }
    HANDLE file = *wide ? OpenForIdentityW(sourceWide) : fits ? OpenForIdentityA(source) : INVALID_HANDLE_VALUE;
    DWORD error = fits || *wide ? GetLastError() : ERROR_FILENAME_EXCED_RANGE;
    if (!fits) {
        snprintf(source, MAX_PATH, "SCtrlSet%c.bin", '1');
    }
    SetLastError(error);
    return file;
}

// SCtrlSet1.bin travels beside the installer when a distributor adds it.
// Best effort, and never at the cost of the file: nothing happens when the
// Windows folder is unknown (the name alone would land in the current
// folder) or when the installer runs from the Windows folder itself (the
// file would replace itself). The host is told what became of it.
void CopyControlSettings(InstallHost& host)
{
    char source[MAX_PATH];
    wchar_t sourceWide[MAX_PATH];
    bool wide = false;
    HANDLE sourceFile = OpenControlSettingsSource(source, sourceWide, &wide);
    if (sourceFile == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        bool none = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        host.ControlSettingsDone(none ? ControlSettingsNone : ControlSettingsFailed, source, nullptr, error);
        return;
    }
    char target[MAX_PATH];
    int targetLength = snprintf(target, sizeof(target), "%sSCtrlSet%c.bin", installer.windowsFolder, '1');
    if (installer.windowsFolder[0] == '\0' || targetLength < 0 || targetLength >= MAX_PATH) {
        CloseHandle(sourceFile);
        host.ControlSettingsDone(ControlSettingsNoWindowsFolder, source, nullptr, 0);
        return;
    }
    HANDLE targetFile = OpenForIdentityA(target);
    bool same = targetFile != INVALID_HANDLE_VALUE && IsSameFile(sourceFile, targetFile);
    if (targetFile != INVALID_HANDLE_VALUE) {
        CloseHandle(targetFile);
    }
    CloseHandle(sourceFile);
    if (same) {
        host.ControlSettingsDone(ControlSettingsSameFile, source, target, 0);
        return;
    }
    DWORD error = ReplaceControlSettings(target, wide ? sourceWide : nullptr, source);
    host.ControlSettingsDone(error == 0 ? ControlSettingsCopied : ControlSettingsFailed, source, target, error);
}

}  // namespace

namespace {

// The rules the replay and /VERIFY judge by, for installer.installPath.
struct SuiteReplayRules {
    char wordBase[kWordBaseFiles][MAX_PATH];
    const char* wordBaseList[kWordBaseFiles];
    SuiteOwnFiles ownFiles;
    ReplayRules rules;

    explicit SuiteReplayRules(unsigned char* buffer) : ownFiles(buffer)
    {
        rules.isSuitePath = IsSuitePath;
        rules.wordBasePaths = wordBaseList;
        rules.wordBaseCount = FormatWordBasePaths(wordBase, wordBaseList);
        rules.ownFiles = &ownFiles;
    }
};

}  // namespace

void ReplaySuiteJournal(SuiteTransaction* room, JournalReport* report, unsigned char* buffer)
{
    SuiteReplayRules rules(buffer);
    ReplayJournal(room, installer.installPath, rules.rules, report);
}

void JudgeSuiteJournal(SuiteTransaction* room, JournalReport* report)
{
    SuiteReplayRules rules(nullptr);
    JudgeLeftOverState(room, installer.installPath, rules.rules, report);
    CloseJournal(room);
}

const char* EarlierRunKeptReason(JournalVerdict verdict, bool journal)
{
    if (!journal) {
        return "copies moved aside by an earlier run, with no journal to prove what they are";
    }
    switch (verdict) {
    case JournalForeign:
        return "its journal names files that are not the suite's";
    case JournalNotOurs:
        return "the files its journal names are not those this installer left there";
    case JournalCutShort:
        return "its journal ends short although files were moved aside";
    default:
        return "its journal is damaged";
    }
}

namespace {

// What an interrupted run left is played back before anything else, when
// it proves itself; InstallDone when the run may go on.
InstallResult RestoreInterruptedInstall(InstallRun* run)
{
    JournalReport report;
    ReplaySuiteJournal(run->transaction, &report, run->buffer);
    run->listingsStale = report.replay != JournalNone;
    InstallHost* host = run->host;
    switch (report.replay) {
    case JournalNone:
        return InstallDone;
    case JournalDropped:
        host->JournalDropped(run->transaction->journalPath);
        return InstallDone;
    case JournalSetAside:
        host->ReportEarlierRunKept(report.keptFolder, report.wordBaseKept,
                                   EarlierRunKeptReason(report.verdict, report.journalFound));
        return InstallDone;
    case JournalInUse:
        host->ReportDriveBusy();
        return InstallDriveBusy;
    case JournalBlocked:
        host->ReportInTheWay(report.failedPath);
        return InstallBlocked;
    case JournalReplayed:
    case JournalCommitFinished:
        if (report.outcome != TransactionRolledBack && report.outcome != TransactionCommitted) {
            host->ChangeFailed(report.failedPath, report.failedError);
        }
        host->TransactionEnded(report.outcome, true);
        return report.outcome == TransactionRolledBack || report.outcome == TransactionCommitted ? InstallDone
                                                                                                  : InstallFailed;
    default:
        host->ChangeFailed(report.failedPath, report.failedError);
        return InstallFailed;
    }
}

// Nothing of the run's may be a link: the first one found is named and the
// run stops before the replay of a left-over journal, the set-aside of one
// and the first change. InstallDone when there is none.
InstallResult CheckForLinks(InstallRun* run)
{
    char found[MAX_PATH];
    if (!FindLinkInTheWay(run, found)) {
        return InstallDone;
    }
    run->host->ReportInTheWay(found);
    return InstallBlocked;
}

// The checks before the first change; InstallDone when the run may go on.
InstallResult CheckBeforeChanges(InstallRun* run)
{
    if (!BeginTransaction(run->transaction, installer.installPath) || !PlanChanges(run)) {
        return InstallFailed;
    }
    int inUse = FindFileInUse(*run->transaction);
    if (inUse >= 0) {
        const char* path = run->transaction->changes[inUse].path;
        const char* name = strrchr(path, '\\');
        run->host->ReportFileInUse(name != nullptr ? name + 1 : path);
        return InstallFileInUse;
    }
    FindRowsToKeep(run);
    SpaceShortage shortage = {};
    if (!HasRoomForSuite(*run, &shortage)) {
        run->host->ReportShortOfSpace(shortage);
        return InstallShortOfSpace;
    }
    run->host->ChecksPassed(shortage, CountOldFiles(*run->transaction));
    return InstallDone;
}

// What the read-back of the new files found.
enum ReadBackOutcome {
    ReadBackKept,       // the drive gives back every byte written
    ReadBackOther,      // a file came back other than written: run->fault names it
    ReadBackRefused,    // a file could not be read at all
};

// Where a file came back with other bytes: the first one that differs,
// found against the row inflated once more.
void NoteFault(InstallRun* run, int index, const char* path, const ReadBack& found)
{
    snprintf(run->faultPath, sizeof(run->faultPath), "%s", path);
    run->fault.path = run->faultPath;
    run->fault.writtenBytes = run->rowInflated[index];
    run->fault.foundBytes = found.size;
    run->fault.firstDifference = found.size < run->rowInflated[index] ? found.size : run->rowInflated[index];
    unsigned long length = kPayloadBufferBytes;
    unsigned long long offset = 0;
    if (InflatePayload(payloadCatalogue[index].resourceId, run->buffer, &length) == PayloadWritten &&
        FindFirstDifference(&run->reader, path, run->buffer, length, &offset)) {
        run->fault.firstDifference = offset;
    }
}

// A file this run wrote from a row and left as the row's bytes: all but
// the settings file, whose edit followed its row.
bool IsReadBackRow(const InstallRun& run, int index)
{
    int change = run.rowChange[index];
    return change >= 0 && run.transaction->changes[change].written &&
           payloadCatalogue[index].resourceId != kSettingsResource;
}

// Every such file read back from the drive past the system's cache and its
// CRC-32 compared with what was written, the bar moving from
// kReadBackFrom towards kReadBackTo by the files and bytes read. The links are left
// out: no row of bytes holds them.
ReadBackOutcome ReadBackNewFiles(InstallRun* run)
{
    ProgressSpan& span = run->span;
    span = ProgressSpan{kReadBackFrom, kReadBackTo, 0, 0, kReadBackFrom};
    for (int i = 0; i < kPayloadRows; ++i) {
        span.total += IsReadBackRow(*run, i) ? FileProgressWeight(run->rowInflated[i]) : 0;
    }
    int files = 0;
    unsigned long long bytes = 0;
    bool unbuffered = true;
    for (int i = 0; i < kPayloadRows; ++i) {
        if (!IsReadBackRow(*run, i)) {
            continue;
        }
        const char* path = run->transaction->changes[run->rowChange[i]].path;
        RowPieces pieces(run);
        ReadBack found;
        if (!FileReadsBackAs(&run->reader, path, run->rowInflated[i], run->rowCrc[i], &found, &pieces)) {
            if (!found.opened || (found.size == run->rowInflated[i] && !found.read)) {
                run->host->ChangeFailed(path, found.error);
                return ReadBackRefused;
            }
            NoteFault(run, i, path, found);
            run->host->ReadBackFailed(run->fault);
            return ReadBackOther;
        }
        ++files;
        unbuffered = unbuffered && found.unbuffered;
        bytes += run->rowInflated[i];
        span.done += FileProgressWeight(run->rowInflated[i]);
        AdvanceSpan(run, span.done);
    }
    run->host->FilesReadBack(files, bytes, unbuffered);
    return ReadBackKept;
}

// Everything from the journal to the commit, or the roll-back.
InstallResult InstallSuite(InstallRun* run)
{
    SuiteTransaction* transaction = run->transaction;
    if (!WriteJournal(transaction)) {
        DWORD error = GetLastError();
        // A journal there now, or one held open, is another run's: it got
        // to this drive between our look and our write.
        if (error == ERROR_FILE_EXISTS || error == ERROR_SHARING_VIOLATION || error == ERROR_ALREADY_EXISTS) {
            run->host->ReportDriveBusy();
            return InstallDriveBusy;
        }
        run->host->ChangeFailed(transaction->journalPath, error);
        return InstallFailed;
    }
    const char* failedPath = nullptr;
    DWORD failedError = 0;
    TransactionOutcome outcome = TransactionNotCommitted;
    bool complete = MoveDictionariesAside(run) && InstallCatalogue(run) && FinishInstallation(run);
    ReadBackOutcome readBack = complete ? ReadBackNewFiles(run) : ReadBackKept;
    if (complete && readBack == ReadBackKept) {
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

}  // namespace

int PositionBetween(int from, int to, unsigned long long done, unsigned long long total)
{
    if (to <= from + 1 || total == 0) {
        return from;
    }
    if (done >= total) {
        return to - 1;
    }
    // Every position of the span is held alike (the rows are inflated
    // ahead of the writer, so none waits for an inflate): step k of
    // n = to - from comes at k / n of the bytes.
    unsigned long long steps = static_cast<unsigned long long>(to - from);
    int position = from + static_cast<int>(steps * done / total);
    return position < to ? position : to - 1;
}

unsigned long long FileProgressWeight(unsigned long long bytes)
{
    return bytes + kFileProgressBytes;
}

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
        result = CheckForLinks(&run);
        if (result == InstallDone) {
            result = RestoreInterruptedInstall(&run);
        }
        if (result == InstallDone) {
            AskAboutOldWordBase(host);
            result = CheckBeforeChanges(&run);
            if (result == InstallDone) {
                result = InstallSuite(&run);
            }
        }
    }
    if (result == InstallDone) {
        CopyControlSettings(host);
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
