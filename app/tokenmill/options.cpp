/*
 * Takes the runner's own options out of the command line and leaves the others to llama.cpp's
 * parser. parse_runner_options finds each option in kForms, checks its value with the strict
 * number and list parsers, and stores it in the run state; --csv-question-file also reads its
 * questions at once. The result carries the number of arguments used, which the driver subtracts
 * from argc before it calls the library's parser. Since that cuts from the end of argv, the
 * runner's options have to stand after the library's.
 */
#include "options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "questions.h"
#include "record/workloadrecord.h"

namespace {

// A new option needs a value here, a row in kForms and a case in parse_runner_options; without the
// case its value would be consumed and ignored.
enum class Opt { Pid, Token, Window, QuestionId, ModelId, ExportFile, CsvQuestionFile, QuestionFile, PromptStyle,
                 Workload, WorkloadTable, WorkloadSteps };

struct OptForm {
    const char *short_form;  // nullptr when the option has none
    const char *long_form;
    Opt opt;
};

// -p and -t mean process id and token here, and this table is consulted first, so llama.cpp's
// prompt and thread count have to be given in their long forms.
const OptForm kForms[] = {
    {"-p", "--pid", Opt::Pid},
    {"-t", "--token", Opt::Token},
    {"-w", "--wndhandle", Opt::Window},
    {"-qi", "--question-id", Opt::QuestionId},
    {"-mi", "--model-id", Opt::ModelId},
    {"-ef", "--export-file", Opt::ExportFile},
    {nullptr, "--csv-question-file", Opt::CsvQuestionFile},
    {"-qf", "--question-file", Opt::QuestionFile},
    {"-ps", "--prompt-style", Opt::PromptStyle},
    {nullptr, "--workload", Opt::Workload},
    {nullptr, "--workload-table", Opt::WorkloadTable},
    {nullptr, "--workload-steps", Opt::WorkloadSteps},
};

const OptForm *match(const std::string &arg) {
    for (const auto &f : kForms) {
        if ((f.short_form && arg == f.short_form) || arg == f.long_form) return &f;
    }
    return nullptr;
}

void invalid_value(const std::string &option, const std::string &value, const char *what) {
    fprintf(stderr, "error: invalid value for %s: '%s' (expected %s)\n", option.c_str(), value.c_str(), what);
}

}  // namespace

// The whole text must be one number that fits 32 bits. In base 16, "FFFFFFFF" gives 4294967295 and
// "100000000" is refused; in base 10, "1F" is refused because parsing stops at the F.
std::optional<uint32_t> parse_u32(const std::string &text, int base) {
    if (text.empty()) return std::nullopt;
    const unsigned char c0 = static_cast<unsigned char>(text[0]);
    // strtoul would accept a sign or leading blanks and wrap negative values around.
    if (!(isdigit(c0) || (base == 16 && isxdigit(c0)))) return std::nullopt;
    // strtoull sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would look like a failure.
    errno = 0;
    char *end = nullptr;
    const unsigned long long v = strtoull(text.c_str(), &end, base);
    if (errno != 0 || *end != '\0' || v > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(v);
}

// Accepts one leading sign, but only with a digit right after it: "+5" gives 5, while "-", " 5"
// and "2147483648" give nothing.
std::optional<int32_t> parse_i32(const std::string &text) {
    if (text.empty()) return std::nullopt;
    const unsigned char c0 = static_cast<unsigned char>(text[0]);
    if (!(isdigit(c0) || ((c0 == '-' || c0 == '+') && text.size() > 1 && isdigit((unsigned char)text[1]))))
        return std::nullopt;
    errno = 0;
    char *end = nullptr;
    const long long v = strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(v);
}

std::optional<std::vector<int>> parse_step_list(const std::string &text) {
    std::vector<int> out;
    size_t start = 0;
    // The bound is inclusive so that a trailing comma is seen as an empty last item and refused.
    // "512,1024" yields 512 from position 0 and 1024 from position 4; start then becomes 9, past
    // the size of 8, and the loop ends.
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        const auto v = parse_i32(text.substr(start, comma - start));
        // The digit test refuses "+5", which parse_i32 would accept. It runs last, when the item
        // is known not to be empty.
        if (!v || *v < 1 || *v > 65536 || !isdigit(static_cast<unsigned char>(text[start]))) return std::nullopt;
        out.push_back(*v);
        start = comma + 1;
    }
    if (out.empty() || out.size() > kWorkloadRecordSteps) return std::nullopt;
    return out;
}

// Appends to the question list without clearing it. With question_id 0 it takes each non-empty
// line; otherwise it stops at the first question with that index. Finding no match still returns
// true, so the caller has to look at the list itself.
bool read_question_lines(const std::string &path, int32_t question_id, RunState &state) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        // The file is read as text: a CR LF line end is one line end.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        Question q = parse_question_line(line);
        if (question_id != 0) {
            if (q.index == question_id) {
                state.question_list.push_back(std::move(q));
                break;
            }
            continue;
        }
        state.question_list.push_back(std::move(q));
    }
    // A directory opens here but cannot be read; that must not pass as an empty question file.
    return !in.bad();
}

// ok is set only after the whole loop, so each early return reports failure. Options handled
// before the failure have already changed the state.
OptionParse parse_runner_options(int argc, char **argv, RunState &state) {
    OptionParse result;
    RunnerOptions &o = state.options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Only the option name is normalised, so --question_id works like --question-id;
        // underscores in the value, such as a path, are kept.
        if (arg.size() > 1 && arg.compare(0, 2, "--") == 0) {
            for (char &c : arg)
                if (c == '_') c = '-';
        }
        const OptForm *form = match(arg);
        // Whether an unknown option takes a value is not known here, so only one argument is
        // skipped and the next is tested as an option in its own right.
        if (!form) continue;
        if (i + 1 >= argc) {
            printf("error: invalid argument: %s", arg.c_str());
            fflush(stdout);
            return result;
        }
        const std::string value = argv[++i];
        // Counts the option and its value: with 7 arguments and two runner options, consumed is 4
        // and the library's parser gets the first 3.
        result.consumed += 2;
        switch (form->opt) {
        case Opt::Pid:
        case Opt::Token:
        case Opt::Window: {
            // The process id is read as decimal, the token and the window as hexadecimal; "10" is
            // therefore 10 for --pid but 16 for --token.
            const bool hex = form->opt != Opt::Pid;
            const auto v = parse_u32(value, hex ? 16 : 10);
            if (!v) {
                invalid_value(arg, value, hex ? "a hexadecimal number of at most 8 digits" : "a decimal process id");
                return result;
            }
            (form->opt == Opt::Pid ? o.pid : form->opt == Opt::Token ? o.token : o.window) = *v;
            break;
        }
        case Opt::QuestionId:
        case Opt::ModelId: {
            const auto v = parse_i32(value);
            if (!v) {
                invalid_value(arg, value, "a decimal 32-bit integer");
                return result;
            }
            if (form->opt == Opt::QuestionId) {
                o.question_id = *v;
                state.question_mode = true;
            } else {
                o.model_id = *v;
            }
            break;
        }
        case Opt::ExportFile: o.export_file = value; break;
        case Opt::CsvQuestionFile:
            // The filter uses the question id known so far, so -qi has to come before this option
            // to select a single question.
            if (!read_question_lines(value, o.question_id, state)) {
                fprintf(stderr, "error: failed to open file '%s'\n", value.c_str());
                printf("error: invalid argument: %s", arg.c_str());
                fflush(stdout);
                return result;
            }
            o.question_file = value;
            state.question_mode = true;
            break;
        case Opt::QuestionFile:
            o.question_file = value;
            // Kept apart from question_file because the driver later rewrites that field, from
            // this one if it is set and from the default path if not. The file itself is not
            // opened here.
            o.sealed_question_file = value;
            state.question_mode = true;
            break;
        case Opt::PromptStyle:
            if (value == "instruction") {
                o.prompt_style = PromptStyle::Instruction;
            } else if (value == "model") {
                o.prompt_style = PromptStyle::ModelTemplate;
            } else {
                invalid_value(arg, value, "instruction or model");
                return result;
            }
            break;
        case Opt::Workload:
            // Checked here so that a misspelt name ends the run before a model is loaded. A
            // non-empty workload is what switches the driver to workload mode.
            if (!workload_kind(value)) {
                invalid_value(arg, value, "long-context, long-answer or concurrent");
                return result;
            }
            o.workload = value;
            break;
        case Opt::WorkloadTable: o.workload_table = value; break;
        case Opt::WorkloadSteps: {
            const auto steps = parse_step_list(value);
            if (!steps) {
                // The text repeats the limits of parse_step_list by hand and has to change with
                // them and with kWorkloadRecordSteps.
                invalid_value(arg, value, "1 to 8 comma-separated whole numbers from 1 to 65536");
                return result;
            }
            o.workload_steps = *steps;
            break;
        }
        }
    }
    result.ok = true;
    return result;
}
