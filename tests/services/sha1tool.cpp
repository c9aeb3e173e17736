// zyntra-sha1 FILE: the file's SHA-1 as HashThread computes it for the download page.
// Used by bench/download-vs-curl to compare with `openssl dgst -sha1`.
#include <QCoreApplication>
#include <cstdio>

#include "services/hashthread.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        std::fprintf(stderr, "usage: zyntra-sha1 FILE\n");
        return 2;
    }
    HashThread worker;
    QString digest;
    QObject::connect(&worker, &HashThread::sig_fileHash, &app, [&](const QString &, const QString &hash) {
        digest = hash;
        app.quit();
    });
    worker.setFilePath(app.arguments()[1]);
    worker.start();
    app.exec();
    worker.wait();
    if (digest.isEmpty()) {
        std::fprintf(stderr, "zyntra-sha1: error: cannot read %s\n", qPrintable(app.arguments()[1]));
        return 1;
    }
    std::printf("%s\n", qPrintable(digest));
    return 0;
}
