// The inflater thread's queue to the writer.
#include "install/row_queue.h"

#ifndef _WIN32
#include <chrono>
#endif

namespace {

// The inflater's stack: it calls into the resources and the inflater.
const unsigned kThreadStackBytes = 256 * 1024;

}  // namespace

bool TakesStackReservation(unsigned long platform, unsigned long major, unsigned long minor)
{
    return platform == kPlatformWin32Nt && (major > 5 || (major == 5 && minor >= 1));
}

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
    : arena_(nullptr), capacity_(0), source_(nullptr), slots_(), queued_(0), taken_(0), failed_(false),
      closing_(false), inflating_(false), started_(false)
#ifdef _WIN32
      , lock_(), lockMade_(false), rowEvent_(nullptr), roomEvent_(nullptr), inflater_(nullptr)
#endif
{
}

RowQueue::~RowQueue()
{
    if (started_) {
        // Never finished: the inflater queues nothing more and ends.
        Close();
        ThreadJoin();
    }
#ifdef _WIN32
    HANDLE events[] = {rowEvent_, roomEvent_};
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
        rowEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        roomEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    }
    return rowEvent_ != nullptr && roomEvent_ != nullptr;
#else
    return true;
#endif
}

bool RowQueue::Start(unsigned char* arena, unsigned long capacity, RowSource* source)
{
    if (started_ || !Open()) {
        return false;
    }
    arena_ = arena;
    capacity_ = capacity;
    source_ = source;
    inflating_ = true;
    started_ = ThreadStart();
    if (!started_) {
        inflating_ = false;
    }
    return started_;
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

unsigned char* RowQueue::Reserve(unsigned long length)
{
    if (length > capacity_) {
        return nullptr;
    }
    Lock();
    for (;;) {
        if (StoppedLocked()) {
            Unlock();
            return nullptr;
        }
        long offset = queued_ - taken_ < kMaxRows ? PlaceLocked(length) : -1;
        if (offset >= 0) {
            Unlock();
            return arena_ + offset;
        }
        WaitLocked(kWaitSliceMs, true);
    }
}

bool RowQueue::WaitUntilEmpty()
{
    Lock();
    while (!StoppedLocked() && taken_ != queued_) {
        WaitLocked(kWaitSliceMs, true);
    }
    bool empty = !StoppedLocked();
    Unlock();
    return empty;
}

bool RowQueue::Queue(const QueuedRow& row)
{
    Lock();
    bool queued = !StoppedLocked() && queued_ - taken_ < kMaxRows;
    if (queued) {
        Slot& slot = slots_[queued_ % kMaxRows];
        slot.row = row;
        slot.offset = row.length != 0 ? static_cast<unsigned long>(row.data - arena_) : 0;
        ++queued_;
        TellBoth();
    }
    Unlock();
    return queued;
}

RowTaken RowQueue::TakeNext(RowSink* sink, RowWait* wait, unsigned long* error)
{
    Lock();
    while (taken_ == queued_ && inflating_ && !StoppedLocked()) {
        WaitLocked(kWaitSliceMs, false);
        Unlock();
        if (wait != nullptr) {
            wait->Waiting();
        }
        Lock();
    }
    if (taken_ == queued_ || StoppedLocked()) {
        Unlock();
        return RowNoneCame;
    }
    Slot slot = slots_[taken_ % kMaxRows];
    Unlock();
    bool taken = sink->TakeRow(slot.row, error);
    Lock();
    if (taken) {
        ++taken_;
    } else {
        failed_ = true;
    }
    TellBoth();
    Unlock();
    return taken ? RowWritten : RowRefused;
}

void RowQueue::Close()
{
    Lock();
    closing_ = true;
    TellBoth();
    Unlock();
}

void RowQueue::Finish(RowWait* wait)
{
    if (!started_) {
        return;
    }
    Lock();
    while (inflating_) {
        WaitLocked(kWaitSliceMs, false);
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

bool RowQueue::InflaterRunning()
{
    Lock();
    bool running = inflating_;
    Unlock();
    return running;
}

void RowQueue::InflaterLoop()
{
    source_->QueueRows(this);
    Lock();
    inflating_ = false;
    TellBoth();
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

void RowQueue::TellBoth()
{
    SetEvent(rowEvent_);
    SetEvent(roomEvent_);
}

void RowQueue::WaitLocked(unsigned milliseconds, bool inflater)
{
    Unlock();
    WaitForSingleObject(inflater ? roomEvent_ : rowEvent_, milliseconds);
    Lock();
}

DWORD WINAPI RowQueue::InflaterThread(void* self)
{
    static_cast<RowQueue*>(self)->InflaterLoop();
    return 0;
}

bool RowQueue::ThreadStart()
{
    static_assert(kPlatformWin32Nt == VER_PLATFORM_WIN32_NT, "GetVersionEx's value for NT");
    // Where the system takes the flag the size is the stack's reservation,
    // not the program's default of megabytes; elsewhere it is the first
    // commit, which is as small, and the reservation the program's.
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    DWORD flags = GetVersionExA(&version) &&
                          TakesStackReservation(version.dwPlatformId, version.dwMajorVersion, version.dwMinorVersion)
                      ? STACK_SIZE_PARAM_IS_A_RESERVATION
                      : 0;
    DWORD id = 0;
    inflater_ = CreateThread(nullptr, kThreadStackBytes, InflaterThread, this, flags, &id);
    return inflater_ != nullptr;
}

void RowQueue::ThreadJoin()
{
    if (inflater_ != nullptr) {
        WaitForSingleObject(inflater_, INFINITE);
        CloseHandle(inflater_);
        inflater_ = nullptr;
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

void RowQueue::TellBoth()
{
    changed_.notify_all();
}

void RowQueue::WaitLocked(unsigned milliseconds, bool)
{
    changed_.wait_for(lock_, std::chrono::milliseconds(milliseconds));
}

bool RowQueue::ThreadStart()
{
    (void)kThreadStackBytes;
    inflater_ = std::thread([this] { InflaterLoop(); });
    return true;
}

void RowQueue::ThreadJoin()
{
    if (inflater_.joinable()) {
        inflater_.join();
    }
}

#endif
