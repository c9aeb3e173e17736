// Widget-free parts of the self-update: version order, URL signing, manifest reading
// and the private installer store.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "services/installerstore.h"
#include "services/updatecheck.h"
#include "services/updatemanifest.h"

namespace {

// Uses lstat(), so a link is reported as itself and not as its target. The mask keeps the
// permission, set-id and sticky bits and drops the file type. A path that cannot be read gives 0,
// which matches none of the modes expected below.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// False unless all bytes were accepted. The permissions are set after the writing, so a file can
// be made read-only in the same call; empty permissions leave the default ones.
bool writeFile(const QString &path, const QByteArray &bytes, QFile::Permissions perms = {})
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    return perms == QFile::Permissions() || f.setPermissions(perms);
}

// A script that records how it was started: the tag, the number of arguments, then each argument
// on its own line. For the argument "/S" the file holds "verified", "1" and "/S". It is written
// under another name and then moved, so a reader finds either no file or a complete one. The path
// stands in single quotes and must not contain one.
QByteArray markerScript(const QString &marker, const QByteArray &tag)
{
    const QByteArray m = QFile::encodeName(marker);
    return "#!/bin/sh\nprintf '%s\\n' \"" + tag + "\" \"$#\" \"$@\" > '" + m + ".part' && mv '" + m + ".part' '" + m +
           "'\n";
}

// Reads as soon as the file exists, which is right only for a file that is moved into place
// complete. After 60 seconds without one the result is empty.
QByteArray waitForFile(const QString &path)
{
    QFile f(path);
    (void)QTest::qWaitFor([&f] { return f.exists(); }, 60000);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The store tests below follow its order of calls: prepare() picks the path, the test writes the
// download there, open() checks it, markVerified() releases it and startDetached() runs it.
class TestUpdateCore : public QObject {
    Q_OBJECT

private slots:
    void isNewerVersion_data();
    void isNewerVersion();
    void signUrl_data();
    void signUrl();
    void manifest_data();
    void manifest();
    void safeFileName_data();
    void safeFileName();
    void privateDirIsOursOnly();
    void privateDirPassesOverForeignDirectory();
    void openChecksTheDownloadedFile();
    void startsTheVerifiedFileEvenAfterSwap_data();
    void startsTheVerifiedFileEvenAfterSwap();
};

// clang-format off
void TestUpdateCore::isNewerVersion_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("offered");
    QTest::addColumn<bool>("newer");
    // The parts are compared as numbers: 10 is above 9, although "10" sorts before "9" as text.
    QTest::newRow("longer last part") << "1.0.9" << "1.0.10"  << true;
    // The shorter version is filled up with zeros, so 1.1 equals 1.1.0.
    QTest::newRow("padded equal")     << "1.1.0" << "1.1"     << false;
    QTest::newRow("older minor")      << "1.1.0" << "1.0.9"   << false;
    QTest::newRow("same")             << "1.0.1" << "1.0.1"   << false;
    QTest::newRow("next patch")       << "1.0.1" << "1.0.2"   << true;
    QTest::newRow("shorter older")    << "1.0.1" << "1.0"     << false;
    QTest::newRow("extra part")       << "1.0"   << "1.0.0.1" << true;
    // The offer reads as 1.0.0 and so is older than 1.0.1.
    QTest::newRow("text part is 0")   << "1.0.1" << "1.0.x"   << false;
    QTest::newRow("over a text part") << "1.x.0" << "1.0.1"   << true;
    QTest::newRow("empty offer")      << "1.0.0" << ""        << false;
    // The empty part counts as 0, so this is 1.0.2 against 1.0.3. If it were dropped, the version
    // would read 1.2 and the offer would be older.
    QTest::newRow("empty parts kept") << "1..2"  << "1.0.3"   << true;
}
// clang-format on

void TestUpdateCore::isNewerVersion()
{
    QFETCH(QString, current);
    QFETCH(QString, offered);
    QFETCH(bool, newer);
    QCOMPARE(UpdateCheck::isNewerVersion(current, offered), newer);
}

// clang-format off
void TestUpdateCore::signUrl_data()
{
    // Expected digests computed independently: md5(decoded path + text + expires).
    QTest::addColumn<QString>("url");
    // The underscore is there because signed is a C++ keyword.
    QTest::addColumn<QString>("signed_");
    // The digest is taken over the path with a real space, while the URL itself keeps its %20.
    QTest::newRow("encoded path")
        << "https://h.example/ai/pc/Setup%201.0.exe"
        << "https://h.example/ai/pc/Setup%201.0.exe?auth_key=fb64900b5d9518d0a2a402f3dc3ac50b&expires=1700000000";
    // The digest equals the one in the row above although host, port and query differ, so none of
    // them goes into it.
    QTest::newRow("query and host not signed")
        << "https://other.example:8443/ai/pc/Setup%201.0.exe?ch=beta"
        << "https://other.example:8443/ai/pc/Setup%201.0.exe?ch=beta?auth_key=fb64900b5d9518d0a2a402f3dc3ac50b"
           "&expires=1700000000";
    // A conversion to Latin-1 before hashing would lose these characters and change the digest.
    QTest::newRow("non-Latin-1 path")
        << "https://h.example/ai/pc/%E5%AE%89%E8%A3%85.exe"
        << "https://h.example/ai/pc/%E5%AE%89%E8%A3%85.exe?auth_key=686e00b06f390e9943dbb9861835675a"
           "&expires=1700000000";
}
// clang-format on

void TestUpdateCore::signUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, signed_);
    // The expiry time is passed in, not read from a clock, which makes the digest repeatable.
    QCOMPARE(UpdateCheck::signUrl(url, QStringLiteral("vK7q2Lp9Xr4m"), 1700000000), signed_);
}

// clang-format off
void TestUpdateCore::manifest_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<QString>("line2");
    // 5000000000 does not fit into 32 bits, so a narrower type on the way would show up here. The
    // unknown member "x" must not make the manifest invalid.
    QTest::newRow("full")
        << QByteArray(R"({"version":"1.2.0","url":"https://h/a.exe","filesize":5000000000,"filename":"a.exe",
                         "params":"/S","hash":"AB","changelog":{"title":"t","line1":"l1","line2":"l2"},"x":1})")
        << true << "a.exe" << qint64(5000000000) << "l2";
    // A missing size reads as 0, and InstallerStore::open() refuses 0, as
    // openChecksTheDownloadedFile() shows.
    QTest::newRow("no filesize") << QByteArray(R"({"version":"1.2.0","filename":"a"})") << true << "a" << qint64(0)
                                 << "";
    // A number written as text is not converted; it counts as missing.
    QTest::newRow("filesize text") << QByteArray(R"({"version":"1.2.0","filesize":"12"})") << true << "" << qint64(0)
                                   << "";
    // Members of the wrong type read as empty. Of the members tried here, the version alone
    // decides whether the manifest is valid.
    QTest::newRow("wrong member types") << QByteArray(R"({"version":"2","filename":7,"changelog":[1]})") << true << ""
                                        << qint64(0) << "";
    // The version has to be a string.
    QTest::newRow("version number") << QByteArray(R"({"version":1.2})")   << false << "" << qint64(0) << "";
    QTest::newRow("no version")     << QByteArray(R"({"url":"x"})")       << false << "" << qint64(0) << "";
    // The top level must be an object, even if an array holds a proper one.
    QTest::newRow("array")          << QByteArray(R"([{"version":"1"}])") << false << "" << qint64(0) << "";
    QTest::newRow("not json")       << QByteArray("<html>502</html>")     << false << "" << qint64(0) << "";
    QTest::newRow("empty")          << QByteArray()                       << false << "" << qint64(0) << "";
}
// clang-format on

void TestUpdateCore::manifest()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, valid);
    const auto m = UpdateManifest::parse(body);
    QCOMPARE(m.has_value(), valid);
    // For an invalid body the comparison above is the whole test; the remaining columns are just
    // fillers.
    if (!m)
        return;
    QFETCH(QString, fileName);
    QFETCH(qint64, fileSize);
    QFETCH(QString, line2);
    QCOMPARE(m->fileName, fileName);
    QCOMPARE(m->fileSize, fileSize);
    QCOMPARE(m->line2, line2);
}

// clang-format off
void TestUpdateCore::safeFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");
    QTest::newRow("plain")          << "ZyntraSetup_1.2.exe"          << "ZyntraSetup_1.2.exe";
    // What counts is the part after the last separator, so no directory of the given name
    // survives.
    QTest::newRow("climbing")       << "../../x"                      << "x";
    QTest::newRow("absolute")       << "/etc/cron.d/job"              << "job";
    // Backslashes separate as well, though on Linux they are ordinary characters in a file name.
    QTest::newRow("backslashes")    << "..\\..\\setup.exe"            << "setup.exe";
    QTest::newRow("empty")          << ""                             << "";
    // Names that mean a directory become empty, and prepare() refuses an empty result.
    QTest::newRow("dot")            << "."                            << "";
    QTest::newRow("dot dot")        << "a/.."                         << "";
    QTest::newRow("trailing slash") << "dir/"                         << "";
    // The length is given because the string would otherwise end at the nul. System calls would
    // cut the name there as well.
    QTest::newRow("nul")            << QString::fromUtf16(u"a\0b", 3) << "";
}
// clang-format on

void TestUpdateCore::safeFileName()
{
    QFETCH(QString, name);
    QFETCH(QString, safe);
    QCOMPARE(InstallerStore::safeFileName(name), safe);
}

// Goes through what may already stand at the expected path: nothing, a directory of our own with
// open permissions, and a link.
void TestUpdateCore::privateDirIsOursOnly()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // The name depends on the effective user id, so each user gets a directory of their own in a
    // shared place.
    const QString expected = tmp.path() + QStringLiteral("/zyntradesk-update-") + QString::number(::geteuid());

    QCOMPARE(InstallerStore::privateDir(tmp.path()), expected);
    QCOMPARE(modeOf(expected), mode_t(0700));

    // A directory of ours left open to others is closed again, not abandoned.
    QVERIFY(::chmod(QFile::encodeName(expected).constData(), 0777) == 0);
    QCOMPARE(InstallerStore::privateDir(tmp.path()), expected);
    QCOMPARE(modeOf(expected), mode_t(0700));

    // A link or a file in its place is never followed or used.
    QVERIFY(QDir(expected).removeRecursively());
    QDir(tmp.path()).mkdir(QStringLiteral("elsewhere"));
    QVERIFY(QFile::link(tmp.path() + QStringLiteral("/elsewhere"), expected));
    const QString viaLink = InstallerStore::privateDir(tmp.path());
    // With the plain name taken, the store moves on to a name that starts with it and adds a dash
    // and more.
    QVERIFY(viaLink.startsWith(expected + QLatin1Char('-')));
    QCOMPARE(modeOf(viaLink), mode_t(0700));
    // Nothing was created through the link either.
    QVERIFY(QDir(tmp.path() + QStringLiteral("/elsewhere")).isEmpty());
}

void TestUpdateCore::privateDirPassesOverForeignDirectory()
{
    // Only root can switch to another user in the child process below.
    if (::geteuid() != 0)
        QSKIP("needs root to plant a directory of another user");
    const passwd *nobody = ::getpwnam("nobody");
    QVERIFY(nobody);
    // The temporary directory is open to its owner alone, so it is opened up for the other user to
    // create something in it.
    QTemporaryDir tmp;
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0777);

    // Another user creates the predictable name first, the way a shared /tmp allows.
    // Built before the fork: the child only makes system calls.
    const QByteArray planted = QFile::encodeName(tmp.path()) + "/zyntradesk-update-0";
    const pid_t child = ::fork();
    // The child leaves through _exit(), so it does not run the destructors and exit handlers that
    // belong to the parent, such as the removal of tmp. The chmod() after mkdir() is needed
    // because the umask takes bits away from 0777.
    if (child == 0) {
        // The group is changed first: once the user id is given up, the process may no longer
        // change its group.
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            ::_exit(2);
        ::_exit(::mkdir(planted.constData(), 0777) == 0 && ::chmod(planted.constData(), 0777) == 0 ? 0 : 1);
    }
    int status = -1;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // 0 means that the directory was planted; 2 stands for a failed change of user and 1 for a
    // failed mkdir() or chmod().
    QCOMPARE(WEXITSTATUS(status), 0);

    const QString dir = InstallerStore::privateDir(tmp.path());
    QVERIFY(dir.startsWith(tmp.path() + QStringLiteral("/zyntradesk-update-0-")));
    QCOMPARE(modeOf(dir), mode_t(0700));
    // The foreign directory is left as it was, with its mode unchanged.
    QCOMPARE(modeOf(tmp.path() + QStringLiteral("/zyntradesk-update-0")), mode_t(0777));
}

// Takes one store through refused and accepted downloads, watching the file mode at each stage,
// then through a link in place of the file and a second update.
void TestUpdateCore::openChecksTheDownloadedFile()
{
    QTemporaryDir tmp;
    InstallerStore store;
    // ".." leaves no usable file name, so prepare() fails and no path is set.
    QVERIFY(!store.prepare(tmp.path(), QStringLiteral("..")));
    QVERIFY(store.localPath().isEmpty());
    QVERIFY(store.prepare(tmp.path(), QStringLiteral("../../setup.bin")));
    QCOMPARE(QFileInfo(store.localPath()).dir().dirName(),
             QStringLiteral("zyntradesk-update-") + QString::number(::geteuid()));
    QString why;

    QVERIFY(!store.open(4, &why)); // nothing downloaded
    QVERIFY(writeFile(store.localPath(), "abcd"));
    // The file has 4 bytes and 5 were announced; the message must name the size found.
    QVERIFY(!store.open(5, &why));
    QVERIFY2(why.contains(QLatin1String("size 4")), qPrintable(why));
    QVERIFY(!store.open(0, &why)); // a manifest without "filesize" never matches

    QVERIFY(store.open(4, &why));
    QCOMPARE(modeOf(store.localPath()), mode_t(0400)); // not executable before the digest matched
    // Reads through the path of the file the store has open, not through its name in the
    // directory.
    QFile viaFd(store.openedPath());
    QVERIFY(viaFd.open(QIODevice::ReadOnly));
    QCOMPARE(viaFd.readAll(), QByteArray("abcd"));
    QVERIFY(!store.startDetached(QString())); // not verified yet
    QVERIFY(store.markVerified());
    // Read and execute for the owner, with no write access even for them.
    QCOMPARE(modeOf(store.localPath()), mode_t(0500));

    // A link in place of the download is not followed.
    const QString target = tmp.path() + QStringLiteral("/real");
    QVERIFY(writeFile(target, "abcd"));
    // Removing a read-only file works because that takes write access to the directory, not to the
    // file.
    QVERIFY(QFile::remove(store.localPath()));
    QVERIFY(QFile::link(target, store.localPath()));
    // The target has the announced 4 bytes, so the link itself is the reason for the refusal.
    QVERIFY(!store.open(4, &why));

    // The next update starts clean although the old installer is read-only.
    QVERIFY(QFile::remove(store.localPath()));
    QVERIFY(writeFile(store.localPath(), "old", QFile::ReadOwner));
    // This name leads to the same path as "../../setup.bin" did. The leftover has to be deleted,
    // since a file with mode 0400 cannot be opened for writing by an ordinary user.
    QVERIFY(store.prepare(tmp.path(), QStringLiteral("setup.bin")));
    QVERIFY(!QFile::exists(store.localPath()));
    QVERIFY(writeFile(store.localPath(), "x"));
    QVERIFY(store.open(1, &why));
    store.discard();
    QVERIFY(!QFile::exists(store.localPath()));
}

// clang-format off
void TestUpdateCore::startsTheVerifiedFileEvenAfterSwap_data()
{
    QTest::addColumn<bool>("script");
    QTest::addColumn<QString>("argument");
    // The text has a space in it and must still arrive as one argument.
    QTest::newRow("program")        << false << "--from=1.0.0 --silent";
    QTest::newRow("script")         << true  << "/S";
    // An empty argument is passed on as well, so the count stays 1 and not 0.
    QTest::newRow("empty argument") << true  << "";
}
// clang-format on

void TestUpdateCore::startsTheVerifiedFileEvenAfterSwap()
{
    QFETCH(bool, script);
    QFETCH(QString, argument);
    QTemporaryDir tmp;
    const QString marker = tmp.filePath(QStringLiteral("marker"));
    // The script carries the marker path in its own text; for the program it is set in the
    // environment, before the start, so that the child inherits it.
    qputenv("ZYNTRA_TEST_MARKER", QFile::encodeName(marker));

    QByteArray installer;
    if (script) {
        installer = markerScript(marker, "verified");
    } else {
        // The path of the helper program comes from the build as a macro. Its bytes are copied
        // into the store like a download.
        QFile helper(QStringLiteral(ZYNTRA_MARKER_INSTALLER));
        QVERIFY(helper.open(QIODevice::ReadOnly));
        installer = helper.readAll();
    }
    InstallerStore store;
    QVERIFY(store.prepare(tmp.path(), QStringLiteral("setup")));
    QVERIFY(writeFile(store.localPath(), installer));
    QString why;
    QVERIFY2(store.open(installer.size(), &why), qPrintable(why));
    QVERIFY(store.markVerified());

    // Whoever swaps the name after the check does not get their file started.
    const QString swap = tmp.filePath(QStringLiteral("swap"));
    // Made executable, so that it really would run and leave "swapped" in the marker if it were
    // started by name.
    QVERIFY(writeFile(swap, markerScript(marker, "swapped"), QFile::ReadOwner | QFile::ExeOwner));
    // rename() replaces the name in the directory, while the file the store holds open stays as it
    // is. Both paths lie under tmp, on one file system, as rename() requires.
    QVERIFY(::rename(QFile::encodeName(swap).constData(), QFile::encodeName(store.localPath()).constData()) == 0);

    qint64 pid = 0;
    QVERIFY(store.startDetached(argument, &pid));
    QVERIFY(pid > 0);
    const QList<QByteArray> lines = waitForFile(marker).split('\n');
    // Checked before the lines are used: after a timeout the split gives a single empty element,
    // and at(1) would be out of range. A complete marker gives four, the last one empty after the
    // final line end.
    QVERIFY2(lines.size() >= 3, lines.join('|').constData());
    QCOMPARE(lines.at(0), script ? QByteArray("verified") : QByteArray("marker-installer"));
    QCOMPARE(lines.at(1), QByteArray("1"));
    QCOMPARE(QString::fromUtf8(lines.at(2)), argument);
}

QTEST_GUILESS_MAIN(TestUpdateCore)
#include "tst_updatecore.moc"
