// The full-size payload, for benchmarks only: every catalogue file at the
// size of the real build (66,997,287 bytes installed in all, the largest
// 38,013,217, the smallest 1,091), with content of its kind so that it
// compresses as dictionaries, text, pictures and programs do.
#ifndef TOLVO_SAMPLE_FULL_SIZE_H
#define TOLVO_SAMPLE_FULL_SIZE_H

#include <functional>
#include <string>

#include "sample/sources.h"

namespace tolvo_sample {

const unsigned long long kFullSizeInstalledBytes = 66997287ull;

// Target size of a resource in the full-size payload.
unsigned long long FullSizeOf(unsigned id);

// The file `name` (resource `id`) grown to its full size. `sample` gives
// the sample content of a file that has one; the full-size file begins
// with it, or keeps it as its frame (HTML pages, the settings file).
// `atlas` is the glyph atlas, which keeps its one size.
std::string FullSizeFile(unsigned id, const std::string& name, const Sources& sources,
                         const std::function<std::string(const std::string&)>& sample,
                         const std::string& atlas);

}  // namespace tolvo_sample

#endif
