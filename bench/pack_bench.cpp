// Packing benchmark: packs a payload folder as the build does (libdeflate
// level 12, files in parallel, every stream proved with zlib) and compares
// the packed total with zlib level 9 of the same files.
//
// tolvo-pack-bench [--threads N] PAYLOAD_DIR
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pack/pack.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// zlib -9 of each file, in parallel like the packer, so only sizes differ.
std::vector<std::size_t> ZlibNineSizes(const std::string& folder, const std::vector<tolvo_pack::PackItem>& items,
                                       unsigned threads) {
    std::vector<std::size_t> sizes(items.size());
    std::atomic<std::size_t> next{0};
    auto worker = [&]() {
        for (std::size_t i; (i = next.fetch_add(1)) < items.size();) {
            std::string data = ReadAll(folder + "/" + items[i].source);
            uLongf length = compressBound(static_cast<uLong>(data.size()));
            std::vector<Bytef> out(length);
            compress2(out.data(), &length, reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 9);
            sizes[i] = length;
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
    for (auto& t : pool) t.join();
    return sizes;
}

}  // namespace

int main(int argc, char** argv) {
    tolvo_pack::PackOptions options;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            options.threads = std::atoi(argv[++i]);
        } else {
            folder = argv[i];
        }
    }
    if (folder.empty()) {
        std::fprintf(stderr, "usage: tolvo-pack-bench [--threads N] PAYLOAD_DIR\n");
        return 2;
    }
    std::string error;
    std::vector<tolvo_pack::PackItem> items;
    if (!tolvo_pack::BuildInstallerPackList(&items, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    auto start = std::chrono::steady_clock::now();
    std::vector<tolvo_pack::PackedResource> packed;
    if (!tolvo_pack::PackFolder(folder, items, options, &packed, &error)) {
        std::fprintf(stderr, "tolvo-pack-bench: %s\n", error.c_str());
        return 1;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    unsigned threads = options.threads > 0 ? static_cast<unsigned>(options.threads)
                                           : std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::size_t> nine = ZlibNineSizes(folder, items, threads);

    unsigned long long inflated = 0, level12 = 0, level9 = 0, installedInflated = 0;
    std::size_t largest = 0;
    for (std::size_t i = 0; i < packed.size(); ++i) {
        inflated += packed[i].inflatedBytes;
        level12 += packed[i].stream.size();
        level9 += nine[i];
        if (i < 113) installedInflated += packed[i].inflatedBytes;
        if (packed[i].inflatedBytes > packed[largest].inflatedBytes) largest = i;
    }
    // Per kind of file, by extension: what each kind gains.
    std::map<std::string, std::array<unsigned long long, 3>> kinds;
    for (std::size_t i = 0; i < packed.size(); ++i) {
        std::string ext = packed[i].source.substr(packed[i].source.rfind('.') + 1);
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        auto& k = kinds[ext];
        k[0] += packed[i].inflatedBytes;
        k[1] += packed[i].stream.size();
        k[2] += nine[i];
    }
    std::printf("%-6s %12s %12s %12s %7s\n", "kind", "inflated", "level 12", "zlib -9", "ratio");
    for (const auto& k : kinds) {
        std::printf("%-6s %12llu %12llu %12llu %7.4f\n", k.first.c_str(), k.second[0], k.second[1], k.second[2],
                    static_cast<double>(k.second[1]) / static_cast<double>(k.second[2]));
    }
    std::printf("payload           %s\n", folder.c_str());
    std::printf("resources         %zu (%llu bytes inflated; installed rows %llu)\n", packed.size(), inflated,
                installedInflated);
    std::printf("largest           %s, %zu bytes -> %zu (zlib -9: %zu)\n", packed[largest].source.c_str(),
                packed[largest].inflatedBytes, packed[largest].stream.size(), nine[largest]);
    std::printf("libdeflate -12    %llu bytes\n", level12);
    std::printf("zlib -9           %llu bytes\n", level9);
    std::printf("ratio             %.4f of zlib -9 (goal: at most 0.94)\n",
                static_cast<double>(level12) / static_cast<double>(level9));
    std::printf("packing time      %.2f s on %u threads (read, compress, verify)\n", seconds, threads);
    return 0;
}
