#include "install/suite_paths.h"

#include <cstdio>
#include <cstring>

#include "install/file_names.h"
#include "install/payload.h"
#include "install/payload_catalogue.h"
#include "shell/installer_state.h"

namespace {

// The suite's user dictionaries, each also under 15 numbered backup names.
const char* const kUserDictionaryFormats[kUserDictionaryNames] = {
    "%s\\pykeys.dic%s", "%s\\Gbkflat.dic%s", "%s\\flatAuto.dic%s", "%s\\flatAdjust.dic%s"};

}  // namespace

const LinkFile kLinks[kLinkFiles] = {{"TVO.exe", "Tolvo.lnk", "Tolvo Chinese"},
                                     {"TVOUnInstall.exe", "Tolvo Uninstall.lnk", "Tolvo Uninstaller"}};

bool FormatUserDictionaryPath(char* path, const char* folder, int combination, int name)
{
    if (combination < 0 || combination >= kUserDictionarySuffixes || name < 0 ||
        name >= kUserDictionaryNames) {
        return false;
    }
    char suffix[8] = "";
    if (combination != 0) {
        snprintf(suffix, sizeof(suffix), "%1d%1d%1d%1d", (combination >> 3) & 1,
                 (combination >> 2) & 1, (combination >> 1) & 1, combination & 1);
    }
    int length = snprintf(path, MAX_PATH, kUserDictionaryFormats[name], folder, suffix);
    return length >= 0 && length < MAX_PATH;
}

DWORD RowBits(const PayloadEntry& row)
{
    return (row.readOnly ? FILE_ATTRIBUTE_READONLY : 0) | (row.hidden ? FILE_ATTRIBUTE_HIDDEN : 0);
}

bool FormatRowPath(char* path, const PayloadEntry& row)
{
    if (!row.driveRoot) {
        return FormatInstallFilePath(path, row.file);
    }
    int length = snprintf(path, MAX_PATH, row.file, installer.installPath[0]);
    return length >= 0 && length < MAX_PATH;
}

bool FormatLinkPath(char* path, const LinkFile& link)
{
    int length = snprintf(path, MAX_PATH, "%c:\\%s", installer.installPath[0], link.link);
    return length >= 0 && length < MAX_PATH;
}

int FormatWordBasePaths(char paths[][MAX_PATH], const char** list)
{
    int count = 0;
    for (int i = 0; i < kPayloadRows && count < kWordBaseFiles; ++i) {
        if (payloadCatalogue[i].wordBase && FormatRowPath(paths[count], payloadCatalogue[i])) {
            list[count] = paths[count];
            ++count;
        }
    }
    return count;
}

bool IsSuitePath(const char* path)
{
    char own[MAX_PATH];
    for (int i = 0; i < kPayloadRows; ++i) {
        if (FormatRowPath(own, payloadCatalogue[i]) && SameFileName(own, path)) {
            return true;
        }
    }
    for (int combination = 0; combination < kUserDictionarySuffixes; ++combination) {
        for (int name = 0; name < kUserDictionaryNames; ++name) {
            if (FormatUserDictionaryPath(own, installer.installPath, combination, name) &&
                SameFileName(own, path)) {
                return true;
            }
        }
    }
    for (const LinkFile& link : kLinks) {
        if (FormatLinkPath(own, link) && SameFileName(own, path)) {
            return true;
        }
    }
    return false;
}

bool IsInsideSuite(const char* path)
{
    char letter = path[0];
    if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')) || path[1] != ':' || path[2] != '\\') {
        return false;
    }
    char folder[16];
    int length = snprintf(folder, sizeof(folder), "%c:\\TolvoUsb", letter);
    if (SameFileNamePrefix(path, folder, static_cast<size_t>(length)) &&
        (path[length] == '\0' || path[length] == '\\')) {
        return true;
    }
    // The drive root's files of the suite: its launchers and its links.
    char own[MAX_PATH];
    for (int i = 0; FormatRootSuitePath(letter, i, own); ++i) {
        if (SameFileName(own, path)) {
            return true;
        }
    }
    return false;
}

bool FormatRootSuitePath(char letter, int index, char* path)
{
    int found = 0;
    for (int i = 0; i < kPayloadRows; ++i) {
        const PayloadEntry& row = payloadCatalogue[i];
        if (row.driveRoot && found++ == index) {
            int length = snprintf(path, MAX_PATH, row.file, letter);
            return length > 0 && length < MAX_PATH;
        }
    }
    for (const LinkFile& link : kLinks) {
        if (found++ == index) {
            int length = snprintf(path, MAX_PATH, "%c:\\%s", letter, link.link);
            return length > 0 && length < MAX_PATH;
        }
    }
    return false;
}
