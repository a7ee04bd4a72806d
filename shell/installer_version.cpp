// What the log says of the installer itself: its version resource and
// the start-up check of its payload.
#include "shell/install_log.h"

#include <windows.h>
#include <cstdio>

#include "install/payload_manifest.h"
#include "shell/installer_version.h"

namespace {

// The fixed part of the version resource, found by its signature.
const VS_FIXEDFILEINFO* FindFixedVersion()
{
    HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(VS_VERSION_INFO), MAKEINTRESOURCEA(16));
    HGLOBAL handle = resource != nullptr ? LoadResource(nullptr, resource) : nullptr;
    const unsigned char* bytes = handle != nullptr ? static_cast<const unsigned char*>(LockResource(handle)) : nullptr;
    DWORD size = resource != nullptr ? SizeofResource(nullptr, resource) : 0;
    for (DWORD at = 0; bytes != nullptr && at + sizeof(VS_FIXEDFILEINFO) <= size; at += 4) {
        const VS_FIXEDFILEINFO* info = reinterpret_cast<const VS_FIXEDFILEINFO*>(bytes + at);
        if (info->dwSignature == 0xFEEF04BD) {
            return info;
        }
    }
    return nullptr;
}

}  // namespace

void FormatInstallerVersion(char* out, size_t capacity)
{
    const VS_FIXEDFILEINFO* info = FindFixedVersion();
    if (info == nullptr) {
        snprintf(out, capacity, "?");
        return;
    }
    snprintf(out, capacity, "%lu.%lu.%lu.%lu", static_cast<unsigned long>(HIWORD(info->dwFileVersionMS)),
             static_cast<unsigned long>(LOWORD(info->dwFileVersionMS)),
             static_cast<unsigned long>(HIWORD(info->dwFileVersionLS)),
             static_cast<unsigned long>(LOWORD(info->dwFileVersionLS)));
}

void LogInstallStart(const char* commandLine)
{
    char version[32];
    FormatInstallerVersion(version, sizeof(version));
    LogInstallEvent("start: TolvoUsbSetup %s, command line: %s", version,
                    commandLine != nullptr ? commandLine : "");
}

bool CheckIntegrityWithLog()
{
    unsigned bad = 0;
    IntegrityResult result = CheckInstallerIntegrity(&bad);
    switch (result) {
    case IntegrityOk:
        LogInstallEvent("check: installer integrity ok, every packed resource matches its manifest");
        return true;
    case IntegrityManifestDamaged:
        LogInstallEvent("check failed: the installer is damaged, its manifest is missing or damaged");
        return false;
    default:
        LogInstallEvent("check failed: the installer is damaged, resource %u differs from its manifest", bad);
        return false;
    }
}
