// tolvo-sample [--full-size] [--atlas CHNBMP] TEXT_FOLDER OUTPUT_FOLDER
//
// Writes the sample suite (or, with --full-size, a payload of the real
// build's sizes for benchmarks) into OUTPUT_FOLDER.
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "sample/suite.h"

int main(int argc, char** argv) {
    tolvo_sample::SuiteOptions options;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--full-size") == 0) {
            options.fullSize = true;
        } else if (std::strcmp(argv[i], "--atlas") == 0 && i + 1 < argc) {
            options.atlasPath = argv[++i];
        } else {
            positional.push_back(argv[i]);
        }
    }
    if (positional.size() != 2) {
        std::fprintf(stderr, "usage: tolvo-sample [--full-size] [--atlas CHNBMP] TEXT_FOLDER OUTPUT_FOLDER\n");
        return 2;
    }
    options.textFolder = positional[0];
    try {
        tolvo_sample::WriteSuite(positional[1], options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tolvo-sample: %s\n", e.what());
        return 1;
    }
    return 0;
}
