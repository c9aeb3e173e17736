// The real zyntradesk as a process: a second start finds the first and exits 0
// without touching its log or endpoint; a crashed instance's endpoint is recovered.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <vector>

#include <sys/stat.h>

namespace {

// Yields 0 when lstat fails, so 0 stands for "no such file". lstat looks at the path itself and
// does not follow a symbolic link.
ino_t inodeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

// All tests share one temporary directory, so their isolation rests on init(), which empties the
// runtime directory and drops the log, and on cleanup(), which ends the process held in m_first.
class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void secondStartExitsAndKeepsFirst();
    void staleEndpointOfKilledInstanceIsRecovered();
    void stopSignalEndsCleanly_data();
    void stopSignalEndsCleanly();
    void simultaneousFirstStartsLeaveOne();

private:
    QProcessEnvironment environment() const;
    bool startFirst(QProcess &p);
    // Must agree with the XDG_RUNTIME_DIR that environment() sets; the probes and inode checks
    // look here.
    QString endpoint() const { return m_dir.filePath(QStringLiteral("run/zyntradesk/zyntradesk")); }
    QString logPath() const { return m_dir.filePath(QStringLiteral("work/zyntradesk.log")); }

    QTemporaryDir m_dir;
    QString m_program;
    // Owned by the test object rather than a local, because a failed QVERIFY returns from the test
    // at once and cleanup() must still find the process. A test that starts another one deletes
    // the old one first.
    QProcess *m_first = nullptr;
};

void SingleInstanceTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QDir root(m_dir.path());
    // Neither QFile::copy nor QFile::open creates parent directories, so these must exist before
    // the steps below.
    for (const char *d : {"app/assets", "app/bin", "app/models", "appdata", "work"})
        QVERIFY(root.mkpath(QLatin1String(d)));
    // A private copy of the program with its own configuration: reports stay on loopback.
    m_program = root.filePath(QStringLiteral("app/zyntradesk"));
    QVERIFY(QFile::copy(QStringLiteral(ZYNTRADESK_BIN), m_program));
    QFile config(root.filePath(QStringLiteral("app/assets/config.ini")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // The write is buffered and reaches the disk when config is destroyed at the end of this
    // function, before a test starts the program.
    config.write(
        "[report]\nhost=https://127.0.0.1:9\n[update]\nhost=127.0.0.1:9\n[catalog]\nhost=127.0.0.1:9\n");
}

void SingleInstanceTest::init()
{
    QDir(m_dir.filePath(QStringLiteral("run"))).removeRecursively();
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("run"))));
    // A runtime directory has to be accessible to its owner only, while the mode mkpath leaves
    // depends on the umask.
    QFile::setPermissions(m_dir.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A log left by an earlier test could already hold the "Log start" that startFirst() waits
    // for.
    QFile::remove(logPath());
}

// Qt Test runs this after a failed test too. A process that has already ended is unaffected by
// kill(), and m_first stays null in a test that never sets it.
void SingleInstanceTest::cleanup()
{
    if (m_first) {
        m_first->kill();
        m_first->waitForFinished(5000);
        delete m_first;
        m_first = nullptr;
    }
}

QProcessEnvironment SingleInstanceTest::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("APPDATA"), m_dir.filePath(QStringLiteral("appdata")));
    return env;
}

// Returns false if the process does not start within 30 s or is not up within a further 120 s. The
// caller keeps ownership of p in both cases.
bool SingleInstanceTest::startFirst(QProcess &p)
{
    p.setProgram(m_program);
    p.setProcessEnvironment(environment());
    p.setWorkingDirectory(m_dir.filePath(QStringLiteral("work")));
    // Only stderr is passed on to the test's own output; stdout stays captured.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start();
    if (!p.waitForStarted(30000))
        return false;
    // Up once its endpoint answers and its start lines are in the log.
    return QTest::qWaitFor(
        [this] {
            // Each poll uses a new socket, which drops its connection when the lambda returns.
            QLocalSocket s;
            s.connectToServer(endpoint());
            const bool up = s.waitForConnected(100);
            QFile log(logPath());
            return up && log.open(QIODevice::ReadOnly) && log.readAll().contains("Log start");
        },
        120000);
}

void SingleInstanceTest::secondStartExitsAndKeepsFirst()
{
    m_first = new QProcess;
    QVERIFY(startFirst(*m_first));
    const ino_t socket = inodeOf(endpoint());
    // Without this, two failed lookups would compare equal as 0 in the later inode check.
    QVERIFY(socket != 0);
    QFile before(logPath());
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray firstLog = before.readAll();
    before.close();

    QProcess second;
    second.setProcessEnvironment(environment());
    second.setWorkingDirectory(m_dir.filePath(QStringLiteral("work")));
    second.start(m_program, {QStringLiteral("--lang-en")});
    QVERIFY(second.waitForFinished(10000));
    // Checked first because an exit code means something only after a normal exit.
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(second.readAllStandardOutput(), QByteArray("instance already exists."));
    const QByteArray err = second.readAllStandardError();
    QVERIFY2(err.contains("zyntradesk already running.\n"), err.constData());

    // The first instance, its endpoint and its log are untouched.
    QCOMPARE(m_first->state(), QProcess::Running);
    QCOMPARE(inodeOf(endpoint()), socket);
    // Still the first instance's log, from its first line: neither truncated nor rewritten.
    QFile log(logPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray after = log.readAll();
    // A prefix comparison, since the first instance is still running and may have added lines
    // meanwhile.
    QVERIFY(after.startsWith(firstLog));
    QVERIFY(!after.mid(firstLog.size()).contains("--lang-en"));
}

void SingleInstanceTest::staleEndpointOfKilledInstanceIsRecovered()
{
    m_first = new QProcess;
    QVERIFY(startFirst(*m_first));
    const ino_t old = inodeOf(endpoint());
    m_first->kill(); // no clean-up: endpoint and lock stay behind
    QVERIFY(m_first->waitForFinished(60000));
    // Confirms the precondition: without a leftover endpoint the second start would have nothing
    // to recover.
    QVERIFY(QFileInfo::exists(endpoint()));
    // No check stands between this and the new assignment, so cleanup() cannot meet a dangling
    // pointer.
    delete m_first;

    m_first = new QProcess;
    QVERIFY(startFirst(*m_first));
    QVERIFY(inodeOf(endpoint()) != old);

    // Shows that the recovered endpoint turns away further starts just as a fresh one does.
    QProcess third;
    third.setProcessEnvironment(environment());
    third.start(m_program, QStringList());
    QVERIFY(third.waitForFinished(10000));
    QCOMPARE(third.exitCode(), 0);
    QCOMPARE(third.readAllStandardOutput(), QByteArray("instance already exists."));
}

void SingleInstanceTest::stopSignalEndsCleanly_data()
{
    QTest::addColumn<int>("signo");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("SIGINT") << int(SIGINT);
}

// The program ends through its own shutdown (status 128 + signal) and takes its
// endpoint with it, so the next start needs no recovery.
void SingleInstanceTest::stopSignalEndsCleanly()
{
    QFETCH(int, signo);
    m_first = new QProcess;
    QVERIFY(startFirst(*m_first));
    // The window's record endpoint appears after the handlers are in place.
    const QDir run(m_dir.filePath(QStringLiteral("run/zyntradesk")));
    // QDir lists sockets only with the System filter. A signal sent before the handlers exist
    // would end the process by default action, which QProcess reports as CrashExit.
    QTRY_VERIFY_WITH_TIMEOUT(!run.entryList({QStringLiteral("*.sock")}, QDir::System).isEmpty(), 20000);
    ::kill(pid_t(m_first->processId()), signo);
    QVERIFY(m_first->waitForFinished(10000));
    QCOMPARE(m_first->exitStatus(), QProcess::NormalExit);
    // For example, SIGTERM is 15, so the expected code is 143; SIGINT is 2 and gives 130.
    QCOMPARE(m_first->exitCode(), 128 + signo);
    QVERIFY(!QFileInfo::exists(endpoint()));
}

void SingleInstanceTest::simultaneousFirstStartsLeaveOne()
{
    // Each trial starts ten at once into a per-user directory that does not exist yet.
    for (int trial = 0; trial < 20; ++trial) {
        // Qt Test calls init() once per test function, so each trial resets the directories
        // itself.
        init();
        // QProcess can be neither copied nor moved, hence the pointers. If a check below returns
        // early, their destructors kill what still runs.
        std::vector<std::unique_ptr<QProcess>> starts;
        for (int i = 0; i < 10; ++i) {
            auto p = std::make_unique<QProcess>();
            p->setProcessEnvironment(environment());
            p->setWorkingDirectory(m_dir.filePath(QStringLiteral("work")));
            p->start(m_program, QStringList());
            starts.push_back(std::move(p));
        }
        const auto running = [&] {
            int n = 0;
            // A process still in the Starting state counts as running.
            for (const auto &p : starts)
                n += p->state() != QProcess::NotRunning ? 1 : 0;
            return n;
        };
        // Settled: the others have gone and the one left answers at its endpoint.
        const bool settled = QTest::qWaitFor(
            [&] {
                QLocalSocket s;
                s.connectToServer(endpoint());
                // The connection is awaited only once at most one process is left. With none left
                // it fails, so the wait runs to its timeout.
                return running() <= 1 && s.waitForConnected(100);
            },
            120000);
        // Counted before the loop below kills the survivor, which would bring it to 0.
        const int left = running();
        for (const auto &p : starts) {
            if (p->state() == QProcess::NotRunning) {
                QCOMPARE(p->exitCode(), 0);
                QCOMPARE(p->readAllStandardOutput(), QByteArray("instance already exists."));
            }
            // Ends the survivor before the next trial's init() removes the directory its endpoint
            // is in.
            p->kill();
            p->waitForFinished(5000);
        }
        // Comes after the loop so that a failure is reported with the processes already stopped.
        QVERIFY2(settled && left == 1, qPrintable(QStringLiteral("trial %1: %2 running").arg(trial).arg(left)));
    }
}

// Provides a QCoreApplication, whose event processing QProcess and qWaitFor rely on, without the
// test needing a display.
QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_instance.moc"
