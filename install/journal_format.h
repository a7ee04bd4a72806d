// The journal's text: what a run writes before its first change, and what
// a later run reads back. Pure functions over text and the transaction's
// record; nothing here touches a drive.
//
// The text, version 3. A header line, "TolvoUsbSetup journal 3"; one line
// per change, each path relative to the drive root so that another letter
// next time still finds it:
//   "crc A n size time path"       an old file that will be moved aside as
//                                  aside file n (three digits);
//   "crc B n bits size time path"  an old file that may instead stay in place
//                                  with other bits (bits: its old attributes,
//                                  hex);
//   "crc N path"                   a new file where nothing was;
// size the old file's bytes (decimal) and time its last-write time (the
// FILETIME as 16 hex digits), by which a later run knows the file it moved
// from any other; crc the CRC-32 (8 hex digits) of the rest of the line.
// Then an end line "END count crc", count the changes and crc the CRC-32
// of every byte before the end line. The commit appends "COMMIT crc" with
// the same crc. Version 2 lacked size and time; its journals, and any other
// version's, read as damaged.
#ifndef TOLVO_JOURNAL_FORMAT_H
#define TOLVO_JOURNAL_FORMAT_H

#include <cstddef>

struct SuiteTransaction;

// Whether `path` (a whole path on the transaction's drive) is one the
// install may touch: the replay acts on no other.
typedef bool (*SuitePathTest)(const char* path);

// A journal of the full suite is about 14 KB; a larger file is not ours.
const unsigned long kLargestJournalBytes = 64 * 1024;

// The journal's text for `transaction`'s changes. The length, or 0 when it
// did not fit; *crc (when given) gets the end line's crc.
size_t FormatJournal(const SuiteTransaction& transaction, char* text, size_t capacity, unsigned long* crc = nullptr);

// The commit mark for a journal whose end line carries `crc`: its length.
int FormatCommitLine(char* line, size_t capacity, unsigned long crc);

// What a journal's text proves.
enum JournalVerdict {
    JournalWhole,      // every line checks out, the end line too: the run may have changed anything it names
    JournalCommitted,  // ... and the commit mark follows: the new suite is whole, only the clean-up may be left
    JournalCutShort,   // every whole line checks out but the end line never came: cut short while written
    JournalDamaged,    // a line or the end fails its check, does not read, or text follows the end
    JournalForeign,    // it checks out but names a path outside the suite or bits no file of it has
    // It proves itself, but a file it names is not what this installer
    // left there: an aside copy other than the file moved, or a file to be
    // deleted whose bytes are not this installer's. Found on the drive,
    // never by ParseJournal.
    JournalNotOurs,
};

// Reads a journal's text onto `transaction`'s drive: for a whole or
// committed journal the changes, each marked as moved aside or written, so
// that a roll-back undoes whatever of them had happened. `isSuitePath`
// judges every path named. Touches no system state.
JournalVerdict ParseJournal(SuiteTransaction* transaction, const char* text, size_t size, SuitePathTest isSuitePath);

// Whether `text` (`size` bytes, which may be any) names the file of `path`
// (its last part), in any ASCII letter case.
bool TextNamesFile(const char* text, size_t size, const char* path);

#endif
