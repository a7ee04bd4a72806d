// The link check: no place of the run's may be a link, as whatever a link
// names lies off the suite's folder.
#include "install/install_run.h"

#include <windows.h>
#include <cstdio>
#include <cstring>

#include "install/file_identity.h"
#include "install/suite_paths.h"
#include "shell/installer_state.h"

namespace {

// Whether `path` is a link, its attributes from the listings where they
// cover it, else from the drive; `folder` holds it.
bool IsLinkThere(const FolderListing* listings, int count, const char* path, const FileIdentity* folder)
{
    const ListedEntry* entry = nullptr;
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    switch (FindListed(listings, count, path, &entry)) {
    case ListedAbsent:
        return false;
    case ListedThere:
        attributes = entry->attributes;
        break;
    default:
        attributes = GetFileAttributesA(path);
        break;
    }
    return IsLink(path, attributes, folder);
}

// The folders whose files the look for links opens, each known by its
// identity where the system tells it (null where not).
struct LinkFolders {
    FileIdentity install;
    FileIdentity root;
    FileIdentity aside;
    const FileIdentity* installKnown;
    const FileIdentity* rootKnown;
    const FileIdentity* asideKnown;
};

void ReadLinkFolders(LinkFolders* folders, const char* asideFolder)
{
    folders->installKnown = ReadPathIdentity(installer.installPath, &folders->install) ? &folders->install : nullptr;
    folders->rootKnown = ReadDriveIdentity(installer.installPath[0], &folders->root) ? &folders->root : nullptr;
    folders->asideKnown = ReadPathIdentity(asideFolder, &folders->aside) ? &folders->aside : nullptr;
}

// The first of the suite's own paths that is a link, into `found`: a
// stale user dictionary, a row's file (any row, a kept word base's too),
// a link file of the root.
bool FindSuitePathLink(const FolderListing* listings, int count, const LinkFolders& folders, char* found)
{
    for (int combination = 0; combination < kUserDictionarySuffixes; ++combination) {
        for (int name = 0; name < kUserDictionaryNames; ++name) {
            if (FormatUserDictionaryPath(found, installer.installPath, combination, name) &&
                IsLinkThere(listings, count, found, folders.installKnown)) {
                return true;
            }
        }
    }
    for (int i = 0; i < kPayloadRows; ++i) {
        const FileIdentity* folder = payloadCatalogue[i].driveRoot ? folders.rootKnown : folders.installKnown;
        if (FormatRowPath(found, payloadCatalogue[i]) && IsLinkThere(listings, count, found, folder)) {
            return true;
        }
    }
    for (const LinkFile& link : kLinks) {
        if (FormatLinkPath(found, link) && IsLinkThere(listings, count, found, folders.rootKnown)) {
            return true;
        }
    }
    return false;
}

// The first place of the run's that is a link, into `found` (MAX_PATH):
// the install folder, its journal, its aside folder and the copies in it,
// every path of the suite's. Whatever a link names lies off the suite's
// folder, maybe off the drive: a write, move, delete or attribute change
// there would reach the user's own files. A file is opened only where the
// listings show one. The install folder is judged by its bits alone: a
// link to a folder carries them on Windows and under Wine alike, and
// under Wine a folder that a second letter reaches has that letter's
// volume.
bool FindLinkInTheWay(InstallRun* run, char* found)
{
    snprintf(found, MAX_PATH, "%s", installer.installPath);
    if (IsLink(found, GetFileAttributesA(found), nullptr)) {
        return true;
    }
    ListSuiteFolders(run);
    LinkFolders folders;
    ReadLinkFolders(&folders, run->listings[2].folder);
    const char* const own[] = {kJournalName, kAsideFolderName};
    for (const char* name : own) {
        if (FormatInstallFilePath(found, name) &&
            IsLinkThere(run->listings, kRunListings, found, folders.installKnown)) {
            return true;
        }
    }
    const FolderListing& aside = run->listings[2];
    for (int i = 0; i < aside.count; ++i) {
        int length = snprintf(found, MAX_PATH, "%s\\%s", aside.folder, aside.entries[i].name);
        if (length > 0 && length < MAX_PATH && IsLink(found, aside.entries[i].attributes, folders.asideKnown)) {
            return true;
        }
    }
    return FindSuitePathLink(run->listings, kPlanListings, folders, found);
}

}  // namespace

// Nothing of the run's may be a link: the first one found is named and the
// run stops before the replay of a left-over journal, the set-aside of one
// and the first change. True when there is none.
bool CheckForLinks(InstallRun* run, InstallResult* ended)
{
    char found[MAX_PATH];
    if (!FindLinkInTheWay(run, found)) {
        return true;
    }
    run->host->ReportInTheWay(found);
    *ended = InstallBlocked;
    return false;
}
