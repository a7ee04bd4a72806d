// The installer shell: start-up, wizard, message dialog, folder chooser.
#ifndef TOLVO_SHELL_H
#define TOLVO_SHELL_H

#include <windows.h>

int InstallerMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);
void CreateSampleFont();

INT_PTR CALLBACK WizardDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void ShowWizardPage(HWND dialog, int page);

// Chinese line, optional English line, style 0 (OK) or 4 (Yes/No), owner.
int ShowInstallMessage(const char* chineseText, const char* englishText, int style, HWND owner);
INT_PTR CALLBACK MessageDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

UINT_PTR CALLBACK FolderChooserHookProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

#endif
