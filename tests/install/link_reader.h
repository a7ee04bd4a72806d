// Reads a shell link file back through IShellLinkA, as the shell would.
#ifndef TOLVO_TEST_LINK_READER_H
#define TOLVO_TEST_LINK_READER_H

#include <windows.h>
#include <string>

namespace testing_support {

struct LoadedLink {
    HRESULT loaded = E_FAIL;
    std::string path = "<unset>";
    std::string workingDirectory = "<unset>";
    std::string description = "<unset>";
    std::string iconPath = "<unset>";
    int iconIndex = -1;
};

// COM must be initialised on the calling thread.
LoadedLink LoadLink(const std::string& linkPath);

// Initialises COM for a test's own use of the link object and undoes it.
class ComScope {
public:
    ComScope();
    ~ComScope();
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
private:
    HRESULT result_;
};

}  // namespace testing_support

#endif
