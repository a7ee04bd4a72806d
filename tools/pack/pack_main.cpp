// tolvo-pack [--depfile FILE] [--threads N] [--quiet] PAYLOAD_DIR OUT_DIR
//
// Packs the suite's files, named as in the payload catalogue, into one zlib
// stream per resource plus OUT_DIR/payload.rc. Any refusal names the file,
// exits with 1 and leaves OUT_DIR untouched.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pack/pack.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: tolvo-pack [--depfile FILE] [--threads N] [--quiet] PAYLOAD_DIR OUT_DIR\n");
    return 2;
}

int Refuse(const std::string& message) {
    std::fprintf(stderr, "tolvo-pack: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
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
