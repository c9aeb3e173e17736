/*
 * Holds the usage text of the benchmark command and turns its argument list into a BenchOptions.
 * The parser walks the arguments once from left to right; options with a value take the following
 * argument through takeValue(), whole numbers through takeNumber() on top of it. Nothing is
 * printed and the process is not ended here: the first refusal is stored in the error field and
 * stops the walk, so a caller must look at that field before using the others. Rules that involve
 * two options are checked after the walk, which makes their order on the command line irrelevant.
 */
#include "zyntrabench/benchoptions.h"

#include "orchestration/repetitions.h"
#include "orchestration/workloadfigures.h"

// Returns one string literal, joined from adjacent pieces, which the caller must not free. The
// limits in it are typed by hand and repeat those in parseBenchOptions(), such as 0 to 3600 for
// --pause, so change both together. The words compare and ab are not options: the parser below
// would refuse them as unknown.
const char *benchUsage()
{
    return "usage: zyntrabench [--model qianwen|orionstar | --model-file PATH] [--device cpu|gpu|all]\n"
           "                   [--repeat N] [--warmup]\n"
           "                   [--pause S] [--until-ci P [--max-repeat N] [--max-time S]]\n"
           "                   [--workloads long-context,long-answer,concurrent|all [--workloads-only]]\n"
           "                   [--output json|jsonl|csv|md] [--out FILE] [--no-store]\n"
           "                   [--report] [--no-download] [--hf REPO[:FILE][@REVISION]] [--verbose]\n"
           "                   [--help] [--version]\n"
           "       zyntrabench compare A B [...]    zyntrabench ab --config-a A --config-b B [...]\n"
           "  Runs the benchmark on this machine and prints the result.\n"
           "  --model-file PATH  benchmark this GGUF file where it lies; a file the catalogue does\n"
           "               not know is scored by the same rules as a custom model, named by its\n"
           "               SHA-256 and its header, and asked in its own chat template\n"
           "  --model M    the catalogue model; a missing one is downloaded from its source (the\n"
           "               model hub, [hub] endpoint or HF_ENDPOINT) and verified first\n"
           "  --no-download  refuse instead of downloading a missing model\n"
           "  --hf SPEC    a GGUF of a hub repository: REPO, REPO:FILE, REPO@REVISION; without FILE\n"
           "               the repository's Q4_0 or Q4_K_M file; downloaded into the models folder\n"
           "               and verified against the hub's SHA-256\n"
           "  --repeat N   run the whole question set N times per device (default 1) and report\n"
           "               mean, standard deviation, coefficient of variation and each value\n"
           "  --warmup     run the set once, unscored, before the measured runs\n"
           "  --pause S    wait S seconds (0 to 3600, default 0) with nothing running before each\n"
           "               run after the first, so heat and power limits of one run do not carry\n"
           "               into the next\n"
           "  --until-ci P add runs until every figure's 95 % interval is within P % of its median,\n"
           "               at least 3, at most --max-repeat N (default 20) and --max-time S seconds\n"
           "               (default 3600); at a cap the figures not there are named\n"
           "  --workloads W  after the question set, run these extended workloads on every device:\n"
           "               long-context (prompts of 1024, 4096, 8192 tokens), long-answer (1024\n"
           "               tokens), concurrent (1, 2, 4, 8 sequences at once), or all; their figures\n"
           "               are listed beside the score and never change it\n"
           "  --workloads-only  run the workloads instead of the question set (no score)\n"
           "  --output F   json (the result document, default), jsonl (one line per device and\n"
           "               run), csv (with a header) or md (a readable table)\n"
           "  --out FILE   write the output to FILE (whole, then renamed) instead of standard output\n"
           "  --no-store   keep the run out of the local database (by default a run that scored\n"
           "               is stored, and the desktop program opens on it)\n"
           "  --report     queue the sealed report and send it (never sent without this option)\n"
           "  --verbose    also print the internal log lines on standard error\n"
           "  Exit status: 0 a device scored above 0 and none failed, 1 no device scored, a device\n"
           "  failed (named on standard error) or the question set could not be read, 2 a bad\n"
           "  command line or no runnable platform, 130 stopped.\n";
}

// Expects the arguments without the program name, since the first entry is already read as an
// option. On a refusal the fields set so far keep their values.
BenchOptions parseBenchOptions(const QStringList &args)
{
    BenchOptions o;
    // The model field alone cannot tell whether --model was given, because --model-file writes to
    // it as well; the check after the loop needs to know.
    bool modelNamed = false;
    // Keeps the first message, so a later check may call this freely without hiding the original
    // cause.
    auto refuse = [&o](const QString &why) {
        if (o.error.isEmpty())
            o.error = why;
    };
    for (int i = 0; i < args.size() && o.error.isEmpty(); ++i) {
        // Bound to the option's own entry, so messages still name the option after takeValue() has
        // moved the index on.
        const QString &a = args.at(i);
        const bool hasValue = i + 1 < args.size();
        // Only a look ahead: the next argument counts as used once takeValue() succeeds.
        const QString value = hasValue ? args.at(i + 1) : QString();
        // Checks the next argument and steps over it. An empty list allows any text, even text
        // that starts with a dash: "--out --report" names a file "--report" and does not switch
        // the report on.
        auto takeValue = [&](std::initializer_list<const char *> allowed) -> bool {
            if (!hasValue) {
                refuse(QStringLiteral("option '%1' needs a value").arg(a));
                return false;
            }
            if (allowed.size() != 0) {
                bool ok = false;
                // The comparison is exact and minds case, so "JSON" is refused for --output.
                for (const char *v : allowed)
                    ok = ok || value == QLatin1String(v);
                if (!ok) {
                    refuse(QStringLiteral("invalid value '%1' for option '%2'").arg(value, a));
                    return false;
                }
            }
            // Together with the loop's own increment this lands on the next option: in "--repeat 5
            // --warmup" the index goes from 0 to 1 here and then to 2.
            ++i;
            return true;
        };
        // A whole number in [low, high] into `out`; `range` says so in the refusal.
        auto takeNumber = [&](int low, int high, const char *range, int &out) {
            if (!takeValue({}))
                return;
            bool ok = false;
            // Base 10 is fixed, so "0x10" is refused, as are "2.5" and numbers too large for an
            // int. On a refusal the target keeps its earlier value.
            const int n = value.toInt(&ok, 10);
            if (!ok || n < low || n > high)
                refuse(QStringLiteral("invalid value '%1' for option '%2' (%3)").arg(value, a, QLatin1String(range)));
            else
                out = n;
        };
        // Help does not end the walk: "--help --bogus" sets both the help flag and an error, and
        // the caller decides which comes first.
        if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            o.help = true;
        } else if (a == QLatin1String("--version")) {
            o.version = true;
        } else if (a == QLatin1String("--model")) {
            if (takeValue({"qianwen", "orionstar"})) {
                // takeValue() has let only two names through, so whatever is not the first must be
                // the second.
                o.model = value == QLatin1String("qianwen") ? LlmModel::QianWen : LlmModel::OrionStar;
                modelNamed = true;
            }
        } else if (a == QLatin1String("--model-file")) {
            if (takeValue({})) {
                // An empty argument is still an argument, so takeValue() accepts it and the check
                // has to be made here.
                if (value.isEmpty())
                    refuse(QStringLiteral("option '--model-file' needs a file name"));
                o.modelFile = value;
                o.model = LlmModel::Custom;
            }
        } else if (a == QLatin1String("--device")) {
            // The list is replaced, not extended: after "--device cpu --device gpu" only the GPU
            // remains. For "all" the GPU is put first.
            if (takeValue({"cpu", "gpu", "all"}))
                o.types = value == QLatin1String("cpu")   ? QList<DeviceType>{DeviceType::CPU}
                          : value == QLatin1String("gpu") ? QList<DeviceType>{DeviceType::GPU}
                                                          : QList<DeviceType>{DeviceType::GPU, DeviceType::CPU};
        } else if (a == QLatin1String("--repeat")) {
            takeNumber(1, 1000, "a whole number from 1 to 1000", o.repeat);
        } else if (a == QLatin1String("--warmup")) {
            o.warmup = true;
        } else if (a == QLatin1String("--pause")) {
            takeNumber(0, 3600, "whole seconds from 0 to 3600", o.pauseSeconds);
        } else if (a == QLatin1String("--until-ci")) {
            if (takeValue({})) {
                bool ok = false;
                o.untilCi = value.toDouble(&ok);
                if (!ok || !(o.untilCi > 0) || o.untilCi >= 100)
                    refuse(QStringLiteral("invalid value '%1' for option '--until-ci' (a per cent above 0 and below 100)")
                               .arg(value));
            }
        } else if (a == QLatin1String("--max-repeat")) {
            // The message and the usage text spell the lower bound as 3, so they have to follow
            // any change of kUntilCiMinimum.
            takeNumber(kUntilCiMinimum, 1000, "a whole number from 3 to 1000", o.maxRepeat);
        } else if (a == QLatin1String("--max-time")) {
            takeNumber(1, 86400, "whole seconds from 1 to 86400", o.maxSeconds);
        } else if (a == QLatin1String("--workloads")) {
            if (takeValue({})) {
                // The pieces are not trimmed and empty ones are kept, so "long-answer, concurrent"
                // and "long-answer," are both refused below.
                const QStringList names = value == QLatin1String("all") ? allWorkloadNames()
                                                                        : value.split(QLatin1Char(','));
                // A repeated --workloads replaces the earlier choice instead of adding to it.
                o.workloads.clear();
                // Walking the known names rather than the typed ones gives a fixed order and drops
                // duplicates: "concurrent,concurrent" runs that workload once.
                for (const QString &name : allWorkloadNames())
                    if (names.contains(name))
                        o.workloads.append(name);
                // The loop above skips names it does not know; this one turns them into a refusal,
                // so a misspelt workload is not silently left out.
                for (const QString &name : names)
                    if (!allWorkloadNames().contains(name))
                        refuse(QStringLiteral("invalid value '%1' for option '--workloads' (long-context, long-answer, "
                                              "concurrent, separated by commas, or all)")
                                   .arg(value));
            }
        } else if (a == QLatin1String("--workloads-only")) {
            o.workloadsOnly = true;
        } else if (a == QLatin1String("--output")) {
            if (takeValue({"json", "jsonl", "csv", "md"}))
                o.output = value;
        } else if (a == QLatin1String("--out")) {
            if (takeValue({})) {
                if (value.isEmpty())
                    refuse(QStringLiteral("option '--out' needs a file name"));
                o.outFile = value;
            }
        } else if (a == QLatin1String("--no-store")) {
            o.store = false;
        } else if (a == QLatin1String("--report")) {
            o.report = true;
        } else if (a == QLatin1String("--no-download")) {
            o.download = false;
        } else if (a == QLatin1String("--hf")) {
            if (takeValue({})) {
                // Only a blank value is refused here. The text is kept as typed, surrounding
                // spaces included, and is not split into repository, file and revision.
                if (value.trimmed().isEmpty())
                    refuse(QStringLiteral("option '--hf' needs a repository"));
                o.hf = value;
            }
        } else if (a == QLatin1String("--verbose") || a == QLatin1String("-v")) {
            o.verbose = true;
        } else {
            // Bare words land here too, since there are no positional arguments: a model file
            // given without --model-file is reported as an unknown option.
            refuse(QStringLiteral("unknown option '%1'").arg(a));
        }
    }
    // Tests the flag and the file name instead of the model field, which holds just the later of
    // the two choices. The pair is refused in either order.
    if (modelNamed && !o.modelFile.isEmpty())
        refuse(QStringLiteral("--model and --model-file name two models: give one"));
    // Checked at the end so that --workloads may follow --workloads-only. If the walk stopped
    // early, the list may be empty for that reason alone, but refuse() then keeps the earlier
    // message.
    if (o.workloadsOnly && o.workloads.isEmpty())
        refuse(QStringLiteral("--workloads-only needs --workloads to say which"));
    return o;
}
