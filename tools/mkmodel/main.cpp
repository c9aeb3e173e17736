// zyntra-mkmodel: GGUF model fixtures for the runner's tests and benchmarks.
//
// With the attention and FFN output projections at zero the residual stream is the token
// embedding, so the next token depends only on the current one. Each token of the answer
// chain gets its own embedding direction, and the output row of its successor points the
// same way: the answer is then fixed (or, past a chosen length, ends at random with a chosen
// probability), whatever the sampler settings. Directions live in pairs (v, -v) of
// dimensions so that RMS norm (qwen2) and layer norm (orion) see the same vectors.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ggml.h"
#include "gguf.h"
#include "llama.h"

namespace {

// parse fills this and rejects combinations that cannot work together. main leaves the parsed copy
// as it is and puts the resolved answer length into a second copy, eff, which is what design and
// Writer receive.
struct Options {
    std::string arch = "qwen2";
    std::string out;
    std::string vocab;
    std::string answer = "B. Paris";
    int tokens = 0;          // answer length before end-of-sequence; 0: the answer text's own
    double stop_prob = 0;    // past `tokens`, chance to end at each further token
    int max_tokens = 0;      // with stop_prob: the chain's last token always ends
    bool cycle = false;      // the chain loops back and never ends
    bool bench = false;      // Qwen2-0.5B shape, Q4_0
    // Goes only into the context_length key; no tensor size depends on it.
    int ctx_train = 4096;
    // Drives both the search for directions in design and, mixed with a constant, the random
    // weights in Writer.
    uint32_t seed = 1234;
    std::string name;           // general.name; empty: the fixture's default
    bool set_template = false;  // --chat-template or --no-chat-template: replaces the vocabulary's
    std::string chat_template;
};

// Ends the process, so callers need no return after a failed check. A null msg prints the help
// text alone, still with exit status 2.
[[noreturn]] void usage(const char *msg) {
    if (msg) fprintf(stderr, "zyntra-mkmodel: %s\n", msg);
    fprintf(stderr,
            "usage: zyntra-mkmodel --out FILE [--arch qwen2|orion] [--vocab FILE] [--answer TEXT]\n"
            "         [--tokens N] [--stop-prob P --max-tokens M] [--cycle] [--bench] [--ctx-train N] [--seed S]\n"
            "         [--name TEXT] [--chat-template TEXT | --no-chat-template]\n"
            "  --answer TEXT   the answer begins with these tokens (each token once)\n"
            "  --tokens N      the answer has exactly N tokens, then end-of-sequence\n"
            "  --stop-prob P   after N tokens the answer ends with probability P (0.1..0.9) per token\n"
            "  --cycle         the answer never ends (for interrupt tests)\n"
            "  --bench         synthetic Qwen2-0.5B-shaped Q4_0 model (same answer logic)\n"
            "  --name TEXT     general.name of the model (a model outside the catalogue)\n"
            "  --chat-template TEXT  tokenizer.chat_template instead of the vocabulary's\n"
            "  --no-chat-template    no chat template at all\n");
    exit(2);
}

Options parse(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Advances the loop's own i, so the value is consumed and not read as the next option.
        // With "--tokens 5" the loop goes on after the 5.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(("missing value for " + a).c_str());
            return argv[++i];
        };
        if (a == "--arch") o.arch = value();
        else if (a == "--out") o.out = value();
        else if (a == "--vocab") o.vocab = value();
        else if (a == "--answer") o.answer = value();
        else if (a == "--tokens") o.tokens = atoi(value().c_str());
        else if (a == "--stop-prob") o.stop_prob = atof(value().c_str());
        else if (a == "--max-tokens") o.max_tokens = atoi(value().c_str());
        else if (a == "--cycle") o.cycle = true;
        else if (a == "--bench") o.bench = true;
        else if (a == "--ctx-train") o.ctx_train = atoi(value().c_str());
        else if (a == "--name") o.name = value();
        else if (a == "--chat-template") {
            o.chat_template = value();
            o.set_template = true;
        } else if (a == "--no-chat-template") {
            // Clearing the text lets the last of the two template options win: set_template with
            // no text makes main drop the key and write nothing in its place.
            o.chat_template.clear();
            o.set_template = true;
        } else if (a == "--seed") o.seed = static_cast<uint32_t>(strtoul(value().c_str(), nullptr, 10));
        else if (a == "-h" || a == "--help") usage(nullptr);
        else usage(("unknown option " + a).c_str());
    }
    if (o.out.empty()) usage("--out is required");
    if (o.arch != "qwen2" && o.arch != "orion") usage("--arch must be qwen2 or orion");
    if (o.bench && o.arch != "qwen2") usage("--bench is a qwen2 model");
    // The default depends on the architecture, and --arch may come anywhere on the command line,
    // so it is chosen only after the loop and after the name was checked.
    if (o.vocab.empty())
        o.vocab = std::string(ZYNTRA_LLAMA_SRC) + "/models/" +
                  (o.arch == "qwen2" ? "ggml-vocab-qwen2.gguf" : "ggml-vocab-llama-spm.gguf");
    if (o.stop_prob != 0 && (o.stop_prob < 0.1 || o.stop_prob > 0.9)) usage("--stop-prob must be in 0.1..0.9");
    if (o.stop_prob != 0 && o.max_tokens <= o.tokens) usage("--stop-prob needs --max-tokens above --tokens");
    return o;
}

struct Shape {
    int n_embd, n_head, n_head_kv, n_layer, n_ff;
    ggml_type big;  // type of the large matrices
};

// Returns an empty string when the token has no printable text or its text does not fit the
// buffer, since the library then gives zero or a negative count. build_chain drops such tokens by
// their length.
std::string piece(const llama_vocab *vocab, llama_token t) {
    char buf[256];
    const int n = llama_token_to_piece(vocab, t, buf, sizeof buf, 0, false);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The answer's tokens, then distinct plain words (" word") until the chain is long enough.
std::vector<llama_token> build_chain(const llama_vocab *vocab, const Options &o, int length) {
    // One slot per byte of text plus a few spare; a negative count from the tokenizer means that
    // even this was too small. Both flags are false, so no begin-of-sequence token is added and
    // text that looks like a control token is split as ordinary text.
    std::vector<llama_token> chain(static_cast<size_t>(o.answer.size()) + 8);
    const int n = llama_tokenize(vocab, o.answer.c_str(), static_cast<int32_t>(o.answer.size()), chain.data(),
                                 static_cast<int32_t>(chain.size()), false, false);
    if (n < 0) usage("answer text too long");
    chain.resize(static_cast<size_t>(n));
    std::set<llama_token> used(chain.begin(), chain.end());
    // The current token alone decides the next one, so it can have only one successor. In a chain
    // a, b, a, c the token a would need both b and c to follow it.
    if (used.size() != chain.size()) usage("the answer text repeats a token; a token can appear once only");
    if (length == 0) length = static_cast<int>(chain.size());
    if (static_cast<int>(chain.size()) > length) usage("--tokens is shorter than the answer text");
    const int n_vocab = llama_vocab_n_tokens(vocab);
    // Candidates are tried in ascending id order, so the same vocabulary and answer give the same
    // chain. Control and end tokens are skipped because either could cut the answer short or
    // vanish from its text.
    for (llama_token t = 0; t < n_vocab && static_cast<int>(chain.size()) < length; ++t) {
        if (used.count(t) || llama_vocab_is_control(vocab, t) || llama_vocab_is_eog(vocab, t)) continue;
        const std::string p = piece(vocab, t);
        // The size counts the leading space, so a word has 3 to 8 lower-case letters: " word" has
        // size 5 and passes.
        if (p.size() < 4 || p.size() > 9 || p[0] != ' ') continue;
        if (!std::all_of(p.begin() + 1, p.end(), [](char c) { return c >= 'a' && c <= 'z'; })) continue;
        chain.push_back(t);
        used.insert(t);
    }
    if (static_cast<int>(chain.size()) < length) usage("vocabulary has too few plain words for that length");
    return chain;
}

// What design hands to Writer. class_embd holds one embedding per class, row after row, and many
// tokens share class 0. rows lists only the tokens that some class can lead to; every other token
// gets an output row of zeros and so a logit of 0.
struct Design {
    int d = 0;
    std::vector<float> class_embd;                   // n_class x d
    std::vector<std::pair<llama_token, std::vector<float>>> rows;  // non-zero output rows
};

// Repeats the model's final normalisation so that design can solve for output rows against the
// vector they will really meet. Without layer_norm the mean stays 0 and the same formula becomes
// RMS norm. A vector with squared length 2 and d = 64 has mean square 0.03125, so it is scaled by
// about 5.66.
std::vector<float> norm_of(const std::vector<float> &e, bool layer_norm, float eps) {
    const size_t d = e.size();
    double mean = 0;
    if (layer_norm) {
        for (float v : e) mean += v;
        mean /= static_cast<double>(d);
    }
    double ss = 0;
    for (float v : e) ss += (v - mean) * (v - mean);
    const double scale = 1.0 / std::sqrt(ss / static_cast<double>(d) + eps);
    std::vector<float> x(d);
    for (size_t i = 0; i < d; ++i) x[i] = static_cast<float>((e[i] - mean) * scale);
    return x;
}

// Class 0 is every token outside the chain; class k (1..T) is chain token k-1.
Design design(const std::vector<llama_token> &chain, llama_token eos, const Options &o, int d, bool layer_norm,
              float eps) {
    // The search draws a random direction for each class, solves the output rows so that each
    // class gives its successor a logit near L, then checks all pairs of class and target. Overlap
    // between random directions is the one thing left to chance, so a failed check just means
    // another draw.
    const int T = static_cast<int>(chain.size());
    const int n_class = T + 1;
    const int D = d / 2;
    const double L = 100.0;
    // At temperature 0.8, a softmax over the next word and end-of-sequence gives the end
    // probability p when its logit lies delta lower. For p = 0.1, delta is 0.8 * ln 9, about 1.76;
    // for p = 0.5 it is 0; above that it is negative and the end token leads.
    const double delta = o.stop_prob > 0 ? 0.8 * std::log((1 - o.stop_prob) / o.stop_prob) : 0;
    // Class c stands for chain token c-1, so its successor is chain[c]. With three tokens, classes
    // 0, 1 and 2 lead to chain[0], chain[1] and chain[2], and class 3 leads to the end or back to
    // chain[0]. Class 0 leading to chain[0] is what starts the answer after a prompt that ends
    // outside the chain.
    auto target_of = [&](int c) -> llama_token {
        if (c < T) return chain[static_cast<size_t>(c)];
        return o.cycle ? chain[0] : eos;
    };
    // Class c is reached once c answer tokens are out. With tokens = 3 and a chain of 10, classes
    // 3 to 9 may stop, and class 10 is left to the rule for the last token.
    auto stops = [&](int c) { return o.stop_prob > 0 && c >= o.tokens && c < T; };

    for (uint32_t attempt = 0; attempt < 40; ++attempt) {
        // Each attempt has its own seed derived from the option, so a run can be repeated.
        std::mt19937 rng(o.seed + attempt * 7919u);
        std::normal_distribution<double> gauss(0, 1);
        Design r;
        r.d = d;
        r.class_embd.assign(static_cast<size_t>(n_class * d), 0.f);
        std::vector<std::vector<float>> x(static_cast<size_t>(n_class));
        // Pair 0 flags the classes that may stop, pair 1 the class that always stops; the
        // random directions use the other pairs, so end-of-sequence never mixes with them.
        const bool final_eos = !o.cycle;
        for (int c = 0; c < n_class; ++c) {
            std::vector<double> y(static_cast<size_t>(D), 0);
            if (final_eos && c == T) {
                y[1] = 1.0;
            } else {
                double ss = 0;
                for (int i = 2; i < D; ++i) {
                    y[static_cast<size_t>(i)] = gauss(rng);
                    ss += y[static_cast<size_t>(i)] * y[static_cast<size_t>(i)];
                }
                // Unit length keeps the random parts of all classes equally strong. The flag in
                // pair 0 is set afterwards and stays out of this sum; a stop class therefore has a
                // longer raw vector and smaller normalised values, at d = 64 about 4 per unit
                // where the others have 5.66.
                for (int i = 2; i < D; ++i) y[static_cast<size_t>(i)] /= std::sqrt(ss);
                y[0] = stops(c) ? 1.0 : 0.0;
            }
            std::vector<float> e(static_cast<size_t>(d));
            for (int i = 0; i < D; ++i) {
                e[static_cast<size_t>(2 * i)] = static_cast<float>(y[static_cast<size_t>(i)]);
                e[static_cast<size_t>(2 * i + 1)] = static_cast<float>(-y[static_cast<size_t>(i)]);
            }
            std::copy(e.begin(), e.end(), r.class_embd.begin() + c * d);
            x[static_cast<size_t>(c)] = norm_of(e, layer_norm, eps);
        }
        std::vector<llama_token> targets;
        std::vector<std::vector<double>> w;
        // Finds or creates the output row of a token. Creating one can move the whole list, so a
        // returned reference must not be used after the next call.
        auto row = [&](llama_token u) -> std::vector<double> & {
            for (size_t i = 0; i < targets.size(); ++i)
                if (targets[i] == u) return w[i];
            targets.push_back(u);
            w.emplace_back(static_cast<size_t>(d), 0.0);
            return w.back();
        };
        for (int c = 0; c < n_class; ++c) {
            const auto &xc = x[static_cast<size_t>(c)];
            std::vector<double> &wu = row(target_of(c));
            if (final_eos && c == T) {
                // Both halves of the pair add the same product, so the logit is 2 * b * xc[2] = L.
                // At d = 64, xc[2] is about 5.66 and b about 8.84.
                const double b = L / (2.0 * xc[2]);
                wu[2] = b;
                wu[3] = -b;
                continue;
            }
            double n2 = 0;
            for (int i = 4; i < d; ++i) n2 += double(xc[static_cast<size_t>(i)]) * xc[static_cast<size_t>(i)];
            // Dividing by the squared length makes this class's own logit L. The sum matters when
            // cycling: chain[0] then follows both class 0 and the last class, and its row must
            // answer to both directions. Starting at index 4 keeps the two flag pairs out of the
            // word rows.
            for (int i = 4; i < d; ++i) wu[static_cast<size_t>(i)] += L * xc[static_cast<size_t>(i)] / n2;
        }
        int first_stop = -1;
        for (int c = 0; c < n_class && first_stop < 0; ++c)
            if (stops(c)) first_stop = c;
        if (first_stop >= 0) {
            std::vector<double> &we = row(eos);
            // One class is enough to solve for b because all stop classes carry the same flag and,
            // up to rounding, the same length. For p = 0.1 and d = 64 the flag is about 4, so b is
            // (100 - 1.76) / 8, about 12.28, and the end logit 98.24. This adds to the end token's
            // row without touching pair 1.
            const double b = (L - delta) / (2.0 * x[static_cast<size_t>(first_stop)][0]);
            we[0] = b;
            we[1] = -b;
        }
        // Every class must pick its target by a wide margin, and the stop classes must put
        // end-of-sequence exactly delta below it.
        bool ok = true;
        for (int c = 0; c < n_class && ok; ++c) {
            const auto &xc = x[static_cast<size_t>(c)];
            std::vector<double> logits(targets.size(), 0.0);
            double target_logit = 0;
            for (size_t k = 0; k < targets.size(); ++k) {
                for (int i = 0; i < d; ++i) logits[k] += xc[static_cast<size_t>(i)] * w[k][static_cast<size_t>(i)];
                if (targets[k] == target_of(c)) target_logit = logits[k];
            }
            // A row that serves one class hits L almost exactly; a shared row also picks up the
            // overlap of its two directions, which may shift the logit by up to 40. Tokens without
            // a row stay at 0, at least 60 below.
            if (std::fabs(target_logit - L) > 40) ok = false;
            for (size_t k = 0; k < targets.size() && ok; ++k) {
                if (targets[k] == target_of(c)) continue;
                if (stops(c) && targets[k] == eos) {
                    if (std::fabs(logits[k] - (target_logit - delta)) > 0.2) ok = false;
                } else if (logits[k] > target_logit - 30) {
                    ok = false;
                }
            }
        }
        if (!ok) continue;
        for (size_t k = 0; k < targets.size(); ++k) {
            std::vector<float> wf(w[k].begin(), w[k].end());
            r.rows.emplace_back(targets[k], std::move(wf));
        }
        return r;
    }
    // Reached after 40 failed draws. Longer chains put more directions into the same width, which
    // makes a large overlap more likely.
    fprintf(stderr, "zyntra-mkmodel: no embedding found with clean margins; try a wider model or another --seed\n");
    exit(1);
}

// Tensors are described first, written after the metadata block, row chunk by row chunk.
struct TensorPlan {
    std::string name;
    int64_t ne0, ne1;
    ggml_type type;
    int kind;  // 0 ones, 1 zeros, 2 random, 3 token embedding, 4 output
};

// Holds references to the options, the design and the class table, so these must outlive it. The
// generator runs on across tensors and chunks: changing the plan order or chunk size changes the
// random weights.
class Writer {
public:
    Writer(const Options &o, const Design &dz, const std::vector<int> &cls, int n_vocab)
        : m_o(o), m_d(dz), m_cls(cls), m_nvocab(n_vocab), m_rng(o.seed ^ 0x9e3779b9u) {}

    // Fills buf with rows row0 to row0 + nrows - 1 as floats. It starts from zeros, so kind 1 and
    // output rows without an entry in the design need no further work.
    void fill_rows(const TensorPlan &t, int64_t row0, int64_t nrows, std::vector<float> &buf) {
        buf.assign(static_cast<size_t>(nrows * t.ne0), 0.f);
        std::uniform_real_distribution<float> uni(-0.05f, 0.05f);
        for (int64_t r = 0; r < nrows; ++r) {
            float *dst = buf.data() + r * t.ne0;
            const int64_t row = row0 + r;
            switch (t.kind) {
            case 0: std::fill(dst, dst + t.ne0, 1.f); break;
            case 1: break;
            case 2:
                for (int64_t i = 0; i < t.ne0; ++i) dst[i] = uni(m_rng);
                break;
            case 3: {
                const int c = m_cls[static_cast<size_t>(row)];
                std::copy_n(m_d.class_embd.begin() + c * m_d.d, m_d.d, dst);
                break;
            }
            case 4:
                for (const auto &[tok, w] : m_d.rows)
                    if (tok == row) std::copy(w.begin(), w.end(), dst);
                break;
            }
        }
    }

    bool write(const std::vector<TensorPlan> &plan, gguf_context *g, const std::string &path) {
        FILE *f = fopen(path.c_str(), "wb");
        if (!f) {
            perror(path.c_str());
            return false;
        }
        // The last argument asks for the metadata only. Tensor data is generated below and placed
        // at the offsets this header already announces.
        if (!gguf_write_to_file_ptr(g, f, true)) {
            fclose(f);
            return false;
        }
        const size_t data_offset = gguf_get_meta_size(g);
        std::vector<float> rows;
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < plan.size(); ++i) {
            const TensorPlan &t = plan[i];
            const int64_t id = gguf_find_tensor(g, t.name.c_str());
            fseek(f, static_cast<long>(data_offset + gguf_get_tensor_offset(g, id)), SEEK_SET);
            // Limits the float buffer to about 4 million values, 16 MiB, whatever the vocabulary
            // size. Rows of 896 values give chunks of 4681 rows. Cuts fall between rows because
            // quantized blocks must not span two of them.
            const int64_t chunk = std::max<int64_t>(1, (1 << 22) / t.ne0);
            for (int64_t r0 = 0; r0 < t.ne1; r0 += chunk) {
                const int64_t n = std::min(chunk, t.ne1 - r0);
                fill_rows(t, r0, n, rows);
                const size_t row_bytes = ggml_row_size(t.type, t.ne0);
                bytes.resize(row_bytes * static_cast<size_t>(n));
                if (t.type == GGML_TYPE_F32) {
                    memcpy(bytes.data(), rows.data(), bytes.size());
                } else if (t.type == GGML_TYPE_F16) {
                    ggml_fp32_to_fp16_row(rows.data(), reinterpret_cast<ggml_fp16_t *>(bytes.data()),
                                          n * t.ne0);
                } else {
                    // The start index is 0 for every chunk because both buffers hold just this
                    // chunk; its place in the file comes from the sequential writes after the
                    // seek.
                    ggml_quantize_chunk(t.type, rows.data(), bytes.data(), 0, n, t.ne0, nullptr);
                }
                if (fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
                    fclose(f);
                    return false;
                }
            }
        }
        // The data section ends on the alignment boundary.
        const size_t align = gguf_get_alignment(g);
        fseek(f, 0, SEEK_END);
        const long end = ftell(f);
        // An end at 100 with alignment 32 needs 28 bytes; the outer remainder turns a full 32 into
        // 0 when the end is already aligned. The zero array covers alignments up to 64.
        const size_t pad = (align - static_cast<size_t>(end) % align) % align;
        static const char zeros[64] = {0};
        if (pad) fwrite(zeros, 1, pad, f);
        // Closing flushes the last buffered data, so a full disk may show up only here.
        return fclose(f) == 0;
    }

private:
    const Options &m_o;
    const Design &m_d;
    const std::vector<int> &m_cls;
    int m_nvocab;
    std::mt19937 m_rng;
};

}  // namespace

int main(int argc, char **argv) {
    const Options o = parse(argc, argv);
    // Set before the backend and the vocabulary are loaded, so that library messages do not mix
    // with the tool's own output.
    llama_log_set([](ggml_log_level, const char *, void *) {}, nullptr);
    llama_backend_init();

    llama_model_params mp = llama_model_default_params();
    // Only the tokenizer is needed. The vocabulary pointer belongs to this model, which therefore
    // stays loaded until the final text has been built.
    mp.vocab_only = true;
    llama_model *vm = llama_model_load_from_file(o.vocab.c_str(), mp);
    if (!vm) {
        fprintf(stderr, "zyntra-mkmodel: cannot load vocabulary '%s'\n", o.vocab.c_str());
        return 1;
    }
    const llama_vocab *vocab = llama_model_get_vocab(vm);
    const int n_vocab = llama_vocab_n_tokens(vocab);
    const llama_token eos = llama_vocab_eos(vocab);

    // With a random end the chain must reach the longest possible answer: --tokens 3 --stop-prob
    // 0.5 --max-tokens 10 builds 10 tokens.
    const int answer_len = o.stop_prob > 0 ? o.max_tokens : o.tokens;
    std::vector<llama_token> chain = build_chain(vocab, o, answer_len > 0 ? answer_len : 0);
    Options eff = o;
    if (eff.tokens == 0) eff.tokens = static_cast<int>(chain.size());

    const bool orion = o.arch == "orion";
    Shape s{};
    if (o.bench) {
        s = {896, 14, 2, 24, 4864, GGML_TYPE_Q4_0};
    } else {
        const int T = static_cast<int>(chain.size());
        // Width grows with the chain so that its directions can stay far enough apart. Each head
        // keeps 32 dimensions: 2, 4 or 8 heads.
        const int d = T <= 48 ? 64 : T <= 400 ? 128 : 256;
        s = {d, d / 32, d / 32, 1, d, GGML_TYPE_F16};
    }
    const float eps = orion ? 1e-5f : 1e-6f;
    // The same eps is written to the metadata below. If the two differed, the model would scale
    // vectors differently from what the output rows were solved for.
    const Design dz = design(chain, eos, eff, s.n_embd, orion, eps);

    std::vector<int> cls(static_cast<size_t>(n_vocab), 0);
    for (size_t k = 0; k < chain.size(); ++k) cls[static_cast<size_t>(chain[k])] = static_cast<int>(k + 1);

    // Metadata: the vocabulary file's tokenizer keys, then the architecture's own.
    gguf_init_params gp{true, nullptr};
    // Opened without allocating tensors, as only the keys are copied.
    gguf_context *src = gguf_init_from_file(o.vocab.c_str(), gp);
    if (!src) {
        fprintf(stderr, "zyntra-mkmodel: cannot read '%s'\n", o.vocab.c_str());
        return 1;
    }
    gguf_context *g = gguf_init_empty();
    gguf_set_kv(g, src);
    // Going backwards keeps the indices still to be visited valid after a removal. The key is
    // copied first because its text belongs to the entry being removed.
    for (int64_t i = gguf_get_n_kv(g) - 1; i >= 0; --i) {
        const std::string key = gguf_get_key(g, i);
        if (key.rfind("tokenizer.", 0) != 0) gguf_remove_key(g, key.c_str());
    }
    const std::string a = o.arch;
    gguf_set_val_str(g, "general.architecture", a.c_str());
    gguf_set_val_str(g, "general.name",
                     !o.name.empty() ? o.name.c_str() : o.bench ? "zyntra synthetic qwen2 0.5B q4_0" : "zyntra tiny fixture");
    if (o.set_template) {
        gguf_remove_key(g, "tokenizer.chat_template");
        if (!o.chat_template.empty()) gguf_set_val_str(g, "tokenizer.chat_template", o.chat_template.c_str());
    }
    gguf_set_val_u32(g, "general.file_type", o.bench ? 2 : 1);
    gguf_set_val_u32(g, (a + ".context_length").c_str(), static_cast<uint32_t>(o.ctx_train));
    gguf_set_val_u32(g, (a + ".embedding_length").c_str(), static_cast<uint32_t>(s.n_embd));
    gguf_set_val_u32(g, (a + ".block_count").c_str(), static_cast<uint32_t>(s.n_layer));
    gguf_set_val_u32(g, (a + ".feed_forward_length").c_str(), static_cast<uint32_t>(s.n_ff));
    gguf_set_val_u32(g, (a + ".attention.head_count").c_str(), static_cast<uint32_t>(s.n_head));
    gguf_set_val_u32(g, (a + ".attention.head_count_kv").c_str(), static_cast<uint32_t>(s.n_head_kv));
    gguf_set_val_f32(g, (a + (orion ? ".attention.layer_norm_epsilon" : ".attention.layer_norm_rms_epsilon")).c_str(),
                     eps);
    gguf_set_val_f32(g, (a + ".rope.freq_base").c_str(), 1000000.0f);

    // Width of the key and value projections: 896 / 14 * 2 = 128 for the benchmark shape, and d
    // itself for the small ones, where both head counts are equal.
    const int64_t d = s.n_embd, ff = s.n_ff, kv = d / s.n_head * s.n_head_kv;
    const ggml_type small = GGML_TYPE_F32;
    const ggml_type embd_type = o.bench ? GGML_TYPE_Q4_0 : GGML_TYPE_F16;
    std::vector<TensorPlan> plan;
    plan.push_back({"token_embd.weight", d, n_vocab, embd_type, 3});
    plan.push_back({"output_norm.weight", d, 1, small, 0});
    if (orion) plan.push_back({"output_norm.bias", d, 1, small, 1});
    // A separate output matrix is required: a token's row points along its predecessor's
    // embedding, not its own.
    plan.push_back({"output.weight", d, n_vocab, embd_type, 4});
    for (int l = 0; l < s.n_layer; ++l) {
        const std::string p = "blk." + std::to_string(l) + ".";
        const int w = o.bench ? 2 : 1;  // the benchmark model computes on real-looking values
        plan.push_back({p + "attn_norm.weight", d, 1, small, 0});
        if (orion) plan.push_back({p + "attn_norm.bias", d, 1, small, 1});
        plan.push_back({p + "attn_q.weight", d, d, s.big, w});
        plan.push_back({p + "attn_k.weight", d, kv, s.big, w});
        plan.push_back({p + "attn_v.weight", d, kv, s.big, w});
        if (!orion) {
            plan.push_back({p + "attn_q.bias", d, 1, small, 1});
            plan.push_back({p + "attn_k.bias", kv, 1, small, 1});
            plan.push_back({p + "attn_v.bias", kv, 1, small, 1});
        }
        // Zero in the benchmark model too, like ffn_down below. The random weights before them
        // cost real work, but their results are cancelled before they reach the residual stream.
        plan.push_back({p + "attn_output.weight", d, d, s.big, 1});
        plan.push_back({p + "ffn_norm.weight", d, 1, small, 0});
        if (orion) plan.push_back({p + "ffn_norm.bias", d, 1, small, 1});
        plan.push_back({p + "ffn_gate.weight", d, ff, s.big, w});
        plan.push_back({p + "ffn_up.weight", d, ff, s.big, w});
        plan.push_back({p + "ffn_down.weight", ff, d, s.big, 1});
    }
    // Room for tensor descriptions only, with a few to spare; no data is allocated. Offsets are
    // assigned as the tensors are added, and Writer finds them again by name, so names must be
    // unique.
    ggml_init_params ip{ggml_tensor_overhead() * (plan.size() + 8), nullptr, true};
    ggml_context *meta = ggml_init(ip);
    for (const auto &t : plan) {
        ggml_tensor *tt = t.ne1 == 1 ? ggml_new_tensor_1d(meta, t.type, t.ne0)
                                     : ggml_new_tensor_2d(meta, t.type, t.ne0, t.ne1);
        ggml_set_name(tt, t.name.c_str());
        gguf_add_tensor(g, tt);
    }
    Writer writer(eff, dz, cls, n_vocab);
    // Writing under a temporary name and renaming at the end keeps an incomplete model from
    // appearing under the requested name. On failure the partial file is removed.
    const std::string tmp = o.out + ".part";
    if (!writer.write(plan, g, tmp) || rename(tmp.c_str(), o.out.c_str()) != 0) {
        fprintf(stderr, "zyntra-mkmodel: cannot write '%s'\n", o.out.c_str());
        remove(tmp.c_str());
        return 1;
    }

    std::string text;
    // Shows the full chain, including the words added to reach the length, so a test can see what
    // answer to expect.
    for (llama_token t : chain) text += piece(vocab, t);
    fprintf(stderr, "zyntra-mkmodel: wrote %s (%s, n_embd %d, %d layers, vocab %d); answer %d tokens%s: '%s'\n",
            o.out.c_str(), a.c_str(), s.n_embd, s.n_layer, n_vocab, static_cast<int>(chain.size()),
            o.cycle ? " (cycling)" : o.stop_prob > 0 ? " (random end)" : "", text.c_str());
    ggml_free(meta);
    gguf_free(g);
    gguf_free(src);
    llama_model_free(vm);
    return 0;
}
