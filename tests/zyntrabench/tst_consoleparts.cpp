// zyntrabench's parts without a run: its command line, the output formats (which must
// all say the same numbers) and the progress line.
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include "orchestration/catalogtypes.h"
#include "orchestration/repetitions.h"
#include "orchestration/workloadfigures.h"
#include "services/databasehandler.h"
#include "services/historystore.h"
#include "zyntrabench/benchoptions.h"
#include "zyntrabench/benchoutput.h"
#include "zyntrabench/comparecommand.h"
#include "zyntrabench/progressline.h"

namespace {

// Checks zyntrabench's parsing, output and labelling functions on result documents built in
// memory, so no model or runner is started. device() makes one device's result and threeRuns()
// joins a CPU and a GPU into three runs, which the format and history tests hand to the writers.
// Those tests parse the output back and compare it with the input values or, through jsonValues(),
// with the json output. Table-driven tests take their rows from the slot of the same name ending
// in _data, which QtTest calls first. Each test builds its own runs, options or database, so none
// relies on another having run before it.
QJsonObject device(int type, const QString &name, double score, double gen, double prompt, double ttft, double load)
{
    // The speed field keeps only the whole part of the rate: 41.23456789 becomes 41. The full
    // value is held under phases as gen_tps, and that is what the exact comparisons need.
    return QJsonObject{
        {"devicetype", type},
        {"devicename", name},
        {"platform", type == 1 ? "OpenCL" : "AVX2"},
        {"score", score},
        {"speed", int(gen)},
        {"accuracy", 0.75},
        {"errno", 0},
        {"phases", QJsonObject{{"gen_tps", gen}, {"prompt_tps", prompt}, {"ttft_ms", ttft}, {"load_ms", load}}}};
}

// Three repetitions of a GPU and a CPU, in the shape of the result document.
QList<QJsonObject> threeRuns()
{
    QList<QJsonObject> runs;
    // The median, 41000, stands first and out of sorted order. A writer that sorted the values, or
    // picked the middle run by its position, would therefore be caught: the central run is k = 0,
    // not k = 1.
    const double cpuScores[] = {41000, 40000, 42000};
    for (int k = 0; k < 3; ++k) {
        // The CPU name holds a comma and double quotes, the two characters that force quoting and
        // escaping in csv. Each figure moves by a fixed step per run, so the expected values can
        // be worked out by hand: the generation rates are 41.23456789, 42.23456789 and
        // 43.23456789.
        const QJsonArray scores{
            device(0, "AMD EPYC, \"rev B\"", cpuScores[k], 41.23456789 + k, 205.1 - k, 180.25 + k, 612.5 + 3 * k),
            device(1, "Fake GPU", 9000 + k, 90.5 + k, 1500 + k, 50 + k, 300 + k)};
        // run_marker is an extra key that carries the run's index, so a test can tell which run a
        // writer took as the base of its document.
        runs.append(QJsonObject{
            {"scores", scores}, {"score", cpuScores[k]}, {"model", 1}, {"qver", "1.0.0"}, {"run_marker", k}});
    }
    return runs;
}

// The individual values the json output reports for a device and figure.
QList<double> jsonValues(const QJsonObject &doc, int type, const char *figure)
{
    // The values come back in the order the document lists them, which the callers compare with
    // the order of the runs. A device type or figure that is not in the document gives an empty
    // list, because a missing JSON key reads as an empty array.
    QList<double> values;
    for (const QJsonValue &d : doc["repetitions"]["devices"].toArray())
        if (d["devicetype"].toInt() == type)
            for (const QJsonValue &v : d[figure]["values"].toArray())
                values.append(v.toDouble());
    return values;
}

} // namespace

// QtTest runs the private slots that take no parameters, so a helper of that form placed among
// them would run as a test. The helpers stand in the unnamed namespace above instead.
class TestConsoleParts : public QObject {
    Q_OBJECT

private slots:
    void commandLine_data()
    {
        // The error column holds a part of the expected message, and an empty one means that
        // parsing must succeed. The other columns are checked for failing rows too, so those rows
        // state the defaults: a refused value must not reach its option.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("repeat");
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("store");
        QTest::addColumn<bool>("report");
        QTest::addColumn<int>("devices");
        QTest::addColumn<int>("pause");
        // Without arguments there is one repetition, json output, a stored run, no report, both
        // device types and no pause.
        QTest::newRow("defaults") << QStringList{} << "" << 1 << "json" << true << false << 2 << 0;
        QTest::newRow("existing options")
            << QStringList{"--model", "orionstar", "--device", "cpu"} << "" << 1 << "json" << true << false << 1 << 0;
        // --no-store turns off what is on by default and --report turns on what is off, so both
        // flags are seen to change their option.
        QTest::newRow("all new options") << QStringList{"--repeat", "5",    "--warmup",   "--output", "md",
                                                        "--out",    "r.md", "--no-store", "--report", "--verbose", "--pause", "30"}
                                         << "" << 5 << "md" << false << true << 2 << 30;
        QTest::newRow("unknown option") << QStringList{"--repaet", "5"} << "unknown option '--repaet'" << 1 << "json"
                                        << true << false << 2 << 0;
        QTest::newRow("value missing") << QStringList{"--device"} << "needs a value" << 1 << "json" << true << false
                                       << 2 << 0;
        QTest::newRow("bad device") << QStringList{"--device", "npu"} << "invalid value 'npu'" << 1 << "json" << true
                                    << false << 2 << 0;
        // One is the lowest repeat count accepted, whereas a pause may be 0, its default, and is
        // refused only from -1 down.
        QTest::newRow("repeat 0") << QStringList{"--repeat", "0"} << "invalid value '0'" << 1 << "json" << true << false
                                  << 2 << 0;
        // The whole text must be a number. A parser that stopped at the first other character
        // would read 2x as 2 and 1m as a pause of one second.
        QTest::newRow("repeat 2x") << QStringList{"--repeat", "2x"} << "invalid value '2x'" << 1 << "json" << true
                                   << false << 2 << 0;
        QTest::newRow("pause below 0") << QStringList{"--pause", "-1"} << "invalid value '-1'" << 1 << "json" << true
                                       << false << 2 << 0;
        QTest::newRow("pause in minutes") << QStringList{"--pause", "1m"} << "invalid value '1m'" << 1 << "json"
                                          << true << false << 2 << 0;
        QTest::newRow("bad format") << QStringList{"--output", "xml"} << "invalid value 'xml'" << 1 << "json" << true
                                    << false << 2 << 0;
        QTest::newRow("workloads") << QStringList{"--workloads", "all", "--workloads-only"} << "" << 1 << "json" << true
                                   << false << 2 << 0;
        // One unknown name refuses the whole list, and the message quotes the list as given,
        // although long-context alone is valid.
        QTest::newRow("unknown workload") << QStringList{"--workloads", "long-context,short"}
                                          << "invalid value 'long-context,short' for option '--workloads'" << 1
                                          << "json" << true << false << 2 << 0;
        // Each option can be valid alone and the combination still wrong: --workloads-only without
        // --workloads would leave nothing to run.
        QTest::newRow("workloads-only alone") << QStringList{"--workloads-only"} << "--workloads-only needs --workloads"
                                              << 1 << "json" << true << false << 2 << 0;
    }

    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        const BenchOptions o = parseBenchOptions(args);
        // The two cases need separate checks, because contains() is true for an empty string and
        // would let an unexpected error pass.
        if (error.isEmpty())
            QVERIFY2(o.error.isEmpty(), qPrintable(o.error));
        else
            QVERIFY2(o.error.contains(error), qPrintable(o.error));
        QTEST(o.repeat, "repeat");
        QTEST(o.output, "output");
        QTEST(o.store, "store");
        QTEST(o.report, "report");
        QTEST(int(o.types.size()), "devices");
        QTEST(o.pauseSeconds, "pause");
        // In the order they run, whatever order the command line named them in.
        QCOMPARE(parseBenchOptions({"--workloads", "concurrent,long-context"}).workloads,
                 (QStringList{"long-context", "concurrent"}));
        QCOMPARE(parseBenchOptions({"--workloads", "all"}).workloads, allWorkloadNames());
        QVERIFY(parseBenchOptions({"--help"}).help);
        QVERIFY(parseBenchOptions({"--version"}).version);
    }

    void formatsSayTheSameNumbers()
    {
        const QList<QJsonObject> runs = threeRuns();
        // The document goes through text and back, so the comparisons see the numbers as they were
        // written out, not the objects in memory.
        const QJsonObject doc =
            QJsonDocument::fromJson(writeJson(runs, {{"product_version", "1.0.0"}}).toUtf8()).object();
        // Today's document of the median run (CPU 41000 is run 1), with the spread added.
        QCOMPARE(doc["run_marker"].toInt(), 0);
        QCOMPARE(doc["scores"].toArray().size(), 2);
        QCOMPARE(doc["repetitions"]["count"].toInt(), 3);
        QCOMPARE(doc["metadata"]["product_version"].toString(), QStringLiteral("1.0.0"));
        // Ties the json values to the input, in the order of the runs. The csv and jsonl rows are
        // later compared with this output, not with the input.
        QCOMPARE(jsonValues(doc, 0, "score"), (QList<double>{41000, 40000, 42000}));

        const QList<QJsonObject> csvRows = parseCsv(writeCsv(runs));
        QList<QJsonObject> jsonlRows;
        // Each line is a JSON document of its own. Skipping empty parts drops the piece after a
        // final line break, which would otherwise count as an empty row.
        for (const QString &line : writeJsonl(runs).split('\n', Qt::SkipEmptyParts))
            jsonlRows.append(QJsonDocument::fromJson(line.toUtf8()).object());
        // Three runs of two devices give six rows.
        QCOMPARE(csvRows.size(), 6);
        QCOMPARE(jsonlRows.size(), 6);
        for (const QList<QJsonObject> &rows : {csvRows, jsonlRows}) {
            // The figure's key serves both as the column name in the rows and as the key in the
            // json document, so a figure renamed in one format alone fails here.
            for (const FigureDef &f : kFigures) {
                for (int type : {0, 1}) {
                    QList<double> values;
                    for (const QJsonObject &row : rows)
                        if (row["devicetype"].toInt() == type)
                            values.append(row[f.key].toDouble());
                    QCOMPARE(values, jsonValues(doc, type, f.key)); // exact, not fuzzy
                }
            }
            // The first row is the CPU of the first run. Its name must come back unchanged after
            // the csv quoting, and run counts from 1 although run_marker counts from 0.
            QCOMPARE(rows.first()["devicename"].toString(), QStringLiteral("AMD EPYC, \"rev B\""));
            QCOMPARE(rows.first()["run"].toInt(), 1);
        }

        const QString md = writeMarkdown(runs, {});
        // Two heading lines and a line for each of the five figures of the two devices make twelve
        // line breaks.
        QCOMPARE(md.count('\n'), 2 + 2 * 5);
        // The spread is the sample standard deviation: the scores lie 0, -1000 and +1000 from
        // 41000, so it is the root of 2000000 / 2, or 1000, and 1000 / 41000 is 2.44 %.
        QVERIFY2(
            md.contains("| CPU AMD EPYC, \"rev B\" | AVX2 | score | 41000 ± 1000 | 2.44 % | 41000, 40000, 42000 |"),
            qPrintable(md));
        QVERIFY(md.contains("| generation | 42.2 ± 1.0 t/s |"));
    }

    // Workload figures in every format: json holds the medians over the repetitions with
    // their values and interval, jsonl and csv one row per repetition and step with the same
    // values, md the medians; a step that did not run says why and shows no figure; the
    // scored rows keep their numbers.
    void workloadsInEveryFormat()
    {
        QList<QJsonObject> runs = threeRuns();
        // The rates are unsorted, with the median 200 first. Divided among four sequences they
        // give 50, 45 and 55, so the median per sequence is 50.
        const double gen4[] = {200, 180, 220};
        for (int k = 0; k < 3; ++k) {
            WorkloadFigures c;
            c.kind = WorkloadKind::Concurrent;
            // The checks below expect platform 4 to be written as device CPU with platform AVX2.
            c.plat = 4;
            c.table_version = "1";
            WorkloadStep s;
            // The step's status keeps its default, which the csv row below shows as measured.
            s.param = 4;
            s.n_prompt = 40;
            s.n_gen = 256;
            s.ttft_ms = 30 + k;
            s.prompt_tps = 1300;
            s.gen_tps = gen4[k];
            s.per_seq_tps = gen4[k] / 4;
            c.steps.push_back(s);
            WorkloadFigures l;
            l.kind = WorkloadKind::LongContext;
            l.plat = 4;
            l.table_version = "1";
            WorkloadStep deep;
            // This step needs 8192 tokens and the limit is 4096. Its rates are left unset, so a
            // number printed for it could only be a default passed off as a measurement.
            deep.param = 8192;
            deep.status = WorkloadStatus::ContextTooShort;
            deep.limit = 4096;
            l.steps.push_back(deep);
            runs[k].insert("workloads", workloadsJson({c, l}));
        }
        const QJsonObject doc = QJsonDocument::fromJson(writeJson(runs, {}).toUtf8()).object();
        const QJsonArray entries = doc["workloads"].toArray();
        QCOMPARE(entries.size(), 2);
        const QJsonObject step = entries[0]["steps"][0].toObject();
        QCOMPARE(entries[0]["workload"].toString(), QStringLiteral("concurrent"));
        QCOMPARE(entries[0]["device"].toString(), QStringLiteral("CPU"));
        QCOMPARE(step["gen_tps"].toDouble(), 200.0);
        QCOMPARE(step["gen_tps_per_sequence"].toDouble(), 50.0);
        QCOMPARE(step["runs"].toInt(), 3);
        // The values stay in the order of the runs, while the step's own gen_tps is their median.
        QCOMPARE(step["repetitions"]["gen_tps"]["values"].toArray(), (QJsonArray{200, 180, 220}));
        QVERIFY(step["repetitions"]["gen_tps"]["interval"].toObject().contains("low"));
        QVERIFY(!step.contains("gen_tps_q1"));
        const QJsonObject deep = entries[1]["steps"][0].toObject();
        QCOMPARE(deep["status"].toString(), QStringLiteral("context"));
        QCOMPARE(deep["reason"].toString(), QStringLiteral("the model's context holds 4096 tokens, fewer than the step needs"));
        QVERIFY(!deep.contains("gen_tps"));
        // The score is the same with or without workloads beside it.
        QCOMPARE(jsonValues(doc, 0, "score"), (QList<double>{41000, 40000, 42000}));

        QList<QJsonObject> jsonlRows;
        for (const QString &line : writeJsonl(runs).split('\n', Qt::SkipEmptyParts))
            jsonlRows.append(QJsonDocument::fromJson(line.toUtf8()).object());
        const QString csv = writeCsv(runs);
        const QList<QJsonObject> csvRows = parseCsv(csv);
        for (const QList<QJsonObject> &rows : {jsonlRows, csvRows}) {
            // Six scored rows as before, then one row for each of the two workload steps in each
            // of the three runs: 6 + 3 * 2 = 12.
            QCOMPARE(rows.size(), 6 + 3 * 2);
            QList<double> values;
            for (const QJsonObject &row : rows)
                if (row["workload"].toString() == QLatin1String("concurrent"))
                    values.append(row["gen_tps"].toDouble());
            QCOMPARE(values, (QList<double>{200, 180, 220}));
        }
        QVERIFY(csv.startsWith("run,devicetype,device,platform,devicename,score,speed,accuracy,gen_tps,prompt_tps,"
                               "ttft_ms,load_ms,workload,step,status,"));
        // No score for a workload row, no rate for a step that did not run: empty, not 0.
        QVERIFY2(csv.contains("\n1,0,CPU,AVX2,,,,,200,1300,30,,concurrent,4,measured,40,256,50,,,,\n"), qPrintable(csv));
        QVERIFY2(csv.contains("\n1,0,CPU,AVX2,,,,,,,,,long-context,8192,context,,,,,,,\n"), qPrintable(csv));
        // The workload columns appear only when a run has workloads, so csv output without them
        // keeps its columns.
        QVERIFY(!writeCsv(threeRuns()).contains("workload"));

        const QString md = writeMarkdown(runs, {});
        QVERIFY2(md.contains("| CPU | AVX2 | concurrent | 4 sequences | generation | 200.00 tokens/s ("), qPrintable(md));
        QVERIFY(md.contains("| CPU | AVX2 | long-context | 8192 tokens | not run | the model's context holds 4096 tokens"));
    }

    // The advice table comes from the central repetition's measured rate and memory and
    // marks its rows as estimates; without memory figures there is no advice at all.
    void markdownAdvice()
    {
        QJsonObject cpu = device(0, "cpu", 41000, 12, 200, 180, 600);
        // The 64-bit constant is needed because 32 << 30, which is 34359738368 bytes or 32 GiB,
        // does not fit in a 32-bit int. The value is stored as a string.
        cpu.insert("totalmem", QString::number(Q_INT64_C(32) << 30));
        const QJsonObject run{{"model", int(LlmModel::QianWen)}, {"score", 41000}, {"scores", QJsonArray{cpu}}};
        const QString md = writeMarkdown({run}, {});
        QVERIFY2(md.contains("### What this PC can run (estimates scaled from the measured model)"), qPrintable(md));
        QVERIFY2(md.contains("12.0 t/s (measured) | usable |"), qPrintable(md));
        QVERIFY2(md.contains("t/s (estimate) |"), qPrintable(md));
        // The only device is a CPU, so the advice must not have a GPU column.
        QVERIFY(!md.contains("GPU |"));

        // The copy keeps its memory and rates but has a non-zero errno: figures of a failed device
        // must not lead to advice.
        QJsonObject failed = cpu;
        failed.insert("errno", 2);
        QVERIFY(!writeMarkdown({QJsonObject{{"model", 0}, {"score", 0}, {"scores", QJsonArray{failed}}}}, {})
                     .contains("What this PC can run"));
        QVERIFY(!writeMarkdown(threeRuns(), {}).contains("What this PC can run"));
    }

    // A stored run of repetitions keeps each figure's values, so comparing it by its id sees
    // the same passes as comparing its document; a run of one pass compares as one pass.
    void storedRunComparesLikeItsDocument()
    {
        // The directory is declared before the database, so it is destroyed after it and the file
        // is no longer in use when the directory is removed.
        QTemporaryDir dir;
        DatabaseHandler db;
        db.open(dir.filePath("memcache.dat"));
        QVERIFY(db.isOpen());
        const QList<QJsonObject> runs = threeRuns();
        const QJsonObject document = finalDocument(runs, {});
        BenchSummary summary;
        summary.model = LlmModel::QianWen;
        summary.score = 41000;
        summary.endtime = 1767225600;
        for (DeviceType t : {DeviceType::CPU, DeviceType::GPU}) {
            DeviceResult &r = summary.deviceResults[t];
            r.devicetype = int(t);
            r.started = true;
            // 9001 is the median of the GPU scores 9000, 9001 and 9002, as 41000 is for the CPU,
            // so the summary agrees with the document stored beside it.
            r.score = t == DeviceType::CPU ? 41000 : 9001;
            r.n_valid_questions = 10;
        }
        HistoryStore store(db);
        const qint64 id = store.insertRun(summary, document);
        QVERIFY(id > 0);
        HistoryEntry entry;
        QVERIFY(store.load(id, entry));
        const RunSamples stored = samplesFromHistory(entry), direct = samplesFromDocument(document);
        QCOMPARE(stored.devices.size(), 2);
        for (int d = 0; d < 2; ++d)
            for (int f = 0; f < 5; ++f)
                QCOMPARE(stored.devices.at(d).values[f], direct.devices.at(d).values[f]);
        // Index 1 is the generation rate. It must survive storage with all its decimals, since two
        // lists rounded in the same way would also be equal above.
        QCOMPARE(stored.devices.at(0).values[1], (QList<double>{41.23456789, 42.23456789, 43.23456789}));

        // A plain run without a repetitions part is stored under the same summary, so it is told
        // apart from the first by its id alone. One value per figure has no spread, and the
        // verdict must say so even when a run is compared with itself.
        const qint64 single = store.insertRun(summary, runs.first());
        QVERIFY(store.load(single, entry));
        const RunSamples one = samplesFromHistory(entry);
        QCOMPARE(one.devices.at(0).values[0], QList<double>{41000});
        for (const FigureComparison &c : compareRuns(one, one))
            QCOMPARE(verdictText(c.verdict), QStringLiteral("one run each: cannot tell"));
    }

    void unstableMark_data()
    {
        QTest::addColumn<QList<double>>("scores");
        QTest::addColumn<bool>("unstable");
        // The scores stay within 500 of 41000, about 1.2 %, which counts as normal variation.
        QTest::newRow("idle spread") << QList<double>{41000, 40500, 41500, 40800, 41200} << false;
        // The third run falls from about 41000 to 30000, some 27 %, and the later ones stay low,
        // as when other work starts midway.
        QTest::newRow("load from halfway") << QList<double>{41000, 41200, 30000, 28000, 29000} << true;
        QTest::newRow("one run says nothing") << QList<double>{41000} << false;
    }

    void unstableMark()
    {
        QFETCH(QList<double>, scores);
        QList<QJsonObject> runs;
        // Only the score varies and the rates stay fixed, so the mark can come only from the
        // spread of the scores.
        for (double s : scores)
            runs.append(QJsonObject{{"score", s}, {"scores", QJsonArray{device(0, "cpu", s, 40, 200, 180, 600)}}});
        const QList<DeviceRuns> devices = collectDeviceRuns(runs);
        QCOMPARE(devices.size(), 1);
        QTEST(devices.first().unstable, "unstable");
        // Checked in both directions: an unstable device must name other load as the reason, and a
        // stable one must not.
        QCOMPARE(devices.first().unstableReason.contains("other load on the machine"), devices.first().unstable);
        const QJsonObject doc = finalDocument(runs, {});
        // A missing key reads as false, so a document that leaves the mark out counts as stable.
        QTEST(doc["repetitions"]["devices"][0]["unstable"].toBool(), "unstable");
        QCOMPARE(writeMarkdown(runs, {}).contains("unstable"), devices.first().unstable);
    }

    void progressLine_data()
    {
        QTest::addColumn<int>("done");
        QTest::addColumn<double>("rate");
        QTest::addColumn<qint64>("eta");
        QTest::addColumn<QString>("line");
        // The rate is rounded to one decimal, and the seconds keep two digits.
        QTest::newRow("example") << 3 << 41.23 << qint64(42) << "[3/10] CPU AVX2  41.2 t/s  eta 0:42";
        // A rate of 0 stands for a question without a record and is shown as words, not as 0.0
        // t/s.
        QTest::newRow("no record") << 4 << 0.0 << qint64(75) << "[4/10] CPU AVX2  no result  eta 1:15";
        // 3725 seconds are 1 hour, 2 minutes and 5 seconds. From an hour on, the minutes are
        // padded to two digits as well.
        QTest::newRow("hours") << 1 << 5.0 << qint64(3725) << "[1/10] CPU AVX2  5.0 t/s  eta 1:02:05";
    }

    void progressLine()
    {
        QFETCH(int, done);
        QFETCH(double, rate);
        QFETCH(qint64, eta);
        // The leading :: is required: inside the class the plain name means this slot, which hides
        // the function under test.
        QTEST(::progressLine(done, 10, "CPU", "AVX2", rate, eta), "line");
    }

    // A GPU platform's question names the device that computed it, as the runner attributed it.
    void computedByLabel_data()
    {
        QTest::addColumn<bool>("gpuClass");
        QTest::addColumn<QString>("backend");  // empty: no attribution arrived
        QTest::addColumn<int>("gpuLayers");
        QTest::addColumn<QString>("deviceName");
        QTest::addColumn<QString>("label");
        QTest::newRow("layers on the GPU") << true << "CUDA" << 29 << "NVIDIA GeForce RTX 4090" << "GPU";
        QTest::newRow("layers stayed on the CPU") << true << "CPU" << 0 << "AMD EPYC 7B13" << "CPU (AMD EPYC 7B13)";
        // The layers decide, not the back end's name: CUDA with no layer on the GPU means that the
        // CPU did the work.
        QTest::newRow("CUDA back end, no layer taken") << true << "CUDA" << 0 << "AMD EPYC 7B13" << "CPU (AMD EPYC 7B13)";
        // Without a device name the label has no brackets, rather than an empty pair.
        QTest::newRow("CPU fallback without a name") << true << "CPU" << 0 << "" << "CPU";
        // With no attribution the platform's own class is shown, because nothing says that the
        // work went elsewhere.
        QTest::newRow("no attribution") << true << "" << 0 << "" << "GPU";
        QTest::newRow("CPU platform") << false << "CPU" << 0 << "AMD EPYC 7B13" << "CPU";
    }

    void computedByLabel()
    {
        QFETCH(bool, gpuClass);
        QFETCH(QString, backend);
        QFETCH(int, gpuLayers);
        QFETCH(QString, deviceName);
        // The optional stays empty when the backend column is empty, which keeps "nothing arrived"
        // distinct from an attribution with zero layers.
        std::optional<DeviceAttribution> a;
        if (!backend.isEmpty())
            a = DeviceAttribution{4, backend.toStdString(), deviceName.toStdString(), gpuLayers, 29};
        QTEST(::computedByLabel(gpuClass ? "GPU" : "CPU", gpuClass, a), "label");
    }
};

// The guiless main creates a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestConsoleParts)
#include "tst_consoleparts.moc"
