/* Another installer's wizard, as far as finding it goes: a dialog-class
   window with the wizard's caption and its Next button and drive box, and
   with the argument "popup" also a message it owns. It runs until its
   wizard gets a posted WM_CLOSE. */
#include <windows.h>
#include <string.h>

int main(int argc, char** argv)
{
    HWND wizard = CreateWindowExA(0, "#32770", "Tolvoran Chinese Input Engine Installer",
                                  WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 400, 300, NULL, NULL,
                                  NULL, NULL);
    if (wizard == NULL) {
        return 1;
    }
    CreateWindowExA(0, "BUTTON", "Next", WS_CHILD | WS_VISIBLE, 10, 10, 80, 24, wizard,
                    (HMENU)(INT_PTR)1001, NULL, NULL);
    CreateWindowExA(0, "EDIT", "@", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 40, 80, 24, wizard,
                    (HMENU)(INT_PTR)1002, NULL, NULL);
    if (argc > 1 && strcmp(argv[1], "popup") == 0) {
        HWND popup = CreateWindowExA(0, "#32770", "Nimbrel Install Message",
                                     WS_POPUP | WS_CAPTION | WS_VISIBLE, 120, 120, 200, 100,
                                     wizard, NULL, NULL, NULL);
        SetActiveWindow(popup);
    }
    MSG message;
    while (IsWindow(wizard) && GetMessageA(&message, NULL, 0, 0) > 0) {
        if (message.message == WM_CLOSE) {
            break;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
