/* A stand-in for TolvoUsbSetup.exe whose run dies before it writes its log:
   /D=E crashes with an access violation, any other drive exits 7. A GUI
   program, as the installer is, so a batch file starts it the same way. */
#include <windows.h>
#include <string.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show)
{
    (void)instance;
    (void)previous;
    (void)show;
    const char* drive = strstr(commandLine, "/D=");
    if (drive != NULL && drive[3] == 'E') {
        volatile int* nowhere = NULL;
        *nowhere = 1;
    }
    ExitProcess(7);
    return 0;
}
