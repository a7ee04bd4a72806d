// tolvo-pack [--depfile FILE] [--threads N] [--quiet] PAYLOAD_DIR OUT_DIR
// tolvo-pack --verify INSTALLER.exe
//
// Packs the suite's files, named as in the payload catalogue, into one zlib
// stream per resource, their manifest, and OUT_DIR/payload.rc. Any refusal
// names the file, exits with 1 and leaves OUT_DIR untouched.
//
// --verify checks a built installer against its manifest: exit 0 when every
// listed resource is there with its size and CRC, 1 naming the first that
// is not (or a missing or damaged manifest).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pack/pack.h"
#include "pack/verify.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: tolvo-pack [--depfile FILE] [--threads N] [--quiet] PAYLOAD_DIR OUT_DIR\n"
                 "       tolvo-pack --verify INSTALLER.exe\n");
    return 2;
}

int Refuse(const std::string& message) {
    std::fprintf(stderr, "tolvo-pack: %s\n", message.c_str());
    return 1;
}

int Verify(const char* path) {
    std::string report;
    if (!tolvo_pack::VerifyInstaller(path, &report)) return Refuse(report);
    std::printf("tolvo-pack: %s\n", report.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--verify") == 0) {
        return argc == 3 ? Verify(argv[2]) : Usage();
    }
    std::string depfile;
    tolvo_pack::PackOptions options;
    bool quiet = false;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--depfile") == 0 && i + 1 < argc) {
            depfile = argv[++i];
        } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            options.threads = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--quiet") == 0) {
            quiet = true;
        } else if (argv[i][0] == '-' && argv[i][1] == '-') {
            return Usage();
        } else {
            positional.push_back(argv[i]);
        }
    }
    if (positional.size() != 2) return Usage();
    const std::string& folder = positional[0];
    const std::string& outFolder = positional[1];

    std::string error;
    std::vector<tolvo_pack::PackItem> items;
    if (!tolvo_pack::BuildInstallerPackList(&items, &error)) return Refuse(error);

    std::vector<tolvo_pack::PackedResource> packed;
    if (!tolvo_pack::PackFolder(folder, items, options, &packed, &error)) return Refuse(error);
    if (!tolvo_pack::WriteOutputs(outFolder, folder, packed, depfile, &error)) return Refuse(error);

    if (!quiet) {
        unsigned long long in = 0, out = 0;
        for (const auto& r : packed) {
            in += r.inflatedBytes;
            out += r.stream.size();
        }
        std::printf("tolvo-pack: %zu resources, %llu bytes packed into %llu\n", packed.size(), in,
                    out);
    }
    return 0;
}
