// Closing the window while a model downloads from the local server: "否" keeps the
// download and the window, "是" stops the download, keeps its partial file and closes.
#include <QCryptographicHash>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <stdlib.h>

#include "desktopapp.h"
#include "downloadserverfixture.h"
#include "orchestration/plat.h"
#include "shell/downloadhandler.h"
#include "shell/exitconfirmdialog.h"
#include "shell/mainwindow.h"
#include "shell/mainwindowui.h"
#include "shell/qsingleapplication.h"
#include "shelltestenv.h"

namespace {

const QString kQianwenFile = QStringLiteral("Qwen1_5-7B-Chat-q4_0.gguf");
// 1 MiB, used both as the catalogue's size and as the length of the served file, so the two agree.
constexpr qint64 kSize = 1 << 20;

// Answers the next exit dialog, after checking that it asks about the download.
void answerNextDialog(bool accept, bool *askedAboutDownload)
{
    // Has to be called before the click that opens the dialog: that click does not return while
    // the modal dialog is open, and the timer fires inside the dialog's own event loop. The flag's
    // pointer is copied, so the flag must outlive the timer. With no dialog open the flag stays
    // false, which fails the caller's check.
    QTimer::singleShot(200, [=] {
        auto *dialog = qobject_cast<ExitConfirmDialog *>(QApplication::activeModalWidget());
        // Read before the click below, because a closed dialog no longer has visible labels.
        if (!dialog)
            return;
        *askedAboutDownload = dialog->downloadLabel()->isVisible() && !dialog->benchmarkLabel()->isVisible();
        QTest::mouseClick(accept ? dialog->acceptButton() : dialog->rejectButton(), Qt::LeftButton);
    });
}

} // namespace

class CloseDuringDownloadTest : public QObject {
    Q_OBJECT

private slots:
    void closeAsksAndKeepsThePartialFile();
};

// One transfer goes through both answers: after the refusal it must still be growing, and only
// then is the window closed for good.
void CloseDuringDownloadTest::closeAsksAndKeepsThePartialFile()
{
    DownloadServerFixture server;
    QVERIFY(server.start());
    QVERIFY(server.put(QStringLiteral("20240802/") + kQianwenFile, QByteArray(kSize, 'q')));
    QVERIFY(server.setRate(64 * 1024)); // about sixteen seconds for the whole file
    ShellTestEnv env({1000, kSize, true, server.host()});
    QVERIFY(env.isValid());
    // The catalogue's host route needs a digest to check a download against.
    const QByteArray sha1 = QCryptographicHash::hash(QByteArray(kSize, 'q'), QCryptographicHash::Sha1).toHex();
    env.writeConfig({1000, kSize, true, server.host()}, QStringLiteral("[catalog]\nqianwen_sha1=%1\n").arg(QLatin1String(sha1)));
    DesktopApp desktop(env.settings(), env.databasePath());
    desktop.catalog().overrideMemory(Q_INT64_C(32) << 30, Q_INT64_C(32) << 30);

    MainWindow &window = desktop.createWindow();
    window.show();
    window.downloadHandler().downloadFromHome(LlmModel::QianWen);
    const QString partial = env.modelsDir() + QLatin1Char('/') + kQianwenFile + QStringLiteral(".tmpdl");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() > 0, 15000);
    QVERIFY(window.downloadHandler().isBusy());

    bool asked = false;
    answerNextDialog(false, &asked);
    QTest::mouseClick(window.ui()->sys_close_btn, Qt::LeftButton);
    QVERIFY(asked);
    QVERIFY(window.isVisible());
    QVERIFY(window.downloadHandler().isBusy());
    // Measured after the dialog has closed, so growth beyond it can only come from a transfer that
    // outlived the question.
    const qint64 before = QFileInfo(partial).size();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() > before, 10000); // still downloading

    asked = false;
    answerNextDialog(true, &asked);
    QTest::mouseClick(window.ui()->sys_close_btn, Qt::LeftButton);
    QVERIFY(asked);
    QVERIFY(!window.isVisible());
    QVERIFY(!window.downloadHandler().isBusy());
    QVERIFY(QFileInfo(partial).size() > 0);
    // Short of the full size, the file shows that the transfer was stopped and did not simply run
    // to its end.
    QVERIFY(QFileInfo(partial).size() < kSize);
    QVERIFY(!QFileInfo::exists(env.modelsDir() + QLatin1Char('/') + kQianwenFile));
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    char runDir[] = "/tmp/zyntra-shell-close-XXXXXX";
    // mkdtemp replaces the X's in place, so the name must be a writable array. The directory is
    // made before the application object, which then starts with a private runtime directory.
    if (!mkdtemp(runDir))
        return 1;
    qputenv("XDG_RUNTIME_DIR", runDir);
    int rc = 1;
    {
        // The inner scope destroys the application before its runtime directory is removed.
        QSingleApplication app(argc, argv);
        CloseDuringDownloadTest test;
        rc = QTest::qExec(&test, argc, argv);
    }
    QDir(QString::fromLocal8Bit(runDir)).removeRecursively();
    return rc;
}

#include "tst_close_download.moc"
