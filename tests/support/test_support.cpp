#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace testing_support {

char TestDriveLetter(int index)
{
    const char* letters = getenv("TOLVO_TEST_DRIVES");
    if (letters == nullptr || index < 0 || index >= static_cast<int>(strlen(letters))) {
        ADD_FAILURE() << "no mapped test drive " << index << " (run through wine-run.sh)";
        return 'Z';
    }
    return letters[index];
}

std::string TestDrive(int index)
{
    return std::string(1, TestDriveLetter(index)) + ":";
}

void EmptyFolder(const std::string& folder)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        std::string name = found.cFileName;
        if (name == "." || name == "..") {
            continue;
        }
        std::string path = folder + "\\" + name;
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            RemoveTree(path);
        } else {
            DeleteFileA(path.c_str());
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

void RemoveTree(const std::string& folder)
{
    EmptyFolder(folder);
    RemoveDirectoryA(folder.c_str());
}

bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

DWORD Attributes(const std::string& path)
{
    return GetFileAttributesA(path.c_str());
}

std::string ReadFileBytes(const std::string& path)
{
    std::string bytes;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return bytes;
    }
    char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0) {
        bytes.append(chunk, got);
    }
    fclose(file);
    return bytes;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes)
{
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    size_t written = fwrite(bytes.data(), 1, bytes.size(), file);
    return fclose(file) == 0 && written == bytes.size();
}

bool WriteProtectedFile(const std::string& path, const std::string& bytes, DWORD bits)
{
    if (!WriteFileBytes(path, bytes)) {
        return false;
    }
    DWORD attributes = GetFileAttributesA(path.c_str());
    attributes &= ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    attributes |= bits;
    // Read-only last: Wine as an ordinary user keeps the hidden bit only
    // when it is set while the file is writable.
    DWORD writable = attributes & ~FILE_ATTRIBUTE_READONLY;
    if (attributes == 0) {
        attributes = FILE_ATTRIBUTE_NORMAL;
    }
    return SetFileAttributesA(path.c_str(), writable != 0 ? writable : FILE_ATTRIBUTE_NORMAL) &&
           SetFileAttributesA(path.c_str(), attributes) &&
           (GetFileAttributesA(path.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN)) == bits;
}

std::string ResourceBytes(unsigned id, const char* type)
{
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), type);
    if (found == nullptr) {
        return std::string();
    }
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
    return std::string(bytes, SizeofResource(module, found));
}

DamagedCopy::DamagedCopy(const char* name, const std::vector<std::pair<unsigned, std::string>>& replacements)
    : module_(nullptr)
{
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    path_ = std::string(folder) + name;
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    HANDLE update = CopyFileA(self, path_.c_str(), FALSE) ? BeginUpdateResourceA(path_.c_str(), FALSE) : nullptr;
    bool ok = update != nullptr;
    for (const auto& r : replacements) {
        std::string bytes = r.second;
        ok = ok && UpdateResourceA(update, "TEXT", MAKEINTRESOURCEA(r.first), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                                   bytes.empty() ? nullptr : &bytes[0], static_cast<DWORD>(bytes.size()));
    }
    ok = update != nullptr && EndUpdateResourceA(update, !ok) && ok;
    module_ = ok ? LoadLibraryExA(path_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE) : nullptr;
}

DamagedCopy::~DamagedCopy()
{
    if (module_ != nullptr) {
        FreeLibrary(module_);
    }
    DeleteFileA(path_.c_str());
}

std::string FlippedResource(unsigned id, size_t where)
{
    std::string bytes = ResourceBytes(id, "TEXT");
    if (!bytes.empty()) {
        bytes[where % bytes.size()] ^= 0x20;
    }
    return bytes;
}

namespace {

DialogAnswerer::Answer activeAnswer = nullptr;
void* activeContext = nullptr;
int answeredCount = 0;

LRESULT CALLBACK AnswerHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_ACTIVATE && activeAnswer != nullptr) {
        HWND window = reinterpret_cast<HWND>(wParam);
        char className[16] = "";
        GetClassNameA(window, className, sizeof(className));
        if (strcmp(className, "#32770") == 0) {
            ++answeredCount;
            activeAnswer(window, activeContext);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

DialogAnswerer::DialogAnswerer(Answer answer, void* context)
{
    activeAnswer = answer;
    activeContext = context;
    answeredCount = 0;
    hook_ = SetWindowsHookExA(WH_CBT, AnswerHook, nullptr, GetCurrentThreadId());
}

DialogAnswerer::~DialogAnswerer()
{
    UnhookWindowsHookEx(hook_);
    activeAnswer = nullptr;
    activeContext = nullptr;
}

int DialogAnswerer::Count() const
{
    return answeredCount;
}

void PressButton(HWND dialog, int id)
{
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

}  // namespace testing_support
