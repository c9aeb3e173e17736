// Logging categories: every area's line reads on the program's output exactly as it did
// before the categories (users and scripts search for it), and QT_LOGGING_RULES turns an
// area off by its category name.
#include <QProcess>
#include <QtTest>

// Runs a small logging tool as a child process and compares its error output, line by line, with a
// fixed list. linesOf() sets up the child's environment and collects the output; the tests differ
// only in the tool's arguments and the rules passed in. The lists are compared whole, so order,
// repeated lines and extra lines count too.
class TestLogCategories : public QObject {
    Q_OBJECT

    static QStringList linesOf(const QStringList &arguments, const QString &rules)
    {
        QProcess p;
        // A developer's own message pattern or logging rules would change the lines, so both
        // variables are taken out of the inherited environment unless the test sets rules itself.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
        if (rules.isEmpty())
            env.remove(QStringLiteral("QT_LOGGING_RULES"));
        else
            env.insert(QStringLiteral("QT_LOGGING_RULES"), rules);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ZYNTRA_LOGLINES_TOOL), arguments);
        // waitForFinished() also returns false when the tool could not start. The single odd line
        // returned then fails the comparison and shows the cause.
        if (!p.waitForFinished(20000) || p.exitCode() != 0)
            return {QStringLiteral("tool failed")};
        return QString::fromUtf8(p.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    static QStringList allLines()
    {
        return {"[default] line",  "[bench] line", "[check] line", "[ipc] line",     "[AppEnv] line",
                "[signals] line",  "[db] line",    "[Reporter] line", "[download] line", "[update] line",
                "[tls] line",      "CollectThread line"};
    }

private slots:
    void linesArePlain()
    {
        QCOMPARE(linesOf({QStringLiteral("plain")}, QString()),
                 allLines() << QStringLiteral("other.area: foreign line"));
    }

    // Without the plain output Qt would put the category first: what the test above guards.
    void qtWouldPrefixTheCategory()
    {
        const QStringList lines = linesOf({}, QString());
        QVERIFY2(lines.contains(QStringLiteral("zyntra.bench: [bench] line")), qPrintable(lines.join('\n')));
        QVERIFY(lines.contains(QStringLiteral("zyntra.db: [db] line")));
    }

    void rulesTurnAnAreaOff_data()
    {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<QStringList>("gone");
        QTest::newRow("database") << "zyntra.db.debug=false" << QStringList{"[db] line"};
        // One variable holds several rules, separated by a newline.
        QTest::newRow("receiver and check") << "zyntra.ipc.debug=false\nzyntra.check.debug=false"
                                            << QStringList{"[ipc] line", "[check] line"};
        QTest::newRow("all areas, warnings stay")
            << "zyntra.*.debug=false"
            << QStringList{"[bench] line",    "[check] line", "[ipc] line",  "[AppEnv] line",
                           "[signals] line",  "[db] line",    "[download] line", "[update] line",
                           "[tls] line",      "CollectThread line"};
    }
    void rulesTurnAnAreaOff()
    {
        QFETCH(QString, rules);
        QFETCH(QStringList, gone);
        QStringList expected = allLines() << QStringLiteral("other.area: foreign line");
        // removeAll() ignores text it does not find, so a line in "gone" must be spelled exactly
        // as in allLines().
        for (const QString &line : gone)
            expected.removeAll(line);
        QCOMPARE(linesOf({QStringLiteral("plain")}, rules), expected);
    }
};

QTEST_GUILESS_MAIN(TestLogCategories)
#include "tst_logcategories.moc"
