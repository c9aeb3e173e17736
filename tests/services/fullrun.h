// A whole CPU benchmark on the real runner for the report tests: a program folder with the
// staged AVX2 tokenmill, a sealed question set and a tiny generated model, then one run.
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include "orchestration/benchsession.h"
#include "orchestration/ipcmanager.h"
#include "orchestration/plat.h"
#include "persistencetestenv.h"
#include "programobjects.h"
#include "questionfile.h"
#include "testfiles.h"
#include "services/databasehandler.h"
#include "services/reporter.h"
#include "services/resulthandoff.h"

namespace fullrun {

inline const QString kStage = QStringLiteral(ZYNTRA_TEST_STAGE_DIR);
inline const QString kMkModel = QStringLiteral(ZYNTRA_TEST_MKMODEL);

// Why this machine cannot run it, or empty.
inline QString unavailable()
{
    if (!QFileInfo(kStage + "/bin/avx2/tokenmill").isExecutable() || !QFileInfo(kMkModel).isExecutable())
        return QStringLiteral("the staged tokenmill (bin/avx2) or zyntra-mkmodel is not built");
    if (!hasAvx2())
        return QStringLiteral("this processor cannot run the AVX2 runner");
    return QString();
}

// The program folder of env: runner, four questions (two of them choice), the qianwen model.
inline void prepareInstallation(TestEnv &env)
{
    const QString program = env.programDir();
    QVERIFY(copyDir(kStage + "/bin/avx2", program + "/bin/avx2"));
    // The processor's best CPU build is the one a run picks: on an AVX-512 machine it must be there too.
    if (hasAvx512())
        QVERIFY(copyDir(kStage + "/bin/avx512", program + "/bin/avx512"));
    QVERIFY(writeSealedQuestions(program + "/assets/questions.dat", questionSet(4, 2)));
    QDir().mkpath(program + "/models");
    QProcess mk;
    mk.start(kMkModel, {"--out", program + "/models/Qwen1_5-7B-Chat-q4_0.gguf", "--arch", "qwen2", "--answer", "A",
                        "--tokens", "12"});
    QVERIFY(mk.waitForFinished(120000));
    QCOMPARE(mk.exitCode(), 0);
}

// One CPU run through the receiver and the session with the services started (database, reporter).
inline void runCpuBenchmark(ProgramObjects &p)
{
    p.handoff.startServices(p.session);
    p.catalog.overrideMemory(Q_INT64_C(64) << 30, Q_INT64_C(32) << 30);
    p.session.listenTo(p.receiver);
    QVERIFY(p.receiver.listenOnOwnHandle());
    p.session.setWindowHandle(p.receiver.windowHandle());
    QSignalSpy finished(&p.session, &BenchSession::sig_benchmarkFinished);
    QSignalSpy handled(&p.handoff, &ResultHandoff::sig_runHandled);
    p.session.start(LlmModel::QianWen, {DeviceType::CPU});
    QVERIFY(finished.wait(240000));
    p.receiver.stopListening();
    QVERIFY(p.session.summary().score > 0);
    // The run is written off the GUI thread, after the run's end.
    QTRY_COMPARE_WITH_TIMEOUT(handled.count(), 1, 60000);
    QCOMPARE(handled.at(0).at(0).toBool(), true);
}

}  // namespace fullrun
