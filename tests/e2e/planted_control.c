/* The control of the planted-DLL cases: a program without any hardening
   that loads each named DLL by name, as Windows' ordinary search does, and
   prints where each came from. Run from a planted folder (or with one as
   its current directory) it must pick up the planted copies: that shows
   the planted files and the load-order settings work, so their absence from
   the installer means something. */
#include <windows.h>
#include <stdio.h>

int main(int argc, char** argv)
{
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        HMODULE module = LoadLibraryA(argv[i]);
        char path[MAX_PATH] = "";
        if (module != NULL) {
            GetModuleFileNameA(module, path, sizeof(path));
        } else {
            status = 1;
        }
        printf("%s %s\n", argv[i], module != NULL ? path : "(not loaded)");
    }
    return status;
}
