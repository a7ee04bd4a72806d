// Fixture of the install-sequence tests: the real wizard template with a
// dialog procedure of the test's own, a progress bar that records every
// position it is given, an answerer for the word-base question, and the
// file checks the tests share.
#ifndef TOLVO_TEST_INSTALL_RUN_H
#define TOLVO_TEST_INSTALL_RUN_H

#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>

#include "tests/support/process_memory.h"
#include "install/payload_catalogue.h"

namespace testing_support {

// What the install folder looked like when the bar was given a position.
struct ProgressSnapshot {
    int position;
    int rowsPresent;          // catalogue rows whose file exists
    int staleDictionaries;    // stale user dictionaries other than rows 1 and 2
    bool settingsUpdated;     // chipadui.ini holds ForceLanguage
    bool linksPresent;        // both .lnk files exist
    SIZE_T committed;         // committed private memory of the process
};

// A message box or message dialog that appeared during the run.
struct ShownMessage {
    bool yesAndNo;            // Yes and No buttons showing
    bool ownedByWizard;
};

class InstallRunTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs RunInstallation; a Yes/No question gets `answer` (IDYES or IDNO),
    // any other message OK.
    int Run(int answer = IDNO);

    std::string Folder() const { return folder_; }
    std::string Root() const { return drive_; }
    std::string RowPath(const PayloadEntry& row) const;
    std::string InstallPath(const char* name) const { return folder_ + "\\" + name; }
    std::string ControlSettingsSource() const { return setupFolder_ + "\\SCtrlSet1.bin"; }
    std::string ControlSettingsTarget() const;

    // The bytes a row must end up with: its resource inflated.
    static std::string PayloadBytes(unsigned resourceId);
    static bool HasPayload(unsigned resourceId);
    // chipadui.ini after the update with display 0 and Traditional Chinese.
    static std::string UpdatedSettingsBytes();

    // Checks one row against its resource and catalogue flags.
    void ExpectRowWritten(int index) const;
    void ExpectRowAbsent(int index) const;
    void ExpectLinks() const;

    // The catalogue positions the bar was given, in order (a snapshot was
    // taken at each), and every position it was given, those between them
    // included.
    std::vector<int> Positions() const;
    std::vector<int> AllPositions() const { return allPositions_; }
    static const std::vector<int>& FullRunPositions();

    HWND wizard_ = nullptr;
    HWND bar_ = nullptr;
    std::vector<ProgressSnapshot> snapshots_;
    std::vector<int> allPositions_;
    std::vector<ShownMessage> messages_;
    int answer_ = IDNO;
    bool running_ = false;
    // Set by the wizard procedure when a message of the probe arrives.
    bool sentProbeSeen_ = false;
    bool sentProbeDuringRun_ = false;
    bool postedProbeSeen_ = false;

    static const UINT kSentProbe = WM_APP + 1;
    static const UINT kPostedProbe = WM_APP + 2;

private:
    static LRESULT CALLBACK BarProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR CALLBACK WizardProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    static void Answer(HWND dialog, void* context);
    void Snapshot(int position);

    std::string drive_;
    std::string folder_;
    std::string setupFolder_;
    WNDPROC barProc_ = nullptr;
};

// Committed private memory of the process, summed over its address space.

}  // namespace testing_support

#endif
