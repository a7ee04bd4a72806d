// The replay of what an interrupted run left, judged by the suite's own
// rules, and what the host is told of it.
#include "install/install_run.h"

#include <windows.h>
#include <cstdio>
#include <cstring>

#include "install/own_files.h"
#include "install/suite_paths.h"
#include "install/word_base.h"
#include "shell/installer_state.h"

namespace {

// The rules the replay and /VERIFY judge by, for installer.installPath.
struct SuiteReplayRules {
    char wordBase[kWordBaseFiles][MAX_PATH];
    const char* wordBaseList[kWordBaseFiles];
    SuiteOwnFiles ownFiles;
    ReplayRules rules;

    explicit SuiteReplayRules(unsigned char* buffer) : ownFiles(buffer)
    {
        rules.isSuitePath = IsSuitePath;
        rules.wordBasePaths = wordBaseList;
        rules.wordBaseCount = FormatWordBasePaths(wordBase, wordBaseList);
        rules.ownFiles = &ownFiles;
    }
};

}  // namespace

void ReplaySuiteJournal(SuiteTransaction* room, JournalReport* report, unsigned char* buffer)
{
    SuiteReplayRules rules(buffer);
    ReplayJournal(room, installer.installPath, rules.rules, report);
}

void JudgeSuiteJournal(SuiteTransaction* room, JournalReport* report)
{
    SuiteReplayRules rules(nullptr);
    JudgeLeftOverState(room, installer.installPath, rules.rules, report);
    CloseJournal(room);
}

const char* EarlierRunKeptReason(JournalVerdict verdict, bool journal)
{
    if (!journal) {
        return "copies moved aside by an earlier run, with no journal to prove what they are";
    }
    switch (verdict) {
    case JournalForeign:
        return "its journal names files that are not the suite's";
    case JournalNotOurs:
        return "the files its journal names are not those this installer left there";
    case JournalCutShort:
        return "its journal ends short although files were moved aside";
    default:
        return "its journal is damaged";
    }
}

// What an interrupted run left is played back before anything else, when
// it proves itself; true when the run may go on.
bool RestoreInterruptedInstall(InstallRun* run, InstallResult* ended)
{
    JournalReport report;
    ReplaySuiteJournal(run->transaction, &report, run->buffer);
    run->listingsStale = report.replay != JournalNone;
    InstallHost* host = run->host;
    *ended = InstallFailed;
    switch (report.replay) {
    case JournalNone:
        return true;
    case JournalDropped:
        host->JournalDropped(run->transaction->journalPath);
        return true;
    case JournalSetAside:
        host->ReportEarlierRunKept(report.keptFolder, report.wordBaseKept,
                                   EarlierRunKeptReason(report.verdict, report.journalFound));
        return true;
    case JournalInUse:
        host->ReportDriveBusy();
        *ended = InstallDriveBusy;
        return false;
    case JournalBlocked:
        host->ReportInTheWay(report.failedPath);
        *ended = InstallBlocked;
        return false;
    case JournalReplayed:
    case JournalCommitFinished:
        if (report.outcome != TransactionRolledBack && report.outcome != TransactionCommitted) {
            host->ChangeFailed(report.failedPath, report.failedError);
        }
        host->TransactionEnded(report.outcome, true);
        return report.outcome == TransactionRolledBack || report.outcome == TransactionCommitted;
    default:
        host->ChangeFailed(report.failedPath, report.failedError);
        return false;
    }
}
