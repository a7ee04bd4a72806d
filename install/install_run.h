// What the steps of one installation share: the run's working set and
// each step's entry. The driver (install_sequence.cpp) calls them in the
// order of a run; each step's helpers stay inside its own file.
#ifndef TOLVO_INSTALL_RUN_H
#define TOLVO_INSTALL_RUN_H

#include <windows.h>

#include "install/folder_listing.h"
#include "install/install.h"
#include "install/install_host.h"
#include "install/payload_catalogue.h"
#include "install/read_back.h"
#include "install/row_queue.h"
#include "install/transaction.h"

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

// A row this run writes or keeps: every row but a kept word base's.
bool IsNotKeptWordBaseRow(const PayloadEntry& row);

// The link check (link_check.cpp): nothing of the run's may be a link.
// True when the run may go on; else *ended says how it ended.
bool CheckForLinks(InstallRun* run, InstallResult* ended);

// The replay of what an interrupted run left (suite_replay.cpp), before
// anything else. True when the run may go on.
bool RestoreInterruptedInstall(InstallRun* run, InstallResult* ended);

// The checks before the first change (run_checks.cpp): the plan from the
// folders' listings, the in-use check, the keep-compare and the space
// check. True when the run may go on.
bool CheckBeforeChanges(InstallRun* run, InstallResult* ended);
// The install folder's, the drive root's and the aside folder's listings
// into run->listings (kRunListings of them).
// The install folder's listing, the drive root's and the aside folder's:
// read by the look for links, and again by the plan when a replay or a
// set-aside changed the drive in between.
const int kRunListings = 3;
const int kPlanListings = 2;
void ListSuiteFolders(InstallRun* run);

// The writer (catalogue_writer.cpp): the stale user dictionaries aside,
// then the catalogue's rows, inflated on a thread of their own and written
// on this one.
bool MoveDictionariesAside(InstallRun* run);
bool InstallCatalogue(InstallRun* run);
// Moves the bar to where `done` bytes of the span take it, when that is
// further, and lets the window answer.
void AdvanceSpan(InstallRun* run, unsigned long long done);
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

// The settings file's edit and the two links (settings_and_links.cpp).
bool InstallSettingsAndLinks(InstallRun* run);

// The read-back of the new files (read_back_loop.cpp).
// What the read-back of the new files found.
enum ReadBackOutcome {
    ReadBackKept,       // the drive gives back every byte written
    ReadBackOther,      // a file came back other than written: run->fault names it
    ReadBackRefused,    // a file could not be read at all
};
ReadBackOutcome ReadBackNewFiles(InstallRun* run);

// SCtrlSet1.bin into the Windows folder (control_settings_copy.cpp).
void CopyControlSettings(InstallHost& host);

#endif
