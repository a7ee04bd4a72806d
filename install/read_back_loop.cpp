// The read-back: every file written from a row, but the settings file
// (edited after its row), read back from the drive past the system's
// cache, its CRC-32 compared with what was written. The links are not.
#include "install/install_run.h"

#include <windows.h>
#include <cstdio>
#include <cstring>

#include "install/payload.h"

namespace {

// The bar's positions around the read-back: after the links, before the commit.
const int kReadBackFrom = 94;
const int kReadBackTo = 97;

// Where a file came back with other bytes: the first one that differs,
// found against the row inflated once more.
void NoteFault(InstallRun* run, int index, const char* path, const ReadBack& found)
{
    snprintf(run->faultPath, sizeof(run->faultPath), "%s", path);
    run->fault.path = run->faultPath;
    run->fault.writtenBytes = run->rowInflated[index];
    run->fault.foundBytes = found.size;
    run->fault.firstDifference = found.size < run->rowInflated[index] ? found.size : run->rowInflated[index];
    unsigned long length = kPayloadBufferBytes;
    unsigned long long offset = 0;
    if (InflatePayload(payloadCatalogue[index].resourceId, run->buffer, &length) == PayloadInflated &&
        FindFirstDifference(&run->reader, path, run->buffer, length, &offset)) {
        run->fault.firstDifference = offset;
    }
}

// A file this run wrote from a row and left as the row's bytes: all but
// the settings file, whose edit followed its row.
bool IsReadBackRow(const InstallRun& run, int index)
{
    int change = run.rowChange[index];
    return change >= 0 && run.transaction->changes[change].progress.written &&
           payloadCatalogue[index].resourceId != kSettingsResource;
}

}  // namespace

// Every such file read back from the drive past the system's cache and its
// CRC-32 compared with what was written, the bar moving from
// kReadBackFrom towards kReadBackTo by the files and bytes read. The links are left
// out: no row of bytes holds them.
ReadBackOutcome ReadBackNewFiles(InstallRun* run)
{
    ProgressSpan& span = run->span;
    span = ProgressSpan{kReadBackFrom, kReadBackTo, 0, 0, kReadBackFrom};
    for (int i = 0; i < kPayloadRows; ++i) {
        span.total += IsReadBackRow(*run, i) ? FileProgressWeight(run->rowInflated[i]) : 0;
    }
    int files = 0;
    unsigned long long bytes = 0;
    bool unbuffered = true;
    for (int i = 0; i < kPayloadRows; ++i) {
        if (!IsReadBackRow(*run, i)) {
            continue;
        }
        const char* path = run->transaction->changes[run->rowChange[i]].path;
        RowPieces pieces(run);
        ReadBack found;
        if (!FileReadsBackAs(&run->reader, path, run->rowInflated[i], run->rowCrc[i], &found, &pieces)) {
            if (!found.opened || (found.size == run->rowInflated[i] && !found.read)) {
                run->host->ChangeFailed(path, found.error);
                return ReadBackRefused;
            }
            NoteFault(run, i, path, found);
            run->host->ReadBackFailed(run->fault);
            return ReadBackOther;
        }
        ++files;
        unbuffered = unbuffered && found.unbuffered;
        bytes += run->rowInflated[i];
        span.done += FileProgressWeight(run->rowInflated[i]);
        AdvanceSpan(run, span.done);
    }
    run->host->FilesReadBack(files, bytes, unbuffered);
    return ReadBackKept;
}
