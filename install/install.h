// The install sequence, the settings-file update and shortcut creation.
#ifndef TOLVO_INSTALL_H
#define TOLVO_INSTALL_H

#include <cstddef>

#include "install/journal_format.h"
#include "install/suite_paths.h"

class InstallHost;
struct SuiteTransaction;
struct JournalReport;

// How an installation ended. The values of failure and success are those
// of the plain 0 and 1 that callers have always tested.
enum InstallResult {
    // Memory was short, a journal of an interrupted run could not be played
    // back, the resource of an abort row is missing or damaged, or the drive
    // refused a write of a row, the settings update or a shortcut: the run
    // stopped there and put the old suite back, file for file and bit for
    // bit, or (as the host was told) kept the journal for the next run to.
    InstallFailed = 0,
    InstallDone = 1,          // the whole suite landed
    InstallShortOfSpace = 2,  // the drive cannot hold the new suite; nothing was written
    InstallFileInUse = 3,     // a file the install would replace is open; nothing was written
    // A file read back from the drive was not what was written (a faulty
    // drive, or one smaller than it claims): the old suite was put back.
    InstallDriveUnreliable = 4,
    InstallDriveBusy = 5,     // another run holds the drive's journal; nothing was written
    // A file or folder is where the journal or the aside folder goes, or a
    // place of the run's (the install folder, the journal, the aside folder,
    // a suite file) is a link: nothing was written.
    InstallBlocked = 6,
};

// The install sequence, reaching the user only through `host`.
InstallResult RunInstallation(InstallHost& host);
// The same with the wizard's host (defined by the shell): the bar and the
// messages of installer.mainDialog.
int RunInstallation();

// Plays back what an interrupted run left in installer.installPath, judged
// by IsSuitePath, the word base's rows and the bytes this installer writes
// (inflated into `buffer`, kPayloadBufferBytes, or into room of its own
// when it is nullptr), using `room`.
void ReplaySuiteJournal(SuiteTransaction* room, JournalReport* report, unsigned char* buffer = nullptr);
// What ReplaySuiteJournal would do, judged the same way, with nothing
// changed on the drive.
void JudgeSuiteJournal(SuiteTransaction* room, JournalReport* report);
// Why what an earlier run left is kept rather than played back, for a
// journal of `verdict` (`journal` false: aside copies without one).
const char* EarlierRunKeptReason(JournalVerdict verdict, bool journal);

// The bar's position while the rows between the catalogue positions `from`
// and `to` are written, `done` of their `total` weight so far (their files
// weighed by FileProgressWeight): `from` at none, rising in proportion (a
// step after each share), and short of `to`, which the row after them
// sets. `from` when there is nothing in between.
int PositionBetween(int from, int to, unsigned long long done, unsigned long long total);

// What one file of `bytes` counts for in those totals: its bytes, and what
// every file costs the drive beside them (its create or open, its flush
// and close), which on a stick takes as long as a few hundred KiB. By bytes
// alone a span of many small files would hold the bar far longer than a
// span of one large file.
const unsigned long kFileProgressBytes = 256 * 1024;
unsigned long long FileProgressWeight(unsigned long long bytes);

// A word base that the user may have trained: its three files in the
// install folder, none empty, and the index's first byte with its high
// bit set.
bool HasTrainedWordBase();

// Bytes that a file of `size` bytes takes on a drive of `cluster`-byte
// clusters (0: unknown, the size itself).
unsigned long long RoundUpToCluster(unsigned long long size, unsigned long cluster);
// 1 when the settings file holds the answers (or there is no settings file
// to hold them), 0 when the drive refused the update.
int UpdateSettingsFile();
int CreateShortcut(const char* targetPath, const char* linkPath, const char* description);


// The settings text after the update. The first "[Config]" section ends up
// with exactly one "UseBmpFont=" line holding `displayValue` and one
// "ForceLanguage=" line holding `languageValue`: the first line of each key
// is rewritten where it stands (keeping its own line end), later lines of
// the same key in that section are dropped, and a key the section lacks is
// added at the section's end, before the next section. Without a
// "[Config]" section, one is appended to the text with both keys. A key
// line is what a profile reader takes for one: blanks, the name in either
// case, blanks, '='. Every other byte stays as it was.
// The text is `size` bytes at `bytes`; the edited text goes to `out`, which
// holds `capacity` bytes: size + kSettingsEditSlack always suffice. Returns
// the edited text's length, never 0 (both keys are always in it), or 0 when
// it did not fit.
const size_t kSettingsEditSlack = 128;
size_t EditSettingsText(const char* bytes, size_t size, char displayValue, int languageValue, char* out,
                        size_t capacity);

// The value of `key` in the first "[Config]" section, as the suite's profile
// reader finds it: the text after the '=' of the section's first line of
// that key (blanks, the name in either case, blanks, '='), blanks around it
// dropped, into `value` (`capacity` bytes with its NUL). False when the
// section has no such line or the value does not fit. Touches no system
// state.
bool FindSettingsValue(const char* bytes, size_t size, const char* key, char* value, size_t capacity);

// The two answers a settings file holds, read back from the file itself.
struct SettingsAnswers {
    char display[16];       // the UseBmpFont value, when displayFound
    char language[16];      // the ForceLanguage value, when languageFound
    bool displayFound;
    bool languageFound;
};
// False when the file cannot be read (GetLastError tells why).
bool ReadSettingsAnswers(const char* path, SettingsAnswers* answers);

#endif
