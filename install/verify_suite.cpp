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

// The rows' inflated bytes, taken only once a file is found to differ, and
// what the word base was found to be before its files are read.
struct CheckRun {
    DriveReader reader;
    unsigned char* buffer;
    WordBaseFlaw wordBase;
};

void FindWhereItDiffers(CheckRun* run, const PayloadEntry& row, SuiteFileCheck* check)
{
    if (run->buffer == nullptr) {
        run->buffer = static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), 0, kPayloadBufferBytes));
    }
    unsigned long length = kPayloadBufferBytes;
    check->differenceKnown = run->buffer != nullptr &&
                             InflatePayload(row.resourceId, run->buffer, &length) == PayloadInflated &&
                             FindFirstDifference(&run->reader, check->path, run->buffer, length,
                                                 &check->firstDifference);
}

// The settings update rewrites the file after its row with the answers:
// it holds the user's settings when both answers are in it. One that the
// settings reader leaves alone for its size, with no error, is not the
// file the install wrote.
void CheckSettingsAnswers(SuiteFileCheck* check)
{
    SettingsAnswers answers = {};
    SetLastError(NO_ERROR);
    if (!ReadSettingsAnswers(check->path, &answers)) {
        check->error = GetLastError();
        check->state = check->error == NO_ERROR ? SuiteFileOtherBytes : SuiteFileUnreadable;
        return;
    }
    check->displayAnswer = answers.displayFound;
    check->languageAnswer = answers.languageFound;
    snprintf(check->display, sizeof(check->display), "%s", answers.displayFound ? answers.display : "");
    snprintf(check->language, sizeof(check->language), "%s", answers.languageFound ? answers.language : "");
    check->state = answers.displayFound && answers.languageFound ? SuiteFileUserSettings : SuiteFileNoAnswers;
}

// Whether the file opens as the read-back opens it; *error says why not.
bool OpensForReading(const char* path, DWORD* error)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return false;
    }
    CloseHandle(file);
    return true;
}

// A file of other bytes than its row's: a start of them is a write cut
// short, whatever the row; a word-base file of a trained word base is the
// user's. A trained file is compared only when it is shorter than its row.
// A file of another size is first opened here (its size alone told it
// from its row): one that will not open is unreadable.
void CheckOtherBytes(CheckRun* run, const PayloadEntry& row, SuiteFileCheck* check)
{
    bool trained = row.wordBase && run->wordBase == WordBaseTrained;
    bool compared = !trained || check->foundBytes < check->expectedBytes;
    if (compared) {
        FindWhereItDiffers(run, row, check);
    }
    if (compared && !check->differenceKnown && !OpensForReading(check->path, &check->error)) {
        check->state = SuiteFileUnreadable;
    } else if (check->differenceKnown && check->firstDifference == check->foundBytes &&
               check->foundBytes < check->expectedBytes) {
        check->state = SuiteFileCut;
    } else if (trained) {
        check->state = SuiteFileTrainedWordBase;
        check->differenceKnown = false;
    } else {
        check->state = SuiteFileOtherBytes;
    }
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
        check->folder = attributes != INVALID_FILE_ATTRIBUTES;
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
    } else if (found.size == 0) {
        check->state = SuiteFileEmpty;
    } else if (row.resourceId == kSettingsResource) {
        CheckSettingsAnswers(check);
    } else {
        CheckOtherBytes(run, row, check);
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
    run.wordBase = FindWordBaseFlaw(summary->wordBaseFlawPath);
    summary->wordBaseFlaw = run.wordBase;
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
        summary->wordBaseOtherBytes =
            summary->wordBaseOtherBytes || (row.wordBase && check.state == SuiteFileOtherBytes);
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
