// Figures derived from a run: per-phase figures of a device, the spread of repeated
// runs, and reading the question set with a reason when it cannot be used.
#include <QJsonDocument>
#include <QtTest>
#include <cmath>

#include "orchestration/devicephases.h"
#include "orchestration/questionset.h"
#include "orchestration/runstats.h"
#include "questionfile.h"

namespace {
// Builds one question's result. The total adds load, prompt and generation time but not sampling
// time, and drops fractions: 800 + 500 + 1000 gives 2300 for the first question used below.
// Passing false for received marks a question that sent no record.
QuestionResult question(int index, int n_p_eval, double t_p_eval_ms, int n_eval, double t_eval_ms, int n_sample,
                        double t_sample_ms, double t_load_ms, bool received = true)
{
    QuestionResult q;
    q.index = index;
    q.n_p_eval = n_p_eval;
    q.t_p_eval_ms = t_p_eval_ms;
    q.n_eval = n_eval;
    q.t_eval_ms = t_eval_ms;
    q.n_sample = n_sample;
    q.t_sample_ms = t_sample_ms;
    q.t_load_ms = t_load_ms;
    q.t_total_ms = int(t_load_ms + t_p_eval_ms + t_eval_ms);
    q.received = received;
    return q;
}
} // namespace

class TestBenchFigures : public QObject {
    Q_OBJECT

private slots:
    // The spread divides by one less than the number of values, and cv is the spread divided by
    // the mean. An even count takes the median halfway between the middle two, here (4 + 5) / 2 =
    // 4.5. The rows with one value, no values or a zero mean are those where a plain division
    // would be by zero; the figure concerned must be 0 there.
    void statisticsOfKnownValues_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<double>("mean");
        QTest::addColumn<double>("stddev");
        QTest::addColumn<double>("cv");
        QTest::addColumn<double>("median");
        // Worked by hand: squared deviations 9+1+1+1+0+0+4+16 = 32, sample variance 32/7.
        QTest::newRow("eight values") << QList<double>{2, 4, 4, 4, 5, 5, 7, 9} << 5.0 << std::sqrt(32.0 / 7)
                                      << std::sqrt(32.0 / 7) / 5 << 4.5;
        // 41.0, 42.0, 43.0: deviations -1, 0, 1, variance 2/2 = 1.
        QTest::newRow("three rates") << QList<double>{43, 41, 42} << 42.0 << 1.0 << 1.0 / 42 << 42.0;
        QTest::newRow("one value has no spread") << QList<double>{7} << 7.0 << 0.0 << 0.0 << 7.0;
        QTest::newRow("none") << QList<double>{} << 0.0 << 0.0 << 0.0 << 0.0;
        QTest::newRow("zero mean gives cv 0") << QList<double>{-1, 1} << 0.0 << std::sqrt(2.0) << 0.0 << 0.0;
    }

    void statisticsOfKnownValues()
    {
        QFETCH(QList<double>, values);
        QFETCH(double, mean);
        QFETCH(double, stddev);
        QFETCH(double, cv);
        QFETCH(double, median);
        const FigureStats s = figureStats(values);
        // The values must come back in the order given. The row 43, 41, 42 is unsorted on purpose:
        // its median of 42 needs sorting, which must not show here.
        QCOMPARE(s.values, values);
        QCOMPARE(s.mean + 1, mean + 1); // +1: a fuzzy compare near zero
        QCOMPARE(s.stddev + 1, stddev + 1);
        QCOMPARE(s.cv + 1, cv + 1);
        QCOMPARE(s.median + 1, median + 1);
    }

    void phasesOfOneDevice()
    {
        // Question 3 sent no record: its numbers must not count.
        QMap<int, QuestionResult> qs;
        qs.insert(1, question(1, 100, 500, 50, 1000, 50, 10, 800));
        qs.insert(2, question(2, 300, 1500, 150, 2000, 150, 30, 600));
        qs.insert(3, question(3, 999, 1, 999, 1, 999, 1, 1, false));
        const DevicePhases p = computePhases(qs);
        QCOMPARE(p.n_questions, 2);
        QCOMPARE(p.prompt_tps, 200.0);  // 400 tokens in 2 s
        // Rates come from summed tokens over summed time, not from an average of the questions'
        // own rates: those are 50 and 75, which would average 62.5 instead of about 66.7.
        QCOMPARE(p.gen_tps, 200.0 / 3); // 200 tokens in 3 s
        QCOMPARE(p.ttft_ms, 1000.2);    // median of 500 + 10/50 and 1500 + 30/150
        QCOMPARE(p.load_ms, 700.0);     // median of 800 and 600
        QCOMPARE(p.n_p_eval, qint64(400));
        QCOMPARE(p.t_eval_ms, 3000.0);

        const QJsonObject json = phasesToJson(p);
        QCOMPARE(json.value("gen_tps").toDouble(), p.gen_tps);
        // The figures pass through JSON text and not just through an object in memory, so a number
        // that loses precision when written would show in the comparison.
        const DevicePhases back = phasesFromJson(QJsonDocument::fromJson(QJsonDocument(json).toJson()).object());
        QCOMPARE(phasesToJson(back), json);

        // With no questions there is no time to divide by, and the rates must be 0.
        QCOMPARE(computePhases({}).n_questions, 0);
        QCOMPARE(computePhases({}).gen_tps, 0.0);
    }

    // Each row gets one step further than the last: the file is found, its seal opens, the text is
    // JSON, it is an object, it holds questions. The reason is matched as a part of the error
    // text, and an empty reason means that no error may be set.
    void questionSetReasons_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::addColumn<bool>("seal");
        QTest::addColumn<int>("questions");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing file") << QByteArray() << false << 0 << "No such file";
        QTest::newRow("not sealed") << QByteArray("{\"questions\":[]}") << false << 0 << "seal does not open";
        QTest::newRow("sealed, not JSON") << QByteArray("not json") << true << 0 << "not JSON";
        QTest::newRow("sealed array") << QByteArray("[1]") << true << 0 << "not a JSON object";
        QTest::newRow("no questions") << questionSet(0, 0) << true << 0 << "holds no questions";
        QTest::newRow("three questions") << questionSet(3, 2) << true << 3 << "";
    }

    void questionSetReasons()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, seal);
        QFETCH(int, questions);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath("questions.dat");
        // The row with neither a seal nor content writes nothing, which leaves the path without a
        // file.
        if (seal) {
            QVERIFY(writeSealedQuestions(path, content));
        } else if (!content.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        const QuestionSet set = readQuestionSet(path);
        QCOMPARE(set.questions.size(), questions);
        // opened tells that the file itself could be read, not that its contents were usable: it
        // is expected to be true even for the row whose seal does not open.
        QCOMPARE(set.opened, !content.isEmpty() || seal);
        if (reason.isEmpty())
            QVERIFY2(set.error.isEmpty(), qPrintable(set.error));
        else
            QVERIFY2(set.error.contains(reason), qPrintable(set.error));
        // Only the row with three questions gets here, so indexes 1 and 2 exist. The expected type
        // changes from 0 to 1 between them.
        if (questions > 0) {
            QCOMPARE(set.version, QStringLiteral("1.0.0"));
            QCOMPARE(set.questions.at(1).qtype, 0);
            QCOMPARE(set.questions.at(2).qtype, 1);
        }
    }
};

QTEST_GUILESS_MAIN(TestBenchFigures)
#include "tst_benchfigures.moc"
