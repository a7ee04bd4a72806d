#include "install/install.h"

int RunInstallation()
{
    return 1;  // stand-in until the install sequence lands
}
