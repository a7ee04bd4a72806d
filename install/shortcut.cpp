#include "install/install.h"

int CreateShortcut(const char*, const char*, const char*)
{
    return 0;
}
