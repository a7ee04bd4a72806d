// The writer: the catalogue's rows inflated ahead on a thread of their own
// into the queue, and written in order on the wizard's thread, the bar
// moving by their bytes.
#include "install/install_run.h"

#include <windows.h>
#include <cstdio>
#include <cstring>

#include "install/payload.h"
#include "install/payload_manifest_layout.h"
#include "install/suite_paths.h"

namespace {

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
        if (run->rowChange[i] >= 0 && IsNotKeptWordBaseRow(row) && !run->rowKept[i]) {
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
                if (created) {
                    NoteFileWritten(transaction, change);
                }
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
            if (!IsNotKeptWordBaseRow(row)) {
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
                    if (InflatePayload(row.resourceId, room, &length) != PayloadInflated || (known && length != expected)) {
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
            if (run_->rowChange[i] >= 0 && !run_->rowKept[i] && IsNotKeptWordBaseRow(payloadCatalogue[i]) &&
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

}  // namespace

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
