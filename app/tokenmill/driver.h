// The runner's main function, shared by every platform build.
#pragma once

int runner_main(int argc, char **argv, int plat_code, const char *plat_name);
