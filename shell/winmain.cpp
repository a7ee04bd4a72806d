// Process entry: the runtime's GUI start-up hands the module to InstallerMain.
#include <windows.h>
#include "shell/dll_search.h"
#include "shell/shell.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand)
{
    // Before anything loads a DLL by name; the import table names KnownDLLs
    // only, so the loader has taken nothing from beside the program.
    HardenDllSearch();
    return InstallerMain(instance, previous, commandLine, showCommand);
}
