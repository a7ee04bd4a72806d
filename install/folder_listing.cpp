// One search per folder for the checks before the first change.
#include "install/folder_listing.h"

#include <cstdio>
#include <cstring>

#include "install/file_names.h"

void NoteFoundEntry(ListedEntry* entry, const WIN32_FIND_DATAA& found)
{
    strcpy(entry->name, found.cFileName);
    entry->attributes = found.dwFileAttributes;
    entry->size = (static_cast<unsigned long long>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    entry->lastWrite = (static_cast<unsigned long long>(found.ftLastWriteTime.dwHighDateTime) << 32) |
                       found.ftLastWriteTime.dwLowDateTime;
}

void ListFolder(FolderListing* listing, const char* folder)
{
    listing->whole = false;
    listing->count = 0;
    int length = snprintf(listing->folder, sizeof(listing->folder), "%s", folder);
    char pattern[MAX_PATH];
    if (length < 0 || length >= MAX_PATH || snprintf(pattern, sizeof(pattern), "%s\\*", folder) >= MAX_PATH) {
        listing->folder[0] = '\0';
        return;
    }
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    bool fits = true;
    do {
        if (strcmp(found.cFileName, ".") == 0 || strcmp(found.cFileName, "..") == 0) {
            continue;
        }
        if (listing->count == kMaxListedEntries) {
            fits = false;
            break;
        }
        NoteFoundEntry(&listing->entries[listing->count++], found);
    } while (FindNextFileA(search, &found));
    // A search that stops for any other reason than its end has not seen
    // every entry.
    bool ended = fits && GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(search);
    listing->whole = ended;
}

ListedPresence FindListed(const FolderListing* listings, int count, const char* path, const ListedEntry** entry)
{
    const char* name = strrchr(path, '\\');
    if (name == nullptr) {
        return ListedUnknown;
    }
    size_t folderLength = static_cast<size_t>(name - path);
    ++name;
    for (int l = 0; l < count; ++l) {
        const FolderListing& listing = listings[l];
        if (listing.folder[0] == '\0' || strlen(listing.folder) != folderLength ||
            !SameFileNamePrefix(listing.folder, path, folderLength)) {
            continue;
        }
        for (int i = 0; i < listing.count; ++i) {
            if (SameFileName(listing.entries[i].name, name)) {
                *entry = &listing.entries[i];
                return ListedThere;
            }
        }
        return listing.whole ? ListedAbsent : ListedUnknown;
    }
    return ListedUnknown;
}
