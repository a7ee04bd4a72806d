// The queue between the inflater and the writer. An inflater thread
// inflates the rows, each into a region of one arena (the payload buffer),
// and queues them; a writer thread takes them in order, so that the drive
// writes one row while the next ones inflate. The arena is used as a ring:
// a row takes contiguous room after the newest one, or from the start once
// the oldest have gone, so the queue never holds more than the buffer the
// one-shot install held. The wizard's thread only follows: it waits for
// the writer's news in slices, so that its window answers and its bar
// follows the writer.
//
// Compiled for Windows with its own threads and, for the sanitizers' tests,
// for the host with the standard library's.
#ifndef TOLVO_ROW_QUEUE_H
#define TOLVO_ROW_QUEUE_H

#ifdef _WIN32
#include <windows.h>
#else
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

// One row handed to the writer: `length` bytes at `data` (none for a row
// that is kept in place). The writer does not start a row with `gate` set
// before OpenGate has let it: the wizard shows the bar's position for the
// row first, so a file is never on the drive before its position.
struct QueuedRow {
    int row;
    const unsigned char* data;
    unsigned long length;
    bool gate;
};

// Told by the writer after each piece of a row's file: its bytes so far.
class RowPieceCounter {
public:
    virtual void RowBytesDone(unsigned long done) = 0;

protected:
    ~RowPieceCounter() = default;
};

// What the writer thread does with each row. False, with *error, when the
// drive refused it: the writer then takes no further row.
class RowSink {
public:
    virtual bool TakeRow(const QueuedRow& row, RowPieceCounter* counter, unsigned long* error) = 0;

protected:
    ~RowSink() = default;
};

// What the inflater thread does: queues the rows through Reserve and Queue
// and returns when it has queued the last or the queue refused one.
class RowSource {
public:
    virtual void QueueRows(class RowQueue* queue) = 0;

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

// Where the writer stands.
struct RowQueueProgress {
    int finished;             // rows taken, in the order queued
    unsigned long rowBytes;   // bytes of the next row written so far
    bool failed;              // the row after the finished ones was refused
    unsigned long error;      // ... with this error
    bool ended;               // the writer has ended: no row is taken any more
};

// Where a row of `length` bytes may go in a ring of `capacity` bytes whose
// rows in use, oldest first, begin at `oldest` and end at `newestEnd`
// (the newest row's end), `inUse` false when none is: the offset, or -1
// when it must wait for the oldest rows to go. A row larger than the ring
// never fits. Touches nothing.
long PlaceInRing(unsigned long capacity, bool inUse, unsigned long oldest, unsigned long newestStart,
                 unsigned long newestEnd, unsigned long length);

class RowQueue : private RowPieceCounter {
public:
    RowQueue();
    ~RowQueue();
    RowQueue(const RowQueue&) = delete;
    RowQueue& operator=(const RowQueue&) = delete;

    // Makes the lock and the events; false when they cannot be made.
    bool Open();

    // Starts the writer over a ring of the first `capacity` bytes of
    // `arena` and, when `source` is given, the inflater, after which the
    // queue closes; false when no thread can be made (a writer that was
    // started is ended again).
    bool Start(unsigned char* arena, unsigned long capacity, RowSink* sink, RowSource* source = nullptr);

    // Room for a row of `length` bytes, waited for while the writer takes
    // older rows; nullptr once the writer has stopped on a refused row, or
    // when the row is larger than the arena. The room is the caller's until
    // it queues the row or asks again. `wait` (when given) is called
    // between the slices of the wait.
    unsigned char* Reserve(unsigned long length, RowWait* wait);

    // Waits until the writer has taken every queued row: the whole arena
    // is then the caller's, beyond the ring too, until it queues a row.
    // False once the writer has stopped.
    bool WaitUntilEmpty(RowWait* wait);

    // Queues a row: its data in the room last reserved, in the arena beyond
    // the ring (room the caller keeps for one row of its own), or none.
    // False once the writer has stopped.
    bool Queue(const QueuedRow& row);

    // Lets the writer start the gated row queued `index`-th (from 0).
    void OpenGate(int index);

    RowQueueProgress Progress();

    // Waits at most `milliseconds` for the writer to tell something new.
    void WaitForNews(unsigned milliseconds);

    // No further row comes (the inflater's end does this itself).
    void Close();

    // Every queued row taken, or the writer stopped: waits for it in slices,
    // then ends the threads. The queue takes nothing afterwards.
    void Finish(RowWait* wait);

    // Whether a thread of the queue still runs (for the tests: none is left
    // behind once Finish returns).
    bool WriterRunning();

private:
    static const int kMaxRows = 128;
    // A wait of the wizard's thread: its window answers within it.
    static const unsigned kWaitSliceMs = 25;
    struct Slot {
        QueuedRow row;
        unsigned long offset;
    };

    void RowBytesDone(unsigned long done) override;
    void WriterLoop();
    void InflaterLoop();
    long PlaceLocked(unsigned long length) const;
    void Lock();
    void Unlock();
    void TellWriter();
    void TellWaiter();
    // Waits for the writer's news at most `milliseconds`, the lock held on
    // entry and on return: the wizard's thread on its event, the inflater
    // on its own.
    void WaitForWriterLocked(unsigned milliseconds, bool inflater);
    void WaitForWorkLocked();
    bool ThreadStart(bool inflater);
    void ThreadJoin();

    unsigned char* arena_;
    unsigned long capacity_;
    RowSink* sink_;
    RowSource* source_;
    Slot slots_[kMaxRows];
    int queued_;          // rows queued so far
    int taken_;           // rows the writer has finished
    int gateOpen_;        // the highest gated row let through, -1 none
    unsigned long rowBytes_;
    bool failed_;
    unsigned long error_;
    bool closing_;        // no further row comes: the writer ends once it has taken them
    bool stopping_;       // the queue is dropped: the writer ends after its row
    bool running_;        // the writer runs
    bool inflating_;      // the inflater runs
    bool started_;
    bool news_;           // the writer told something since the last wait
#ifdef _WIN32
    static DWORD WINAPI WriterThread(void* self);
    static DWORD WINAPI InflaterThread(void* self);
    CRITICAL_SECTION lock_;
    bool lockMade_;
    HANDLE work_;         // auto-reset: a row, a gate or the end for the writer
    HANDLE newsEvent_;    // auto-reset: the writer's news for the wizard's thread
    HANDLE roomEvent_;    // auto-reset: the same for the inflater
    HANDLE thread_;
    HANDLE inflater_;
#else
    std::mutex lock_;
    std::condition_variable_any workChanged_;
    std::condition_variable_any newsChanged_;
    std::thread thread_;
    std::thread inflater_;
#endif
};

#endif
