// The sample suite: one plausible stand-in for every file of the payload
// catalogue, written into a folder that the packer then reads.
#ifndef TOLVO_SAMPLE_SUITE_H
#define TOLVO_SAMPLE_SUITE_H

#include <string>

namespace tolvo_sample {

struct SuiteOptions {
    std::string textFolder;   // the UTF-8 sources (words, strings, help texts)
    std::string atlasPath;    // ChnBmp.bin for drawing Chinese into pictures; may be empty
    bool fullSize = false;    // the sizes of the real build, for benchmarks
};

// Writes every catalogue file except, in sample mode, the programs (built
// by the cross toolchain) and ChnBmp.bin (built from Unifont), which the
// build puts beside them. Throws std::runtime_error naming what failed.
void WriteSuite(const std::string& folder, const SuiteOptions& options);

}  // namespace tolvo_sample

#endif
