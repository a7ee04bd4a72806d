// Licence texts at the size limit, from this program's own resources: a
// Chinese text of 65,535 bytes (the most that fits with its terminator, and
// far more lines than the list takes) and an English text of 65,536 bytes.
#include <gtest/gtest.h>
#include <windows.h>
#include <cstdio>
#include <string>

#include "resources/resource_ids.h"
#include "shell/installer_state.h"
#include "shell/shell.h"
#include "tests/shell/shell_harness.h"

using namespace shell_testing;

namespace {

std::string Line(HWND list, int index)
{
    char line[260] = "";
    SendMessageA(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(line));
    return line;
}

std::string Numbered(int index)
{
    char line[32];
    snprintf(line, sizeof(line), "第%04d行", index);
    return line;
}

TEST_F(WizardTest, TooLongEnglishTextStopsThePageAndFitsNowhere)
{
    MessageRecorder recorder;
    GoToPage(2);
    EXPECT_EQ(0u, recorder.messages.size()) << "a text that does not fit is refused silently";
    EXPECT_EQ(0, installer.licenseLoaded);
    EXPECT_EQ("", WindowText(Item(IDC_LICENSE_EN)));

    // The Chinese text before it did fit, cut into at most 500 lines in order.
    HWND list = Item(IDC_LICENSE_CN);
    ASSERT_EQ(kMaxLicenseLines, SendMessageA(list, LB_GETCOUNT, 0, 0));
    EXPECT_EQ(Numbered(0), Line(list, 0));
    EXPECT_EQ(Numbered(1), Line(list, 1));
    EXPECT_EQ(Numbered(499), Line(list, 499));

    // The page stopped at the failed load: all three page-2 controls shown.
    EXPECT_TRUE(Shown(IDC_ENGLISH));
    EXPECT_TRUE(Shown(IDC_LICENSE_EN));
    EXPECT_TRUE(Shown(IDC_LICENSE_CN));

    // Showing the page again loads again, without doubling the list.
    Click(IDC_ENGLISH);
    EXPECT_EQ(0, installer.licenseLoaded);
    EXPECT_EQ(kMaxLicenseLines, SendMessageA(list, LB_GETCOUNT, 0, 0));
    EXPECT_EQ(Numbered(0), Line(list, 0));
}

}  // namespace
