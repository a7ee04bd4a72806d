// Whether a file on the drive holds what this installer writes for its
// path: a catalogue row's bytes, the settings file as the answers edit it,
// a shortcut to the suite. The replay deletes nothing else. A file cut
// short while it was written holds a start of those bytes; an empty file
// is a start of every one.
#ifndef TOLVO_OWN_FILES_H
#define TOLVO_OWN_FILES_H

#include "install/suite_paths.h"
#include "install/transaction.h"

// How the file at `path` compares with the `length` bytes at `bytes`,
// read until the first difference.
OwnBytes CompareFileWithBytes(const char* path, const unsigned char* bytes, unsigned long length);

// How the `size` bytes of a settings file compare with the settings row
// (`length` bytes at `row`) as written and as the update edits it with any
// answers (UseBmpFont 0 or 1, ForceLanguage 0 to 2). The update rewrites
// the file in place from the first byte that changes, so a file it was cut
// short in holds, at every offset, the edited byte or the row's. Touches
// no system state.
OwnBytes CompareSettingsBytes(const unsigned char* file, unsigned long size, const unsigned char* row,
                              unsigned long length);

// How the link at `path` compares with the one this installer saves for
// `link`: loaded through the shell's link object (its bytes hold the
// target's times, so they cannot be rebuilt), its target the install
// folder's `link.target` on any drive letter, its description the same.
// Any file that does not load as a link is other bytes, an empty one a
// start.
OwnBytes CompareShortcut(const char* path, const char* installFolder, const LinkFile& link);

// The test the replay takes for the suite in installer.installPath.
class SuiteOwnFiles final : public OwnFileTest {
public:
    // `buffer`: kPayloadBufferBytes of room to inflate a row into, or
    // nullptr to take it when a row is first compared.
    explicit SuiteOwnFiles(unsigned char* buffer) : buffer_(buffer), owned_(false) {}
    ~SuiteOwnFiles();
    OwnBytes Compare(const char* path) override;

private:
    OwnBytes CompareRow(const char* path, unsigned resourceId);

    unsigned char* buffer_;
    bool owned_;
};

#endif
