// The check of an installed suite: read only, the bytes compared through
// the manifest's CRC-32 of each row, so that no row is inflated unless its
// file differs (then once, to find where).
#include "install/verify_suite.h"

#include <cstdio>

#include "install/install.h"
#include "install/payload.h"
#include "install/payload_catalogue.h"
#include "install/payload_manifest.h"
#include "install/read_back.h"
#include "install/transaction.h"
#include "shell/installer_state.h"

namespace {

// What an earlier run left in the install folder, and what the next run
// does with it, judged as the replay judges it.
void JudgeLeftOver(SuiteCheckSummary* summary)
{
    SuiteTransaction* room = static_cast<SuiteTransaction*>(HeapAlloc(GetProcessHeap(), 0, sizeof(SuiteTransaction)));
    if (room == nullptr) {
        summary->leftOver.replay = JournalReplayFailed;
        summary->leftOver.failedPath = nullptr;
        summary->leftOver.failedError = ERROR_NOT_ENOUGH_MEMORY;
        summary->journal = true;
        return;
    }
    JudgeSuiteJournal(room, &summary->leftOver);
    HeapFree(GetProcessHeap(), 0, room);
    // The report names no path of the room it was judged in.
    summary->leftOver.failedPath = nullptr;
    summary->journal = summary->leftOver.replay != JournalNone;
}

// The rows' inflated bytes, taken only once a file is found to differ.
struct CheckRun {
    DriveReader reader;
    unsigned char* buffer;
    bool trainedWordBase;
};

void FindWhereItDiffers(CheckRun* run, const PayloadEntry& row, SuiteFileCheck* check)
{
    if (run->buffer == nullptr) {
        run->buffer = static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), 0, kPayloadBufferBytes));
    }
    unsigned long length = kPayloadBufferBytes;
    check->differenceKnown = run->buffer != nullptr &&
                             InflatePayload(row.resourceId, run->buffer, &length) == PayloadWritten &&
                             FindFirstDifference(&run->reader, check->path, run->buffer, length,
                                                 &check->firstDifference);
}

// One row's file against its manifest row.
void CheckRowFile(CheckRun* run, const PayloadEntry& row, const ManifestEntry& entry, SuiteFileCheck* check,
                  bool* unbuffered)
{
    check->expectedBytes = entry.inflatedSize;
    check->expectedBits = RowBits(row);
    DWORD attributes = GetFileAttributesA(check->path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        check->state = SuiteFileMissing;
        return;
    }
    check->foundBits = attributes & kSuiteFileBits;
    check->bitsDiffer = check->foundBits != check->expectedBits;
    ReadBack found;
    bool same = FileReadsBackAs(&run->reader, check->path, entry.inflatedSize, entry.inflatedCrc, &found, nullptr);
    check->foundBytes = found.size;
    *unbuffered = *unbuffered && (found.unbuffered || !found.read);
    if (!found.opened || (!found.read && found.size == entry.inflatedSize)) {
        check->state = SuiteFileUnreadable;
        check->error = found.error;
    } else if (same) {
        check->state = check->bitsDiffer ? SuiteFileOtherBits : SuiteFileWhole;
    } else if (row.resourceId == kSettingsResource) {
        // The settings update rewrites it after its row, with the answers.
        check->state = SuiteFileUserSettings;
    } else if (row.wordBase && run->trainedWordBase) {
        check->state = SuiteFileTrainedWordBase;
    } else {
        check->state = SuiteFileOtherBytes;
        FindWhereItDiffers(run, row, check);
    }
}

}  // namespace

bool IsSoundState(SuiteFileState state)
{
    return state == SuiteFileWhole || state == SuiteFileUserSettings || state == SuiteFileTrainedWordBase;
}

bool CheckInstalledSuite(SuiteCheckObserver* observer, SuiteCheckSummary* summary)
{
    *summary = SuiteCheckSummary{};
    summary->unbuffered = true;
    CheckRun run = {};
    if (!OpenDriveReader(&run.reader, installer.installPath[0])) {
        return false;
    }
    run.trainedWordBase = HasTrainedWordBase();
    char path[MAX_PATH];
    JudgeLeftOver(summary);
    for (int i = 0; i < kPayloadRows; ++i) {
        const PayloadEntry& row = payloadCatalogue[i];
        ManifestEntry entry;
        if (!FindManifestEntry(row.resourceId, &entry) || !FormatRowPath(path, row)) {
            continue;
        }
        SuiteFileCheck check = {};
        check.path = path;
        CheckRowFile(&run, row, entry, &check, &summary->unbuffered);
        ++summary->files;
        if (check.state == SuiteFileWhole) {
            ++summary->whole;
        } else if (IsSoundState(check.state)) {
            ++summary->userFiles;
        } else {
            ++summary->damaged;
        }
        if (observer != nullptr) {
            observer->FileChecked(check);
        }
    }
    if (run.buffer != nullptr) {
        HeapFree(GetProcessHeap(), 0, run.buffer);
    }
    CloseDriveReader(&run.reader);
    return summary->damaged == 0 && !summary->journal;
}
