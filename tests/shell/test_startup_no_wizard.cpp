// Start-up in a program that carries the atlas but no wizard template: the
// wizard cannot be created, and InstallerMain must not run a loop for it.
#include <gtest/gtest.h>
#include <windows.h>

#include "shell/installer_state.h"
#include "shell/shell.h"
#include "tests/shell/shell_harness.h"
#include "text/glyph_atlas.h"

using namespace shell_testing;

namespace {

HFONT fontDuringStartup = nullptr;
HDC firstSheet = nullptr;

HDC WINAPI RecordingCreateDc(HDC dc)
{
    fontDuringStartup = installer.sampleFont;
    HDC memory = CreateCompatibleDC(dc);
    if (firstSheet == nullptr) {
        firstSheet = memory;
    }
    return memory;
}

TEST(StartupWithoutWizard, ReleasesTheAtlasAndTheFontAndReturnsOne)
{
    ResetInstallerState();
    AtlasCreationCalls saved = atlasCreationCalls;
    atlasCreationCalls.createCompatibleDc = RecordingCreateDc;
    int exitCode = InstallerMain(GetModuleHandleA(nullptr), nullptr, const_cast<LPSTR>(""), SW_SHOW);
    atlasCreationCalls = saved;

    EXPECT_EQ(1, exitCode);
    EXPECT_EQ(nullptr, installer.mainDialog);
    ASSERT_NE(nullptr, firstSheet) << "the atlas was not built";
    EXPECT_EQ(0u, GetObjectType(firstSheet));
    for (int k = 0; k < kAtlasSheets; ++k) {
        EXPECT_EQ(nullptr, installer.atlas.sheetDc[k]);
    }
    ASSERT_NE(nullptr, fontDuringStartup);
    EXPECT_EQ(0u, GetObjectType(fontDuringStartup));
    EXPECT_EQ(nullptr, installer.sampleFont);
}

}  // namespace
