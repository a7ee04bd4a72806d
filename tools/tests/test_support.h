// Shared helpers of the host tests: scratch folders, whole files, running a
// tool and reading what it printed, and the paths the build hands over.
#ifndef TOLVO_HOST_TEST_SUPPORT_H
#define TOLVO_HOST_TEST_SUPPORT_H

#include <string>
#include <vector>

namespace host_test {

// Value of a required environment variable; fails the test when unset.
std::string RequiredPath(const char* variable);

class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
private:
    std::string path_;
};

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);

struct RunResult {
    int exitCode;
    std::string output;  // stdout and stderr together
};
RunResult Run(const std::vector<std::string>& arguments);

// Names of every regular file below `folder`, relative to it, sorted.
std::vector<std::string> FilesBelow(const std::string& folder);

// True when `bytes` decode without error in the iconv charset.
bool DecodesAs(const std::string& bytes, const char* charset);

}  // namespace host_test

#endif
