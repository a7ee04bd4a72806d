// The room on a drive: free bytes and size from GetDiskFreeSpaceExA, the
// cluster size from GetDiskFreeSpaceA. A drive root is ASCII, and the A
// forms work on every system (9x has no wide ones).
#include "install/drive_space.h"

#include <windows.h>
#include <cstring>

namespace {

// The characters a short name may hold besides capitals and digits.
bool IsShortNameCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && strchr("!#$%&'()-@^_`{}~", c) != nullptr);
}

bool IsShortName(const char* name)
{
    const char* dot = strchr(name, '.');
    size_t base = dot != nullptr ? static_cast<size_t>(dot - name) : strlen(name);
    size_t extension = dot != nullptr ? strlen(dot + 1) : 0;
    if (base == 0 || base > 8 || extension > 3 || (dot != nullptr && extension == 0)) {
        return false;
    }
    for (const char* c = name; *c != '\0'; ++c) {
        if (c != dot && !IsShortNameCharacter(*c)) {
            return false;
        }
    }
    return true;
}

}  // namespace

unsigned long DirectoryEntriesOfName(const char* name)
{
    if (IsShortName(name)) {
        return 1;
    }
    unsigned long characters = static_cast<unsigned long>(strlen(name));
    return 1 + (characters + kLongNameEntryChars - 1) / kLongNameEntryChars;
}

unsigned long long DirectoryGrowthBytes(unsigned long entries, unsigned long cluster)
{
    unsigned long long bytes = static_cast<unsigned long long>(entries) * kDirectoryEntryBytes;
    return cluster == 0 ? bytes : (bytes + cluster - 1) / cluster * cluster;
}

bool QueryDriveRoom(char letter, DriveRoom* room)
{
    if (letter >= 'a' && letter <= 'z') {
        letter = static_cast<char>(letter - 'a' + 'A');
    }
    if (letter < 'A' || letter > 'Z') {
        SetLastError(ERROR_INVALID_DRIVE);
        return false;
    }
    char root[4] = {letter, ':', '\\', '\0'};
    ULARGE_INTEGER available;
    ULARGE_INTEGER total;
    if (!GetDiskFreeSpaceExA(root, &available, &total, nullptr)) {
        return false;
    }
    room->free = available.QuadPart;
    room->total = total.QuadPart;
    // The older call's free cluster count stops at 2 GB on large drives;
    // only its cluster size is taken.
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD clusters = 0;
    room->cluster = GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)
                        ? sectorsPerCluster * bytesPerSector
                        : 0;
    return true;
}
