// The install sequence, the settings-file update and shortcut creation.
#ifndef TOLVO_INSTALL_H
#define TOLVO_INSTALL_H

int RunInstallation();
int UpdateSettingsFile();
int CreateShortcut(const char* targetPath, const char* linkPath, const char* description);

#endif
