#include "session.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common.h"
#include "ggml.h"
#include "console.h"
#include "grading.h"
#include "interrupt.h"
#include "llama.h"
#include "runstate.h"
#include "sampling.h"
#include "util/log.h"

namespace {

const char *const kInstructionPrefix = "\n\n### Instruction:\n\n";
const char *const kInstructionSuffix = "\n\n### Response:\n\n";
const char *const kInstructionReversePrompt = "### Instruction:\n\n";

common_sampler *g_session_sampler = nullptr;
llama_context *g_session_ctx = nullptr;

void grade_answer(RunState &st) {
    if (st.current_question < 0) return;
    Question &q = st.question_list[static_cast<size_t>(st.current_question)];
    q.bot_answer = st.answer_text;
    if (q.type == QuestionType::Choice) {
        q.correct = judge_choice(q, q.bot_answer);
        printf("%s", q.correct ? " [正确V]" : " [错误X]");
    }
    st.answered_count += 1;
    if (q.correct) st.correct_count += 1;
}

void print_ratio_line(const char *head, double ms, int n, const char *unit) {
    printf("%s = %10.2f ms / %5d %s (%8.2f ms per token, %8.2f tokens per second)\n", head, ms, n, unit, ms / n,
           1e3 / ms * n);
}

// The chain also counts the input tokens it was shown for the penalties; runs are the
// tokens actually sampled, as the timing line means them.
void keep_timings(llama_context *ctx, common_sampler *smpl, int32_t n_input_accepted, RunState &st) {
    const llama_perf_context_data pc = llama_perf_context(ctx);
    const llama_perf_sampler_data ps = llama_perf_sampler(common_sampler_get(smpl));
    RunTimings &t = st.timings;
    t.t_start_ms = pc.t_start_ms;
    t.t_end_ms = 1e-3 * static_cast<double>(ggml_time_us());
    t.t_load_ms = pc.t_load_ms;
    t.t_p_eval_ms = pc.t_p_eval_ms;
    t.t_eval_ms = pc.t_eval_ms;
    t.n_p_eval = pc.n_p_eval;
    t.n_eval = pc.n_eval;
    t.t_sample_ms = ps.t_sample_ms;
    t.n_sample = std::max(0, ps.n_sample - n_input_accepted);

    printf("\n");
    printf("        load time = %10.2f ms\n", t.t_load_ms);
    print_ratio_line("      sample time", t.t_sample_ms, t.n_sample, "runs  ");
    print_ratio_line(" prompt eval time", t.t_p_eval_ms, t.n_p_eval, "tokens");
    print_ratio_line("        eval time", t.t_eval_ms, t.n_eval, "runs  ");
    printf("       total time = %10.2f ms / %5d tokens\n", t.t_end_ms - t.t_start_ms, t.n_p_eval + t.n_eval);
    fflush(stdout);
}

bool decode_slices(llama_context *ctx, std::vector<llama_token> &embd, int n_batch, int &n_past) {
    for (size_t i = 0; i < embd.size(); i += static_cast<size_t>(n_batch)) {
        const int n = static_cast<int>(std::min(embd.size() - i, static_cast<size_t>(n_batch)));
        if (llama_decode(ctx, llama_batch_get_one(&embd[i], n)) != 0) {
            log_write_echo("%s : llama_decode failed to eval\n", "main2");
            return false;
        }
        n_past += n;
    }
    return true;
}

// A question that leaves no token to answer would be fed again at every budget reset, for
// ever: it ends the session instead, with its answer empty. A fresh budget would not help,
// since the same question would be fed into it.
bool question_fits(const RunState &st, const common_params &params, int n_ctx, size_t n_question,
                   size_t n_wrapping) {
    const int index = st.question_list[static_cast<size_t>(st.current_question)].index;
    const int n_tokens = static_cast<int>(n_question);
    if (params.n_predict >= 0 && n_tokens >= params.n_predict) {
        log_write_echo("\n%s: error: question %d does not fit its answer budget (%d tokens, n_predict = %d); "
                       "it is not answered\n",
                       "main2", index, n_tokens, params.n_predict);
        return false;
    }
    const int n_needed = params.n_keep + static_cast<int>(n_question + n_wrapping);
    if (n_needed >= n_ctx) {
        log_write_echo("\n%s: error: question %d does not fit the context (%d tokens with the prompt, n_ctx = %d); "
                       "it is not answered\n",
                       "main2", index, n_needed, n_ctx);
        return false;
    }
    return true;
}

}  // namespace

int main2(llama_model *model, llama_context *ctx, common_params &params, RunState &st) {
    const llama_vocab *vocab = llama_model_get_vocab(model);
    llama_memory_t mem = llama_get_memory(ctx);

    st.n_ctx_train = llama_model_n_ctx_train(model);
    const int n_ctx = static_cast<int>(llama_n_ctx(ctx));
    if (st.n_ctx_train < n_ctx) {
        log_write_echo("%s: warning: model was trained on only %d context tokens (%d specified)\n", "main2",
                       st.n_ctx_train, n_ctx);
    }
    log_write_echo("%s\n", common_params_get_system_info(params).c_str());

    // Prompt cache (a llama.cpp option the desktop program never passes).
    std::string path_session = params.path_prompt_cache;
    std::vector<llama_token> session_tokens;
    if (!path_session.empty()) {
        log_write_echo("%s: attempting to load saved session from '%s'\n", "main2", path_session.c_str());
        FILE *probe = fopen(path_session.c_str(), "rb");
        long size = -1;
        if (probe) {
            fseek(probe, 0, SEEK_END);
            size = ftell(probe);
            fclose(probe);
        }
        if (size <= 0) {
            log_write_echo("%s: session file does not exist or is empty, will create.\n", "main2");
        } else {
            session_tokens.resize(static_cast<size_t>(n_ctx));
            size_t n_out = 0;
            if (!llama_state_load_file(ctx, path_session.c_str(), session_tokens.data(), session_tokens.size(),
                                       &n_out)) {
                log_write_echo("%s: error: failed to load session file '%s'\n", "main2", path_session.c_str());
                return 1;
            }
            session_tokens.resize(n_out);
            log_write_echo("%s: loaded a session with prompt size of %d tokens\n", "main2",
                           static_cast<int>(n_out));
        }
    }

    const bool add_bos = llama_vocab_get_add_bos(vocab);
    std::vector<llama_token> embd_inp = common_tokenize(ctx, params.prompt, add_bos, true);
    if (embd_inp.empty()) embd_inp.push_back(llama_vocab_bos(vocab));
    if (static_cast<int>(embd_inp.size()) > n_ctx - 4) {
        log_write_echo("%s: error: prompt is too long (%d tokens, max %d)\n", "main2",
                       static_cast<int>(embd_inp.size()), n_ctx - 4);
        return 1;
    }
    st.n_prompt_tokens = static_cast<int32_t>(embd_inp.size());

    // Reuse of a cached prefix; a session that matches less than the prompt is only partly reused.
    size_t n_matching_session_tokens = 0;
    if (!session_tokens.empty()) {
        for (llama_token id : session_tokens) {
            if (n_matching_session_tokens >= embd_inp.size() || id != embd_inp[n_matching_session_tokens]) break;
            n_matching_session_tokens++;
        }
        session_tokens.resize(n_matching_session_tokens);
        llama_memory_seq_rm(mem, -1, static_cast<llama_pos>(n_matching_session_tokens), -1);
    }

    // Instruction mode keeps the whole prompt through every context shift.
    params.n_keep = static_cast<int32_t>(embd_inp.size());

    const std::vector<llama_token> inp_pfx = common_tokenize(ctx, kInstructionPrefix, add_bos, true);
    const std::vector<llama_token> inp_sfx = common_tokenize(ctx, kInstructionSuffix, false, true);

    params.interactive_first = true;
    params.antiprompt.emplace_back(kInstructionReversePrompt);
    params.interactive = true;
    st.interactive = true;

    log_write_echo("%s: interactive mode on.\n", "main2");
    for (const auto &antiprompt : params.antiprompt) log_write_echo("Reverse prompt: '%s'\n", antiprompt.c_str());
    if (!params.input_prefix.empty()) log_write_echo("Input prefix: '%s'\n", params.input_prefix.c_str());
    if (!params.input_suffix.empty()) log_write_echo("Input suffix: '%s'\n", params.input_suffix.c_str());

    common_sampler_ptr sampler(common_sampler_init(model, params.sampling));
    common_sampler *smpl = sampler.get();
    if (!smpl) {
        log_write_echo("%s: error: failed to initialize sampling subsystem\n", "main2");
        return 1;
    }
    g_session_sampler = smpl;
    g_session_ctx = ctx;
    interrupt_publish(&g_session_ctx, &g_session_sampler);
    // Withdrawn before the sampler goes, so the interrupt handler never sees a freed one.
    struct Unpublish {
        ~Unpublish() {
            interrupt_publish(nullptr, nullptr);
            g_session_sampler = nullptr;
        }
    } unpublish;

    log_write_echo("sampling: \n%s\n", params.sampling.print().c_str());
    log_write_echo("sampling order: \n%s\n", common_sampler_print(smpl).c_str());
    log_write_echo("generate: n_ctx = %d, n_batch = %d, n_predict = %d, n_keep = %d\n", n_ctx, params.n_batch,
                   params.n_predict, params.n_keep);

    const int ga_n = params.grp_attn_n;
    const int ga_w = params.grp_attn_w;
    if (ga_n != 1 && (ga_n <= 0 || ga_w % ga_n != 0)) {
        log_write_echo("%s: error: grp_attn_n must be positive and grp_attn_w a multiple of it\n", "main2");
        return 1;
    }
    int ga_i = 0;

    log_write_echo("\n\n");
    log_write_echo("== Running in interactive mode. ==\n");
    log_write_echo(" - Press Ctrl+C to interject at any time.\n");
    log_write_echo(" - Press Return to return control to LLaMa.\n");
    log_write_echo(" - To return control without starting a new line, end your input with '/'.\n");
    log_write_echo(" - If you want to submit another line, end your input with '\\'.\n");
    st.awaiting_input = params.interactive_first;

    console::set_display(DISPLAY_TYPE_PROMPT);

    bool reverse_prompt_seen = false;
    bool echo_on = true;
    int n_past = 0;
    int n_remain = params.n_predict;
    size_t n_consumed = 0;
    size_t n_session_consumed = 0;
    int32_t n_input_accepted = 0;
    std::vector<llama_token> embd;
    bool embd_sampled = false;
    // The sampler's own history is empty after a reset and asking it for the last token then
    // throws; none is what the end-of-answer check must see in that case.
    llama_token last_accepted = LLAMA_TOKEN_NULL;
    // A small context cuts the library's batch below the parameter; a longer slice aborts the decode.
    const int n_batch = std::min(params.n_batch, static_cast<int>(llama_n_batch(ctx)));

    while ((n_remain != 0 && !reverse_prompt_seen) || params.interactive) {
        if (!embd.empty()) {
            const int max_embd_size = n_ctx - 4;
            if (static_cast<int>(embd.size()) > max_embd_size) {
                const int skipped = static_cast<int>(embd.size()) - max_embd_size;
                embd.resize(static_cast<size_t>(max_embd_size));
                console::set_display(DISPLAY_TYPE_ERROR);
                printf("<<input too long: skipped %d token%s>>", skipped, skipped != 1 ? "s" : "");
                fflush(stdout);
                console::set_display(DISPLAY_TYPE_RESET);
            }

            if (ga_n == 1) {
                // Context full: keep the prompt, drop half of what follows it, shift the rest back.
                if (n_past + static_cast<int>(embd.size()) > n_ctx) {
                    if (params.n_predict == -2) {
                        log_write_echo("\n\n%s: context full and n_predict == %d => stopping\n", "main2",
                                       params.n_predict);
                        break;
                    }
                    const int n_left = n_past - params.n_keep - 1;
                    const int n_discard = n_left / 2;
                    log_write("context full, swapping: n_past = %d, n_left = %d, n_ctx = %d, n_keep = %d, "
                              "n_discard = %d\n",
                              n_past, n_left, n_ctx, params.n_keep, n_discard);
                    llama_memory_seq_rm(mem, 0, params.n_keep + 1, params.n_keep + n_discard + 1);
                    llama_memory_seq_add(mem, 0, params.n_keep + 1 + n_discard, n_past, -n_discard);
                    n_past -= n_discard;
                    path_session.clear();
                }
            } else {
                while (n_past >= ga_i + ga_w) {
                    const int ib = (ga_n * ga_i) / ga_w;
                    const int bd = (ga_w / ga_n) * (ga_n - 1);
                    const int dd = (ga_w / ga_n) - ib * bd - ga_w;
                    llama_memory_seq_add(mem, 0, ga_i, n_past, ib * bd);
                    llama_memory_seq_div(mem, 0, ga_i + ib * bd, ga_i + ib * bd + ga_w, ga_n);
                    llama_memory_seq_add(mem, 0, ga_i + ib * bd + ga_w, n_past + ib * bd, dd);
                    n_past -= bd;
                    ga_i += ga_w / ga_n;
                }
            }

            // Tokens already in the cache from a loaded session are not decoded again.
            if (n_session_consumed < session_tokens.size()) {
                size_t i = 0;
                for (; i < embd.size(); i++) {
                    if (embd[i] != session_tokens[n_session_consumed]) {
                        session_tokens.resize(n_session_consumed);
                        break;
                    }
                    n_past++;
                    n_session_consumed++;
                    if (n_session_consumed >= session_tokens.size()) {
                        ++i;
                        break;
                    }
                }
                if (i > 0) embd.erase(embd.begin(), embd.begin() + static_cast<long>(i));
            }

            if (!decode_slices(ctx, embd, n_batch, n_past)) return 1;
            if (!embd.empty() && !path_session.empty()) {
                session_tokens.insert(session_tokens.end(), embd.begin(), embd.end());
                n_session_consumed = session_tokens.size();
            }
        }

        embd.clear();

        if (n_consumed >= embd_inp.size() && !st.awaiting_input) {
            const llama_token id = common_sampler_sample(smpl, ctx, -1);
            common_sampler_accept(smpl, id, true);
            last_accepted = id;
            embd.push_back(id);
            embd_sampled = true;
            echo_on = true;
            --n_remain;
        } else {
            embd_sampled = false;
            while (n_consumed < embd_inp.size()) {
                embd.push_back(embd_inp[n_consumed]);
                common_sampler_accept(smpl, embd_inp[n_consumed], false);
                last_accepted = embd_inp[n_consumed];
                ++n_input_accepted;
                ++n_consumed;
                if (static_cast<int>(embd.size()) >= n_batch) break;
            }
        }

        if (echo_on && params.display_prompt) {
            for (llama_token id : embd) {
                const std::string piece = common_token_to_piece(ctx, id, params.special);
                fputs(piece.c_str(), stdout);
                // Only sampled tokens are answer text: a one-token prompt or input is not.
                if (embd_sampled) {
                    st.answer_text += piece;
                    if (!piece.empty()) ++st.output_piece_count;
                }
            }
            fflush(stdout);
        }
        if (echo_on && n_consumed >= embd_inp.size()) console::set_display(DISPLAY_TYPE_RESET);

        if (n_consumed >= embd_inp.size()) {
            if (!params.antiprompt.empty()) {
                const std::string last_output = common_sampler_prev_str(smpl, ctx, 32);
                reverse_prompt_seen = false;
                for (const std::string &antiprompt : params.antiprompt) {
                    const size_t extra_padding = params.interactive ? 0 : 2;
                    const size_t window = antiprompt.length() + extra_padding;
                    const size_t search_start = last_output.length() > window ? last_output.length() - window : 0;
                    if (last_output.find(antiprompt, search_start) != std::string::npos) {
                        if (params.interactive) st.awaiting_input = true;
                        reverse_prompt_seen = true;
                        break;
                    }
                }
            }

            // Any end-of-generation token ends an answer (EOS, EOT, ...).
            if (last_accepted != LLAMA_TOKEN_NULL && llama_vocab_is_eog(vocab, last_accepted)) {
                if (params.interactive) {
                    const auto first = common_tokenize(ctx, params.antiprompt.front(), false, true);
                    embd_inp.insert(embd_inp.end(), first.begin(), first.end());
                    reverse_prompt_seen = true;
                    st.awaiting_input = true;
                    grade_answer(st);
                    printf("\n");
                    fflush(stdout);
                }
            }

            if (n_past > 0 && st.awaiting_input) {
                printf("\n> ");
                std::string buffer;
                if (st.question_mode) {
                    if (static_cast<size_t>(st.answered_count) >= st.question_list.size()) break;
                    st.current_question = st.answered_count;
                    const Question &q = st.question_list[static_cast<size_t>(st.current_question)];
                    console::set_display(DISPLAY_TYPE_USER_INPUT);
                    if (q.type == QuestionType::Overview)
                        printf("%05d %s\n", q.index, q.question.c_str());
                    else
                        printf("[%s] %05d %s\n", q.answer.c_str(), q.index, q.question.c_str());
                    console::set_display(DISPLAY_TYPE_RESET);
                    fflush(stdout);
                    buffer = q.question;
                } else {
                    fflush(stdout);
                    console::set_display(DISPLAY_TYPE_USER_INPUT);
                    std::string line;
                    bool another_line = true;
                    do {
                        another_line = console::readline(line, params.multiline_input);
                        buffer += line;
                    } while (another_line);
                    console::set_display(DISPLAY_TYPE_RESET);
                    if (!buffer.empty() && buffer.back() == '\n') buffer.pop_back();
                    if (!buffer.empty()) buffer += '\n';
                }

                if (buffer.length() > 1) {
                    const auto line_inp = common_tokenize(ctx, buffer, false, false);
                    if (st.question_mode && !question_fits(st, params, n_ctx, line_inp.size(),
                                                           (reverse_prompt_seen ? 0 : inp_pfx.size()) + inp_sfx.size()))
                        break;
                    const size_t original_size = embd_inp.size();
                    if (!reverse_prompt_seen) {
                        n_consumed = embd_inp.size();
                        embd_inp.insert(embd_inp.end(), inp_pfx.begin(), inp_pfx.end());
                    }
                    embd_inp.insert(embd_inp.end(), line_inp.begin(), line_inp.end());
                    embd_inp.insert(embd_inp.end(), inp_sfx.begin(), inp_sfx.end());
                    n_remain -= static_cast<int>(line_inp.size());
                    st.n_instruct_tokens = static_cast<int32_t>(embd_inp.size() - original_size);
                } else {
                    log_write("empty line, passing control back\n");
                }
                echo_on = false;
            }

            if (n_past > 0) {
                if (st.awaiting_input) {
                    common_sampler_reset(smpl);
                    last_accepted = LLAMA_TOKEN_NULL;
                }
                st.awaiting_input = false;
            }
        }

        if (!embd.empty() && llama_vocab_is_eog(vocab, embd.back()) && !params.interactive) {
            printf(" [end of text]\n");
            break;
        }

        if (params.interactive && n_remain <= 0 && params.n_predict >= 0) {
            n_remain = params.n_predict;
            st.awaiting_input = true;
        }
    }

    if (!path_session.empty() && params.prompt_cache_all && !params.prompt_cache_ro) {
        log_write_echo("\n%s: saving final output to session file '%s'\n", "main2", path_session.c_str());
        llama_state_save_file(ctx, path_session.c_str(), session_tokens.data(), session_tokens.size());
    }

    keep_timings(ctx, smpl, n_input_accepted, st);
    st.session_end_ms = static_cast<int32_t>(elapsed_ms());
    return 0;
}
