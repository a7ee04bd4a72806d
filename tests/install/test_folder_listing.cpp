// The folder listing's lookup: what a path's listing says of it.
#include <gtest/gtest.h>
#include <windows.h>
#include <cstdio>
#include <vector>

#include "install/folder_listing.h"

namespace {

struct ListedCase {
    const char* name;
    const char* path;
    ListedPresence expected;
};

// The listing of "M:\TolvoUsb" (whole) holds Sort.dic and a folder; the
// root's "M:" is not whole and holds TvoUsbLauncher.exe.
TEST(FolderListing, FindListedTable)
{
    std::vector<FolderListing> listings(2);
    snprintf(listings[0].folder, MAX_PATH, "M:\\TolvoUsb");
    listings[0].whole = true;
    listings[0].count = 2;
    snprintf(listings[0].entries[0].name, MAX_PATH, "Sort.dic");
    listings[0].entries[0].attributes = FILE_ATTRIBUTE_READONLY;
    snprintf(listings[0].entries[1].name, MAX_PATH, "a folder");
    listings[0].entries[1].attributes = FILE_ATTRIBUTE_DIRECTORY;
    snprintf(listings[1].folder, MAX_PATH, "M:");
    listings[1].whole = false;
    listings[1].count = 1;
    snprintf(listings[1].entries[0].name, MAX_PATH, "TvoUsbLauncher.exe");
    const ListedCase cases[] = {
        {"listed, other letter case", "M:\\TolvoUsb\\sort.DIC", ListedThere},
        {"listed folder", "M:\\tolvousb\\A FOLDER", ListedThere},
        {"not in a whole listing", "M:\\TolvoUsb\\TVO.exe", ListedAbsent},
        {"a name that only begins alike", "M:\\TolvoUsb\\Sort.di", ListedAbsent},
        {"in the root", "M:\\tvousblauncher.exe", ListedThere},
        {"not in a listing that is not whole", "M:\\Tolvo.lnk", ListedUnknown},
        {"a folder below", "M:\\TolvoUsb\\a folder\\Sort.dic", ListedUnknown},
        {"another drive", "N:\\TolvoUsb\\Sort.dic", ListedUnknown},
        {"no folder at all", "Sort.dic", ListedUnknown},
    };
    for (const ListedCase& c : cases) {
        const ListedEntry* entry = nullptr;
        EXPECT_EQ(c.expected, FindListed(listings.data(), 2, c.path, &entry)) << c.name;
        if (c.expected == ListedThere) {
            EXPECT_NE(nullptr, entry) << c.name;
        }
    }
    const ListedEntry* none = nullptr;
    EXPECT_EQ(ListedUnknown, FindListed(nullptr, 0, "M:\\TolvoUsb\\Sort.dic", &none));
}

}  // namespace
