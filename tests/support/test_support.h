// Helpers shared by the test programs: mapped test drives, file bytes and
// attributes, and answering modal dialogs from inside a test.
#ifndef TOLVO_TEST_SUPPORT_H
#define TOLVO_TEST_SUPPORT_H

#include <windows.h>
#include <string>
#include <vector>

namespace testing_support {

// Drive letters that the test runner mapped to fresh empty folders.
// index 0 is M:, 1 is N:, ... up to 5. Fails the test when none are mapped.
char TestDriveLetter(int index);
// "M:" style root of a test drive, without the backslash.
std::string TestDrive(int index);

// Removes everything inside `folder` (read-only and hidden files included)
// and leaves the folder itself in place.
void EmptyFolder(const std::string& folder);
// Removes `folder` and all it holds.
void RemoveTree(const std::string& folder);

bool FileExists(const std::string& path);
DWORD Attributes(const std::string& path);
std::string ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::string& bytes);
// Writes the file and gives it exactly the protective bits asked for.
bool WriteProtectedFile(const std::string& path, const std::string& bytes, DWORD bits);

// Bytes of a resource of the test program itself.
std::string ResourceBytes(unsigned id, const char* type);

// A copy of the test program, named `name` in the temporary folder, with
// its "TEXT" resources replaced (id, new bytes) and loaded as a data file:
// a module to hand the installer in place of its own. Deleted, and freed,
// when it goes.
class DamagedCopy {
public:
    DamagedCopy(const char* name, const std::vector<std::pair<unsigned, std::string>>& replacements);
    ~DamagedCopy();
    HINSTANCE Module() const { return module_; }
private:
    std::string path_;
    HMODULE module_;
};

// ResourceBytes of the test program with one byte, at `where` counted
// modulo its size, changed.
std::string FlippedResource(unsigned id, size_t where);

// Calls `answer` with the window handle of every dialog (class #32770)
// that becomes active on this thread while the hook is installed.
class DialogAnswerer {
public:
    using Answer = void (*)(HWND dialog, void* context);
    DialogAnswerer(Answer answer, void* context);
    ~DialogAnswerer();
    int Count() const;
private:
    HHOOK hook_;
};

// Posts a click of button `id` to `dialog` (what a user's click sends).
void PressButton(HWND dialog, int id);

}  // namespace testing_support

#endif
