/* Stand-in for one program of the suite in the sample build: it names the
 * program it stands for and ends. STUB_NAME and STUB_ROLE come from the
 * build, one executable per program. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show)
{
    (void)instance;
    (void)previous;
    (void)commandLine;
    (void)show;
    MessageBoxA(NULL,
                STUB_NAME " - " STUB_ROLE "\n\n"
                "This sample suite carries a small stand-in in place of the real program.",
                STUB_NAME, MB_OK | MB_ICONINFORMATION);
    return 0;
}
