#include "shell/installer_state.h"
#include "resources/resource_ids.h"

// All zero at load except the default command.
InstallerState installer = [] {
    InstallerState s = {};
    s.defaultCommandId = IDC_NEXT;
    return s;
}();
