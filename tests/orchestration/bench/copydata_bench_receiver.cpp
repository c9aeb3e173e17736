// Bench helper: a copy-data server on one handle that counts the records it receives.
// Prints "ready" once it listens; answers each line on standard input with
// "records N peers P bytes B"; the end of its input ends it.
#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "orchestration/copydataserver.h"
#include "record/progressrecord.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const uint32_t handle = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 16)) : 0x00B0B0B0u;
    CopyDataServer server;
    long records = 0;
    server.setHandler([&](const copydata::Header &, const QByteArray &data) {
        records += data.size() == qsizetype(kProgressRecordSize) ? 1 : 0;
    });
    if (!server.listen(handle)) {
        std::fprintf(stderr, "copydata_bench_receiver: error: cannot listen on %08X\n", handle);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buf[256];
        if (::read(STDIN_FILENO, buf, sizeof buf) <= 0) {
            app.quit();
            return;
        }
        std::printf("records %ld peers %d bytes %lld\n", records, server.pendingPeers(),
                    static_cast<long long>(server.pendingBytes()));
        std::fflush(stdout);
    });
    return app.exec();
}
