// zyntra-fetch URL TARGET [CA_FILE]: one resumable download with QDownloader, continuing
// any partial file. Exit 0 when the transfer succeeded, 1 when it failed, 2 on bad use.
// Prints "peak_rss_kib=<n>" last, for the benchmark; the kill-safety test kills it at will.
#include <QCoreApplication>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <cstdio>

#include "services/qdownloader.h"

static long peakRssKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3 || args.size() > 4) {
        std::fprintf(stderr, "usage: zyntra-fetch URL TARGET [CA_FILE]\n");
        return 2;
    }
    if (args.size() == 4) {
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.addCaCertificates(QSslCertificate::fromPath(args[3]));
        QSslConfiguration::setDefaultConfiguration(conf);
    }
    QDownloader downloader;
    downloader.setUrl(args[1]);
    downloader.setFilePath(args[2]);
    downloader.setKeepPartial(true);
    QObject::connect(&downloader, &QDownloader::downloadFinished, &app,
                     [&] { app.exit(downloader.isSuccess() ? 0 : 1); });
    if (downloader.start() != QDownloader::Started) {
        std::fprintf(stderr, "zyntra-fetch: error: %s\n", qPrintable(downloader.lastErrorText()));
        return 1;
    }
    const int rc = app.exec();
    if (rc != 0)
        std::fprintf(stderr, "zyntra-fetch: error: %s\n", qPrintable(downloader.lastErrorText()));
    std::printf("peak_rss_kib=%ld\n", peakRssKib());
    return rc;
}
