// The journal's text format, without a drive: a text and the suite's paths
// give a verdict, and a whole journal gives back the changes it names.
#include <gtest/gtest.h>
#include <windows.h>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <libdeflate.h>

#include "install/journal_format.h"
#include "install/transaction.h"

namespace {

// The suite's paths the parser is given for the row being run.
std::vector<std::string> suitePaths;

char Fold(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsListedPath(const char* path)
{
    for (const std::string& own : suitePaths) {
        if (own.size() == strlen(path) &&
            std::equal(own.begin(), own.end(), path, [](char a, char b) { return Fold(a) == Fold(b); })) {
            return true;
        }
    }
    return false;
}

std::string Hex8(unsigned long value)
{
    char text[16];
    snprintf(text, sizeof(text), "%08lx", value);
    return text;
}

unsigned long Crc(const std::string& text)
{
    return libdeflate_crc32(0, text.data(), text.size());
}

const std::string kHeader = "TolvoUsbSetup journal 3\r\n";

// One checked line.
std::string Line(const std::string& body)
{
    return Hex8(Crc(body)) + " " + body + "\r\n";
}

// The header, the lines and the end line that proves them.
std::string Journal(const std::vector<std::string>& bodies, const std::string& header = kHeader)
{
    std::string text = header;
    for (const std::string& body : bodies) {
        text += Line(body);
    }
    return text + "END " + std::to_string(bodies.size()) + " " + Hex8(Crc(text)) + "\r\n";
}

std::string Committed(const std::string& journal)
{
    // The end line's crc, again.
    return journal + "COMMIT " + journal.substr(journal.size() - 10, 8) + "\r\n";
}

const char kTime[] = "01dc6f9a0b2c3d4e";

struct FormatCase {
    const char* name;
    std::string text;
    std::vector<std::string> paths;   // the suite's, on drive E:
    JournalVerdict verdict;
    int changes;                      // read, for a whole or committed journal
};

std::ostream& operator<<(std::ostream& out, const FormatCase& c) { return out << c.name; }

const std::vector<std::string> kSuite = {"E:\\TolvoUsb\\TVO.exe", "E:\\TolvoUsb\\pycizudic.idx", "E:\\Tolvo.lnk"};
const std::string kMoved = std::string("A 0 14848 ") + kTime + " TolvoUsb\\TVO.exe";
const std::string kNew = "N TolvoUsb\\pycizudic.idx";

std::string Cut(const std::string& text, size_t from_end)
{
    return text.substr(0, text.size() - from_end);
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    size_t at = text.find(from);
    EXPECT_NE(std::string::npos, at) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

std::vector<FormatCase> Cases()
{
    std::string whole = Journal({kMoved, kNew});
    return {
        {"a whole journal", whole, kSuite, JournalWhole, 2},
        {"an empty one", Journal({}), kSuite, JournalWhole, 0},
        {"committed", Committed(whole), kSuite, JournalCommitted, 2},
        {"the commit mark cut short", Cut(Committed(whole), 3), kSuite, JournalWhole, 2},
        {"the commit mark with another crc", whole + "COMMIT 00000000\r\n", kSuite, JournalDamaged, 0},
        {"no bytes at all", "", kSuite, JournalCutShort, 0},
        {"cut in the header", kHeader.substr(0, 12), kSuite, JournalCutShort, 0},
        {"cut in a line", Cut(whole, whole.size() - whole.find("TVO.exe")), kSuite, JournalCutShort, 0},
        {"cut before the end line", whole.substr(0, whole.find("END")), kSuite, JournalCutShort, 0},
        {"cut in the end line", Cut(whole, 4), kSuite, JournalCutShort, 0},
        {"the end line's check cut short", Replaced(whole, whole.substr(whole.size() - 10), "0\r\n"), kSuite,
         JournalDamaged, 0},
        {"the earlier version's header", Journal({kMoved}, "TolvoUsbSetup journal 2\r\n"), kSuite, JournalDamaged, 0},
        {"an earlier version's line, without size and time", Journal({"A 0 TolvoUsb\\TVO.exe"}), kSuite,
         JournalDamaged, 0},
        {"a time of 15 digits", Journal({"A 0 14848 01dc6f9a0b2c3d4 TolvoUsb\\TVO.exe"}), kSuite, JournalDamaged, 0},
        {"a size that is no number", Journal({std::string("A 0 1x ") + kTime + " TolvoUsb\\TVO.exe"}), kSuite,
         JournalDamaged, 0},
        {"an aside number out of its order", Journal({kNew, kMoved}), kSuite,
         JournalDamaged, 0},
        {"an unknown letter", Journal({"X TolvoUsb\\TVO.exe"}), kSuite, JournalDamaged, 0},
        {"a line's check changed", Replaced(whole, Hex8(Crc(kNew)), Hex8(Crc(kNew) ^ 1)), kSuite, JournalDamaged, 0},
        {"the end's count changed", Replaced(whole, "END 2", "END 3"), kSuite, JournalDamaged, 0},
        {"a line feed without its return", Replaced(whole, "TVO.exe\r\n", "TVO.exe\n"), kSuite, JournalDamaged, 0},
        {"a NUL in the text", Replaced(whole, "TVO.exe", std::string("TVO.exe\0", 8)), kSuite, JournalDamaged, 0},
        {"longer than any of ours", whole + std::string(kLargestJournalBytes, 'x'), kSuite, JournalDamaged, 0},
        {"a path that is not the suite's", Journal({"N TolvoUsb\\notes.txt"}), kSuite, JournalForeign, 0},
        {"the suite's path climbing out", Journal({"N TolvoUsb\\..\\TolvoUsb\\TVO.exe"}), kSuite, JournalForeign, 0},
        {"a path named twice", Journal({kMoved, "N TolvoUsb\\TVO.exe"}), kSuite, JournalForeign, 0},
        {"a path named twice in other letter cases", Journal({kMoved, "N TOLVOUSB\\tvo.EXE"}), kSuite,
         JournalForeign, 0},
        {"a folder's bits", Journal({std::string("B 0 10 14848 ") + kTime + " TolvoUsb\\TVO.exe"}), kSuite,
         JournalForeign, 0},
        {"a control character in a path", Journal({"N TolvoUsb\\TVO.exe\t"}), kSuite, JournalForeign, 0},
        {"no suite paths at all", whole, {}, JournalForeign, 0},
    };
}

class JournalFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(JournalFormat, TextAndSuitePathsGiveTheVerdict)
{
    const FormatCase& c = GetParam();
    suitePaths = c.paths;
    SuiteTransaction* read = new SuiteTransaction;
    ASSERT_TRUE(BeginTransaction(read, "E:\\TolvoUsb"));
    read->count = -1;
    EXPECT_EQ(c.verdict, ParseJournal(read, c.text.data(), c.text.size(), IsListedPath)) << c.name;
    if (c.verdict == JournalWhole || c.verdict == JournalCommitted) {
        EXPECT_EQ(c.changes, read->count) << c.name;
    }
    delete read;
}

INSTANTIATE_TEST_SUITE_P(Texts, JournalFormat, testing::ValuesIn(Cases()));

// Each line gives back its change: the old file's size, time and bits,
// the path on the drive read from, moved aside or new.
TEST(JournalFormatFields, LinesGiveBackTheirChanges)
{
    suitePaths = kSuite;
    std::string text = Journal({kMoved, std::string("B 1 23 38000000 ") + kTime + " TolvoUsb\\pycizudic.idx",
                                "N Tolvo.lnk"});
    SuiteTransaction* read = new SuiteTransaction;
    ASSERT_TRUE(BeginTransaction(read, "E:\\TolvoUsb"));
    ASSERT_EQ(JournalWhole, ParseJournal(read, text.data(), text.size(), IsListedPath));
    ASSERT_EQ(3, read->count);
    const SuiteChange& moved = read->changes[0];
    EXPECT_STREQ("E:\\TolvoUsb\\TVO.exe", moved.path);
    EXPECT_EQ(1, moved.plan.existed);
    EXPECT_EQ(1, moved.progress.movedAside);
    EXPECT_EQ(0, moved.plan.bitsDiffer);
    EXPECT_EQ(14848ull, moved.plan.oldSize);
    EXPECT_EQ(0x01dc6f9a0b2c3d4eull, moved.plan.oldWriteTime);
    const SuiteChange& inPlace = read->changes[1];
    EXPECT_EQ(1, inPlace.plan.bitsDiffer);
    EXPECT_EQ(static_cast<DWORD>(0x23), inPlace.plan.oldAttributes);
    EXPECT_EQ(38000000ull, inPlace.plan.oldSize);
    const SuiteChange& fresh = read->changes[2];
    EXPECT_STREQ("E:\\Tolvo.lnk", fresh.path);
    EXPECT_EQ(0, fresh.plan.existed);
    EXPECT_EQ(1, fresh.progress.written);

    // And written again, the same text.
    char again[1024];
    size_t length = FormatJournal(*read, again, sizeof(again));
    EXPECT_EQ(text, std::string(again, length));
    delete read;
}

// Whether a text names a file, as the set-aside asks of the word base's:
// any letter case, anywhere, in any bytes.
TEST(JournalFormatFields, TextNamesAFileInAnyCase)
{
    const char path[] = "E:\\TolvoUsb\\pycizudic.idx";
    std::string damaged = std::string("\0\xff junk PYCIZUDIC.IDX", 21);
    EXPECT_TRUE(TextNamesFile(damaged.data(), damaged.size(), path));
    EXPECT_FALSE(TextNamesFile(damaged.data(), damaged.size() - 1, path));
    std::string other = "pycizudic.id";
    EXPECT_FALSE(TextNamesFile(other.data(), other.size(), path));
}

}  // namespace
