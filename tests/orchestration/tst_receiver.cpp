#include <QtTest>
#include <atomic>
#include <cstring>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <unistd.h>

#include "orchestration/benchsession.h"
#include "orchestration/copydataserver.h"
#include "orchestration/ipcmanager.h"
#include "orchestration/plat.h"
#include "testenv.h"

namespace {
// The endpoint path is derived from this number, so a server on another handle does not collide
// with the shared one.
constexpr uint32_t kHandle = 0x1234ABCD;

// A filled-in record for one platform and question. Type 1 is the kind the session stores;
// otherRecordTypeIgnored() passes 2 to see it left alone.
ProgressRecord record(ComputePlat p, int type, int qid)
{
    ProgressRecord r;
    // The struct is sent as raw bytes, so padding and fields not set below must be defined too.
    std::memset(&r, 0, sizeof r);
    r.plat = int(p);
    r.type = type;
    r.qid = qid;
    r.qtype = 0;
    r.correct = 1;
    r.n_tokens_total = 42;
    r.t_load_ms = 812.5;
    r.t_predict_ms = 1500.25;
    r.t_total_ms = 2400;
    std::strcpy(r.bot_answer, "A");
    return r;
}

// Makes a deep copy, so the result may outlive a temporary record. Its length is exactly the
// record's size, which the receiver insists on.
QByteArray bytes(const ProgressRecord &r)
{
    return QByteArray(reinterpret_cast<const char *>(&r), sizeof r);
}

// Header and payload as they go over the wire, for tests that write to the socket themselves to
// split, cut short or misdirect a message. The header goes through encode_header() and is not
// copied from memory.
QByteArray frame(const QByteArray &data)
{
    copydata::Header h;
    h.wparam = 1;
    h.length = uint32_t(data.size());
    unsigned char head[copydata::kHeaderSize];
    copydata::encode_header(h, head);
    return QByteArray(reinterpret_cast<const char *>(head), int(sizeof head)) + data;
}

// A socket bound at `path`, listening or not; closing it leaves the file behind, as a killed owner does.
int boundSocket(const std::string &path, bool listening)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // One byte less than the array, which was zeroed above, so the path stays terminated. A longer
    // path would be cut.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    // The tests stop at the first failure: no bind without a socket, and listen only when asked
    // for. The descriptor is closed on failure, so -1 leaves nothing to clean up.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || (listening && ::listen(fd, 4) != 0)) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// The caller owns the descriptor; -1 means no connection. Success does not mean that the server
// has accepted yet: a connection can wait in the listen queue until the event loop runs.
int connectTo(const std::string &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}
}  // namespace

class TestReceiver : public QObject {
    Q_OBJECT
    TestEnv m_env;
    // Records reach the session whatever the installation says: a settings literal.
    plat m_catalog{Settings()};
    BenchSession m_session{m_catalog, Settings()};
    IPCManager m_receiver;

    // Sends on another thread while this (the GUI) thread runs the receiver.
    bool sendBlock(const QByteArray &data, uint64_t tag = 0) { return sendTo(kHandle, data, tag); }

    bool sendTo(uint32_t handle, const QByteArray &data, uint64_t tag = 0)
    {
        std::atomic<int> result{-1};
        std::thread sender([&] { result = copydata::send(handle, 1, tag, data.constData(), uint32_t(data.size())) ? 1 : 0; });
        const bool done = QTest::qWaitFor([&] { return result.load() >= 0; }, 30000);
        sender.join();
        return done && result.load() == 1;
    }

    // Looks up by value, so an absent device or question gives a default result instead of adding
    // an entry to the map.
    QuestionResult question(DeviceType d, int qid) const { return m_session.questionResults().value(d).value(qid); }

private slots:
    void initTestCase()
    {
        m_env.init();
        // Connected before listening starts, so no record can arrive without the session attached.
        m_session.listenTo(m_receiver);
        QVERIFY(m_receiver.listen(kHandle));
        QVERIFY(copydata::is_window(kHandle));
        // The receiver lives in this process, so its own pid finds it. "Not found" becomes 0,
        // which cannot equal the handle.
        QCOMPARE(copydata::find_window(long(::getpid()), "MainWindow", "Qt622dQWindowIcon").value_or(0), kHandle);
    }

    // Gives both devices fresh questions 1 to 10, none of them received, so that a record from an
    // earlier test cannot satisfy a later one. The numbers 7 or 77 used below are inside and
    // outside that range.
    void init()
    {
        QList<QuestionResult> set;
        for (int i = 1; i <= 10; ++i) {
            QuestionResult q;
            q.index = i;
            set << q;
        }
        m_session.setRun(LlmModel::QianWen, {DeviceType::GPU, DeviceType::CPU});
        m_session.rebuildQuestionMaps(set);
    }

    void wrongSizeChangesNothing()
    {
        // Has to be announced before the send. It also makes the test fail if the message does not
        // appear.
        QTest::ignoreMessage(QtDebugMsg, "invalid copy data");
        // The send succeeds although the content is thrown away: the acknowledgement covers
        // delivery only, and a runner with a bad block is not left waiting.
        QVERIFY(sendBlock(QByteArray(3000, '\1')));
        for (DeviceType d : {DeviceType::CPU, DeviceType::GPU})
            for (const QuestionResult &q : m_session.questionResults()[d])
                QVERIFY(!q.received);
    }

    void otherRecordTypeIgnored()
    {
        QVERIFY(sendBlock(bytes(record(ComputePlat::AVX2, 2, 7))));
        QVERIFY(!question(DeviceType::CPU, 7).received);
    }

    void questionRecordFillsDevice()
    {
        QVERIFY(sendBlock(bytes(record(ComputePlat::AVX2, 1, 7))));
        // question() returns a temporary; binding it to a const reference keeps it alive to the
        // end of the function.
        const QuestionResult &q = question(DeviceType::CPU, 7);
        QVERIFY(q.received);
        QCOMPARE(q.plat, ComputePlat::AVX2);
        QCOMPARE(q.type, DeviceType::CPU);
        QCOMPARE(q.n_tokens_total, 42);
        QCOMPARE(q.t_load_ms, 812.5);
        QCOMPARE(q.bot_answer, QStringLiteral("A"));
        // AVX2 belongs to the CPU, so the same question number under the GPU stays untouched.
        QVERIFY(!question(DeviceType::GPU, 7).received);
        // A question the run does not know is ignored.
        QVERIFY(sendBlock(bytes(record(ComputePlat::AVX2, 1, 77))));
        QVERIFY(!m_session.questionResults()[DeviceType::CPU].contains(77));
    }

    // The runner's attribution comes first, in a block of its own, and goes with the record
    // of its platform; a receiver that knew only the record would have ignored it.
    void attributionGoesWithTheNextRecord()
    {
        const DeviceAttributionRecord a = encode_device_attribution({int(ComputePlat::Vulkan), "Vulkan", "Radeon", 24, 25});
        const QByteArray block(reinterpret_cast<const char *>(&a), int(sizeof a));
        // The tag is what tells an attribution from a record. The block is held back until a
        // record with the same platform arrives.
        QVERIFY(sendBlock(block, kDeviceAttributionDataTag));
        QVERIFY(sendBlock(bytes(record(ComputePlat::Vulkan, 1, 5))));
        const QuestionResult q = question(DeviceType::GPU, 5);
        QVERIFY(q.received);
        QVERIFY(q.attribution);
        QCOMPARE(q.attribution->backend, std::string("Vulkan"));
        QCOMPARE(q.attribution->n_gpu_layers, 24);
        // Used once: the next record of the platform came without one.
        QVERIFY(sendBlock(bytes(record(ComputePlat::Vulkan, 1, 6))));
        QVERIFY(!question(DeviceType::GPU, 6).attribution);
        // Under the record's tag the same bytes are a block of the wrong size.
        QTest::ignoreMessage(QtDebugMsg, "invalid copy data");
        // Acknowledged like other blocks that are then discarded.
        QVERIFY(sendBlock(block));
    }

    // A workload's figures come in a block of their own tag beside the scored records: they
    // reach the document, never a question, and the record after them is read as before.
    void workloadBesideTheRecords()
    {
        WorkloadFigures f;
        f.kind = WorkloadKind::Concurrent;
        f.plat = int(ComputePlat::AVX2);
        f.table_version = "1";
        WorkloadStep s;
        s.param = 4;
        s.n_gen = 256;
        s.gen_tps = 120;
        f.steps.push_back(s);
        const WorkloadRecord w = encode_workload_record(f);
        const QByteArray block(reinterpret_cast<const char *>(&w), int(sizeof w));
        QSignalSpy workloads(&m_receiver, &IPCManager::workloadReceived);
        QSignalSpy records(&m_receiver, &IPCManager::recordReceived);
        QVERIFY(sendBlock(block, kWorkloadDataTag));
        QCOMPARE(workloads.size(), 1);
        QCOMPARE(records.size(), 0);
        QVERIFY(sendBlock(bytes(record(ComputePlat::AVX2, 1, 8))));
        QCOMPARE(records.size(), 1);
        QVERIFY(question(DeviceType::CPU, 8).received);
        QJsonObject doc;
        m_session.buildResultDocument(doc);
        QCOMPARE(doc["workloads"][0]["workload"].toString(), QStringLiteral("concurrent"));
        QCOMPARE(doc["workloads"][0]["steps"][0]["gen_tps"].toDouble(), 120.0);
        // Under the record's tag the same bytes are a block of the wrong size.
        QTest::ignoreMessage(QtDebugMsg, "invalid copy data");
        QVERIFY(sendBlock(block));
        QCOMPARE(workloads.size(), 1);
    }

    void splitWritesReassembled()
    {
        const QByteArray message = frame(bytes(record(ComputePlat::OpenCL, 1, 8)));
        std::atomic<int> reply{-1};
        std::thread sender([&] {
            const int fd = connectTo(copydata::endpoint_path(kHandle));
            if (fd < 0) {
                reply = 0;
                return;
            }
            for (int off = 0; off < message.size(); off += 97) {
                const int n = std::min(97, int(message.size()) - off);
                if (::write(fd, message.constData() + off, size_t(n)) != n)
                    break;
                ::usleep(500);
            }
            char ack = 0;
            reply = ::read(fd, &ack, 1) == 1 ? 1 : 0;
            ::close(fd);
        });
        QTRY_VERIFY_WITH_TIMEOUT(reply.load() >= 0, 30000);
        sender.join();
        QCOMPARE(reply.load(), 1);
        QVERIFY(question(DeviceType::GPU, 8).received);
        QCOMPARE(question(DeviceType::GPU, 8).t_predict_ms, 1500.25);
    }

    void otherUserRefused()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to drop to another user");
        const passwd *nobody = ::getpwnam("nobody");
        QVERIFY(nobody);
        // Open the path to the other user, so that only the peer check stands in the way.
        const std::string dir = copydata::endpoint_dir();
        const std::string path = copydata::endpoint_path(kHandle);
        const QByteArray root = QFile::encodeName(QFileInfo(m_env.path("runtime")).absolutePath());
        const QByteArray runtime = QFile::encodeName(m_env.path("runtime"));
        for (const char *d : {root.constData(), runtime.constData(), dir.c_str()})
            QCOMPARE(::chmod(d, 0711), 0);
        QCOMPARE(::chmod(path.c_str(), 0777), 0);
        const QByteArray message = frame(bytes(record(ComputePlat::AVX2, 1, 9)));
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
                ::_exit(3);
            const int fd = connectTo(path);
            if (fd < 0)
                ::_exit(2);
            (void)!::write(fd, message.constData(), size_t(message.size()));
            char ack = 0;
            ::_exit(::read(fd, &ack, 1) == 1 ? 1 : 0);
        }
        int status = -1;
        bool reaped = false;
        QTRY_VERIFY_WITH_TIMEOUT(reaped || (reaped = ::waitpid(child, &status, WNOHANG) == child), 30000);
        for (const char *d : {root.constData(), runtime.constData(), dir.c_str()})
            ::chmod(d, 0700);
        ::chmod(path.c_str(), 0600);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);  // connected, but no answer
        QVERIFY(!question(DeviceType::CPU, 9).received);
        // The channel still serves the owner afterwards.
        QVERIFY(sendBlock(bytes(record(ComputePlat::AVX2, 1, 9))));
        QVERIFY(question(DeviceType::CPU, 9).received);
    }

    // Closing (quit, or listen again) while peers are still in the middle of a message.
    void closeWithPeersMidMessage()
    {
        const uint32_t handle = 0x0C0FFEE0;
        CopyDataServer server;
        QVERIFY(server.listen(handle));
        const QByteArray head = frame(bytes(record(ComputePlat::AVX2, 1, 1))).left(6);
        QList<int> peers;
        for (int i = 0; i < 8; ++i) {
            const int fd = connectTo(copydata::endpoint_path(handle));
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, head.constData(), size_t(head.size())), qsizetype(head.size()));
            peers << fd;
        }
        QTRY_COMPARE_WITH_TIMEOUT(server.pendingBytes(), qint64(8 * head.size()), 30000);  // all accepted and part-read
        QCOMPARE(server.pendingPeers(), 8);
        server.close();
        QVERIFY(!copydata::is_window(handle));
        for (int fd : peers) {
            char c = 0;
            QCOMPARE(::read(fd, &c, 1), qsizetype(0));  // dropped without an answer
            ::close(fd);
        }
    }

    void endpointInUseOrStale()
    {
        CopyDataServer second;
        // The second server is refused while m_receiver holds the handle, and remains usable for
        // the handles that follow.
        QVERIFY(!second.listen(kHandle));  // the live one is not taken over
        const uint32_t stale = 0x0BADF00D;
        // An ordinary file at the endpoint's path, not a socket, does not block it.
        QFile f(QString::fromStdString(copydata::endpoint_path(stale)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(second.listen(stale));
        QVERIFY(copydata::is_window(stale));
        second.close();
        QVERIFY(!copydata::is_window(stale));

        // A socket file whose owner died (nothing accepts there) is taken over.
        const std::string dead = copydata::endpoint_path(stale);
        // Bound but never listening, then closed: the file remains and a connection to it is
        // refused, as after a crash.
        const int orphan = boundSocket(dead, false);
        QVERIFY(orphan >= 0);
        ::close(orphan);
        QVERIFY(QFileInfo(QString::fromStdString(dead)).exists());
        QVERIFY(second.listen(stale));
        // No handler is set on this server, so it is the acknowledgement alone that proves the new
        // endpoint works.
        QVERIFY(sendTo(stale, bytes(record(ComputePlat::AVX2, 1, 5))));
        second.close();

        // A listener that holds no claim (another build, another tool) is never removed either.
        const uint32_t foreign = 0x0BADF00F;
        const std::string path = copydata::endpoint_path(foreign);
        const int listener = boundSocket(path, true);
        QVERIFY(listener >= 0);
        struct stat before {};
        // The inode is compared before and after: a file removed and created again under the same
        // name would normally show another one.
        QCOMPARE(::lstat(path.c_str(), &before), 0);
        QVERIFY(!second.listen(foreign));
        struct stat after {};
        QCOMPARE(::lstat(path.c_str(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        // The foreign listener can still be reached, so the refused attempt did it no harm.
        const int peer = connectTo(path);
        QVERIFY(peer >= 0);
        ::close(peer);
        ::close(listener);
    }

    // Peers that never finish their message: bounded in number and bytes (the longest idle
    // make room), dropped when idle, and a real record still gets through meanwhile.
    void unfinishedPeersAreBounded()
    {
        const uint32_t handle = 0x0B0B0B0B;
        CopyDataServer server;
        int records = 0;
        server.setHandler([&](const copydata::Header &, const QByteArray &data) {
            records += data.size() == qsizetype(kProgressRecordSize) ? 1 : 0;
        });
        // Long enough that the held peers are still there when counted on a loaded machine.
        server.setIdleTimeout(5000);
        QVERIFY(server.listen(handle));
        copydata::Header h;
        h.length = copydata::kMaxLength;
        unsigned char head[copydata::kHeaderSize];
        copydata::encode_header(h, head);
        const QByteArray part =
            QByteArray(reinterpret_cast<const char *>(head), int(sizeof head)) + QByteArray(256 << 10, 'x');
        const int n = CopyDataServer::kMaxPeers + 40;
        std::vector<int> peers;
        std::atomic<bool> done{false};
        std::thread flood([&] {
            for (int i = 0; i < n; ++i) {
                const int fd = connectTo(copydata::endpoint_path(handle));
                if (fd >= 0)
                    (void)!::send(fd, part.constData(), size_t(part.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
                peers.push_back(fd);
            }
            done = true;
        });
        int maxPeers = 0;
        qint64 maxBytes = 0;
        QVERIFY(QTest::qWaitFor(
            [&] {
                maxPeers = std::max(maxPeers, server.pendingPeers());
                maxBytes = std::max(maxBytes, server.pendingBytes());
                return done.load();
            },
            20000));
        flood.join();
        (void)QTest::qWaitFor([&] {  // the last ones read, and still within the bounds
            maxPeers = std::max(maxPeers, server.pendingPeers());
            maxBytes = std::max(maxBytes, server.pendingBytes());
            return false;
        }, 200);
        QVERIFY2(maxPeers <= CopyDataServer::kMaxPeers, qPrintable(QString::number(maxPeers)));
        QVERIFY2(maxBytes <= CopyDataServer::kMaxPendingBytes, qPrintable(QString::number(maxBytes)));
        QVERIFY(server.pendingPeers() > 0);

        std::atomic<int> result{-1};
        const QByteArray r = bytes(record(ComputePlat::AVX2, 1, 3));
        std::thread sender([&] { result = copydata::send(handle, 1, 0, r.constData(), uint32_t(r.size())) ? 1 : 0; });
        QVERIFY(QTest::qWaitFor([&] { return result.load() >= 0; }, 30000));
        sender.join();
        QCOMPARE(result.load(), 1);
        QCOMPARE(records, 1);

        QTRY_COMPARE_WITH_TIMEOUT(server.pendingPeers(), 0, 30000);  // the sweep drops the idle
        QCOMPARE(server.pendingBytes(), qint64(0));
        for (int fd : peers)
            if (fd >= 0)
                ::close(fd);
    }
};

QTEST_GUILESS_MAIN(TestReceiver)
#include "tst_receiver.moc"
