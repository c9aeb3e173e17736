#include "workload.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common.h"
#include "ggml.h"
#include "llama.h"
#include "resultline.h"
#include "runstate.h"
#include "util/log.h"
#include "workloadtable.h"

namespace {

double now_ms() { return 1e-3 * static_cast<double>(ggml_time_us()); }

struct ContextFree {
    void operator()(llama_context *ctx) const { llama_free(ctx); }
};

// A step's context with threads of its own that live as long as it does, as the scored
// run's context has them. Without them every decode starts and joins its threads anew: a
// cost per call that one-token steps would count as the machine's generation time.
// Members end bottom to top, so the context goes before the threads it uses.
struct StepContext {
    common_threadpools threads;
    std::unique_ptr<llama_context, ContextFree> ctx;
};
using ContextPtr = std::unique_ptr<StepContext>;

long long mem_available_bytes() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    long long kb = 0;
    std::string unit;
    while (in >> key >> kb >> unit)
        if (key == "MemAvailable:") return kb * 1024;
    return -1;
}

// One token: the step measures speed, not answers, so it takes the most likely token and
// never stops early at an end token; every step generates exactly the tokens it names.
llama_token most_likely(llama_context *ctx, int32_t idx, int n_vocab) {
    const float *logits = llama_get_logits_ith(ctx, idx);
    return static_cast<llama_token>(std::max_element(logits, logits + n_vocab) - logits);
}

struct Entry {
    llama_token token;
    llama_pos pos;
    llama_seq_id seq;
    bool logits;
};

class WorkloadRunner {
public:
    WorkloadRunner(llama_model *model, const common_params &params, const WorkloadTable &table)
        : model_(model),
          params_(params),
          table_(table),
          vocab_(llama_model_get_vocab(model)),
          n_vocab_(llama_vocab_n_tokens(vocab_)),
          n_ctx_train_(llama_model_n_ctx_train(model)) {}

    WorkloadStep long_context(int depth) {
        WorkloadStep s;
        s.param = depth;
        const int answer = table_.context_answer_tokens;
        ContextPtr ctx = make_context(depth + answer + 1, 1, s);
        if (!ctx) return s;
        const std::vector<llama_token> prompt = document(depth);
        return measure(ctx->ctx.get(), {prompt}, answer, s);
    }

    WorkloadStep long_answer(int answer) {
        WorkloadStep s;
        s.param = answer;
        const std::vector<llama_token> prompt = tokenize(table_.answer_prompt, true);
        ContextPtr ctx = make_context(static_cast<int>(prompt.size()) + answer + 1, 1, s);
        if (!ctx) return s;
        return measure(ctx->ctx.get(), {prompt}, answer, s);
    }

    WorkloadStep concurrent(int sequences) {
        WorkloadStep s;
        s.param = sequences;
        const int answer = table_.concurrent_answer_tokens;
        const std::vector<llama_token> prompt = tokenize(table_.concurrent_prompt, true);
        ContextPtr ctx = make_context(static_cast<int>(prompt.size()) + answer + 1, sequences, s);
        if (!ctx) return s;
        return measure(ctx->ctx.get(), std::vector<std::vector<llama_token>>(static_cast<size_t>(sequences), prompt),
                       answer, s);
    }

private:
    std::vector<llama_token> tokenize(const std::string &text, bool bos) const {
        const int n_max = static_cast<int>(text.size()) + 8;
        std::vector<llama_token> out(static_cast<size_t>(n_max));
        const int n = llama_tokenize(vocab_, text.data(), static_cast<int32_t>(text.size()), out.data(), n_max,
                                     bos && llama_vocab_get_add_bos(vocab_), true);
        out.resize(static_cast<size_t>(std::max(0, n)));
        return out;
    }

    // Exactly `depth` tokens: the fixed text, repeated as often as it takes and cut, then the question.
    std::vector<llama_token> document(int depth) const {
        const std::vector<llama_token> question = tokenize("\n\n" + table_.context_question, false);
        const std::vector<llama_token> text = tokenize(table_.text, false);
        std::vector<llama_token> out;
        if (llama_vocab_get_add_bos(vocab_) && llama_vocab_bos(vocab_) != LLAMA_TOKEN_NULL)
            out.push_back(llama_vocab_bos(vocab_));
        const size_t body = static_cast<size_t>(std::max(0, depth - static_cast<int>(question.size())));
        while (out.size() < body && !text.empty())
            out.insert(out.end(), text.begin(), text.begin() + static_cast<long>(std::min(text.size(), body - out.size())));
        out.insert(out.end(), question.begin(), question.end());
        out.resize(std::min(out.size(), static_cast<size_t>(depth)));
        return out;
    }

    // A context for `sequences` sequences of `per_sequence` tokens each, or none with the
    // reason in the step: the model was not trained that far, or the memory cannot hold it.
    ContextPtr make_context(int per_sequence, int sequences, WorkloadStep &s) const {
        if (per_sequence > n_ctx_train_) {
            s.status = WorkloadStatus::ContextTooShort;
            s.limit = n_ctx_train_;
            log_write_echo("workload: step %d not run: the model's context holds %d tokens, the step needs %d\n",
                           s.param, n_ctx_train_, per_sequence);
            return nullptr;
        }
        const int n_ctx = ((per_sequence * sequences + 255) / 256) * 256;
        // The cache in 16-bit keys and values, on the host for a CPU run; a device that cannot
        // hold it fails to allocate, which is answered the same way.
        const long long n_embd_kv = static_cast<long long>(llama_model_n_embd(model_)) /
                                    std::max(1, llama_model_n_head(model_)) * llama_model_n_head_kv(model_);
        const long long kv_bytes = 2LL * 2 * llama_model_n_layer(model_) * n_ctx * n_embd_kv;
        const long long available = mem_available_bytes();
        if (available >= 0 && kv_bytes > available) {
            s.status = WorkloadStatus::OutOfMemory;
            s.limit = n_ctx;
            log_write_echo("workload: step %d not run: a cache of %lld MiB for %d tokens exceeds the %lld MiB "
                           "available\n", s.param, kv_bytes >> 20, n_ctx, available >> 20);
            return nullptr;
        }
        llama_context_params cp = common_context_params_to_llama(params_);
        cp.n_ctx = static_cast<uint32_t>(n_ctx);
        cp.n_seq_max = static_cast<uint32_t>(sequences);
        // The sequences share one cache, as a local server's slots do.
        cp.kv_unified = true;
        cp.no_perf = true;
        auto step = std::make_unique<StepContext>();
        step->ctx.reset(llama_init_from_model(model_, cp));
        if (!step->ctx) {
            s.status = WorkloadStatus::OutOfMemory;
            s.limit = n_ctx;
            log_write_echo("workload: step %d not run: a context of %d tokens could not be allocated\n", s.param,
                           n_ctx);
            return nullptr;
        }
        step->threads.init(step->ctx.get(), params_);
        return step;
    }

    // Decodes the entries in slices of the context's batch; the most likely token of each
    // entry that asks for logits goes to `next[seq]`. The time spent decoding, up to the
    // results being ready, is added to `decode_ms`; choosing the tokens is not in it, as
    // the scored run's rates count sampling apart from evaluation. False when a decode fails.
    bool decode(llama_context *ctx, const std::vector<Entry> &entries, std::vector<llama_token> &next,
                double &decode_ms) const {
        const size_t n_batch = std::max<uint32_t>(1, llama_n_batch(ctx));
        // A generation step holds one entry per sequence, not a whole batch's worth.
        llama_batch batch = llama_batch_init(static_cast<int32_t>(std::min(n_batch, entries.size())), 0, 1);
        bool ok = true;
        for (size_t i = 0; i < entries.size() && ok; i += n_batch) {
            common_batch_clear(batch);
            const size_t end = std::min(entries.size(), i + n_batch);
            for (size_t k = i; k < end; ++k)
                common_batch_add(batch, entries[k].token, entries[k].pos, {entries[k].seq}, entries[k].logits);
            const double t = now_ms();
            ok = llama_decode(ctx, batch) == 0;
            llama_synchronize(ctx);
            decode_ms += now_ms() - t;
            for (size_t k = i; k < end && ok; ++k)
                if (entries[k].logits)
                    next[static_cast<size_t>(entries[k].seq)] = most_likely(ctx, static_cast<int32_t>(k - i), n_vocab_);
        }
        llama_batch_free(batch);
        return ok;
    }

    static std::vector<Entry> prompt_entries(const std::vector<std::vector<llama_token>> &prompts) {
        std::vector<Entry> out;
        for (size_t seq = 0; seq < prompts.size(); ++seq)
            for (size_t i = 0; i < prompts[seq].size(); ++i)
                out.push_back({prompts[seq][i], static_cast<llama_pos>(i), static_cast<llama_seq_id>(seq),
                               i + 1 == prompts[seq].size()});
        return out;
    }

    // Prompts of every sequence in one pass, then `answer` steps that each decode one token of
    // every sequence together. The same shapes are decoded once untimed first, so that no
    // timed batch pays for a kernel or buffer met for the first time.
    WorkloadStep measure(llama_context *ctx, const std::vector<std::vector<llama_token>> &prompts, int answer,
                         WorkloadStep &s) const {
        const size_t n_seq = prompts.size();
        const std::vector<Entry> prompt = prompt_entries(prompts);
        std::vector<llama_token> next(n_seq, 0);
        const auto step_entries = [&](int i) {
            std::vector<Entry> e;
            for (size_t seq = 0; seq < n_seq; ++seq)
                e.push_back({next[seq], static_cast<llama_pos>(prompts[seq].size()) + i, static_cast<llama_seq_id>(seq),
                             true});
            return e;
        };
        llama_memory_t mem = llama_get_memory(ctx);
        double untimed = 0;
        if (params_.warmup) {
            if (!decode(ctx, prompt, next, untimed) || !decode(ctx, step_entries(0), next, untimed)) return failed(s);
            llama_memory_clear(mem, true);
            llama_synchronize(ctx);
        }
        const double t0 = now_ms();
        double prompt_ms = 0;
        if (!decode(ctx, prompt, next, prompt_ms)) return failed(s);
        s.n_prompt = static_cast<int32_t>(prompt.size());
        s.t_prompt_ms = prompt_ms;
        s.ttft_ms = now_ms() - t0;  // up to the first tokens taken, after the last prompt slice
        // Quarter q ends after token (q + 1) * answer / 4; an answer under four tokens has none.
        double gen_ms = 0, quarter_ms = 0;
        int q = 0, q_start = 0;
        for (int i = 0; i < answer; ++i) {
            if (!decode(ctx, step_entries(i), next, gen_ms)) return failed(s);
            if (answer >= 4 && q < 4 && i + 1 == (q + 1) * answer / 4) {
                s.quarter_tps[q++] = 1000.0 * (i + 1 - q_start) * static_cast<double>(n_seq) / (gen_ms - quarter_ms);
                quarter_ms = gen_ms;
                q_start = i + 1;
            }
        }
        s.n_gen = static_cast<int32_t>(answer * static_cast<int>(n_seq));
        s.t_gen_ms = gen_ms;
        s.prompt_tps = 1000.0 * s.n_prompt / s.t_prompt_ms;
        s.gen_tps = 1000.0 * s.n_gen / s.t_gen_ms;
        s.per_seq_tps = 1000.0 * answer / s.t_gen_ms;
        s.status = WorkloadStatus::Measured;
        return s;
    }

    static WorkloadStep failed(WorkloadStep &s) {
        log_write_echo("workload: step %d: llama_decode failed\n", s.param);
        WorkloadStep f;
        f.param = s.param;
        f.status = WorkloadStatus::Failed;
        return f;
    }

    llama_model *model_;
    const common_params &params_;
    const WorkloadTable &table_;
    const llama_vocab *vocab_;
    const int n_vocab_;
    const int n_ctx_train_;
};

}  // namespace

std::optional<WorkloadTable> load_run_workload_table(const RunState &st) {
    std::string error;
    const std::string path = st.options.workload_table.empty() ? default_workload_table_path() : st.options.workload_table;
    auto table = load_workload_table(path, error);
    if (!table) fprintf(stderr, "error: failed to load workload table '%s': %s\n", path.c_str(), error.c_str());
    return table;
}

void run_workload(llama_model *model, const common_params &params, RunState &st, const WorkloadTable &table) {
    // The option parser accepted only known names.
    const WorkloadKind kind = *workload_kind(st.options.workload);
    st.n_ctx_train = llama_model_n_ctx_train(model);
    WorkloadFigures figures;
    figures.kind = kind;
    figures.plat = st.target.plat;
    figures.token = st.target.token;
    figures.table_version = table.version;
    WorkloadRunner runner(model, params, table);
    for (const int step : workload_steps(table, kind, st.options.workload_steps)) {
        log_write_echo("workload: %s, step %d\n", workload_name(kind), step);
        WorkloadStep s = kind == WorkloadKind::LongContext  ? runner.long_context(step)
                         : kind == WorkloadKind::LongAnswer ? runner.long_answer(step)
                                                             : runner.concurrent(step);
        if (s.status == WorkloadStatus::Measured)
            printf("workload %s %d: ttft %.2f ms, prompt %.2f tokens/s, generation %.2f tokens/s (%.2f per sequence)\n",
                   workload_name(kind), step, s.ttft_ms, s.prompt_tps, s.gen_tps, s.per_seq_tps);
        else
            printf("workload %s %d: not run: %s\n", workload_name(kind), step, workload_step_reason(s).c_str());
        fflush(stdout);
        figures.steps.push_back(s);
    }
    st.settings.model_path = params.model.path;
    st.settings.n_batch = params.n_batch;
    if (!st.options.export_file.empty())
        append_result_line(st.options.export_file, build_workload_json(figures, st, params.cpuparams.n_threads));
    send_workload_figures(figures, st.target);
}
