// One of these per compute platform; the build gives the platform's code, name and llama.cpp options.
#include "driver.h"

int main(int argc, char **argv)
{
    return runner_main(argc, argv, TOKENMILL_PLAT_CODE, TOKENMILL_PLAT_NAME, TOKENMILL_BUILD_FLAGS, TOKENMILL_TOOLKIT);
}
