// A bare llama.cpp load for bench/load-time: the model and a context with the runner's
// sizes, then the same two-token decode the runner's library warm-up makes. llama.cpp
// stamps its load time at the end of a context's first decode, so the figure printed is
// defined exactly as the runner's t_load_ms is.
// usage: bare-load MODEL THREADS [N_CTX] [N_BATCH]
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "llama.h"

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s MODEL THREADS [N_CTX] [N_BATCH]\n", argv[0]);
        return 2;
    }
    const int threads = atoi(argv[2]);
    const int n_ctx = argc > 3 ? atoi(argv[3]) : 3072;
    const int n_batch = argc > 4 ? atoi(argv[4]) : 512;
    // Quiet, as a tool that logs nothing would be; the runner's logging is part of what is compared.
    llama_log_set([](ggml_log_level, const char *, void *) {}, nullptr);
    llama_backend_init();

    llama_model_params mp = llama_model_default_params();
    llama_model *model = llama_model_load_from_file(argv[1], mp);
    if (!model) {
        fprintf(stderr, "bare-load: cannot load %s\n", argv[1]);
        return 1;
    }
    llama_context_params cp = llama_context_default_params();
    cp.n_ctx = static_cast<uint32_t>(n_ctx);
    cp.n_batch = static_cast<uint32_t>(n_batch);
    cp.n_threads = threads;
    cp.n_threads_batch = threads;
    cp.no_perf = false;
    llama_context *ctx = llama_init_from_model(model, cp);
    if (!ctx) {
        fprintf(stderr, "bare-load: cannot create a context\n");
        return 1;
    }
    const llama_vocab *vocab = llama_model_get_vocab(model);
    std::vector<llama_token> tokens;
    if (llama_vocab_bos(vocab) != LLAMA_TOKEN_NULL)
        tokens.push_back(llama_vocab_bos(vocab));
    if (llama_vocab_eos(vocab) != LLAMA_TOKEN_NULL)
        tokens.push_back(llama_vocab_eos(vocab));
    if (tokens.empty())
        tokens.push_back(0);
    if (llama_decode(ctx, llama_batch_get_one(tokens.data(), static_cast<int32_t>(tokens.size()))) != 0) {
        fprintf(stderr, "bare-load: the first decode failed\n");
        return 1;
    }
    llama_synchronize(ctx);
    printf("%.2f\n", llama_perf_context(ctx).t_load_ms);
    llama_free(ctx);
    llama_model_free(model);
    llama_backend_free();
    return 0;
}
