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

// Ends with the very text of the reverse prompt. Once that text is already in the context,
// feed_next_input leaves this prefix out so the heading isn't fed twice.
const char *const kInstructionPrefix = "\n\n### Instruction:\n\n";
const char *const kInstructionSuffix = "\n\n### Response:\n\n";
const char *const kInstructionReversePrompt = "### Instruction:\n\n";

// These have static storage because interrupt_publish is given their addresses, not the pointers'
// values.
common_sampler *g_session_sampler = nullptr;
llama_context *g_session_ctx = nullptr;

// Does nothing before a question has been fed, which covers typed input as well. The rise of
// answered_count is what moves feed_next_input on to the next entry.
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

// For 500 ms and 25 tokens it prints 20.00 ms per token and 50.00 tokens per second. A zero count
// or time prints as inf or nan, since the divisions are in floating point.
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
    // Read from the clock now, so end minus start also covers time spent outside decoding and
    // sampling.
    t.t_end_ms = 1e-3 * static_cast<double>(ggml_time_us());
    t.t_load_ms = pc.t_load_ms;
    t.t_p_eval_ms = pc.t_p_eval_ms;
    t.t_eval_ms = pc.t_eval_ms;
    t.n_p_eval = pc.n_p_eval;
    t.n_eval = pc.n_eval;
    t.t_sample_ms = ps.t_sample_ms;
    // With 340 tokens accepted, 300 of them input, 40 runs remain.
    t.n_sample = std::max(0, ps.n_sample - n_input_accepted);

    printf("\n");
    printf("        load time = %10.2f ms\n", t.t_load_ms);
    print_ratio_line("      sample time", t.t_sample_ms, t.n_sample, "runs  ");
    print_ratio_line(" prompt eval time", t.t_p_eval_ms, t.n_p_eval, "tokens");
    print_ratio_line("        eval time", t.t_eval_ms, t.n_eval, "runs  ");
    printf("       total time = %10.2f ms / %5d tokens\n", t.t_end_ms - t.t_start_ms, t.n_p_eval + t.n_eval);
    fflush(stdout);
}

// Splits the tokens into slices of at most n_batch, which must be positive: 1200 tokens at 512 go
// as 512, 512 and 176. n_past rises after each successful slice, so it stays right for what was
// decoded if a later one fails.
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
    // A negative n_predict means no budget, so the test is skipped. Equality fails too: the
    // question's tokens are charged to the budget, and 512 tokens out of 512 leave none for the
    // answer.
    if (params.n_predict >= 0 && n_tokens >= params.n_predict) {
        log_write_echo("\n%s: error: question %d does not fit its answer budget (%d tokens, n_predict = %d); "
                       "it is not answered\n",
                       "main2", index, n_tokens, params.n_predict);
        return false;
    }
    // The kept prompt counts because context shifts don't free it. A prompt of 40, a question of
    // 100 and 12 wrapping tokens need 152, and n_ctx must be larger to hold any answer.
    const int n_needed = params.n_keep + static_cast<int>(n_question + n_wrapping);
    if (n_needed >= n_ctx) {
        log_write_echo("\n%s: error: question %d does not fit the context (%d tokens with the prompt, n_ctx = %d); "
                       "it is not answered\n",
                       "main2", index, n_needed, n_ctx);
        return false;
    }
    return true;
}

// One generation session, step by step. The log lines keep the name "main2" that log
// readers know them by.
class Session {
public:
    Session(llama_model *model, llama_context *ctx, common_params &params, RunState &st, const PromptFrame &frame)
        : model_(model),
          ctx_(ctx),
          params_(params),
          st_(st),
          frame_(frame),
          vocab_(llama_model_get_vocab(model)),
          mem_(llama_get_memory(ctx)),
          n_ctx_(static_cast<int>(llama_n_ctx(ctx))) {}
    // Withdrawn before the sampler goes, so the interrupt handler never sees a freed one.
    ~Session() {
        if (published_) {
            interrupt_publish(nullptr, nullptr);
            g_session_sampler = nullptr;
        }
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // The order matters: instruction mode takes n_keep from the tokenized prompt, and the settings
    // report needs both that value and the sampler. If the last check fails, the destructor
    // withdraws the sampler already published.
    bool prepare() {
        report_context();
        if (!tokenize_prompt()) return false;
        enter_instruction_mode();
        if (!start_sampler()) return false;
        report_generation_settings();
        if (!check_group_attention()) return false;
        print_interactive_banner();
        return true;
    }

    // False when a decode fails; every other end of the session is a normal one.
    bool generate() {
        st_.awaiting_input = params_.interactive_first;
        console::set_display(DISPLAY_TYPE_PROMPT);
        n_remain_ = params_.n_predict;
        // A small context cuts the library's batch below the parameter; a longer slice aborts the decode.
        n_batch_ = std::min(params_.n_batch, static_cast<int>(llama_n_batch(ctx_)));

        while ((n_remain_ != 0 && !reverse_prompt_seen_) || params_.interactive) {
            if (!embd_.empty()) {
                cut_to_context();
                if (!make_room()) break;
                if (!decode_slices(ctx_, embd_, n_batch_, n_past_)) return false;
            }
            embd_.clear();
            take_next_tokens();
            echo_tokens();
            if (n_consumed_ >= embd_inp_.size()) {
                watch_for_answer_end();
                if (n_past_ > 0 && st_.awaiting_input && !feed_next_input()) break;
                if (n_past_ > 0) {
                    if (st_.awaiting_input) {
                        common_sampler_reset(smpl_);
                        last_accepted_ = LLAMA_TOKEN_NULL;
                    }
                    st_.awaiting_input = false;
                }
            }
            if (!embd_.empty() && llama_vocab_is_eog(vocab_, embd_.back()) && !params_.interactive) {
                printf(" [end of text]\n");
                break;
            }
            if (params_.interactive && n_remain_ <= 0 && params_.n_predict >= 0) {
                n_remain_ = params_.n_predict;
                if (!st_.question_mode)
                    st_.awaiting_input = true;
                else if (answer_in_progress())
                    end_answer_at_budget();
                // Otherwise the budget ran out as the question was fed: it is answered with
                // the fresh budget, never fed again.
            }
        }
        return true;
    }

    // Must run while the sampler is alive, as its counters are read here. The result line later
    // subtracts session_end_ms from release_end_ms.
    void finish() {
        keep_timings(ctx_, smpl_, n_input_accepted_, st_);
        st_.session_end_ms = static_cast<int32_t>(elapsed_ms());
    }

private:
    void report_context() {
        st_.n_ctx_train = llama_model_n_ctx_train(model_);
        if (st_.n_ctx_train < n_ctx_) {
            log_write_echo("%s: warning: model was trained on only %d context tokens (%d specified)\n", "main2",
                           st_.n_ctx_train, n_ctx_);
        }
        log_write_echo("%s\n", common_params_get_system_info(params_).c_str());
        // The benchmark never asks for one; a run asked to keep one must not seem to have kept it.
        if (!params_.path_prompt_cache.empty())
            log_write_echo("%s: warning: the prompt cache is not supported; '%s' is not used\n", "main2",
                           params_.path_prompt_cache.c_str());
    }

    bool tokenize_prompt() {
        add_bos_ = llama_vocab_get_add_bos(vocab_);
        embd_inp_ = common_tokenize(ctx_, frame_.prompt, add_bos_, true);
        if (embd_inp_.empty()) embd_inp_.push_back(llama_vocab_bos(vocab_));
        if (static_cast<int>(embd_inp_.size()) > n_ctx_ - 4) {
            log_write_echo("%s: error: prompt is too long (%d tokens, max %d)\n", "main2",
                           static_cast<int>(embd_inp_.size()), n_ctx_ - 4);
            return false;
        }
        st_.n_prompt_tokens = static_cast<int32_t>(embd_inp_.size());
        return true;
    }

    void enter_instruction_mode() {
        // Instruction mode keeps the whole prompt through every context shift.
        params_.n_keep = static_cast<int32_t>(embd_inp_.size());

        inp_pfx_ = common_tokenize(ctx_, frame_.prefix, frame_.prefix_bos && add_bos_, true);
        inp_sfx_ = common_tokenize(ctx_, frame_.suffix, false, true);
        st_.settings.prompt_style = frame_.style;

        params_.interactive_first = true;
        params_.antiprompt.emplace_back(kInstructionReversePrompt);
        params_.interactive = true;
        st_.interactive = true;

        log_write_echo("%s: interactive mode on.\n", "main2");
        for (const auto &antiprompt : params_.antiprompt)
            log_write_echo("Reverse prompt: '%s'\n", antiprompt.c_str());
        if (!params_.input_prefix.empty()) log_write_echo("Input prefix: '%s'\n", params_.input_prefix.c_str());
        if (!params_.input_suffix.empty()) log_write_echo("Input suffix: '%s'\n", params_.input_suffix.c_str());
    }

    bool start_sampler() {
        sampler_.reset(common_sampler_init(model_, params_.sampling));
        smpl_ = sampler_.get();
        if (!smpl_) {
            log_write_echo("%s: error: failed to initialize sampling subsystem\n", "main2");
            return false;
        }
        g_session_sampler = smpl_;
        g_session_ctx = ctx_;
        interrupt_publish(&g_session_ctx, &g_session_sampler);
        published_ = true;
        return true;
    }

    void report_generation_settings() {
        log_write_echo("sampling: \n%s\n", params_.sampling.print().c_str());
        log_write_echo("sampling order: \n%s\n", common_sampler_print(smpl_).c_str());
        log_write_echo("generate: n_ctx = %d, n_batch = %d, n_predict = %d, n_keep = %d\n", n_ctx_, params_.n_batch,
                       params_.n_predict, params_.n_keep);
    }

    bool check_group_attention() {
        ga_n_ = params_.grp_attn_n;
        ga_w_ = params_.grp_attn_w;
        // A factor of 1 means group attention is off and the width isn't checked. Otherwise the
        // width must divide evenly, because apply_group_attention works with ga_w_ / ga_n_ as a
        // whole number.
        if (ga_n_ != 1 && (ga_n_ <= 0 || ga_w_ % ga_n_ != 0)) {
            log_write_echo("%s: error: grp_attn_n must be positive and grp_attn_w a multiple of it\n", "main2");
            return false;
        }
        return true;
    }

    void print_interactive_banner() {
        log_write_echo("\n\n");
        log_write_echo("== Running in interactive mode. ==\n");
        log_write_echo(" - Press Ctrl+C to interject at any time.\n");
        log_write_echo(" - Press Return to return control to LLaMa.\n");
        log_write_echo(" - To return control without starting a new line, end your input with '/'.\n");
        log_write_echo(" - If you want to submit another line, end your input with '\\'.\n");
    }

    void cut_to_context() {
        const int max_embd_size = n_ctx_ - 4;
        if (static_cast<int>(embd_.size()) > max_embd_size) {
            // Only a batch size above n_ctx - 4 can lead here: 512 queued tokens in a context of
            // 512 lose their last 4. n_consumed_ has already passed them, so they aren't queued
            // again.
            const int skipped = static_cast<int>(embd_.size()) - max_embd_size;
            embd_.resize(static_cast<size_t>(max_embd_size));
            console::set_display(DISPLAY_TYPE_ERROR);
            printf("<<input too long: skipped %d token%s>>", skipped, skipped != 1 ? "s" : "");
            fflush(stdout);
            console::set_display(DISPLAY_TYPE_RESET);
        }
    }

    // False when the context is full and may not shift (n_predict == -2).
    bool make_room() {
        // Group attention makes room by squeezing positions together, so nothing is discarded and
        // the n_predict test below isn't reached.
        if (ga_n_ != 1) {
            apply_group_attention();
            return true;
        }
        if (n_past_ + static_cast<int>(embd_.size()) <= n_ctx_) return true;
        if (params_.n_predict == -2) {
            log_write_echo("\n\n%s: context full and n_predict == %d => stopping\n", "main2", params_.n_predict);
            return false;
        }
        shift_context();
        return true;
    }

    // Context full: keep the prompt, drop half of what follows it, shift the rest back.
    void shift_context() {
        // With n_past 2048 and n_keep 47, n_left is 2000 and n_discard 1000. Positions 48 to 1047
        // are removed, 1048 to 2047 move back by 1000, and n_past becomes 1048. The ranges passed
        // to the library exclude their end.
        const int n_left = n_past_ - params_.n_keep - 1;
        const int n_discard = n_left / 2;
        log_write("context full, swapping: n_past = %d, n_left = %d, n_ctx = %d, n_keep = %d, "
                  "n_discard = %d\n",
                  n_past_, n_left, n_ctx_, params_.n_keep, n_discard);
        llama_memory_seq_rm(mem_, 0, params_.n_keep + 1, params_.n_keep + n_discard + 1);
        llama_memory_seq_add(mem_, 0, params_.n_keep + 1 + n_discard, n_past_, -n_discard);
        n_past_ -= n_discard;
    }

    void apply_group_attention() {
        // Each round squeezes one window of ga_w_ positions by the factor ga_n_. With factor 4,
        // width 512, ga_i_ 0 and n_past 600, bd is 384 and dd is -384: positions 0 to 511 become 0
        // to 127, those from 512 on continue at 128, n_past drops to 216 and ga_i_ rises to 128.
        // The loop repeats while another full window is waiting.
        while (n_past_ >= ga_i_ + ga_w_) {
            const int ib = (ga_n_ * ga_i_) / ga_w_;
            const int bd = (ga_w_ / ga_n_) * (ga_n_ - 1);
            const int dd = (ga_w_ / ga_n_) - ib * bd - ga_w_;
            llama_memory_seq_add(mem_, 0, ga_i_, n_past_, ib * bd);
            llama_memory_seq_div(mem_, 0, ga_i_ + ib * bd, ga_i_ + ib * bd + ga_w_, ga_n_);
            llama_memory_seq_add(mem_, 0, ga_i_ + ib * bd + ga_w_, n_past_ + ib * bd, dd);
            n_past_ -= bd;
            ga_i_ += ga_w_ / ga_n_;
        }
    }

    // One sampled token once the input is consumed, else the next batch of the input.
    void take_next_tokens() {
        if (n_consumed_ >= embd_inp_.size() && !st_.awaiting_input) {
            const llama_token id = common_sampler_sample(smpl_, ctx_, -1);
            common_sampler_accept(smpl_, id, true);
            last_accepted_ = id;
            embd_.push_back(id);
            embd_sampled_ = true;
            ++n_answer_tokens_;
            echo_on_ = true;
            --n_remain_;
            return;
        }
        embd_sampled_ = false;
        while (n_consumed_ < embd_inp_.size()) {
            embd_.push_back(embd_inp_[n_consumed_]);
            common_sampler_accept(smpl_, embd_inp_[n_consumed_], false);
            last_accepted_ = embd_inp_[n_consumed_];
            ++n_input_accepted_;
            ++n_consumed_;
            if (static_cast<int>(embd_.size()) >= n_batch_) break;
        }
    }

    void echo_tokens() {
        // The answer text and piece count are gathered inside this branch, so both depend on
        // display_prompt as well as on echo_on_. Pieces that render as empty text aren't counted.
        if (echo_on_ && params_.display_prompt) {
            for (llama_token id : embd_) {
                const std::string piece = common_token_to_piece(ctx_, id, params_.special);
                fputs(piece.c_str(), stdout);
                // Only sampled tokens are answer text: a one-token prompt or input is not.
                if (embd_sampled_) {
                    st_.answer_text += piece;
                    if (!piece.empty()) ++st_.output_piece_count;
                }
            }
            fflush(stdout);
        }
        if (echo_on_ && n_consumed_ >= embd_inp_.size()) console::set_display(DISPLAY_TYPE_RESET);
    }

    // The reverse prompt in the last output, or an end-of-generation token, ends the answer.
    void watch_for_answer_end() {
        if (!params_.antiprompt.empty()) {
            const std::string last_output = common_sampler_prev_str(smpl_, ctx_, 32);
            reverse_prompt_seen_ = false;
            for (const std::string &antiprompt : params_.antiprompt) {
                const size_t extra_padding = params_.interactive ? 0 : 2;
                const size_t window = antiprompt.length() + extra_padding;
                const size_t search_start = last_output.length() > window ? last_output.length() - window : 0;
                if (last_output.find(antiprompt, search_start) != std::string::npos) {
                    if (params_.interactive) st_.awaiting_input = true;
                    reverse_prompt_seen_ = true;
                    break;
                }
            }
        }

        // Any end-of-generation token ends an answer (EOS, EOT, ...).
        if (last_accepted_ != LLAMA_TOKEN_NULL && llama_vocab_is_eog(vocab_, last_accepted_)) {
            if (params_.interactive) end_answer();
        }
    }

    // As after an end token: the reverse prompt closes the answer, it is graded, and the
    // next input step feeds the next question or ends the session.
    void end_answer() {
        const auto first = common_tokenize(ctx_, params_.antiprompt.front(), false, true);
        embd_inp_.insert(embd_inp_.end(), first.begin(), first.end());
        reverse_prompt_seen_ = true;
        st_.awaiting_input = true;
        grade_answer(st_);
        printf("\n");
        fflush(stdout);
    }

    // The current question was fed, all of it consumed, and the model has been answering it.
    bool answer_in_progress() const {
        return st_.current_question >= 0 && st_.answered_count == st_.current_question &&
               n_consumed_ >= embd_inp_.size() && n_answer_tokens_ > 0;
    }

    // A model whose end token never comes would otherwise be asked the same question again
    // at every budget reset, without end: the answer ends here and is graded as it stands.
    void end_answer_at_budget() {
        const int index = st_.question_list[static_cast<size_t>(st_.current_question)].index;
        log_write_echo("\n%s: question %d reached its answer budget (n_predict = %d) without an end token; "
                  "it is graded as it stands\n",
                  "main2", index, params_.n_predict);
        end_answer();
    }

    // The next question, or a line the user types; false when the session ends here.
    bool feed_next_input() {
        printf("\n> ");
        std::string buffer;
        if (st_.question_mode) {
            if (static_cast<size_t>(st_.answered_count) >= st_.question_list.size()) return false;
            st_.current_question = st_.answered_count;
            n_answer_tokens_ = 0;
            const Question &q = st_.question_list[static_cast<size_t>(st_.current_question)];
            console::set_display(DISPLAY_TYPE_USER_INPUT);
            if (q.type == QuestionType::Overview)
                printf("%05d %s\n", q.index, q.question.c_str());
            else
                printf("[%s] %05d %s\n", q.answer.c_str(), q.index, q.question.c_str());
            console::set_display(DISPLAY_TYPE_RESET);
            fflush(stdout);
            buffer = q.question;
        } else {
            buffer = read_user_line();
        }

        if (buffer.length() > 1) {
            const auto line_inp = common_tokenize(ctx_, buffer, false, false);
            if (st_.question_mode && !question_fits(st_, params_, n_ctx_, line_inp.size(),
                                                    (reverse_prompt_seen_ ? 0 : inp_pfx_.size()) + inp_sfx_.size()))
                return false;
            const size_t original_size = embd_inp_.size();
            if (!reverse_prompt_seen_) {
                n_consumed_ = embd_inp_.size();
                embd_inp_.insert(embd_inp_.end(), inp_pfx_.begin(), inp_pfx_.end());
            }
            embd_inp_.insert(embd_inp_.end(), line_inp.begin(), line_inp.end());
            embd_inp_.insert(embd_inp_.end(), inp_sfx_.begin(), inp_sfx_.end());
            n_remain_ -= static_cast<int>(line_inp.size());
            st_.n_instruct_tokens = static_cast<int32_t>(embd_inp_.size() - original_size);
        } else {
            log_write("empty line, passing control back\n");
        }
        echo_on_ = false;
        return true;
    }

    std::string read_user_line() {
        fflush(stdout);
        console::set_display(DISPLAY_TYPE_USER_INPUT);
        std::string buffer;
        std::string line;
        bool another_line = true;
        do {
            another_line = console::readline(line, params_.multiline_input);
            buffer += line;
        } while (another_line);
        console::set_display(DISPLAY_TYPE_RESET);
        // Leaves non-empty input ending in a newline whether or not readline supplied one: "hello"
        // and "hello\n" both give "hello\n", while a lone "\n" gives an empty string.
        if (!buffer.empty() && buffer.back() == '\n') buffer.pop_back();
        if (!buffer.empty()) buffer += '\n';
        return buffer;
    }

    llama_model *model_;
    llama_context *ctx_;
    common_params &params_;
    RunState &st_;
    const PromptFrame &frame_;
    const llama_vocab *vocab_;
    llama_memory_t mem_;
    const int n_ctx_;

    bool add_bos_ = false;
    // The input queue of the whole session. It only grows, and n_consumed_ marks how far it has
    // been moved to embd_.
    std::vector<llama_token> embd_inp_;
    std::vector<llama_token> inp_pfx_;
    std::vector<llama_token> inp_sfx_;
    common_sampler_ptr sampler_;
    common_sampler *smpl_ = nullptr;
    bool published_ = false;
    int ga_n_ = 1;
    int ga_w_ = 0;
    // First position not yet squeezed by group attention.
    int ga_i_ = 0;
    int n_batch_ = 0;

    bool reverse_prompt_seen_ = false;
    bool echo_on_ = true;
    int n_past_ = 0;
    int n_remain_ = 0;
    int n_answer_tokens_ = 0; // sampled since the current question was fed
    size_t n_consumed_ = 0;
    int32_t n_input_accepted_ = 0;
    std::vector<llama_token> embd_;
    bool embd_sampled_ = false;
    // The sampler's own history is empty after a reset and asking it for the last token then
    // throws; none is what the end-of-answer check must see in that case.
    llama_token last_accepted_ = LLAMA_TOKEN_NULL;
};

}  // namespace

std::vector<int> first_question_batches(llama_context *ctx, const common_params &params, const RunState &state,
                                        const PromptFrame &frame) {
    const llama_vocab *vocab = llama_model_get_vocab(llama_get_model(ctx));
    const bool add_bos = llama_vocab_get_add_bos(vocab);
    const int n_batch = std::max(1, std::min(params.n_batch, static_cast<int>(llama_n_batch(ctx))));
    const int n_ctx = static_cast<int>(llama_n_ctx(ctx));
    // As tokenize_prompt and feed_next_input count them.
    const int n_prompt =
        std::min(std::max(1, static_cast<int>(common_tokenize(ctx, frame.prompt, add_bos, true).size())), n_ctx - 4);
    std::vector<int> batches;
    for (int i = 0; i < n_prompt; i += n_batch) batches.push_back(std::min(n_batch, n_prompt - i));
    if (state.question_mode && !state.question_list.empty() && state.question_list.front().question.length() > 1) {
        const size_t n = common_tokenize(ctx, frame.prefix, frame.prefix_bos && add_bos, true).size() +
                         common_tokenize(ctx, state.question_list.front().question, false, false).size() +
                         common_tokenize(ctx, frame.suffix, false, true).size();
        for (int left = static_cast<int>(n); left > 0; left -= n_batch) batches.push_back(std::min(n_batch, left));
    }
    return batches;
}

PromptFrame instruction_frame(const std::string &prompt) {
    return PromptFrame{prompt, kInstructionPrefix, true, kInstructionSuffix, "instruction"};
}

std::optional<PromptFrame> model_template_frame(const llama_model *model, const std::string &prompt) {
    const char *tmpl = llama_model_chat_template(model, nullptr);
    if (!tmpl || !*tmpl) return std::nullopt;
    // The template is applied to a stand-in question and cut where it stands, so the text
    // before and after it frames every real question; plain letters pass any template as they are.
    static const std::string kMark = "ZYNTRAQUESTIONSTANDIN";
    std::vector<llama_chat_message> chat;
    if (!prompt.empty()) chat.push_back({"system", prompt.c_str()});
    chat.push_back({"user", kMark.c_str()});
    const auto apply = [&](size_t n_msg, bool add_ass) -> std::optional<std::string> {
        std::vector<char> buf(4096);
        int32_t n = llama_chat_apply_template(tmpl, chat.data(), n_msg, add_ass, buf.data(),
                                              static_cast<int32_t>(buf.size()));
        if (n > static_cast<int32_t>(buf.size())) {
            buf.resize(static_cast<size_t>(n));
            n = llama_chat_apply_template(tmpl, chat.data(), n_msg, add_ass, buf.data(), n);
        }
        if (n < 0) return std::nullopt;
        return std::string(buf.data(), static_cast<size_t>(n));
    };
    const auto whole = apply(chat.size(), true);
    const size_t at = whole ? whole->find(kMark) : std::string::npos;
    if (at == std::string::npos) return std::nullopt;
    PromptFrame frame;
    frame.style = "model";
    frame.suffix = whole->substr(at + kMark.size());
    const std::string head = whole->substr(0, at);
    // The system turn alone is the part every context shift keeps; a template that folds
    // the system text into the user turn keeps all of it before the question.
    const auto system = prompt.empty() ? std::optional<std::string>(std::string()) : apply(1, false);
    if (system && head.compare(0, system->size(), *system) == 0) {
        frame.prompt = *system;
        frame.prefix = head.substr(system->size());
    } else {
        frame.prompt = head;
    }
    return frame;
}

int run_session(llama_model *model, llama_context *ctx, common_params &params, RunState &st,
                const PromptFrame &frame) {
    Session session(model, ctx, params, st, frame);
    if (!session.prepare() || !session.generate()) return 1;
    session.finish();
    return 0;
}
