// Opens the history page of a real main window over N stored runs and prints, as one
// line of JSON, the longest gap between ticks of a 1 ms event-loop timer while it
// opens (and, for reference, while the window idles). For bench/history-open.
//   zyntra-historyopen RUNS [--eager]   --eager reads every row at once (the way a
//   page without lazy loading would), for the side-by-side figure.
#include <QApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QTimer>
#include <cstdio>

#include "desktopapp.h"
#include "orchestration/plat.h"
#include "services/databasehandler.h"
#include "services/historylistmodel.h"
#include "services/historystore.h"
#include "shell/historypage.h"
#include "shell/mainwindow.h"
#include "shell/mainwindowui.h"
#include <QStackedWidget>
#include "shelltestenv.h"

namespace {

// Two devices with their names and sums, as a real run stores them.
BenchSummary run(int i)
{
    BenchSummary s;
    s.model = i % 3 ? LlmModel::QianWen : LlmModel::OrionStar;
    s.endtime = 1760000000 + qint64(i) * 3600;
    s.starttime = s.endtime - 900;
    s.qver = QStringLiteral("1.0");
    s.cpuName = QStringLiteral("AMD Ryzen 9 7950X 16-Core Processor");
    s.gpuName = QStringLiteral("NVIDIA GeForce RTX 4070");
    s.totalMemory = Q_INT64_C(64) << 30;
    s.gpuMemory = Q_INT64_C(12) << 30;
    s.deviceTypes = {DeviceType::GPU, DeviceType::CPU};
    for (DeviceType d : s.deviceTypes) {
        DeviceResult r;
        r.started = true;
        r.devicetype = int(d);
        r.platform = d == DeviceType::GPU ? int(ComputePlat::CUDA12_2) : int(ComputePlat::AVX2);
        r.devicename = d == DeviceType::GPU ? s.gpuName : s.cpuName;
        r.score = (d == DeviceType::GPU ? 900000 : 150000) + (i * 37) % 5000;
        r.sum_n_eval = 3000 + i % 200;
        r.sum_t_eval_ms = d == DeviceType::GPU ? 60000 : 250000;
        r.sum_n_p_eval = 8000;
        r.sum_t_p_eval_ms = d == DeviceType::GPU ? 4000 : 40000;
        r.n_valid_questions = 10;
        r.avg_t_load_ms = 1800;
        s.deviceResults.insert(d, r);
        s.score = std::max(s.score, r.score);
    }
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "*.debug=false");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 500;
    const bool eager = argc > 2 && QByteArray(argv[2]) == "--eager";

    ShellTestEnv env;
    if (!env.isValid())
        return 2;
    DesktopApp desktop(env.settings(), env.databasePath());
    QSqlDatabase db = desktop.database().database();
    db.transaction();
    for (int i = 0; i < runs; ++i)
        HistoryStore::insertRow(db, run(i), QJsonObject(), nullptr);
    db.commit();

    desktop.catalog().overrideMemory(Q_INT64_C(64) << 30, Q_INT64_C(48) << 30);
    plat::overrideIsa(true, false);
    MainWindow &window = desktop.createWindow();
    window.show();
    // From the result page, as a user does: the window already wears the result style
    // (the switch from the home page's style is a cost of every page, not of this one).
    window.ui()->tab->setCurrentIndex(MainWindowUi::ResultPageIndex);

    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, idleGap = 0, openGap = 0, openMs = 0;
    bool opening = false;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed() / 1000;
        if (last > 0) {
            qint64 &gap = opening ? openGap : idleGap;
            gap = std::max(gap, now - last);
        }
        last = now;
    });
    tick.start(1);
    // Idle first, then open the page and keep ticking while it lays out and paints.
    QTimer::singleShot(600, [&] {
        opening = true;
        QTimer::singleShot(0, [&] {
            QElapsedTimer t;
            t.start();
            window.showHistory();
            if (eager) {
                HistoryListModel *model = window.historyPage()->model();
                while (model->canFetchMore(QModelIndex()))
                    model->fetchMore(QModelIndex());
            }
            openMs = t.elapsed();
            // No repaint here: a button click leaves painting to the event loop, and a
            // forced paint came on top of the one the page switch had already asked for.
        });
        QTimer::singleShot(800, &app, &QCoreApplication::quit);
    });
    app.exec();
    if (!qEnvironmentVariableIsEmpty("ZYNTRA_HISTORYOPEN_SHOT"))
        window.grab().save(qEnvironmentVariable("ZYNTRA_HISTORYOPEN_SHOT"));
    std::printf("{\"runs\": %d, \"eager\": %s, \"rows_read\": %d, \"open_call_ms\": %lld, "
                "\"longest_gap_opening_ms\": %.1f, \"longest_gap_idle_ms\": %.1f}\n",
                runs, eager ? "true" : "false", int(window.historyPage()->model()->rowCount()), openMs,
                openGap / 1000.0, idleGap / 1000.0);
    return 0;
}
