/* Stand-in for the suite's keyboard hook library in the sample build: a
 * real DLL that loads, and reports through its one export that it hooks
 * nothing. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}

__declspec(dllexport) BOOL WINAPI InstallKeyHook(HWND target)
{
    (void)target;
    return FALSE;
}

__declspec(dllexport) const char* WINAPI KeyHookDescription(void)
{
    return "keyhook.dll - keyboard hook of the Tolvo input method (sample stand-in)";
}
