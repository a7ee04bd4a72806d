// Test entry: the program's own module holds the resources under test.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include "shell/installer_state.h"

int main(int argc, char** argv)
{
    installer.instance = GetModuleHandleA(nullptr);
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    SetErrorMode(SEM_FAILCRITICALERRORS);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
