// The inflater's queue to the writer thread.
#include "install/row_queue.h"

#ifndef _WIN32
#include <chrono>
#endif

namespace {

// The threads' stacks: they call into the file system and the inflater.
const unsigned kThreadStackBytes = 256 * 1024;

}  // namespace

long PlaceInRing(unsigned long capacity, bool inUse, unsigned long oldest, unsigned long newestStart,
                 unsigned long newestEnd, unsigned long length)
{
    if (length > capacity) {
        return -1;
    }
    if (!inUse) {
        return 0;
    }
    if (newestStart >= oldest) {
        // In use: [oldest, newestEnd). After it, or else before it.
        if (capacity - newestEnd >= length) {
            return static_cast<long>(newestEnd);
        }
        return oldest >= length ? 0 : -1;
    }
    // Wrapped: [oldest, capacity) and [0, newestEnd); the gap between.
    return oldest - newestEnd >= length ? static_cast<long>(newestEnd) : -1;
}

RowQueue::RowQueue()
    : arena_(nullptr), capacity_(0), sink_(nullptr), source_(nullptr), slots_(), queued_(0), taken_(0),
      gateOpen_(-1), rowBytes_(0), failed_(false), error_(0), closing_(false), stopping_(false), running_(false),
      inflating_(false), started_(false), news_(false)
#ifdef _WIN32
      , lock_(), lockMade_(false), work_(nullptr), newsEvent_(nullptr), roomEvent_(nullptr), thread_(nullptr),
      inflater_(nullptr)
#endif
{
}

RowQueue::~RowQueue()
{
    if (started_) {
        // Never finished: the threads take and queue nothing more and end.
        Lock();
        stopping_ = true;
        closing_ = true;
        TellWriter();
        TellWaiter();
        Unlock();
        ThreadJoin();
    }
#ifdef _WIN32
    HANDLE events[] = {work_, newsEvent_, roomEvent_};
    for (HANDLE event : events) {
        if (event != nullptr) {
            CloseHandle(event);
        }
    }
    if (lockMade_) {
        DeleteCriticalSection(&lock_);
    }
#endif
}

bool RowQueue::Open()
{
#ifdef _WIN32
    if (!lockMade_) {
        InitializeCriticalSection(&lock_);
        lockMade_ = true;
        work_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        newsEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        roomEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    }
    return work_ != nullptr && newsEvent_ != nullptr && roomEvent_ != nullptr;
#else
    return true;
#endif
}

bool RowQueue::Start(unsigned char* arena, unsigned long capacity, RowSink* sink, RowSource* source)
{
    if (started_ || !Open()) {
        return false;
    }
    arena_ = arena;
    capacity_ = capacity;
    sink_ = sink;
    source_ = source;
    running_ = true;
    started_ = ThreadStart(false);
    if (!started_) {
        running_ = false;
        return false;
    }
    if (source != nullptr) {
        inflating_ = true;
        if (!ThreadStart(true)) {
            inflating_ = false;
            Lock();
            stopping_ = true;
            TellWriter();
            Unlock();
            ThreadJoin();
            started_ = false;
            return false;
        }
    }
    return true;
}

long RowQueue::PlaceLocked(unsigned long length) const
{
    bool inUse = false;
    unsigned long oldest = 0;
    unsigned long newestStart = 0;
    unsigned long newestEnd = 0;
    for (int i = taken_; i < queued_; ++i) {
        const Slot& slot = slots_[i % kMaxRows];
        // A row with no bytes, or with its bytes in the room beyond the
        // ring, takes none of it; one that runs past the ring's end (put
        // where the whole arena was free) takes all of it.
        if (slot.row.length == 0 || slot.offset >= capacity_) {
            continue;
        }
        if (slot.offset + slot.row.length > capacity_) {
            return -1;
        }
        if (!inUse) {
            oldest = slot.offset;
            inUse = true;
        }
        newestStart = slot.offset;
        newestEnd = slot.offset + slot.row.length;
    }
    return PlaceInRing(capacity_, inUse, oldest, newestStart, newestEnd, length);
}

unsigned char* RowQueue::Reserve(unsigned long length, RowWait* wait)
{
    if (!started_ || length > capacity_) {
        return nullptr;
    }
    Lock();
    for (;;) {
        if (failed_ || closing_) {
            Unlock();
            return nullptr;
        }
        long offset = queued_ - taken_ < kMaxRows ? PlaceLocked(length) : -1;
        if (offset >= 0) {
            Unlock();
            return arena_ + offset;
        }
        WaitForWriterLocked(kWaitSliceMs, source_ != nullptr);
        Unlock();
        if (wait != nullptr) {
            wait->Waiting();
        }
        Lock();
    }
}

bool RowQueue::WaitUntilEmpty(RowWait* wait)
{
    Lock();
    for (;;) {
        if (!started_ || failed_ || closing_) {
            Unlock();
            return false;
        }
        if (taken_ == queued_) {
            Unlock();
            return true;
        }
        WaitForWriterLocked(kWaitSliceMs, source_ != nullptr);
        Unlock();
        if (wait != nullptr) {
            wait->Waiting();
        }
        Lock();
    }
}

bool RowQueue::Queue(const QueuedRow& row)
{
    Lock();
    bool queued = started_ && !failed_ && !closing_ && queued_ - taken_ < kMaxRows;
    if (queued) {
        Slot& slot = slots_[queued_ % kMaxRows];
        slot.row = row;
        slot.offset = row.length != 0 ? static_cast<unsigned long>(row.data - arena_) : 0;
        ++queued_;
        TellWriter();
    }
    Unlock();
    return queued;
}

void RowQueue::OpenGate(int index)
{
    Lock();
    if (index > gateOpen_) {
        gateOpen_ = index;
        TellWriter();
    }
    Unlock();
}

RowQueueProgress RowQueue::Progress()
{
    Lock();
    RowQueueProgress progress = {taken_, rowBytes_, failed_, error_, !running_};
    Unlock();
    return progress;
}

void RowQueue::WaitForNews(unsigned milliseconds)
{
    Lock();
    if (!news_ && running_) {
        WaitForWriterLocked(milliseconds, false);
    }
    news_ = false;
    Unlock();
}

void RowQueue::Close()
{
    Lock();
    closing_ = true;
    TellWriter();
    TellWaiter();
    Unlock();
}

void RowQueue::Finish(RowWait* wait)
{
    if (!started_) {
        return;
    }
    Lock();
    if (source_ == nullptr) {
        closing_ = true;
        TellWriter();
    }
    while (running_ || inflating_) {
        WaitForWriterLocked(kWaitSliceMs, false);
        Unlock();
        if (wait != nullptr) {
            wait->Waiting();
        }
        Lock();
    }
    Unlock();
    ThreadJoin();
    started_ = false;
}

bool RowQueue::WriterRunning()
{
    Lock();
    bool running = running_ || inflating_;
    Unlock();
    return running;
}

void RowQueue::RowBytesDone(unsigned long done)
{
    Lock();
    rowBytes_ = done;
    TellWaiter();
    Unlock();
}

// Takes the queued rows in order until the queue is closed and empty, a
// row is refused, or the queue is dropped.
void RowQueue::WriterLoop()
{
    Lock();
    for (;;) {
        bool next = taken_ < queued_;
        bool gated = next && slots_[taken_ % kMaxRows].row.gate && gateOpen_ < taken_;
        if (failed_ || stopping_ || (closing_ && !next)) {
            break;
        }
        if (!next || gated) {
            WaitForWorkLocked();
            continue;
        }
        Slot slot = slots_[taken_ % kMaxRows];
        rowBytes_ = 0;
        Unlock();
        unsigned long error = 0;
        bool taken = sink_->TakeRow(slot.row, this, &error);
        Lock();
        rowBytes_ = 0;
        if (taken) {
            ++taken_;
        } else {
            failed_ = true;
            error_ = error;
        }
        TellWaiter();
    }
    running_ = false;
    TellWaiter();
    Unlock();
}

// Queues the rows, then closes the queue: the writer ends after the last.
void RowQueue::InflaterLoop()
{
    source_->QueueRows(this);
    Lock();
    closing_ = true;
    inflating_ = false;
    TellWriter();
    TellWaiter();
    Unlock();
}

#ifdef _WIN32

void RowQueue::Lock()
{
    EnterCriticalSection(&lock_);
}

void RowQueue::Unlock()
{
    LeaveCriticalSection(&lock_);
}

void RowQueue::TellWriter()
{
    SetEvent(work_);
}

void RowQueue::TellWaiter()
{
    news_ = true;
    SetEvent(newsEvent_);
    SetEvent(roomEvent_);
}

void RowQueue::WaitForWriterLocked(unsigned milliseconds, bool inflater)
{
    Unlock();
    WaitForSingleObject(inflater ? roomEvent_ : newsEvent_, milliseconds);
    Lock();
}

void RowQueue::WaitForWorkLocked()
{
    Unlock();
    WaitForSingleObject(work_, INFINITE);
    Lock();
}

DWORD WINAPI RowQueue::WriterThread(void* self)
{
    static_cast<RowQueue*>(self)->WriterLoop();
    return 0;
}

DWORD WINAPI RowQueue::InflaterThread(void* self)
{
    static_cast<RowQueue*>(self)->InflaterLoop();
    return 0;
}

bool RowQueue::ThreadStart(bool inflater)
{
    DWORD id = 0;
    // The size is the stack's reservation, not the program's default of
    // megabytes: the systems before XP know no such flag and take it as
    // the first commit, which is as small.
    HANDLE thread = CreateThread(nullptr, kThreadStackBytes, inflater ? InflaterThread : WriterThread, this,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, &id);
    (inflater ? inflater_ : thread_) = thread;
    return thread != nullptr;
}

void RowQueue::ThreadJoin()
{
    HANDLE* threads[] = {&inflater_, &thread_};
    for (HANDLE* thread : threads) {
        if (*thread != nullptr) {
            WaitForSingleObject(*thread, INFINITE);
            CloseHandle(*thread);
            *thread = nullptr;
        }
    }
}

#else

void RowQueue::Lock()
{
    lock_.lock();
}

void RowQueue::Unlock()
{
    lock_.unlock();
}

void RowQueue::TellWriter()
{
    workChanged_.notify_all();
}

void RowQueue::TellWaiter()
{
    news_ = true;
    newsChanged_.notify_all();
}

void RowQueue::WaitForWriterLocked(unsigned milliseconds, bool)
{
    newsChanged_.wait_for(lock_, std::chrono::milliseconds(milliseconds));
}

void RowQueue::WaitForWorkLocked()
{
    workChanged_.wait(lock_);
}

bool RowQueue::ThreadStart(bool inflater)
{
    (void)kThreadStackBytes;
    if (inflater) {
        inflater_ = std::thread([this] { InflaterLoop(); });
    } else {
        thread_ = std::thread([this] { WriterLoop(); });
    }
    return true;
}

void RowQueue::ThreadJoin()
{
    if (inflater_.joinable()) {
        inflater_.join();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

#endif
