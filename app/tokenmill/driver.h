// The runner's main function, shared by every platform build.
#pragma once

// build_flags: the llama.cpp build options of this platform's build, for --build-info.
int runner_main(int argc, char **argv, int plat_code, const char *plat_name, const char *build_flags = "");
