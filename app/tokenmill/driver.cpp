#include "driver.h"

#include <sched.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <algorithm>
#include <string>
#include <vector>

#include "arg.h"
#include "build-info.h"
#include "common.h"
#include "console.h"
#include "devicereport.h"
#include "interrupt.h"
#include "llama.h"
#include "modelinfo.h"
#include "options.h"
#include "progress.h"
#include "questions.h"
#include "resultline.h"
#include "runstate.h"
#include "session.h"
#include "threadplacement.h"
#include "util/log.h"
#include "util/questionseed.h"
#include "workload.h"

namespace {

void llama_log_callback(ggml_log_level level, const char *text, void *) {
    (void)level;
    device_report_observe(text);
    log_write_echo("%s", text);
}

constexpr int32_t kNglUnset = -3;
constexpr int32_t kBenchmarkGpuLayers = 40;
constexpr int kWarmupTokens = 32;

// Counted over the processors this process may run on, so a run placed on a few cores
// (taskset, a container's cpuset) does not start more threads than it has cores.
const ThreadPlacement &thread_placement() {
    static const ThreadPlacement placement = choose_thread_placement(allowed_processors());
    return placement;
}

// Held to one processor per physical core, the way taskset would, before any thread of
// the library starts, so its threads inherit it. A thread count from the command line
// keeps every allowed processor.
void hold_to_placement(const common_params &params) {
    const ThreadPlacement &placement = thread_placement();
    if (placement.processors.empty() || params.cpuparams.n_threads != placement.threads ||
        params.cpuparams_batch.n_threads != placement.threads)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int c : placement.processors) CPU_SET(c, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0)
        log_write_echo("%s: warning: could not hold the threads to one processor per core\n", "main");
}

// Values that differ from llama.cpp's defaults; options on the command line still win.
void set_benchmark_defaults(common_params &params, int32_t model_id) {
    params.model.path = default_model_path(model_id);
    params.n_ctx = 3072;
    params.n_predict = 2048;
    // The option parser insists on a negative default; kNglUnset is replaced after parsing.
    params.n_gpu_layers = kNglUnset;
    params.sampling.top_k = 40;
    params.sampling.top_p = 0.9f;
    params.sampling.temp = 0.8f;
    params.use_color = true;
    // The design's release defaults where today's library chose otherwise.
    params.n_batch = 512;
    params.sampling.penalty_repeat = 1.1f;
    params.sampling.samplers = {COMMON_SAMPLER_TYPE_PENALTIES, COMMON_SAMPLER_TYPE_TOP_K,
                                COMMON_SAMPLER_TYPE_TYPICAL_P, COMMON_SAMPLER_TYPE_TOP_P,
                                COMMON_SAMPLER_TYPE_MIN_P, COMMON_SAMPLER_TYPE_TEMPERATURE};
    params.cpuparams.n_threads = thread_placement().threads;
    params.fit_params = false;
    params.conversation_mode = COMMON_CONVERSATION_MODE_DISABLED;
    params.warmup = true;
    params.no_perf = false;
    params.sampling.no_perf = false;
}

// The library's own warm-up decodes two tokens, which leaves the multi-token kernels and
// their buffers cold for the prompt; one short multi-token batch warms them as well. The
// Vulkan back end goes further: it picks its kernels by batch size (the one-token
// generation has its own) and builds each on first use, so the timed prompt and first
// generated token would pay for building those their lengths need. There the warm-up
// decodes the very batches the session will (the prompt's slices, the instruction text
// around the first question), then one token, as llama.cpp's own benchmark warms each test
// before it times it. The other back ends build their kernels when they start and keep the
// short warm-up, so their totals stay comparable with the runs already stored.
void warm_up(llama_model *model, llama_context *ctx, const common_params &params, const RunState &st,
             const PromptFrame &frame, bool builds_lazily) {
    if (!params.warmup) return;
    // The context may have cut the batch to a small context; a longer batch aborts the decode.
    const int n_short = std::min({kWarmupTokens, params.n_batch, static_cast<int>(llama_n_batch(ctx)),
                                  static_cast<int>(llama_n_ctx(ctx))});
    const std::vector<int> batches = builds_lazily ? first_question_batches(ctx, params, st, frame) : std::vector<int>{n_short};
    llama_token t = llama_vocab_bos(llama_model_get_vocab(model));
    if (t == LLAMA_TOKEN_NULL) t = 0;
    std::vector<llama_token> tokens(static_cast<size_t>(*std::max_element(batches.begin(), batches.end())), t);
    const auto decode = [&](int n) { return llama_decode(ctx, llama_batch_get_one(tokens.data(), n)) == 0; };
    if (builds_lazily) {
        std::string sizes;
        for (int n : batches) sizes += " " + std::to_string(n);
        log_write("%s: warm-up batches%s, then 1\n", "main", sizes.c_str());
        for (int n : batches)
            if (!decode(n)) break;
        llama_memory_clear(llama_get_memory(ctx), true);
        decode(1);
    } else if (batches.front() >= 2) {
        decode(batches.front());
    }
    llama_memory_clear(llama_get_memory(ctx), true);
    llama_synchronize(ctx);
    llama_perf_context_reset(ctx);
}

// The model's own chat template when the run asks for it and llama.cpp knows the template;
// otherwise, and always for the catalogue models, the benchmark's instruction frame.
PromptFrame choose_prompt_frame(const llama_model *model, const common_params &params, const RunState &st) {
    if (st.options.prompt_style == PromptStyle::ModelTemplate) {
        if (auto frame = model_template_frame(model, params.prompt)) {
            log_write_echo("%s: questions framed by the model's chat template\n", "main");
            return *frame;
        }
        log_write_echo("%s: warning: the model has no chat template llama.cpp can apply; "
                       "the instruction frame is used\n", "main");
    }
    return instruction_frame(params.prompt);
}

std::string json_text(const char *text) {
    std::string out = "\"";
    for (const char *p = text ? text : ""; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string processor_list(const std::vector<int> &cpus) {
    std::string out;
    for (const int c : cpus) out += (out.empty() ? "" : ",") + std::to_string(c);
    return out;
}

// One JSON line naming what this build is, for a result's reproduction block; loads no model.
// A source taken from a one-commit bundle counts one commit, which is no build number at all,
// so the member is left out rather than claim "build 1".
void print_build_info(const char *plat_name, const char *build_flags, const char *toolkit) {
    std::string build;
    if (llama_build_number() > 1) build = ",\"llama_build\":" + std::to_string(llama_build_number());
    std::string kit;
    if (toolkit && *toolkit) kit = ",\"toolkit\":" + json_text(toolkit);
    printf("{\"platform\":%s%s,\"llama_commit\":%s%s,\"compiler\":%s,\"target\":%s,"
           "\"build_flags\":%s,\"cpu_features\":%s,\"threads\":%d,\"thread_processors\":[%s]}\n",
           json_text(plat_name).c_str(), build.c_str(), json_text(llama_commit()).c_str(), kit.c_str(),
           json_text(llama_compiler()).c_str(), json_text(llama_build_target()).c_str(),
           json_text(build_flags).c_str(), json_text(llama_print_system_info()).c_str(), thread_placement().threads,
           processor_list(thread_placement().processors).c_str());
    fflush(stdout);
}

void keep_settings(const common_params &params, RunState &st) {
    RunSettings &s = st.settings;
    s.model_path = params.model.path;
    s.prompt = params.prompt;
    s.n_batch = params.n_batch;
    s.n_ctx = params.n_ctx;
    s.n_keep = params.n_keep;
    s.n_predict = params.n_predict;
    s.seed = params.sampling.seed;
    s.temp = params.sampling.temp;
    s.top_k = params.sampling.top_k;
    s.top_p = params.sampling.top_p;
}

}  // namespace

int runner_main(int argc, char **argv, int plat_code, const char *plat_name, const char *build_flags,
                const char *toolkit) {
    if (argc == 2 && std::string(argv[1]) == "--build-info") {
        print_build_info(plat_name, build_flags, toolkit);
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--model-info") return print_model_info(argv[2]);
    start_timing_base();
    // A closed console pipe must not end the run: the result line and the record still matter.
    std::signal(SIGPIPE, SIG_IGN);
    interrupt_start();
    std::setlocale(LC_NUMERIC, "C");

    RunState &st = run_state();
    st.plat_code = plat_code;
    st.plat_name = plat_name;

    log_set_file(log_compose_file_name(LogChoice::Auto, "llama", "log"));
    log_write_echo("Log start\n");
    log_dump_cmdline(argc, argv);
    llama_log_set(llama_log_callback, nullptr);

    const OptionParse parsed = parse_runner_options(argc, argv, st);
    if (!parsed.ok) return 1;

    const bool workload_mode = !st.options.workload.empty();
    if (workload_mode && (st.options.question_id != 0 || !st.question_list.empty())) {
        fprintf(stderr, "error: --workload runs no question; leave out -qi and --csv-question-file\n");
        return 1;
    }
    std::optional<WorkloadTable> workload_table;
    if (workload_mode && !(workload_table = load_run_workload_table(st))) return 1;
    st.options.question_file =
        st.options.sealed_question_file.empty() ? default_question_path() : st.options.sealed_question_file;
    if (st.options.question_id != 0) {
        load_question_set(st.options.question_file, st.options.question_id, st.question_list);
        if (st.question_list.empty()) {
            fprintf(stderr, "error: failed to load question file '%s'\n", st.options.question_file.c_str());
            return 0;
        }
    }
    st.target = ReportTarget{plat_code, st.options.pid, st.options.window, st.options.token};

    common_params params;
    set_benchmark_defaults(params, st.options.model_id);
    // A workload makes contexts of its own sizes; the one loaded with the model stays small.
    if (workload_mode) params.n_ctx = 256;
    if (!common_params_parse(argc - parsed.consumed, argv, params, LLAMA_EXAMPLE_COMPLETION)) return 1;
    if (params.n_gpu_layers == kNglUnset) params.n_gpu_layers = kBenchmarkGpuLayers;
    hold_to_placement(params);
    // The option parser installs its own log sink; the runner's stays in charge.
    llama_log_set(llama_log_callback, nullptr);

    console::init(params.simple_io, params.use_color);
    atexit([] { console::cleanup(); });
    interrupt_console_ready();

    if (params.embedding) {
        printf("\n************\n");
        printf("%s: please use the 'embedding' tool for embedding calculations\n", "main");
        printf("************\n\n");
        return 0;
    }
    if (params.n_ctx != 0 && params.n_ctx < 8) {
        log_write_echo("%s: warning: minimum context size is 8, using minimum size.\n", "main");
        params.n_ctx = 8;
    }
    if (params.rope_freq_base != 0.0f)
        log_write_echo("%s: warning: changing RoPE frequency base to %g.\n", "main", params.rope_freq_base);
    if (params.rope_freq_scale != 0.0f)
        log_write_echo("%s: warning: scaling RoPE frequency by %g.\n", "main", params.rope_freq_scale);

    log_write_echo("%s: build = %d (%s)\n", "main", llama_build_number(), llama_commit());
    log_write_echo("%s: built with %s for %s\n", "main", llama_compiler(), "x64");

    // A seed on the command line wins; else the question's own, so that a question answers the
    // same on every run; the clock only when there is no question to derive one from.
    if (params.sampling.seed != LLAMA_DEFAULT_SEED) {
        st.settings.seed_source = "command line";
    } else if (!st.question_list.empty()) {
        const Question &q = st.question_list.front();
        params.sampling.seed = question_seed(q.version, q.index);
        st.settings.seed_source = "question";
    } else {
        params.sampling.seed = static_cast<uint32_t>(time(nullptr));
        st.settings.seed_source = "time";
    }
    log_write_echo("%s: seed  = %u\n", "main", params.sampling.seed);

    if (!st.question_list.empty()) params.prompt = st.question_list.front().prompt;

    log_write_echo("%s: llama backend init\n", "main");
    llama_backend_init();
    llama_numa_init(params.numa);

    st.t_preinit_ms = static_cast<int32_t>(elapsed_ms());

    log_write_echo("%s: load the model and apply lora adapter, if any\n", "main");
    common_init_result_ptr init = common_init_from_params(params);
    llama_model *model = init ? init->model() : nullptr;
    llama_context *ctx = init ? init->context() : nullptr;
    if (!model || !ctx) {
        log_write_echo("%s: error: unable to load model\n", "main");
        init.reset();
        llama_backend_free();
        return 1;
    }
    st.attribution = device_report_finish(plat_code, plat_name, llama_model_n_layer(model) + 1);
    st.attributed = true;
    if (workload_mode) {
        run_workload(model, params, st, *workload_table);
        init.reset();
        llama_backend_free();
        log_write_echo("Log end\n");
        return 0;
    }
    const PromptFrame frame = choose_prompt_frame(model, params, st);
    warm_up(model, ctx, params, st, frame, st.attribution.onGpu() && st.attribution.backend == "Vulkan");

    run_session(model, ctx, params, st, frame);
    keep_settings(params, st);

    init.reset();
    llama_backend_free();

    log_write_echo("Log end\n");
    st.release_end_ms = static_cast<int32_t>(elapsed_ms());

    if (!st.options.export_file.empty()) {
        const std::string text = build_result_json(st, elapsed_ms());
        if (!text.empty()) append_result_line(st.options.export_file, text);
    }
    report_run(st, elapsed_ms());
    return 0;
}
