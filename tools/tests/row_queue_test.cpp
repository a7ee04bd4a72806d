// The installer's queue between the inflater and the writer thread, run on
// the host so that ThreadSanitizer and AddressSanitizer watch it: rows
// reach the writer whole and in order through a ring smaller than their
// sum, a refused row stops the writer before the next, gated rows wait
// for their gate, and no thread outlives the queue.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
    bool TakeRow(const QueuedRow& row, RowPieceCounter* counter, unsigned long* error) override
    {
        std::lock_guard<std::mutex> hold(lock);
        taken.push_back(row.row);
        if (row.gate) {
            gatedTaken.push_back(row.row);
        }
        for (unsigned long i = 0; i < row.length; ++i) {
            if (row.data[i] != RowByte(row.row, i)) {
                damaged.push_back(row.row);
                break;
            }
        }
        counter->RowBytesDone(row.length);
        if (slow) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (row.row == refuse) {
            *error = 112;
            return false;
        }
        return true;
    }

    std::mutex lock;
    std::vector<int> taken;
    std::vector<int> gatedTaken;
    std::vector<int> damaged;
    int refuse = -1;
    bool slow = false;
};

class CountingWait : public RowWait {
public:
    void Waiting() override { ++calls; }
    int calls = 0;
};

// Queues `rows` rows (row n gated when `gateEvery` divides n), each filled
// in its room; the number queued before the queue refused one.
int QueueRows(RowQueue* queue, int rows, RowWait* wait, int gateEvery = 0)
{
    for (int row = 0; row < rows; ++row) {
        unsigned long length = RowLength(row);
        unsigned char* room = queue->Reserve(length, wait);
        if (room == nullptr) {
            return row;
        }
        for (unsigned long i = 0; i < length; ++i) {
            room[i] = RowByte(row, i);
        }
        bool gate = gateEvery != 0 && row % gateEvery == 0;
        if (!queue->Queue(QueuedRow{row, room, length, gate})) {
            return row;
        }
        if (gate) {
            queue->OpenGate(row);
        }
    }
    return rows;
}

const unsigned long kArena = 64 * 1024;

TEST(RowQueue, RowsReachTheWriterWholeAndInOrderThroughASmallRing)
{
    std::vector<unsigned char> arena(kArena);
    CheckingSink sink;
    RowQueue queue;
    ASSERT_TRUE(queue.Start(arena.data(), kArena, &sink));
    CountingWait wait;
    const int rows = 400;   // about 9 MiB through 64 KiB
    ASSERT_EQ(rows, QueueRows(&queue, rows, &wait));
    queue.Finish(&wait);
    EXPECT_FALSE(queue.WriterRunning());
    std::vector<int> expected;
    for (int row = 0; row < rows; ++row) {
        expected.push_back(row);
    }
    EXPECT_EQ(expected, sink.taken);
    EXPECT_TRUE(sink.damaged.empty()) << "first damaged row " << sink.damaged[0];
    EXPECT_EQ(rows, queue.Progress().finished);
    EXPECT_FALSE(queue.Progress().failed);
    EXPECT_GT(wait.calls, 0) << "a ring this small must make the inflater wait";
}

// Rows kept in place take no room: queued among written rows, they pass in
// their place.
TEST(RowQueue, RowsWithoutBytesPassInTheirPlace)
{
    std::vector<unsigned char> arena(kArena);
    CheckingSink sink;
    RowQueue queue;
    ASSERT_TRUE(queue.Start(arena.data(), kArena, &sink));
    for (int row = 0; row < 100; ++row) {
        if (row % 3 == 0) {
            ASSERT_TRUE(queue.Queue(QueuedRow{row, nullptr, 0, false}));
            continue;
        }
        unsigned long length = RowLength(row);
        unsigned char* room = queue.Reserve(length, nullptr);
        ASSERT_NE(nullptr, room);
        for (unsigned long i = 0; i < length; ++i) {
            room[i] = RowByte(row, i);
        }
        ASSERT_TRUE(queue.Queue(QueuedRow{row, room, length, false}));
    }
    queue.Finish(nullptr);
    ASSERT_EQ(100u, sink.taken.size());
    for (int row = 0; row < 100; ++row) {
        EXPECT_EQ(row, sink.taken[row]);
    }
    EXPECT_TRUE(sink.damaged.empty());
}

struct RefusalCase {
    const char* name;
    int refuse;
    bool slow;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class RowQueueRefusal : public testing::TestWithParam<RefusalCase> {};

// The writer takes no row after the one refused, whatever was queued after
// it; the inflater is told at its next ask, and Finish ends the thread.
TEST_P(RowQueueRefusal, WriterTakesNothingAfterARefusedRow)
{
    const RefusalCase& c = GetParam();
    std::vector<unsigned char> arena(kArena);
    CheckingSink sink;
    sink.refuse = c.refuse;
    sink.slow = c.slow;
    RowQueue queue;
    ASSERT_TRUE(queue.Start(arena.data(), kArena, &sink));
    CountingWait wait;
    int queued = QueueRows(&queue, 300, &wait);
    EXPECT_LT(queued, 300) << c.name << ": the queue kept taking rows after the refusal";
    EXPECT_GT(queued, c.refuse) << c.name;
    queue.Finish(&wait);
    EXPECT_FALSE(queue.WriterRunning());
    ASSERT_FALSE(sink.taken.empty());
    EXPECT_EQ(c.refuse, sink.taken.back()) << c.name << ": a row was taken after the refused one";
    EXPECT_EQ(static_cast<size_t>(c.refuse + 1), sink.taken.size()) << c.name;
    RowQueueProgress progress = queue.Progress();
    EXPECT_TRUE(progress.failed);
    EXPECT_EQ(c.refuse, progress.finished) << "the refused row is the one after the finished ones";
    EXPECT_EQ(112u, progress.error);
    EXPECT_EQ(nullptr, queue.Reserve(1, &wait));
    EXPECT_FALSE(queue.Queue(QueuedRow{999, nullptr, 0, false}));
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

// The same through the queue's own inflater thread, the waiting thread
// only following: with a refusal, the inflater is told and ends too.
class RowsFromAThread : public RowSource {
public:
    void QueueRows(RowQueue* queue) override { queued = QueueRows(queue, rows, nullptr); }
    static int QueueRows(RowQueue* queue, int rows, RowWait* wait) { return ::QueueRows(queue, rows, wait); }
    int rows = 0;
    int queued = -1;
};

TEST(RowQueue, InflaterThreadFeedsTheWriterAndBothEnd)
{
    for (int refuse : {-1, 0, 57}) {
        std::vector<unsigned char> arena(kArena);
        CheckingSink sink;
        sink.refuse = refuse;
        RowsFromAThread source;
        source.rows = 300;
        RowQueue queue;
        ASSERT_TRUE(queue.Start(arena.data(), kArena, &sink, &source));
        int follows = 0;
        while (queue.WriterRunning() && follows < 100000) {
            queue.WaitForNews(5);
            ++follows;
        }
        queue.Finish(nullptr);
        EXPECT_FALSE(queue.WriterRunning());
        RowQueueProgress progress = queue.Progress();
        EXPECT_TRUE(progress.ended);
        EXPECT_TRUE(sink.damaged.empty()) << refuse;
        if (refuse < 0) {
            EXPECT_EQ(300, source.queued);
            EXPECT_EQ(300, progress.finished);
            EXPECT_EQ(300u, sink.taken.size());
        } else {
            EXPECT_TRUE(progress.failed) << refuse;
            EXPECT_EQ(refuse, progress.finished) << refuse;
            EXPECT_EQ(static_cast<size_t>(refuse + 1), sink.taken.size()) << refuse;
            EXPECT_LT(source.queued, 300) << refuse << ": the inflater went on after the refusal";
        }
    }
}

// A gated row waits until its gate is opened, with the rows before it
// taken and the rows after it queued.
TEST(RowQueue, GatedRowWaitsForItsGate)
{
    std::vector<unsigned char> arena(kArena);
    CheckingSink sink;
    RowQueue queue;
    ASSERT_TRUE(queue.Start(arena.data(), kArena, &sink));
    ASSERT_TRUE(queue.Queue(QueuedRow{0, nullptr, 0, false}));
    ASSERT_TRUE(queue.Queue(QueuedRow{1, nullptr, 0, true}));
    ASSERT_TRUE(queue.Queue(QueuedRow{2, nullptr, 0, false}));
    for (int i = 0; i < 200 && queue.Progress().finished < 1; ++i) {
        queue.WaitForNews(5);
    }
    queue.WaitForNews(50);
    EXPECT_EQ(1, queue.Progress().finished);
    {
        std::lock_guard<std::mutex> hold(sink.lock);
        EXPECT_EQ(std::vector<int>{0}, sink.taken);
    }
    std::atomic<bool> opened{false};
    struct OpeningWait : RowWait {
        RowQueue* queue;
        std::atomic<bool>* opened;
        void Waiting() override
        {
            queue->OpenGate(1);
            *opened = true;
        }
    } opening;
    opening.queue = &queue;
    opening.opened = &opened;
    // Finish waits for the writer, which waits for the gate that only the
    // waiting thread's call-back opens.
    queue.Finish(&opening);
    EXPECT_TRUE(opened);
    EXPECT_EQ((std::vector<int>{0, 1, 2}), sink.taken);
}

// A queue dropped without Finish (a run that stopped before the rows)
// ends its writer.
TEST(RowQueue, DroppedQueueEndsItsWriter)
{
    std::vector<unsigned char> arena(kArena);
    CheckingSink sink;
    {
        RowQueue queue;
        ASSERT_TRUE(queue.Start(arena.data(), kArena, &sink));
        ASSERT_TRUE(queue.WriterRunning());
    }
    EXPECT_TRUE(sink.taken.empty());
}

TEST(RowQueue, RowLargerThanTheArenaGetsNoRoom)
{
    std::vector<unsigned char> arena(kArena);
    CheckingSink sink;
    RowQueue queue;
    ASSERT_TRUE(queue.Start(arena.data(), kArena, &sink));
    EXPECT_EQ(nullptr, queue.Reserve(kArena + 1, nullptr));
    EXPECT_EQ(arena.data(), queue.Reserve(kArena, nullptr));
    queue.Finish(nullptr);
}

// The arena beyond the ring is the caller's: a row there takes none of the
// ring, while one put where the whole arena was free takes all of it until
// the writer has it.
TEST(RowQueue, RoomBeyondTheRingAndTheWholeArena)
{
    const unsigned long ring = kArena / 4;
    std::vector<unsigned char> arena(kArena);
    CheckingSink sink;
    RowQueue queue;
    ASSERT_TRUE(queue.Start(arena.data(), ring, &sink));
    ASSERT_TRUE(queue.Queue(QueuedRow{0, nullptr, 0, true}));   // holds the writer back
    unsigned long own = kArena - ring;
    for (unsigned long i = 0; i < own; ++i) {
        arena[ring + i] = RowByte(1, i);
    }
    ASSERT_TRUE(queue.Queue(QueuedRow{1, arena.data() + ring, own, false}));
    unsigned char* room = queue.Reserve(ring, nullptr);
    EXPECT_EQ(arena.data(), room) << "the row beyond the ring took room of it";
    for (unsigned long i = 0; i < ring; ++i) {
        room[i] = RowByte(2, i);
    }
    ASSERT_TRUE(queue.Queue(QueuedRow{2, room, ring, false}));
    queue.OpenGate(0);
    ASSERT_TRUE(queue.WaitUntilEmpty(nullptr));
    // The whole arena, with a row over all of it in flight: no room in the ring.
    for (unsigned long i = 0; i < kArena; ++i) {
        arena[i] = RowByte(3, i);
    }
    ASSERT_TRUE(queue.Queue(QueuedRow{3, arena.data(), kArena, false}));
    unsigned char* after = queue.Reserve(1, nullptr);
    EXPECT_EQ(arena.data(), after);
    EXPECT_EQ(4, queue.Progress().finished) << "room was given while the whole arena was in use";
    after[0] = RowByte(4, 0);
    ASSERT_TRUE(queue.Queue(QueuedRow{4, after, 1, false}));
    queue.Finish(nullptr);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), sink.taken);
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

}  // namespace
