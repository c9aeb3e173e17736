/*
 * Reads the metadata of a GGUF file and prints the model's identity as one JSON line.
 * print_model_info opens the header, looks up each key through text_of or whole_of, and adds up
 * the tensor shapes to get the parameter count. A key that is absent or of an unexpected type does
 * not fail the call: it yields an empty string, a zero or false. Only a file that ggml cannot open
 * as GGUF makes it return 1.
 */
#include "modelinfo.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>

#include "ggml.h"
#include "gguf.h"
#include "llama.h"

namespace {

// These deleters let unique_ptr release the C handles on each return path, the error return
// included.
struct GgufFree {
    void operator()(gguf_context *g) const { gguf_free(g); }
};
struct GgmlFree {
    void operator()(ggml_context *c) const { ggml_free(c); }
};

// Returns an empty string both for a missing key and for a value that is not a string, so callers
// cannot tell these from an empty value. The type is checked first because gguf's typed getters
// accept only the type that is stored.
std::string text_of(const gguf_context *g, const std::string &key) {
    const int64_t id = gguf_find_key(g, key.c_str());
    if (id < 0 || gguf_get_kv_type(g, id) != GGUF_TYPE_STRING) return {};
    return gguf_get_val_str(g, id);
}

// Whole numbers come as any integer type, depending on the converter that wrote the file.
std::optional<uint64_t> whole_of(const gguf_context *g, const std::string &key) {
    const int64_t id = gguf_find_key(g, key.c_str());
    if (id < 0) return std::nullopt;
    switch (gguf_get_kv_type(g, id)) {
    case GGUF_TYPE_UINT8: return gguf_get_val_u8(g, id);
    case GGUF_TYPE_UINT16: return gguf_get_val_u16(g, id);
    case GGUF_TYPE_UINT32: return gguf_get_val_u32(g, id);
    case GGUF_TYPE_UINT64: return gguf_get_val_u64(g, id);
    // A negative value counts as absent; converted to uint64_t, -1 would become
    // 18446744073709551615.
    case GGUF_TYPE_INT8: return gguf_get_val_i8(g, id) < 0 ? std::nullopt : std::optional<uint64_t>(gguf_get_val_i8(g, id));
    case GGUF_TYPE_INT16: return gguf_get_val_i16(g, id) < 0 ? std::nullopt : std::optional<uint64_t>(gguf_get_val_i16(g, id));
    case GGUF_TYPE_INT32: return gguf_get_val_i32(g, id) < 0 ? std::nullopt : std::optional<uint64_t>(gguf_get_val_i32(g, id));
    case GGUF_TYPE_INT64: return gguf_get_val_i64(g, id) < 0 ? std::nullopt : std::optional<uint64_t>(gguf_get_val_i64(g, id));
    default: return std::nullopt;
    }
}

}  // namespace

// Each name is the enum constant without its LLAMA_FTYPE_ prefix and, where present, MOSTLY_. A
// number without a case keeps its value in the text, so 9999 gives "ftype 9999".
std::string file_type_name(unsigned ftype) {
    switch (static_cast<llama_ftype>(ftype)) {
    case LLAMA_FTYPE_ALL_F32: return "F32";
    case LLAMA_FTYPE_MOSTLY_F16: return "F16";
    case LLAMA_FTYPE_MOSTLY_BF16: return "BF16";
    case LLAMA_FTYPE_MOSTLY_Q4_0: return "Q4_0";
    case LLAMA_FTYPE_MOSTLY_Q4_1: return "Q4_1";
    case LLAMA_FTYPE_MOSTLY_Q5_0: return "Q5_0";
    case LLAMA_FTYPE_MOSTLY_Q5_1: return "Q5_1";
    case LLAMA_FTYPE_MOSTLY_Q8_0: return "Q8_0";
    case LLAMA_FTYPE_MOSTLY_Q2_K: return "Q2_K";
    case LLAMA_FTYPE_MOSTLY_Q2_K_S: return "Q2_K_S";
    case LLAMA_FTYPE_MOSTLY_Q3_K_S: return "Q3_K_S";
    case LLAMA_FTYPE_MOSTLY_Q3_K_M: return "Q3_K_M";
    case LLAMA_FTYPE_MOSTLY_Q3_K_L: return "Q3_K_L";
    case LLAMA_FTYPE_MOSTLY_Q4_K_S: return "Q4_K_S";
    case LLAMA_FTYPE_MOSTLY_Q4_K_M: return "Q4_K_M";
    case LLAMA_FTYPE_MOSTLY_Q5_K_S: return "Q5_K_S";
    case LLAMA_FTYPE_MOSTLY_Q5_K_M: return "Q5_K_M";
    case LLAMA_FTYPE_MOSTLY_Q6_K: return "Q6_K";
    case LLAMA_FTYPE_MOSTLY_IQ2_XXS: return "IQ2_XXS";
    case LLAMA_FTYPE_MOSTLY_IQ2_XS: return "IQ2_XS";
    case LLAMA_FTYPE_MOSTLY_IQ2_S: return "IQ2_S";
    case LLAMA_FTYPE_MOSTLY_IQ2_M: return "IQ2_M";
    case LLAMA_FTYPE_MOSTLY_IQ3_XS: return "IQ3_XS";
    case LLAMA_FTYPE_MOSTLY_IQ3_XXS: return "IQ3_XXS";
    case LLAMA_FTYPE_MOSTLY_IQ3_S: return "IQ3_S";
    case LLAMA_FTYPE_MOSTLY_IQ3_M: return "IQ3_M";
    case LLAMA_FTYPE_MOSTLY_IQ1_S: return "IQ1_S";
    case LLAMA_FTYPE_MOSTLY_IQ1_M: return "IQ1_M";
    case LLAMA_FTYPE_MOSTLY_IQ4_NL: return "IQ4_NL";
    case LLAMA_FTYPE_MOSTLY_IQ4_XS: return "IQ4_XS";
    case LLAMA_FTYPE_MOSTLY_TQ1_0: return "TQ1_0";
    case LLAMA_FTYPE_MOSTLY_TQ2_0: return "TQ2_0";
    case LLAMA_FTYPE_MOSTLY_MXFP4_MOE: return "MXFP4_MOE";
    default: return "ftype " + std::to_string(ftype);
    }
}

int print_model_info(const std::string &path) {
    ggml_context *meta = nullptr;
    // no_alloc: the tensors' shapes are read, their data stays on disk.
    const gguf_init_params params{true, &meta};
    // This call fills meta through params, so it has to come before the next line takes ownership
    // of meta. Swapped, the second pointer would hold null and the tensor context would leak.
    std::unique_ptr<gguf_context, GgufFree> g(gguf_init_from_file(path.c_str(), params));
    std::unique_ptr<ggml_context, GgmlFree> tensors(meta);
    if (!g) {
        fprintf(stderr, "print_model_info: error: '%s' is not a GGUF file this build can read\n", path.c_str());
        return 1;
    }
    const std::string arch = text_of(g.get(), "general.architecture");
    uint64_t n_params = 0;
    // Unused dimensions are 1, so the product of them all is the element count: a 4096 x 32000
    // matrix adds 131072000. The sum counts elements, not bytes, and so does not depend on the
    // quantisation.
    for (int64_t i = 0; i < gguf_get_n_tensors(g.get()); ++i) {
        const int64_t *ne = gguf_get_tensor_ne(g.get(), i);
        uint64_t n = 1;
        for (int d = 0; d < GGML_MAX_DIMS; ++d) n *= static_cast<uint64_t>(ne[d]);
        n_params += n;
    }
    // nlohmann::json keeps object keys sorted, so the line is printed in alphabetical order,
    // whatever the order of the assignments.
    nlohmann::json j;
    j["name"] = text_of(g.get(), "general.name");
    j["architecture"] = arch;
    j["size_label"] = text_of(g.get(), "general.size_label");
    j["parameter_count"] = n_params;
    const auto ftype = whole_of(g.get(), "general.file_type");
    j["file_type"] = ftype ? file_type_name(static_cast<unsigned>(*ftype)) : std::string();
    // The key carries the architecture as its prefix, for example "llama.context_length", so
    // without an architecture there is nothing to look up and the length is printed as 0.
    const auto n_ctx = arch.empty() ? std::nullopt : whole_of(g.get(), arch + ".context_length");
    j["context_length"] = n_ctx.value_or(0);
    // Only the presence of a template is reported, not its text; an empty template counts as none.
    j["chat_template"] = !text_of(g.get(), "tokenizer.chat_template").empty();
    // Names and labels are the file's own text; invalid UTF-8 is replaced, never fatal.
    printf("%s\n", j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    fflush(stdout);
    return 0;
}
