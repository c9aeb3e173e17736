// What a GGUF file says it is, read from its header through ggml's gguf API without
// loading a tensor: the model's identity beside the file's digest.
#pragma once

#include <string>

// Prints one JSON line to standard output: name, architecture, size_label,
// parameter_count, file_type, context_length, chat_template. 0 when the header was read,
// 1 when the file is no GGUF header ggml can read (message on standard error).
int print_model_info(const std::string &path);

// The llama.cpp quantisation name of a general.file_type value ("Q4_0", "Q4_K_M", ...);
// "ftype N" for a value this build does not name.
std::string file_type_name(unsigned ftype);
