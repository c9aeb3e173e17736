// The runner's main function, shared by every platform build.
#pragma once

// build_flags: the llama.cpp build options of this platform's build, for --build-info.
// toolkit: the GPU toolkit the build was made with ("CUDA 13.0"), empty for the others.
int runner_main(int argc, char **argv, int plat_code, const char *plat_name, const char *build_flags = "",
                const char *toolkit = "");
