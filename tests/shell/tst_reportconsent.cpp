// The question whether results may be sent: answered by keyboard or mouse in the real
// dialog, asked once by the composition root, and kept in the per-user settings file.
#include <QApplication>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "desktopapp.h"
#include "guitestmain.h"
#include "services/reportconsent.h"
#include "shell/dialogframe.h"
#include "shell/mainwindow.h"
#include "shell/reportconsentdialog.h"
#include "shelltestenv.h"

namespace {

// Reads the ini file directly through a temporary QSettings instead of asking ReportConsent, so a
// check made with it shows what was stored rather than what an object remembers. A missing key
// gives an empty string.
QString storedAnswer(const QString &file)
{
    return QSettings(file, QSettings::IniFormat).value(QStringLiteral("report/send")).toString();
}

} // namespace

// Tests the consent at three levels: ReportConsent on prepared files, the dialog driven by input
// events, and DesktopApp asking by itself. Qt Test calls the private slots in declaration order,
// and a slot with a _data partner once per row.
class TestReportConsent : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void storedAnswers_data();
    void storedAnswers();
    void answers_data();
    void answers();
    void askedOnceAndKept();

private:
    QString freshSettingsFile();

    ShellTestEnv m_env;
    QTemporaryDir m_dir;
    // Raised before each use, so the first path holds config-1 and no two rows share a settings
    // file.
    int m_files = 0;
};

void TestReportConsent::initTestCase()
{
    QVERIFY(m_env.isValid());
    QVERIFY(m_dir.isValid());
}

// Only composes a path; neither the folder nor the file is created, so a ReportConsent opened on
// it starts without a stored answer.
QString TestReportConsent::freshSettingsFile()
{
    return m_dir.filePath(QStringLiteral("config-%1/config.ini").arg(++m_files));
}

// clang-format off
void TestReportConsent::storedAnswers_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("allowed");
    // An empty string here means that storedAnswers() writes no file at all, not that it stores an
    // empty value.
    QTest::newRow("no answer yet")  << ""      << false << false;
    QTest::newRow("yes")            << "true"  << true  << true;
    QTest::newRow("no")             << "false" << true  << false;
    // Text that is neither true nor false counts as unanswered, and sending stays off.
    QTest::newRow("not an answer")  << "maybe" << false << false;
}
// clang-format on

void TestReportConsent::storedAnswers()
{
    QFETCH(QString, stored);
    QFETCH(bool, asked);
    QFETCH(bool, allowed);
    const QString file = freshSettingsFile();
    if (!stored.isEmpty()) {
        // Lives only in this block: the destructor writes pending values out before ReportConsent
        // opens the same file.
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue(QStringLiteral("report/send"), stored);
        // The installation id beside it stays as it is.
        settings.setValue(QStringLiteral("common/uid"), QStringLiteral("sealed-id"));
    }
    ReportConsent consent(file);
    QCOMPARE(consent.asked(), asked);
    QCOMPARE(consent.allowed(), allowed);

    QSignalSpy changed(&consent, &ReportConsent::sig_changed);
    // Setting the opposite answer makes each row a real change, so exactly one signal is due. An
    // unanswered file reads as not allowed and therefore goes to true.
    QVERIFY(consent.setAllowed(!allowed));
    QCOMPARE(changed.count(), 1);
    // New objects on the same path must read the answer back, which shows that it outlives the
    // object that set it.
    QCOMPARE(ReportConsent(file).allowed(), !allowed);
    QVERIFY(ReportConsent(file).asked());
    if (!stored.isEmpty())
        QCOMPARE(QSettings(file, QSettings::IniFormat).value(QStringLiteral("common/uid")).toString(),
                 QStringLiteral("sealed-id"));
}

// clang-format off
void TestReportConsent::answers_data()
{
    // Words separated by spaces, played from left to right by answers(); each is one key press or
    // one click.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("Esc")                 << "esc"           << false;
    QTest::newRow("Enter on the default") << "enter"        << false;
    QTest::newRow("Tab to close, Enter") << "tab enter"     << false;
    QTest::newRow("Tab to close, Space") << "tab space"     << false;
    // Focus starts on the refuse button; the first Tab reaches the close button and the second the
    // allow button. A third Tab wraps round to refuse, while Shift+Tab goes from refuse straight
    // to allow.
    QTest::newRow("Tab, Tab, Enter")     << "tab tab enter" << true;
    QTest::newRow("Tab, Tab, Space")     << "tab tab space" << true;
    QTest::newRow("three Tabs, Enter")   << "tab tab tab enter" << false;
    QTest::newRow("Shift+Tab, Enter")    << "backtab enter" << true;
    QTest::newRow("close button")        << "close"         << false;
    QTest::newRow("allow button")        << "allow"         << true;
    QTest::newRow("refuse button")       << "refuse"        << false;
}
// clang-format on

void TestReportConsent::answers()
{
    QFETCH(QString, steps);
    QFETCH(bool, accepted);
    QWidget window;
    window.resize(920, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ReportConsentDialog dialog(&window);
    QSignalSpy finished(&dialog, &QDialog::finished);
    // open() returns at once, unlike exec(), so the test can send its events from the lines below.
    dialog.open();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(dialog.windowTitle(), ReportConsentDialog::tr("发送测试结果"));
    QVERIFY(dialog.refuseButton()->isDefault());
    // Focus can arrive a little after activation, hence the polling. The cast gives both sides of
    // the comparison the same type.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(dialog.refuseButton()));
    for (const QString &step : steps.split(QLatin1Char(' '))) {
        // Looked up again for every step, because the step before may have moved the focus.
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        if (step == QLatin1String("esc"))
            QTest::keyClick(focus, Qt::Key_Escape);
        else if (step == QLatin1String("enter"))
            QTest::keyClick(focus, Qt::Key_Return);
        else if (step == QLatin1String("space"))
            QTest::keyClick(focus, Qt::Key_Space);
        else if (step == QLatin1String("tab"))
            QTest::keyClick(focus, Qt::Key_Tab);
        else if (step == QLatin1String("backtab"))
            QTest::keyClick(focus, Qt::Key_Backtab, Qt::ShiftModifier);
        else if (step == QLatin1String("close"))
            QTest::mouseClick(dialog.frame().closeButton(), Qt::LeftButton);
        else if (step == QLatin1String("allow"))
            QTest::mouseClick(dialog.allowButton(), Qt::LeftButton);
        else if (step == QLatin1String("refuse"))
            QTest::mouseClick(dialog.refuseButton(), Qt::LeftButton);
        // Tab stays within the dialog's three buttons.
        if (step.endsWith(QLatin1String("tab")))
            QVERIFY(QApplication::focusWidget() == dialog.allowButton() ||
                    QApplication::focusWidget() == dialog.refuseButton() ||
                    QApplication::focusWidget() == dialog.frame().closeButton());
    }
    // Exactly one finished signal per row, whichever way the dialog was closed; its argument is
    // the result code, and only Accepted means yes.
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt() == QDialog::Accepted, accepted);
}

// Two application lifetimes share one settings file: the first asks and gets a yes, the second
// must find that yes and stay quiet. The inner block destroys the first DesktopApp before the file
// is read and the second is built.
void TestReportConsent::askedOnceAndKept()
{
    const QString file = freshSettingsFile();
    {
        DesktopApp desktop(m_env.settings(), m_env.databasePath(), DesktopSetup{file, false});
        QVERIFY(!desktop.reportConsent()->asked());
        MainWindow &window = desktop.createWindow();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The question runs its own event loop: it is answered from inside that loop.
        QWidget *questionParent = nullptr;
        QTimer answer;
        answer.setInterval(10);
        connect(&answer, &QTimer::timeout, this, [&] {
            // The cast gives null while no modal widget is up, or a different one, and the timer
            // then simply tries again 10 ms later.
            auto *dialog = qobject_cast<ReportConsentDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Stopped before the click, so a later tick cannot answer a second time while the
            // dialog is closing.
            answer.stop();
            questionParent = dialog->parentWidget();
            QTest::mouseClick(dialog->allowButton(), Qt::LeftButton);
        });
        // Must run before the question is asked, since nothing after that call is reached while
        // the dialog's loop is running.
        answer.start();
        desktop.askReportConsentOnce();
        QTRY_VERIFY_WITH_TIMEOUT(desktop.reportConsent()->asked(), 20000);
        QCOMPARE(questionParent, static_cast<QWidget *>(&window));
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY(desktop.reportConsent()->allowed());
    }
    QCOMPARE(storedAnswer(file), QStringLiteral("true"));

    // The next start has its answer: no question.
    DesktopApp desktop(m_env.settings(), m_env.databasePath(), DesktopSetup{file, false});
    QVERIFY(desktop.reportConsent()->allowed());
    MainWindow &window = desktop.createWindow();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    desktop.askReportConsentOnce();
    // Gives a question that was only queued the chance to appear before the check that there is
    // none.
    QCoreApplication::processEvents();
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(storedAnswer(file), QStringLiteral("true"));
}

ZYNTRA_GUI_TEST_MAIN(TestReportConsent)
#include "tst_reportconsent.moc"
