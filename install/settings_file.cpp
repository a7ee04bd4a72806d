#include "install/install.h"

int UpdateSettingsFile()
{
    return 1;
}
