/* A DLL under a system name, planted where the installer must not look.
   Whenever a process loads it, it leaves a marker file in C:\e2e\markers
   naming itself and the process, and then works as an empty DLL. */
#include <windows.h>
#include <stdio.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        char dll[MAX_PATH] = "", exe[MAX_PATH] = "", marker[MAX_PATH];
        GetModuleFileNameA(self, dll, sizeof(dll));
        GetModuleFileNameA(NULL, exe, sizeof(exe));
        const char* base = strrchr(dll, '\\') ? strrchr(dll, '\\') + 1 : dll;
        CreateDirectoryA("C:\\e2e", NULL);
        CreateDirectoryA("C:\\e2e\\markers", NULL);
        snprintf(marker, sizeof(marker), "C:\\e2e\\markers\\%s-%lu.txt", base,
                 (unsigned long)GetCurrentProcessId());
        HANDLE file = CreateFileA(marker, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, NULL);
        if (file != INVALID_HANDLE_VALUE) {
            char text[2 * MAX_PATH + 8];
            int length = snprintf(text, sizeof(text), "%s\r\n%s\r\n", dll, exe);
            DWORD written = 0;
            WriteFile(file, text, (DWORD)length, &written, NULL);
            CloseHandle(file);
        }
    }
    return TRUE;
}
