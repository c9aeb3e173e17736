#include "services/collectthread.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QProcess>

#include "orchestration/appenv.h"
#include "orchestration/processgroup.h"

CollectThread::CollectThread(QObject *parent) : QThread(parent) {}

CollectThread::~CollectThread()
{
    qDebug() << "CollectThread::~CollectThread()";
    wait();
}

void CollectThread::run()
{
    qDebug() << "CollectThread start";
    m_output.clear();
    QElapsedTimer timer;
    timer.start();
    const QString path = nvidiaSmiPath();
    if (!path.isEmpty()) {
        qDebug() << "start collecting: " << path;
        QProcess process;
        processgroup::prepare(process);
        process.start(path, QStringList(), QIODevice::ReadWrite);
        process.waitForStarted(30000);
        process.waitForFinished(10000);
        QString text;
        if (process.state() != QProcess::NotRunning) {
            qDebug() << "process is already running, force to terminate process";
            processgroup::killGroup(process);
            process.waitForFinished(5000);
        } else {
            qDebug() << "exitCode:" << process.exitCode();
            text = QString::fromUtf8(process.readAllStandardOutput());
        }
        process.close();
        if (!text.isEmpty()) {
            m_output = text;
            qDebug() << "------------------------";
            qDebug().noquote() << text;
            qDebug() << "------------------------";
        }
        qDebug() << "collecttimer elapsed: " << timer.elapsed();
    }
    qDebug() << "CollectThread end";
}
