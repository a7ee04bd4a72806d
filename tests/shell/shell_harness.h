// Helpers of the shell tests: a live wizard on the real template, a recorder
// that answers the message dialogs the wizard opens, and queue pumping
// through the program's own loop routine.
#ifndef TOLVO_TESTS_SHELL_HARNESS_H
#define TOLVO_TESTS_SHELL_HARNESS_H

#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace shell_testing {

// The state InstallerMain leaves before it creates the wizard.
void ResetInstallerState();

// Runs every queued message through HandleLoopMessage.
void PumpLoop();

// Removes every queued message without handling it.
void DiscardQueue();

bool HasStyle(HWND window, LONG bits);
std::string WindowText(HWND window);

struct RecordedMessage {
    std::string chinese;
    std::string english;
    bool englishShown;
    std::vector<int> buttons;   // shown answer buttons among 1, 2, 6, 7
    DWORD tick;
};

// Answers every message dialog that opens while it lives: records it, lets
// `onMessage` act, then presses `answer` (or the first shown button).
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();
    void Record(HWND dialog);
    std::vector<RecordedMessage> messages;
    int answer = 0;
    void (*onMessage)(HWND message, MessageRecorder* recorder) = nullptr;
    void (*onOtherDialog)(HWND dialog) = nullptr;
private:
    static void Answer(HWND dialog, void* context);
    testing_support::DialogAnswerer answerer_;
};

class WizardTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    HWND Item(int id) const { return GetDlgItem(wizard_, id); }
    bool Shown(int id) const { return HasStyle(Item(id), WS_VISIBLE); }
    bool Checked(int id) const;
    void Check(int id, bool on);
    void SetDriveText(const char* text);
    // Posts a click of control `id` and runs the loop until the queue is empty.
    void Click(int id);
    // From page 0, with drive letter `drive`, to `page` (answering page 1).
    void GoToPage(int page, const char* drive = "M");
    // The page controls that are shown, as the page whose set they are; -1
    // when the shown set is not exactly one page's.
    int ShownPage() const;

    HWND wizard_ = nullptr;
};

}  // namespace shell_testing

#endif
