// The queue between the inflater and the writer. An inflater thread
// inflates the rows, each into a region of one arena (the payload buffer),
// and queues them; the wizard's thread takes them in order and writes
// them, so that the drive writes one row while the next ones inflate. The
// arena is used as a ring: a row takes contiguous room after the newest
// one, or from the start once the oldest have gone, so the queue never
// holds more than the buffer the one-shot install held. The wizard's
// thread waits for a row only in slices, so that its window answers.
//
// Compiled for Windows with its own threads and, for the sanitizers' tests,
// for the host with the standard library's.
#ifndef TOLVO_ROW_QUEUE_H
#define TOLVO_ROW_QUEUE_H

#include "install/payload_catalogue.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

// One row handed to the writer: `length` bytes at `data` (none for a row
// that is not written from bytes).
struct QueuedRow {
    int row;
    const unsigned char* data;
    unsigned long length;
};

// What the writer does with each row. False, with *error, when the drive
// refused it: the queue then takes no further row.
class RowSink {
public:
    virtual bool TakeRow(const QueuedRow& row, unsigned long* error) = 0;

protected:
    ~RowSink() = default;
};

class RowQueue;

// What the inflater thread does: queues the rows through Reserve and Queue
// and returns when it has queued the last or the queue refused one.
class RowSource {
public:
    virtual void QueueRows(RowQueue* queue) = 0;

protected:
    ~RowSource() = default;
};

// Called by the waiting thread between slices of a wait.
class RowWait {
public:
    virtual void Waiting() = 0;

protected:
    ~RowWait() = default;
};

// Where a row of `length` bytes may go in a ring of `capacity` bytes whose
// rows in use, oldest first, begin at `oldest` and end at `newestEnd`
// (the newest row's end), `inUse` false when none is: the offset, or -1
// when it must wait for the oldest rows to go. A row larger than the ring
// never fits. Touches nothing.
long PlaceInRing(unsigned long capacity, bool inUse, unsigned long oldest, unsigned long newestStart,
                 unsigned long newestEnd, unsigned long length);

// Whether CreateThread takes STACK_SIZE_PARAM_IS_A_RESERVATION on the
// system that GetVersionEx describes as `platform` (its dwPlatformId) and
// `major`.`minor`: NT from 5.1 (XP) on. The flag is documented as not
// supported on 95, 98, ME, NT 4 and 2000, so the thread is made there
// without it. Touches nothing.
const unsigned long kPlatformWin32Nt = 2;   // VER_PLATFORM_WIN32_NT
bool TakesStackReservation(unsigned long platform, unsigned long major, unsigned long minor);

// What became of the next row.
enum RowTaken {
    RowWritten,     // the sink took it
    RowRefused,     // the sink refused it: nothing more is taken
    RowNoneCame,    // the inflater ended without queuing another
};

class RowQueue {
public:
    RowQueue();
    ~RowQueue();
    RowQueue(const RowQueue&) = delete;
    RowQueue& operator=(const RowQueue&) = delete;

    // Makes the lock and the events; false when they cannot be made.
    bool Open();

    // Starts the inflater over a ring of the first `capacity` bytes of
    // `arena`; false when no thread can be made.
    bool Start(unsigned char* arena, unsigned long capacity, RowSource* source);

    // The inflater's side. Room for a row of `length` bytes, waited for
    // while the writer takes older rows; nullptr once the queue is closed
    // or a row was refused, or when the row is larger than the ring. The
    // room is the inflater's until it queues the row or asks again.
    unsigned char* Reserve(unsigned long length);

    // Waits until the writer has taken every queued row: the whole arena
    // is then the inflater's, beyond the ring too, until it queues a row.
    // False once the queue is closed or a row was refused.
    bool WaitUntilEmpty();

    // Queues a row: its data in the room last reserved, in the arena beyond
    // the ring (room the inflater keeps for one row of its own), or none.
    // False once the queue is closed or a row was refused, or while all its
    // kMaxRows slots hold rows not yet taken.
    bool Queue(const QueuedRow& row);

    // The writer's side: the next row, waited for in slices (`wait` is
    // called between them), handed to `sink` on the calling thread.
    RowTaken TakeNext(RowSink* sink, RowWait* wait, unsigned long* error);

    // No further row is taken: the inflater stops at its next ask.
    void Close();

    // Waits in slices for the inflater to end, then ends its thread.
    void Finish(RowWait* wait);

    // Whether the inflater thread still runs (for the tests: none is left
    // behind once Finish returns).
    bool InflaterRunning();

private:
    // A slot for every row of the catalogue: the inflater queues each row,
    // a row without bytes too, and a row without bytes cannot wait for a
    // slot (Queue refuses it while all are taken).
    static const int kMaxRows = kPayloadRows;
    // A wait of the wizard's thread: its window answers within it.
    static const unsigned kWaitSliceMs = 25;
    struct Slot {
        QueuedRow row;
        unsigned long offset;
    };

    void InflaterLoop();
    long PlaceLocked(unsigned long length) const;
    bool StoppedLocked() const { return failed_ || closing_; }
    void Lock();
    void Unlock();
    // A row queued or taken, or the queue's end: both sides are told.
    void TellBoth();
    // Waits at most `milliseconds` for the other side, the lock held on
    // entry and on return: the inflater on its event, the writer on its own.
    void WaitLocked(unsigned milliseconds, bool inflater);
    bool ThreadStart();
    void ThreadJoin();

    unsigned char* arena_;
    unsigned long capacity_;
    RowSource* source_;
    Slot slots_[kMaxRows];
    int queued_;          // rows queued so far
    int taken_;           // rows the writer has taken
    bool failed_;         // a row was refused
    bool closing_;        // no further row is taken
    bool inflating_;      // the inflater runs
    bool started_;
#ifdef _WIN32
    static DWORD WINAPI InflaterThread(void* self);
    CRITICAL_SECTION lock_;
    bool lockMade_;
    HANDLE rowEvent_;     // auto-reset: news for the writer
    HANDLE roomEvent_;    // auto-reset: news for the inflater
    HANDLE inflater_;
#else
    std::mutex lock_;
    std::condition_variable_any changed_;
    std::thread inflater_;
#endif
};

#endif
