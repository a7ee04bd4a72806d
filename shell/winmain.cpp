// Process entry: the runtime's GUI start-up hands the module to InstallerMain.
#include <windows.h>
#include "shell/shell.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand)
{
    return InstallerMain(instance, previous, commandLine, showCommand);
}
