/*
 * Runs zyntrabench's compare and ab commands, which both end with two sets of samples, A and B,
 * handed to finishComparison to be compared, written and checked against the limit. compare loads
 * the sets with readRun, from result files or stored runs. ab starts the two programs in turn,
 * lets each pass write a json file into a temporary directory and adds it to its side. A refused
 * command line is only recorded in the options, so helpOrRefusal has to come before their use. The
 * statistics come from compareRuns; the code here formats them.
 */
#include "zyntrabench/comparecommand.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <cmath>
#include <cstdio>

#include "orchestration/wholefile.h"

namespace {

// Type 1 is the GPU; any other value is labelled CPU.
QString deviceLabel(int type) { return type == 1 ? QStringLiteral("GPU") : QStringLiteral("CPU"); }

// A value that is not finite becomes an empty csv field, which sets "not known" apart from zero.
// Others use the shortest form that reads back as the same double.
QString number(double v)
{
    return std::isfinite(v) ? QString::number(v, 'g', QLocale::FloatingPointShortest) : QString();
}

// Formats the magnitude and adds the sign afterwards. Figure 0 has no decimals; the others have
// one below 100 in magnitude and none from there on.
QString figureValue(int figure, double v)
{
    if (!std::isfinite(v))
        return QStringLiteral("—");
    const bool whole = figure == 0 || std::fabs(v) >= 100;
    const QString text = QString::number(std::fabs(v), 'f', whole ? 0 : 1);
    // The minus sign is added only if a non-zero digit survived the rounding: -12.34 gives −12.3,
    // while -0.04 gives 0.0 and not −0.0.
    return v < 0 && text.contains(QRegularExpression(QStringLiteral("[1-9]"))) ? QStringLiteral("−") + text : text;
}

// Gives a dash without a shift, the shift with a remark when it has no interval, or both. For a
// figure with one decimal and no unit, a shift of 2.5 between 1.0 and 4.1 reads "+2.5 (+1.0 …
// +4.1)".
QString shiftText(const FigureComparison &c)
{
    const QString unit = *kFigures[c.figure].unit ? QStringLiteral(" ") + QLatin1String(kFigures[c.figure].unit)
                                                  : QString();
    // Adds only the plus; the minus already comes from figureValue.
    auto signedValue = [&](double v) {
        return (v > 0 ? QStringLiteral("+") : QString()) + figureValue(c.figure, v);
    };
    if (!std::isfinite(c.shift.shift))
        return QStringLiteral("—");
    if (!c.shift.interval.known())
        return signedValue(c.shift.shift) + unit + QStringLiteral(" (too few runs to bound)");
    return QStringLiteral("%1%2 (%3 … %4)")
        .arg(signedValue(c.shift.shift), unit, signedValue(c.shift.interval.low), signedValue(c.shift.interval.high));
}

// The stored value is a fraction, so 0.034 reads "3.4 %". A dash stands for a value that is not
// finite.
QString detectableText(const FigureComparison &c)
{
    return std::isfinite(c.detectable) ? QStringLiteral("%1 %").arg(c.detectable * 100, 0, 'f', 1)
                                       : QStringLiteral("—");
}

QString writeMd(const RunSamples &a, const RunSamples &b, const QList<FigureComparison> &rows)
{
    QString out;
    // Iterates over the addresses of the two arguments, which is why comparing with &a tells which
    // letter to print. The samples themselves are not copied.
    for (const RunSamples *side : {&a, &b}) {
        const QString noise = noiseSummary(side->noise);
        out += QStringLiteral("%1: %2%3\n")
                   .arg(side == &a ? QStringLiteral("A") : QStringLiteral("B"), side->label,
                        noise.isEmpty() ? QString() : QStringLiteral(" (machine noise: %1)").arg(noise));
    }
    out += QLatin1Char('\n');
    out += QStringLiteral("| device | platform | figure | A median (n) | B median (n) | B/A − 1 (95 % interval) | "
                          "shift B − A (95 % interval) | verdict | smallest difference shown |\n"
                          "| --- | --- | --- | ---: | ---: | ---: | ---: | --- | ---: |\n");
    // The calls to arg() alternate because the pass counts are integers and the rest are texts.
    // The cells holding per cent signs go in with the last call, so nothing scans them for
    // placeholders afterwards.
    for (const FigureComparison &c : rows)
        out += QStringLiteral("| %1 | %2 | %3 | %4 (%5) | %6 (%7) | %8 | %9 | %10 | %11 |\n")
                   .arg(deviceLabel(c.devicetype), c.platform, QLatin1String(kFigures[c.figure].label),
                        figureValue(c.figure, c.medianA))
                   .arg(c.passesA)
                   .arg(figureValue(c.figure, c.medianB))
                   .arg(c.passesB)
                   .arg(ratioText(c), shiftText(c), verdictText(c.verdict), detectableText(c));
    // The note explains the methods behind the intervals, so it is left out when the table has no
    // rows.
    if (!rows.isEmpty())
        out += QStringLiteral("\nIntervals: %1 (from %2 passes a side, else %3); shift: %4.\n")
                   .arg(QLatin1String(kMethodBootstrapRatio))
                   .arg(kBootstrapMinimum)
                   .arg(QLatin1String(kMethodWelchLog), QLatin1String(kMethodMoses));
    return out;
}

QString writeCsv(const QList<FigureComparison> &rows)
{
    QString out = QStringLiteral("device,platform,figure,n_a,n_b,median_a,median_b,ratio,ratio_low,ratio_high,"
                                 "ratio_method,shift,shift_low,shift_high,verdict,smallest_detectable\n");
    for (const FigureComparison &c : rows) {
        // The sixteen entries must stay in the order of the header text above; nothing ties the
        // two together but their position.
        const QStringList fields{deviceLabel(c.devicetype),
                                 c.platform,
                                 QLatin1String(kFigures[c.figure].key),
                                 QString::number(c.passesA),
                                 QString::number(c.passesB),
                                 number(c.medianA),
                                 number(c.medianB),
                                 number(c.ratio.ratio),
                                 number(c.ratio.interval.low),
                                 number(c.ratio.interval.high),
                                 c.ratio.interval.method,
                                 number(c.shift.shift),
                                 number(c.shift.interval.low),
                                 number(c.shift.interval.high),
                                 verdictText(c.verdict),
                                 number(c.detectable)};
        QStringList quoted;
        // replace() changes the string it is called on, so a quoted field is built from a copy of
        // the constant f.
        for (const QString &f : fields)
            quoted.append(f.contains(QLatin1Char(',')) || f.contains(QLatin1Char('"'))
                              ? QLatin1Char('"') + QString(f).replace(QLatin1String("\""), QLatin1String("\"\"")) +
                                    QLatin1Char('"')
                              : f);
        out += quoted.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    return out;
}

// An empty file name selects standard output. False means the file could not be written, and the
// reason has then been printed already.
bool writeText(const QString &text, const QString &outFile)
{
    if (outFile.isEmpty()) {
        // The stream is a temporary, so its buffer is flushed when this statement ends.
        QTextStream(stdout) << text;
        return true;
    }
    QString error;
    if (!writeWholeFile(outFile, text.toUtf8(), &error)) {
        std::fprintf(stderr, "zyntrabench: error: cannot write '%s': %s\n", qPrintable(outFile), qPrintable(error));
        return false;
    }
    return true;
}

// Prints the comparison and applies the gate; the exit status.
int finishComparison(const CompareOptions &o, const RunSamples &a, const RunSamples &b, const QString &preface)
{
    const QList<FigureComparison> rows = compareRuns(a, b);
    // Without a common device and figure there is nothing to judge, which counts as unusable input
    // (2) and not as a passed gate.
    if (rows.isEmpty()) {
        std::fprintf(stderr, "zyntrabench: error: the two runs have no device and figure in common\n");
        return 2;
    }
    // The comparison is written before the gate is applied, so a run that fails the limit still
    // leaves its table or file behind.
    if (!writeText(writeComparison(o.output, a, b, rows, preface), o.outFile))
        return 1;
    // Tests whether a limit was given, not its value: --fail-if-slower 0 is a real limit that
    // rejects any proven slowdown.
    if (!o.failIfSlower)
        return 0;
    const QStringList failures = gateFailures(rows, *o.failIfSlower);
    for (const QString &f : failures)
        std::fprintf(stderr, "zyntrabench: %s (limit %g %%)\n", qPrintable(f), *o.failIfSlower);
    return failures.isEmpty() ? 0 : 1;
}

// --help, or a refused command line: the exit status; nothing when there is work to do.
std::optional<int> helpOrRefusal(const CompareOptions &o)
{
    // Help is looked at before the error, so "--help --bogus" prints the usage and returns 0. With
    // "--bogus --help" parsing stops at the first word, and the line is refused.
    if (o.help) {
        std::fputs(compareUsage(), stdout);
        return 0;
    }
    if (!o.error.isEmpty()) {
        std::fprintf(stderr, "zyntrabench: error: %s\n%s", qPrintable(o.error), compareUsage());
        return 2;
    }
    return std::nullopt;
}

} // namespace

// This text is separate from the parser, so an added option or a changed range has to be entered
// in both places.
const char *compareUsage()
{
    return "usage: zyntrabench compare A B [--output md|json|csv] [--out FILE] [--fail-if-slower P]\n"
           "       zyntrabench ab --config-a A --config-b B [--passes N] [--args-a \"…\"] [--args-b \"…\"]\n"
           "                      [--output md|json|csv] [--out FILE] [--fail-if-slower P] [-- OPTIONS]\n"
           "  compare: A and B are result documents (zyntrabench --out), ids of stored runs, or 'latest'.\n"
           "  For each device and figure: the ratio B/A of the medians with its 95 % interval, the\n"
           "  Hodges-Lehmann shift with its interval, the verdict (faster, slower, no difference shown)\n"
           "  and the smallest difference these runs could have shown.\n"
           "  ab: runs single passes of two installations (a directory holding zyntrabench, or the\n"
           "  program) alternately, N per side (default 5), starting with a side chosen at random,\n"
           "  then compares them. OPTIONS after -- go to every pass of both sides.\n"
           "  --fail-if-slower P  exit 1 when a figure of B is slower than A by more than P per cent\n"
           "                      with its whole interval beyond that\n"
           "  Exit status: 0 compared, 1 a figure slower than the limit or a pass failed, 2 a bad\n"
           "  command line or a run that cannot be read.\n";
}

// One parser serves both commands. With ab set, the installation, argument and pass options are
// known and free words are refused; without it, free words are the runs and those options are
// unknown. Parsing ends at the first refusal.
CompareOptions parseCompareOptions(const QStringList &args, bool ab)
{
    CompareOptions o;
    // Keeps the first reason. When --out is the last word, "needs a value" is recorded and the
    // later complaint about an empty file name does not replace it.
    auto refuse = [&o](const QString &why) {
        if (o.error.isEmpty())
            o.error = why;
    };
    for (int i = 0; i < args.size() && o.error.isEmpty(); ++i) {
        const QString &a = args.at(i);
        const bool hasValue = i + 1 < args.size();
        // Steps the loop's own index, so the value is not read again as an option. Whatever word
        // follows is taken, even one that begins with dashes.
        auto value = [&]() -> QString {
            if (!hasValue) {
                refuse(QStringLiteral("option '%1' needs a value").arg(a));
                return {};
            }
            return args.at(++i);
        };
        if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            o.help = true;
        } else if (a == QLatin1String("--output")) {
            const QString v = value();
            if (v == QLatin1String("md") || v == QLatin1String("json") || v == QLatin1String("csv"))
                o.output = v;
            else if (o.error.isEmpty())
                refuse(QStringLiteral("invalid value '%1' for option '--output'").arg(v));
        } else if (a == QLatin1String("--out")) {
            o.outFile = value();
            if (o.outFile.isEmpty())
                refuse(QStringLiteral("option '--out' needs a file name"));
        } else if (a == QLatin1String("--fail-if-slower")) {
            const QString v = value();
            bool ok = false;
            const double p = v.toDouble(&ok);
            if (!ok || !(p >= 0) || p >= 100)
                refuse(QStringLiteral("invalid value '%1' for option '--fail-if-slower' (a per cent from 0 to "
                                      "below 100)")
                           .arg(v));
            else
                o.failIfSlower = p;
        } else if (ab && a == QLatin1String("--config-a")) {
            o.configA = value();
        } else if (ab && a == QLatin1String("--config-b")) {
            o.configB = value();
        } else if (ab && (a == QLatin1String("--args-a") || a == QLatin1String("--args-b"))) {
            (a.endsWith(QLatin1Char('a')) ? o.argsA : o.argsB) = QProcess::splitCommand(value());
        } else if (ab && a == QLatin1String("--passes")) {
            const QString v = value();
            bool ok = false;
            const int n = v.toInt(&ok, 10);
            // The bounds apply per side: --passes 5 means ten processes in all.
            if (!ok || n < 2 || n > 100)
                refuse(QStringLiteral("invalid value '%1' for option '--passes' (a whole number from 2 to 100)").arg(v));
            else
                o.passes = n;
        } else if (ab && a == QLatin1String("--")) {
            // Everything after the two dashes goes to both sides unread, behind the arguments
            // meant for one side. Hence --args-a has to stand before the dashes to be recognised.
            const QStringList rest = args.mid(i + 1);
            o.argsA += rest;
            o.argsB += rest;
            break;
        } else if (!ab && !a.startsWith(QLatin1String("--"))) {
            // Only two dashes mark an option here, so a word with a single dash other than -h
            // counts as the name of a run.
            o.runs.append(a);
        } else {
            refuse(QStringLiteral("unknown option '%1'").arg(a));
        }
    }
    // Completeness is checked only for a line that is to be carried out; otherwise --help alone
    // would be refused for lacking its runs.
    if (o.error.isEmpty() && !o.help) {
        if (!ab && o.runs.size() != 2)
            refuse(QStringLiteral("compare needs two runs, A and B"));
        if (ab && (o.configA.isEmpty() || o.configB.isEmpty()))
            refuse(QStringLiteral("ab needs --config-a and --config-b"));
    }
    return o;
}

// The preface describes how the passes were made. It becomes the "protocol" member in json and the
// opening paragraph in markdown, and csv leaves it out to remain a plain table. A format other
// than json and csv is written as markdown.
QString writeComparison(const QString &format, const RunSamples &a, const RunSamples &b,
                        const QList<FigureComparison> &rows, const QString &preface)
{
    if (format == QLatin1String("json")) {
        QJsonObject o = comparisonToJson(a, b, rows);
        if (!preface.isEmpty())
            o.insert(QStringLiteral("protocol"), preface);
        return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented));
    }
    if (format == QLatin1String("csv"))
        return writeCsv(rows);
    return (preface.isEmpty() ? QString() : preface + QStringLiteral("\n\n")) + writeMd(a, b, rows);
}

// The limit is in per cent and the slowdown a fraction. With a limit of 5, a figure judged slower
// with a slowdown of 0.062 is reported as "at least 6.2 % slower"; one exactly at the limit
// passes, as does any figure with another verdict.
QStringList gateFailures(const QList<FigureComparison> &rows, double percent)
{
    QStringList out;
    for (const FigureComparison &c : rows)
        if (c.verdict == Verdict::Slower && c.slowdown > percent / 100)
            out.append(QStringLiteral("%1 %2: at least %3 % slower")
                           .arg(deviceLabel(c.devicetype), QLatin1String(kFigures[c.figure].label))
                           .arg(c.slowdown * 100, 0, 'f', 1));
    return out;
}

// Tries the name as a file first, so an existing file called 12 or latest hides the stored run of
// that name. When nothing is returned for a file or an unknown name, the error holds the reason;
// for a stored run the history reader is given it to fill.
std::optional<RunSamples> readRun(const QString &name, const HistoryReader &history, QString &error)
{
    const QFileInfo info(name);
    if (info.isFile()) {
        QFile f(name);
        if (!f.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("cannot read '%1': %2").arg(name, f.errorString());
            return std::nullopt;
        }
        QJsonParseError parse{};
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &parse);
        // Covers text that does not parse as well as valid JSON whose top level is an array.
        if (!doc.isObject()) {
            error = QStringLiteral("'%1' is not a result document (json): %2").arg(name, parse.errorString());
            return std::nullopt;
        }
        RunSamples s = samplesFromDocument(doc.object());
        // A JSON object of some other kind can parse without trouble; the lack of any device is
        // what gives it away.
        if (s.devices.isEmpty()) {
            error = QStringLiteral("'%1' holds no device result").arg(name);
            return std::nullopt;
        }
        s.label = name;
        return s;
    }
    bool isId = false;
    // Only the flag matters: the name counts as an id if it reads as a whole number, and it is
    // passed on as text.
    name.toLongLong(&isId);
    if (name == QLatin1String("latest") || isId) {
        // The reader is a callable that may be empty, and calling an empty one would throw, so it
        // is tested first.
        if (!history) {
            error = QStringLiteral("the stored runs cannot be read");
            return std::nullopt;
        }
        std::optional<RunSamples> s = history(name, error);
        if (s)
            s->label = name == QLatin1String("latest") ? QStringLiteral("latest stored run") : QStringLiteral("stored run %1").arg(name);
        return s;
    }
    error = QStringLiteral("'%1' is neither a file, nor a stored run's id, nor 'latest'").arg(name);
    return std::nullopt;
}

int runCompareCommand(const QStringList &args, const HistoryReader &history)
{
    const CompareOptions o = parseCompareOptions(args, false);
    if (const std::optional<int> done = helpOrRefusal(o))
        return *done;
    RunSamples sides[2];
    // From here exactly two runs are present, since the parser refuses any other number and
    // helpOrRefusal has returned for that case. The first is A, the base of the ratio.
    for (int k = 0; k < 2; ++k) {
        QString error;
        const std::optional<RunSamples> s = readRun(o.runs.at(k), history, error);
        if (!s) {
            std::fprintf(stderr, "zyntrabench: error: %s\n", qPrintable(error));
            return 2;
        }
        sides[k] = *s;
    }
    return finishComparison(o, sides[0], sides[1], QString());
}

int runAbCommand(const QStringList &args)
{
    const CompareOptions o = parseCompareOptions(args, true);
    if (const std::optional<int> done = helpOrRefusal(o))
        return *done;
    QString programs[2];
    const QString configs[2] = {o.configA, o.configB};
    for (int k = 0; k < 2; ++k) {
        const QFileInfo info(configs[k]);
        // A directory stands for the zyntrabench inside it, anything else for the program itself.
        // The absolute path keeps the start from depending on a search of PATH.
        programs[k] = info.isDir() ? QDir(configs[k]).absoluteFilePath(QStringLiteral("zyntrabench"))
                                   : info.absoluteFilePath();
        // Both sides are checked before the first pass starts, so a mistyped path for B does not
        // surface after A has already spent time running.
        if (!QFileInfo(programs[k]).isFile() || !QFileInfo(programs[k]).isExecutable()) {
            std::fprintf(stderr, "zyntrabench: error: '%s' is neither an installation holding zyntrabench nor the program\n",
                         qPrintable(configs[k]));
            return 2;
        }
    }
    // Deletes itself with its content when the function returns, so the files of the passes are
    // gone on each way out, failures included.
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        std::fprintf(stderr, "zyntrabench: error: no temporary directory for the passes\n");
        return 1;
    }
    // Drift of the machine during the session then falls on both sides alike, and which
    // side meets the first, coldest minutes is left to chance.
    const int first = int(QRandomGenerator::system()->bounded(2));
    const char names[2] = {'A', 'B'};
    QStringList order;
    // Strict alternation from the chosen side: with 2 passes and first = 1 the order is B A B A.
    // The loop that starts the passes uses the same expression, and the two must agree or the
    // protocol would describe an order that was not run.
    for (int k = 0; k < 2 * o.passes; ++k)
        order.append(QString(QLatin1Char(names[(k + first) % 2])));
    const QString protocol = QStringLiteral("Passes interleaved %1 (%2 a side), starting with %3 (chosen at random); "
                                            "A: %4, B: %5")
                                 .arg(order.join(QLatin1Char(' ')))
                                 .arg(o.passes)
                                 .arg(QLatin1Char(names[first]))
                                 .arg(programs[0], programs[1]);
    // Progress goes to standard error, which leaves standard output to the comparison alone.
    std::fprintf(stderr, "zyntrabench ab: %s\n", qPrintable(protocol));
    RunSamples sides[2];
    sides[0].label = programs[0];
    sides[1].label = programs[1];
    for (int k = 0; k < 2 * o.passes; ++k) {
        const int side = (k + first) % 2;
        // Each pass has a file name of its own, so one that writes nothing cannot be mistaken for
        // an earlier pass that did.
        const QString out = scratch.filePath(QStringLiteral("pass-%1.json").arg(k + 1));
        // Each process makes a single pass and hands its result over as a json file, the form that
        // is read back below. The caller's arguments for the side follow these.
        QStringList passArgs{QStringLiteral("--repeat"), QStringLiteral("1"), QStringLiteral("--no-store"),
                             QStringLiteral("--output"), QStringLiteral("json"), QStringLiteral("--out"), out};
        passArgs += side == 0 ? o.argsA : o.argsB;
        std::fprintf(stderr, "zyntrabench ab: pass %d of %d (%c)\n", k + 1, 2 * o.passes, names[side]);
        QProcess p;
        // The messages of a pass stay visible to the user, while its standard output is discarded
        // so that it does not mix with the comparison.
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(programs[side], passArgs);
        // The tests run from left to right: up to 30 seconds to start, then no time limit, and the
        // exit code counts only after a normal exit. One failure ends the session, so the sides
        // are not compared with unequal numbers of passes.
        if (!p.waitForStarted(30000) || !p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0) {
            std::fprintf(stderr, "zyntrabench ab: error: pass %d (%c) failed (exit status %d); nothing is compared\n",
                         k + 1, names[side], p.exitCode());
            return 1;
        }
        QFile f(out);
        // A file that cannot be opened and one that does not parse both end as an empty document,
        // so the one test below catches either.
        const QJsonDocument doc = f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()) : QJsonDocument();
        if (!doc.isObject()) {
            std::fprintf(stderr, "zyntrabench ab: error: pass %d (%c) wrote no result document\n", k + 1, names[side]);
            return 1;
        }
        addPass(sides[side], doc.object());
    }
    // The protocol travels with the result, so a saved json or markdown comparison shows the order
    // and the programs it came from.
    return finishComparison(o, sides[0], sides[1], protocol);
}
