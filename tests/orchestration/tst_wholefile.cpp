// Writing a file whole or not at all, on a real small file system that is full or
// read-only: a reader never finds a cut-off file where a whole one should be.
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "orchestration/wholefile.h"
#include "smallfolder.h"

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

}  // namespace

class TestWholeFile : public QObject {
    Q_OBJECT
private slots:
    void writesWholeOrNothing_data()
    {
        QTest::addColumn<QString>("disk");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("olderFile");
        QTest::addColumn<bool>("written");
        // 8 KiB is less than Qt's write buffer: a buffered save fails only at the last flush.
        QTest::newRow("room, new file")          << "room"      << 200000 << false << true;
        QTest::newRow("room, replaces")          << "room"      << 8192   << true  << true;
        QTest::newRow("full, 8 KiB, new file")   << "full"      << 8192   << false << false;
        QTest::newRow("full, 8 KiB, replaces")   << "full"      << 8192   << true  << false;
        QTest::newRow("full, 200 KB, replaces")  << "full"      << 200000 << true  << false;
        QTest::newRow("read-only, replaces")     << "read-only" << 8192   << true  << false;
    }
    void writesWholeOrNothing()
    {
        QFETCH(QString, disk);
        QFETCH(int, size);
        QFETCH(bool, olderFile);
        QFETCH(bool, written);
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        SmallFolder folder(tmp.filePath(QStringLiteral("small")));
        if (!folder.mounted())
            QSKIP(qPrintable(folder.whyNot()));
        const QString path = tmp.filePath(QStringLiteral("small/out.json"));
        const QByteArray older("{\"older\":true}\n");
        if (olderFile)
            QVERIFY(writeWholeFile(path, older));
        if (disk == QLatin1String("full"))
            QVERIFY(folder.fill(4096));
        if (disk == QLatin1String("read-only"))
            QVERIFY(folder.setReadOnly(true));

        const QByteArray bytes(size, 'x');
        QString error;
        QCOMPARE(writeWholeFile(path, bytes, &error), written);
        if (written) {
            QVERIFY(error.isEmpty());
            QCOMPARE(readAll(path), bytes);
        } else {
            QVERIFY(!error.isEmpty());
            // The older file as it was, or no file: never part of the new one.
            if (olderFile)
                QCOMPARE(readAll(path), older);
            else
                QVERIFY(!QFileInfo::exists(path));
        }
        // Nothing left beside it.
        const QStringList left = QDir(tmp.filePath(QStringLiteral("small"))).entryList(QDir::Files);
        QCOMPARE(left, olderFile || written ? QStringList{QStringLiteral("out.json")} : QStringList());
    }
};

QTEST_GUILESS_MAIN(TestWholeFile)
#include "tst_wholefile.moc"
