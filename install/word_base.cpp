// Whether the word base on the drive is a trained one, and if not, why.
#include "install/word_base.h"

#include <windows.h>
#include <cstdio>

#include "install/payload_catalogue.h"
#include "install/suite_paths.h"

namespace {

const unsigned short kWordIndexResource = 128;

// A word-base file by its directory entry and its first byte.
WordBaseFileFacts ReadWordBaseFacts(const char* path, bool isIndex)
{
    WordBaseFileFacts facts = {};
    facts.isIndex = isIndex;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE) {
        return facts;
    }
    FindClose(search);
    facts.present = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    facts.size = (static_cast<unsigned long long>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    if (facts.present && facts.size > 0) {
        FILE* file = fopen(path, "rb");
        if (file != nullptr) {
            facts.firstByteRead = fread(&facts.firstByte, 1, 1, file) == 1;
            fclose(file);
        }
    }
    return facts;
}

}  // namespace

WordBaseFlaw JudgeWordBaseFile(const WordBaseFileFacts& facts)
{
    if (!facts.present) {
        return WordBaseFileMissing;
    }
    if (facts.size == 0) {
        return WordBaseFileEmpty;
    }
    if (!facts.firstByteRead) {
        return WordBaseFileUnreadable;
    }
    return !facts.isIndex || (facts.firstByte & 0x80) != 0 ? WordBaseTrained : WordBaseIndexUnmarked;
}

WordBaseFlaw FindWordBaseFlaw(char* flawPath)
{
    char path[MAX_PATH];
    for (int i = 0; i < kPayloadRows; ++i) {
        const PayloadEntry& row = payloadCatalogue[i];
        if (!row.wordBase || !FormatRowPath(path, row)) {
            continue;
        }
        WordBaseFlaw flaw = JudgeWordBaseFile(ReadWordBaseFacts(path, row.resourceId == kWordIndexResource));
        if (flaw != WordBaseTrained) {
            if (flawPath != nullptr) {
                snprintf(flawPath, MAX_PATH, "%s", path);
            }
            return flaw;
        }
    }
    return WordBaseTrained;
}
