// What the transaction's files (transaction.cpp, replay.cpp, set_aside.cpp)
// share: the probes of what stands at a path, the aside folder's names, and
// the steps one of them takes for another.
#ifndef TOLVO_TRANSACTION_PROBES_H
#define TOLVO_TRANSACTION_PROBES_H

#include <windows.h>

#include "install/transaction.h"

bool IsFile(DWORD attributes);

// What is at a path: nothing, a file, a folder, or the drive cannot tell.
enum Presence { PresenceNone, PresenceFile, PresenceFolder, PresenceUnknown };

// A name that is not there counts as absent only while its drive is: a
// drive that is pulled out answers "path not found" for every name on it.
Presence LookUp(const char* path, DWORD* attributesFound = nullptr);

// The aside copy's path of change `index`: false when it does not fit.
bool FormatAsidePath(char* path, const SuiteTransaction& transaction, int index);

// `folder`, a backslash and `name` into `path` (MAX_PATH); false when it
// does not fit.
bool FormatInside(char* path, const char* folder, const char* name);

// What a file is there, with its size and last-write time; the drive may
// not tell.
Presence LookUpFile(const char* path, WIN32_FILE_ATTRIBUTE_DATA* data);

// Reads the file behind `file` into `text`, at most `capacity` bytes: the
// bytes read (capacity for a file at least that long), or -1 with the
// system's error when it cannot be read.
long ReadWhole(HANDLE file, char* text, DWORD capacity);

// Whether the folder holds anything but "." and "..": true also when it
// cannot be read, as then nothing may be assumed of it.
bool FolderHoldsAnything(const char* folder);

// The first dated name for untrusted state that nothing holds yet.
bool FindKeptFolder(const SuiteTransaction& transaction, char* kept);

// The replay failed at `path` with `error`.
void FailReplay(JournalReport* report, const char* path, DWORD error);

// The commit's clean-up (transaction.cpp), also the end of a replayed
// commit: the aside copies, the aside folder and the journal deleted.
TransactionOutcome FinishCommit(SuiteTransaction* transaction, const char** failedPath, DWORD* failedError);

// The set-aside (set_aside.cpp): a set-aside that an earlier run began,
// found by its record; and what proves nothing kept under a dated name.
bool FindUnfinishedSetAside(const SuiteTransaction& transaction, JournalReport* report);
void SetAside(SuiteTransaction* transaction, const ReplayRules& rules, JournalReport* report);

#endif
