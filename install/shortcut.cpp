// Shell shortcut files through the shell's link object.
#include "install/install.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <cstring>

namespace {

// The folder of `targetPath` (without its last backslash) into `folder`;
// false when the path holds no backslash.
bool CutWorkingDirectory(char* folder, const char* targetPath)
{
    strcpy(folder, targetPath);
    char* lastBackslash = strrchr(folder, '\\');
    if (lastBackslash == nullptr) {
        return false;
    }
    *lastBackslash = '\0';
    return true;
}

// Fills in the link and saves it; the result of the last call that counts.
HRESULT SaveLink(IShellLinkA* link, const char* targetPath, const char* linkPath,
                 const char* description)
{
    HRESULT result = link->SetPath(targetPath);
    if (FAILED(result)) {
        return result;
    }
    link->SetDescription(description);
    link->SetIconLocation(targetPath, 0);
    char folder[MAX_PATH];
    if (CutWorkingDirectory(folder, targetPath)) {
        link->SetWorkingDirectory(folder);
    }

    IPersistFile* file = nullptr;
    result = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    if (FAILED(result)) {
        return result;
    }
    WCHAR widePath[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, linkPath, -1, widePath, MAX_PATH);
    result = file->Save(widePath, TRUE);
    file->Release();
    return result;
}

}  // namespace

int CreateShortcut(const char* targetPath, const char* linkPath, const char* description)
{
    // A path cut short to fit would name another file: refuse it before
    // anything is created.
    if (strlen(targetPath) >= MAX_PATH) {
        return 0;
    }
    int wideLength = MultiByteToWideChar(CP_ACP, 0, linkPath, -1, nullptr, 0);
    if (wideLength <= 0 || wideLength > MAX_PATH) {
        return 0;
    }

    HRESULT result = CoInitialize(nullptr);
    if (FAILED(result)) {
        return 0;
    }
    IShellLinkA* link = nullptr;
    result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&link));
    if (SUCCEEDED(result)) {
        result = SaveLink(link, targetPath, linkPath, description);
        link->Release();
    }
    CoUninitialize();
    return SUCCEEDED(result) ? 1 : 0;
}
