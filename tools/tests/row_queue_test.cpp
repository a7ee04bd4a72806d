// The installer's queue between its inflater thread and the writer, run on
// the host so that ThreadSanitizer and AddressSanitizer watch it: rows
// reach the writer whole and in order through a ring smaller than their
// sum, a refused row stops the inflater, and no thread outlives the queue.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "install/row_queue.h"

namespace {

// The bytes of row `row`: its number and offset mixed, so a row that
// another overwrote in the ring does not pass.
unsigned char RowByte(int row, unsigned long offset)
{
    return static_cast<unsigned char>(row * 131 + offset * 7 + (offset >> 8));
}

unsigned long RowLength(int row)
{
    // From 1 byte to most of the ring, in no order.
    return 1 + static_cast<unsigned long>((row * 7919) % 45000);
}

// Checks every row's bytes, records the order, and refuses row `refuse`.
class CheckingSink : public RowSink {
public:
    bool TakeRow(const QueuedRow& row, unsigned long* error) override
    {
        std::lock_guard<std::mutex> hold(lock);
        taken.push_back(row.row);
        for (unsigned long i = 0; i < row.length; ++i) {
            if (row.data[i] != RowByte(row.row, i)) {
                damaged.push_back(row.row);
                break;
            }
        }
        if (slow) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (row.row == refuse) {
            *error = 112;
            return false;
        }
        return true;
    }
    size_t Taken()
    {
        std::lock_guard<std::mutex> hold(lock);
        return taken.size();
    }

    std::mutex lock;
    std::vector<int> taken;
    std::vector<int> damaged;
    int refuse = -1;
    bool slow = false;
};

class CountingWait : public RowWait {
public:
    void Waiting() override { ++calls; }
    int calls = 0;
};

// The inflater thread's work, given by the test.
class TestSource : public RowSource {
public:
    explicit TestSource(std::function<int(RowQueue*)> body) : body_(std::move(body)) {}
    void QueueRows(RowQueue* queue) override { queued = body_(queue); }
    int queued = -1;   // written by the inflater, read after Finish

private:
    std::function<int(RowQueue*)> body_;
};

// Queues `rows` rows, each filled in its room, every `bare`-th without
// bytes; the number queued before the queue refused one.
int QueueRows(RowQueue* queue, int rows, int bare = 0)
{
    for (int row = 0; row < rows; ++row) {
        if (bare != 0 && row % bare == 0) {
            if (!queue->Queue(QueuedRow{row, nullptr, 0})) {
                return row;
            }
            continue;
        }
        unsigned long length = RowLength(row);
        unsigned char* room = queue->Reserve(length);
        if (room == nullptr) {
            return row;
        }
        for (unsigned long i = 0; i < length; ++i) {
            room[i] = RowByte(row, i);
        }
        if (!queue->Queue(QueuedRow{row, room, length})) {
            return row;
        }
    }
    return rows;
}

// Takes rows until none comes or one is refused; what each take gave.
std::vector<RowTaken> TakeAll(RowQueue* queue, RowSink* sink, RowWait* wait)
{
    std::vector<RowTaken> results;
    for (;;) {
        unsigned long error = 0;
        RowTaken taken = queue->TakeNext(sink, wait, &error);
        results.push_back(taken);
        if (taken != RowWritten) {
            return results;
        }
    }
}

const unsigned long kArena = 64 * 1024;

std::vector<int> Counting(int rows)
{
    std::vector<int> numbers;
    for (int row = 0; row < rows; ++row) {
        numbers.push_back(row);
    }
    return numbers;
}

TEST(RowQueue, RowsReachTheWriterWholeAndInOrderThroughASmallRing)
{
    std::vector<unsigned char> arena(kArena);
    CheckingSink sink;
    const int rows = 400;   // about 9 MiB through 64 KiB
    TestSource source([&](RowQueue* queue) { return QueueRows(queue, rows); });
    RowQueue queue;
    ASSERT_TRUE(queue.Start(arena.data(), kArena, &source));
    CountingWait wait;
    std::vector<RowTaken> results = TakeAll(&queue, &sink, &wait);
    queue.Finish(&wait);
    EXPECT_FALSE(queue.InflaterRunning());
    EXPECT_EQ(static_cast<size_t>(rows + 1), results.size());
    EXPECT_EQ(RowNoneCame, results.back());
    EXPECT_EQ(rows, source.queued);
    EXPECT_EQ(Counting(rows), sink.taken);
    EXPECT_TRUE(sink.damaged.empty()) << "first damaged row " << sink.damaged[0];
}

// Rows with no bytes take no room: queued among written rows, they pass in
// their place.
TEST(RowQueue, RowsWithoutBytesPassInTheirPlace)
{
    std::vector<unsigned char> arena(kArena);
    CheckingSink sink;
    TestSource source([&](RowQueue* queue) { return QueueRows(queue, 100, 3); });
    RowQueue queue;
    ASSERT_TRUE(queue.Start(arena.data(), kArena, &source));
    TakeAll(&queue, &sink, nullptr);
    queue.Finish(nullptr);
    EXPECT_EQ(Counting(100), sink.taken);
    EXPECT_TRUE(sink.damaged.empty());
}

struct RefusalCase {
    const char* name;
    int refuse;
    bool slow;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class RowQueueRefusal : public testing::TestWithParam<RefusalCase> {};

// Nothing is taken after the refused row, whatever was queued after it;
// the inflater is refused at its next ask and ends.
TEST_P(RowQueueRefusal, NothingIsTakenAfterARefusedRow)
{
    const RefusalCase& c = GetParam();
    std::vector<unsigned char> arena(kArena);
    CheckingSink sink;
    sink.refuse = c.refuse;
    sink.slow = c.slow;
    TestSource source([&](RowQueue* queue) { return QueueRows(queue, 300); });
    RowQueue queue;
    ASSERT_TRUE(queue.Start(arena.data(), kArena, &source));
    std::vector<RowTaken> results = TakeAll(&queue, &sink, nullptr);
    EXPECT_EQ(RowRefused, results.back()) << c.name;
    unsigned long error = 0;
    EXPECT_EQ(RowNoneCame, queue.TakeNext(&sink, nullptr, &error)) << c.name << ": a row came after the refusal";
    queue.Finish(nullptr);
    EXPECT_FALSE(queue.InflaterRunning());
    EXPECT_LT(source.queued, 300) << c.name << ": the inflater went on after the refusal";
    EXPECT_EQ(Counting(c.refuse + 1), sink.taken) << c.name;
}

const RefusalCase kRefusals[] = {
    {"the first row", 0, false},
    {"a row with many queued behind it", 40, true},
    {"a row after the ring has turned often", 150, false},
};

INSTANTIATE_TEST_SUITE_P(Rows, RowQueueRefusal, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<RefusalCase>& info) {
                             return std::to_string(info.index);
                         });

// A writer that stops taking (the run ended elsewhere) closes the queue:
// the inflater, waiting for room, ends.
TEST(RowQueue, ClosedQueueEndsTheInflater)
{
    std::vector<unsigned char> arena(kArena);
    CheckingSink sink;
    TestSource source([&](RowQueue* queue) { return QueueRows(queue, 300); });
    RowQueue queue;
    ASSERT_TRUE(queue.Start(arena.data(), kArena, &source));
    for (int i = 0; i < 10; ++i) {
        unsigned long error = 0;
        ASSERT_EQ(RowWritten, queue.TakeNext(&sink, nullptr, &error));
    }
    queue.Close();
    CountingWait wait;
    queue.Finish(&wait);
    EXPECT_FALSE(queue.InflaterRunning());
    EXPECT_LT(source.queued, 300);
    EXPECT_EQ(Counting(10), sink.taken);
}

// A queue dropped without Finish ends its inflater.
TEST(RowQueue, DroppedQueueEndsItsInflater)
{
    std::vector<unsigned char> arena(kArena);
    TestSource source([&](RowQueue* queue) { return QueueRows(queue, 300); });
    {
        RowQueue queue;
        ASSERT_TRUE(queue.Start(arena.data(), kArena, &source));
    }
    EXPECT_LT(source.queued, 300);
}

// The arena beyond the ring is the inflater's: a row there takes none of
// the ring, while one put where the whole arena was free takes all of it
// until the writer has it.
TEST(RowQueue, RoomBeyondTheRingAndTheWholeArena)
{
    const unsigned long ring = kArena / 4;
    std::vector<unsigned char> arena(kArena);
    CheckingSink sink;
    bool ringFree = false;
    size_t takenWhenRoomCame = 0;
    TestSource source([&](RowQueue* queue) {
        unsigned long own = kArena - ring;
        for (unsigned long i = 0; i < own; ++i) {
            arena[ring + i] = RowByte(0, i);
        }
        queue->Queue(QueuedRow{0, arena.data() + ring, own});
        unsigned char* room = queue->Reserve(ring);
        ringFree = room == arena.data();
        for (unsigned long i = 0; room != nullptr && i < ring; ++i) {
            room[i] = RowByte(1, i);
        }
        queue->Queue(QueuedRow{1, room, ring});
        if (!queue->WaitUntilEmpty()) {
            return 2;
        }
        for (unsigned long i = 0; i < kArena; ++i) {
            arena[i] = RowByte(2, i);
        }
        queue->Queue(QueuedRow{2, arena.data(), kArena});
        unsigned char* after = queue->Reserve(1);
        takenWhenRoomCame = sink.Taken();
        after[0] = RowByte(3, 0);
        queue->Queue(QueuedRow{3, after, 1});
        EXPECT_EQ(nullptr, queue->Reserve(ring + 1)) << "a row larger than the ring got room";
        return 4;
    });
    RowQueue queue;
    ASSERT_TRUE(queue.Start(arena.data(), ring, &source));
    TakeAll(&queue, &sink, nullptr);
    queue.Finish(nullptr);
    EXPECT_TRUE(ringFree) << "the row beyond the ring took room of it";
    EXPECT_EQ(3u, takenWhenRoomCame) << "room was given while the whole arena was in use";
    EXPECT_EQ(Counting(4), sink.taken);
    EXPECT_TRUE(sink.damaged.empty());
}

struct PlaceCase {
    const char* name;
    bool inUse;
    unsigned long oldest, newestStart, newestEnd, length;
    long expected;
};

// The ring is 100 bytes.
const PlaceCase kPlaces[] = {
    {"empty ring, any row that fits", false, 0, 0, 0, 100, 0},
    {"empty ring, too large", false, 0, 0, 0, 101, -1},
    {"after the newest", true, 10, 30, 50, 50, 50},
    {"after the newest, to the byte", true, 0, 0, 60, 40, 60},
    {"no room after: before the oldest", true, 40, 60, 90, 30, 0},
    {"no room after nor before", true, 40, 60, 90, 41, -1},
    {"turned: in the gap", true, 60, 0, 20, 40, 20},
    {"turned: the gap too small", true, 60, 0, 20, 41, -1},
    {"turned: never past the oldest", true, 60, 30, 50, 20, -1},
    {"one row in use at the start", true, 0, 0, 100, 1, -1},
};

TEST(RowQueue, PlaceInRingTable)
{
    for (const PlaceCase& c : kPlaces) {
        EXPECT_EQ(c.expected, PlaceInRing(100, c.inUse, c.oldest, c.newestStart, c.newestEnd, c.length)) << c.name;
    }
}

struct VersionCase {
    const char* name;
    unsigned long platform, major, minor;
    bool takesFlag;
};

// GetVersionEx's answers: dwPlatformId 1 is the 9x line, 2 is NT.
const VersionCase kVersions[] = {
    {"95", 1, 4, 0, false},        {"98", 1, 4, 10, false},      {"ME", 1, 4, 90, false},
    {"NT 4", 2, 4, 0, false},      {"2000", 2, 5, 0, false},     {"XP", 2, 5, 1, true},
    {"XP x64, 2003", 2, 5, 2, true}, {"Vista", 2, 6, 0, true},   {"8 and later, unmanifested", 2, 6, 2, true},
    {"10", 2, 10, 0, true},        {"a 9x that said 5.1", 1, 5, 1, false}, {"Win32s", 0, 3, 10, false},
};

TEST(RowQueue, StackReservationFlagOnlyWhereTheSystemTakesIt)
{
    for (const VersionCase& c : kVersions) {
        EXPECT_EQ(c.takesFlag, TakesStackReservation(c.platform, c.major, c.minor)) << c.name;
    }
}

}  // namespace
