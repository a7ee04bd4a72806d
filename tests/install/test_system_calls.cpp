// The calls looked up at run time and their fallbacks for older systems:
// the file size through GetFileSizeEx and through GetFileSize alone, the
// replacing move.
#include <gtest/gtest.h>
#include <windows.h>
#include <ostream>
#include <string>

#include "install/system_calls.h"
#include "tests/support/test_support.h"

using testing_support::ReadFileBytes;
using testing_support::TestDrive;
using testing_support::WriteFileBytes;

namespace {

std::string Path(const char* name)
{
    return TestDrive(0) + "\\" + name;
}

// A file of `size` bytes; past a few kilobytes it is sparse (the end is
// set, nothing written), so sizes beyond 4 GiB cost no disk.
bool MakeFileOfSize(const std::string& path, unsigned long long size)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    bool made = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return made;
}

struct SizeCase {
    const char* name;
    unsigned long long size;
};

std::ostream& operator<<(std::ostream& out, const SizeCase& c) { return out << c.name; }

class FileSizeTable : public testing::TestWithParam<SizeCase> {};

// GetFileSize alone (null call, as on 98, ME and NT 4) and GetFileSizeEx
// give the same size, the high part and a low part of all ones included.
TEST_P(FileSizeTable, FallbackAndLateBoundCallAgree)
{
    const SizeCase& c = GetParam();
    std::string path = Path("sized.bin");
    ASSERT_TRUE(MakeFileOfSize(path, c.size)) << c.name;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << c.name;

    unsigned long long viaFallback = 0xDEADBEEFull;
    SetLastError(ERROR_INVALID_FUNCTION);   // a stale error must not turn a size into a failure
    EXPECT_TRUE(ReadFileSizeWith(nullptr, file, &viaFallback)) << c.name;
    EXPECT_EQ(c.size, viaFallback) << c.name << " through GetFileSize";

    FileSizeExCall call = FindFileSizeExCall();
    ASSERT_NE(nullptr, call) << "this system has GetFileSizeEx";
    unsigned long long viaCall = 0xDEADBEEFull;
    EXPECT_TRUE(ReadFileSizeWith(call, file, &viaCall)) << c.name;
    EXPECT_EQ(c.size, viaCall) << c.name << " through GetFileSizeEx";

    unsigned long long viaSystem = 0xDEADBEEFull;
    EXPECT_TRUE(ReadFileSize(file, &viaSystem)) << c.name;
    EXPECT_EQ(c.size, viaSystem) << c.name;
    CloseHandle(file);
    DeleteFileA(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FileSizeTable,
    testing::Values(SizeCase{"empty", 0}, SizeCase{"one byte", 1}, SizeCase{"a piece", 1024 * 1024 + 3},
                    // GetFileSize answers INVALID_FILE_SIZE for this one; only
                    // GetLastError tells it from a failure.
                    SizeCase{"low part all ones", 0xFFFFFFFFull},
                    SizeCase{"4 GiB exactly", 0x100000000ull}, SizeCase{"past 4 GiB", 0x100000005ull}));

TEST(FileSize, ClosedHandleFailsBothWays)
{
    std::string path = Path("gone.bin");
    ASSERT_TRUE(MakeFileOfSize(path, 10));
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    CloseHandle(file);
    unsigned long long size = 7;
    EXPECT_FALSE(ReadFileSizeWith(nullptr, file, &size));
    EXPECT_FALSE(ReadFileSizeWith(FindFileSizeExCall(), file, &size));
    EXPECT_EQ(7u, size) << "a failed call leaves the size alone";
    DeleteFileA(path.c_str());
}

TEST(MoveFileReplacing, ReplacesAnOldFileAndMovesToANewName)
{
    std::string from = Path("settings.new");
    std::string to = Path("settings.bin");
    ASSERT_TRUE(WriteFileBytes(to, "old"));
    ASSERT_TRUE(WriteFileBytes(from, "new bytes"));
    EXPECT_TRUE(MoveFileReplacing(from.c_str(), to.c_str()));
    EXPECT_EQ("new bytes", ReadFileBytes(to));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(from.c_str()));

    ASSERT_TRUE(WriteFileBytes(from, "second"));
    DeleteFileA(to.c_str());
    EXPECT_TRUE(MoveFileReplacing(from.c_str(), to.c_str()));
    EXPECT_EQ("second", ReadFileBytes(to));

    // A source that is not there leaves the target as it was.
    EXPECT_FALSE(MoveFileReplacing(from.c_str(), to.c_str()));
    EXPECT_EQ("second", ReadFileBytes(to));
    DeleteFileA(to.c_str());
}

}  // namespace
