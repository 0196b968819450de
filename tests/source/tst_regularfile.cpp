/*
 * Tests RegularFile, which opens a path, takes the file's size at that moment, and then reads
 * either the whole file under a limit given by the caller or a piece at an offset. Every fixture
 * is written into one temporary folder that the whole class shares. Each test opens through
 * RegularFile::open and reads through the object it returns. Refusals are checked by their exact
 * message, and the refusal cases are also run through TavelquillFile::readBytes, which must give
 * the same text. QtTest runs slots in the order they are declared, so the abandoning test really
 * does come last.
 */
#include "tests/support/TestSupport.h"

#include "core/source/RegularFile.h"
#include "core/source/TavelquillFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

class TestRegularFile : public QObject {
    Q_OBJECT
private:
    // Files stay in this folder from one slot to the next, so each test uses a file name of its
    // own.
    QTemporaryDir folder;

    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        // A helper that returns a QString cannot use QVERIFY, so a failed write ends the whole run
        // instead of failing one slot.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write the test file");
        return path;
    }

private Q_SLOTS:
    void readsWholeFile()
    {
        // 3 << 20 is 3145728 bytes of 'a', plus 4 bytes of "tail", giving 3145732. The limit
        // passed is exactly that size, so a file at the limit is still read.
        const QByteArray bytes = QByteArray(3 << 20, 'a') + QByteArray("tail");
        Result<RegularFile> file = RegularFile::open(write(QStringLiteral("big.svg"), bytes));
        QVERIFY(file);
        QCOMPARE(file->size(), qint64(bytes.size()));
        const Result<QByteArray> read = file->readAll(bytes.size(), QStringLiteral("too large"));
        QVERIFY(read);
        QCOMPARE(*read, bytes);
    }

    // A file larger than the kind's limit is refused by its size before anything is read or
    // any memory is taken for it (a sparse file of 19 GB stands for a real one).
    void largerThanTheLimitIsRefusedUnread()
    {
        const QString path = write(QStringLiteral("sparse.lq"), QByteArray("PK"));
        QFile grow(path);
        // Growing the file to 19 << 30 bytes leaves a hole, so every byte after "PK" reads as
        // zero.
        if (!grow.resize(qint64(19) << 30))
            QSKIP("this file system holds no sparse file of 19 GB");
        Result<RegularFile> file = RegularFile::open(path);
        QVERIFY(file);
        QCOMPARE(file->size(), qint64(19) << 30);
        // The limit here is 2 << 30, well under the size of 19 << 30, so the size alone causes the
        // refusal.
        const Result<QByteArray> read = file->readAll(qint64(2) << 30, QStringLiteral("This file is too large."));
        QVERIFY(!read);
        QCOMPARE(read.error().message, QStringLiteral("This file is too large."));
        // A piece of it is read where asked, without the rest.
        const Result<QByteArray> tail = file->readAt((qint64(19) << 30) - 4, 100);
        QVERIFY(tail);
        QCOMPARE(*tail, QByteArray(4, '\0'));
        QCOMPARE(file->readAt(0, 2).value(), QByteArray("PK"));
    }

    void emptyFileReadsEmpty()
    {
        Result<RegularFile> file = RegularFile::open(write(QStringLiteral("empty.svg"), {}));
        QVERIFY(file);
        QCOMPARE(file->size(), qint64(0));
        // A limit of zero still lets an empty file read, and the message is never used.
        QCOMPARE(file->readAll(0, QString()).value(), QByteArray());
    }

    // The size is taken when the file is opened: what is written afterwards is not read.
    void readStopsAtSizeWhenOpened()
    {
        const QString path = write(QStringLiteral("growing.svg"), QByteArray("<svg/>"));
        Result<RegularFile> file = RegularFile::open(path);
        QVERIFY(file);
        QFile more(path);
        QVERIFY(more.open(QIODevice::Append));
        more.write(QByteArray(1 << 20, 'x'));
        more.close();
        // The limit of 1 MiB would allow the appended bytes too, so the short result comes from
        // the size taken at open.
        QCOMPARE(file->readAll(1 << 20, QString()).value(), QByteArray("<svg/>"));
    }

    void othersAreRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        // The %1 is filled with the fixture's path when the test compares.
        const QString notRegular = QStringLiteral("The file \"%1\" cannot be read: it is not a regular file.");
        QTest::newRow("FIFO without a writer") << QStringLiteral("fifo") << notRegular;
        QTest::newRow("endless device") << QStringLiteral("device") << notRegular;
        QTest::newRow("folder") << QStringLiteral("folder") << notRegular;
        QTest::newRow("missing") << QStringLiteral("missing")
                                 << QStringLiteral("The file \"%1\" cannot be read: it does not exist.");
        QTest::newRow("symbolic link loop") << QStringLiteral("loop")
                                            << QStringLiteral("The file \"%1\" cannot be read: its symbolic links lead round in a loop.");
        QTest::newRow("no permission") << QStringLiteral("locked")
                                       << QStringLiteral("The file \"%1\" cannot be read: you do not have permission to read it.");
    }

    // Refused at once: nothing waits for a writer or reads without end.
    void othersAreRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        const QString path = folder.filePath(kind + QStringLiteral(".svg"));
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == QLatin1String("device"))
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir(folder.path()).mkdir(kind + QStringLiteral(".svg")));
        else if (kind == QLatin1String("loop"))
            QVERIFY(QFile::link(path, path));
        if (kind == QLatin1String("locked")) {
            // This skips the case instead of passing it wrongly, since the superuser can read a
            // file with no read permission.
            if (::geteuid() == 0)
                QSKIP("the superuser reads files whatever their permissions");
            write(kind + QStringLiteral(".svg"), QByteArray("<svg/>"));
            // With write-only permission for the owner, the owner cannot read the file.
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        }
        const Result<RegularFile> file = RegularFile::open(path);
        QVERIFY(!file);
        QCOMPARE(file.error().message, message.arg(path));
        // The same path through the document reader must give the identical message.
        const Result<QByteArray> bytes = TavelquillFile::readBytes(path);
        QVERIFY(!bytes);
        QCOMPARE(bytes.error().message, message.arg(path));
    }

    // Last: abandoning is for the rest of the process.
    void abandonedReadsFail()
    {
        const QString path = write(QStringLiteral("late.svg"), QByteArray("<svg/>"));
        Result<RegularFile> opened = RegularFile::open(path);
        QVERIFY(opened);
        // After this call, a file opened earlier fails to read, and any new open fails too.
        RegularFile::abandonReads();
        const Result<QByteArray> read = opened->readAll(1 << 20, QString());
        QVERIFY(!read);
        QCOMPARE(read.error().message, QStringLiteral("Reading \"%1\" was stopped.").arg(path));
        QVERIFY(!RegularFile::open(path));
    }
};

TQ_TEST_CORE_MAIN(TestRegularFile)
#include "tst_regularfile.moc"
