#include "tests/support/TestSupport.h"

#include "core/source/RegularFile.h"
#include "core/source/TavelquillFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

class TestRegularFile : public QObject {
    Q_OBJECT
private:
    QTemporaryDir folder;

    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write the test file");
        return path;
    }

private Q_SLOTS:
    void readsWholeFile()
    {
        const QByteArray bytes = QByteArray(3 << 20, 'a') + QByteArray("tail");
        Result<RegularFile> file = RegularFile::open(write(QStringLiteral("big.svg"), bytes));
        QVERIFY(file);
        QCOMPARE(file->size(), qint64(bytes.size()));
        const Result<QByteArray> read = file->readAll();
        QVERIFY(read);
        QCOMPARE(*read, bytes);
    }

    void emptyFileReadsEmpty()
    {
        Result<RegularFile> file = RegularFile::open(write(QStringLiteral("empty.svg"), {}));
        QVERIFY(file);
        QCOMPARE(file->size(), qint64(0));
        QCOMPARE(file->readAll().value(), QByteArray());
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
        QCOMPARE(file->readAll().value(), QByteArray("<svg/>"));
    }

    void othersAreRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        const QString notRegular = QStringLiteral("The file \"%1\" cannot be read: it is not a regular file.");
        QTest::newRow("FIFO without a writer") << QStringLiteral("fifo") << notRegular;
        QTest::newRow("endless device") << QStringLiteral("device") << notRegular;
        QTest::newRow("folder") << QStringLiteral("folder") << notRegular;
        QTest::newRow("missing") << QStringLiteral("missing") << QStringLiteral("The file \"%1\" cannot be read.");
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
        const Result<RegularFile> file = RegularFile::open(path);
        QVERIFY(!file);
        QCOMPARE(file.error().message, message.arg(path));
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
        RegularFile::abandonReads();
        const Result<QByteArray> read = opened->readAll();
        QVERIFY(!read);
        QCOMPARE(read.error().message, QStringLiteral("Reading \"%1\" was stopped.").arg(path));
        QVERIFY(!RegularFile::open(path));
    }
};

TQ_TEST_CORE_MAIN(TestRegularFile)
#include "tst_regularfile.moc"
