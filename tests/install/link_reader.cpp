#include "tests/install/link_reader.h"

#include <objbase.h>
#include <shlobj.h>

namespace testing_support {

LoadedLink LoadLink(const std::string& linkPath)
{
    LoadedLink result;
    IShellLinkA* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link)))) {
        return result;
    }
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        WCHAR wide[MAX_PATH];
        MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, wide, MAX_PATH);
        result.loaded = file->Load(wide, STGM_READ);
        file->Release();
    }
    if (SUCCEEDED(result.loaded)) {
        char text[MAX_PATH];
        text[0] = '\0';
        link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
        result.path = text;
        text[0] = '\0';
        link->GetWorkingDirectory(text, MAX_PATH);
        result.workingDirectory = text;
        text[0] = '\0';
        link->GetDescription(text, MAX_PATH);
        result.description = text;
        text[0] = '\0';
        link->GetIconLocation(text, MAX_PATH, &result.iconIndex);
        result.iconPath = text;
    }
    link->Release();
    return result;
}

ComScope::ComScope() : result_(CoInitialize(nullptr)) {}

ComScope::~ComScope()
{
    if (SUCCEEDED(result_)) {
        CoUninitialize();
    }
}

}  // namespace testing_support
