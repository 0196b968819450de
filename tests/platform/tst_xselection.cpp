#include "tests/support/TestSupport.h"

#include "platform/Background.h"
#include "platform/XSelectionReader.h"
#include "tests/platform/XFixtures.h"

#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

// Reading another program's X clipboard over a connection of our own, against a private
// Xvfb and an owner program of the tests.

using XSelectionReader::Outcome;
using XSelectionReader::Reply;
using XSelectionReader::Request;

Q_DECLARE_METATYPE(Outcome)

class TestXSelection : public QObject {
    Q_OBJECT

    xfixtures::PrivateDisplay m_display;
    QTemporaryDir m_folder;

    Request request(const QByteArray& target, qint64 maxBytes, int timeoutMs = 10000) const
    {
        Request made;
        made.display = m_display.name();
        made.target = target;
        made.maxBytes = maxBytes;
        made.timeoutMs = timeoutMs;
        return made;
    }

    QString offer(const QByteArray& bytes)
    {
        const QString path = m_folder.filePath(QStringLiteral("offer.bin"));
        return xfixtures::writeFile(path, bytes) ? path : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString why;
        if (!m_display.start(why))
            QSKIP(qPrintable(why));
        QVERIFY(m_folder.isValid());
    }

    // A 24 MB offer comes over chunk by chunk on a worker thread while the calling
    // thread's event loop goes on; the owner holds the first chunk back until the loop
    // has been seen running, so the check does not depend on how fast the machine is.
    void largeOfferComesOverWhileTheLoopRuns()
    {
        const QByteArray bytes = xfixtures::noiseBytes(24 << 20, 11);
        xfixtures::Owner owner;
        QVERIFY(owner.start(m_display.name(), offer(bytes), QStringLiteral("image/png"),
                            {QStringLiteral("--chunk"), QStringLiteral("262144"), QStringLiteral("--hold")}));

        const Reply targets = XSelectionReader::read(request("TARGETS", 1 << 20));
        QCOMPARE(targets.outcome, Outcome::Read);
        QVERIFY(targets.targets.contains(QStringLiteral("image/png")));

        QThreadPool pool;
        std::optional<Reply> reply;
        Background::run(&pool, this, [read = request("image/png", 64 << 20)] { return XSelectionReader::read(read); },
                        [&reply](const Reply& got) { reply = got; });
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(5);
        QTRY_VERIFY(ticks >= 20);
        QVERIFY(!reply);
        const int ticksAtRelease = ticks;
        owner.release();
        QTRY_VERIFY_WITH_TIMEOUT(reply.has_value(), 60000);
        QCOMPARE(reply->outcome, Outcome::Read);
        QCOMPARE(reply->bytes.size(), bytes.size());
        QVERIFY(reply->bytes == bytes);
        QVERIFY(ticks >= ticksAtRelease);
        QVERIFY(owner.waitFor("done"));
        QCOMPARE(owner.numberAfter("done"), qint64(bytes.size()));
        pool.waitForDone();
    }

    void wholeValues_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QStringList>("options");
        QTest::newRow("in one property") << (200 << 10) << QStringList{QStringLiteral("--chunk"), QStringLiteral("1048576")};
        QTest::newRow("incremental") << (3 << 20) << QStringList{QStringLiteral("--chunk"), QStringLiteral("65536")};
        QTest::newRow("incremental, size not announced")
            << (3 << 20) << QStringList{QStringLiteral("--chunk"), QStringLiteral("65536"), QStringLiteral("--announce"),
                                        QStringLiteral("0")};
        QTest::newRow("chunks of odd sizes")
            << (1 << 20) + 7 << QStringList{QStringLiteral("--chunk"), QStringLiteral("4099")};
    }

    void wholeValues()
    {
        QFETCH(int, size);
        QFETCH(QStringList, options);
        const QByteArray bytes = xfixtures::noiseBytes(size, quint32(size));
        xfixtures::Owner owner;
        QVERIFY(owner.start(m_display.name(), offer(bytes), QStringLiteral("image/png"), options));
        const Reply reply = XSelectionReader::read(request("image/png", 4 << 20));
        QCOMPARE(reply.outcome, Outcome::Read);
        QVERIFY(reply.bytes == bytes);
    }

    // Offers the reader must not take: each ends with a clear outcome, and one over the
    // limit is refused without its bytes coming over whole.
    void refusals_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<Outcome>("outcome");
        // What the owner had sent when the reader stopped: -1 not checked, else an upper bound.
        QTest::addColumn<qint64>("sentAtMost");

        const QStringList incremental{QStringLiteral("--chunk"), QStringLiteral("65536")};
        QTest::newRow("announced size over the limit")
            << (4 << 20) << incremental << QByteArray("image/png") << (1 << 20) << Outcome::TooLarge << qint64(0);
        QTest::newRow("size found over the limit while it comes")
            << (4 << 20) << incremental + QStringList{QStringLiteral("--announce"), QStringLiteral("0")}
            // The chunk that went over and the one its reading asked for.
            << QByteArray("image/png") << (1 << 20) << Outcome::TooLarge << qint64((1 << 20) + (128 << 10));
        QTest::newRow("one property over the limit")
            << (200 << 10) << QStringList{QStringLiteral("--chunk"), QStringLiteral("1048576")} << QByteArray("image/png")
            << (100 << 10) << Outcome::TooLarge << qint64(-1);
        QTest::newRow("target not offered")
            << 1000 << QStringList() << QByteArray("image/tiff") << (1 << 20) << Outcome::NotOffered << qint64(-1);
        QTest::newRow("owner never answers")
            << 1000 << QStringList{QStringLiteral("--silent")} << QByteArray("image/png") << (1 << 20)
            << Outcome::TimedOut << qint64(-1);
    }

    void refusals()
    {
        QFETCH(int, size);
        QFETCH(QStringList, options);
        QFETCH(QByteArray, target);
        QFETCH(int, maxBytes);
        QFETCH(Outcome, outcome);
        QFETCH(qint64, sentAtMost);
        xfixtures::Owner owner;
        QVERIFY(owner.start(m_display.name(), offer(xfixtures::noiseBytes(size, 5)), QStringLiteral("image/png"), options));
        // Only the silent owner is waited for briefly: on a loaded machine an answering
        // owner may take seconds to be scheduled.
        const int waitMs = outcome == Outcome::TimedOut ? 300 : 30000;
        const Reply reply = XSelectionReader::read(request(target, maxBytes, waitMs));
        QCOMPARE(reply.outcome, outcome);
        QVERIFY(reply.bytes.isEmpty());
        if (outcome == Outcome::TooLarge)
            QVERIFY(reply.size > maxBytes);
        if (sentAtMost >= 0) {
            // The reader's window went with its connection: the owner gave up.
            QVERIFY(owner.waitFor("aborted"));
            QVERIFY2(owner.numberAfter("aborted") <= sentAtMost, owner.said().constData());
            QVERIFY(owner.numberAfter("aborted") < size);
        }
    }

    void nobodyOwnsTheClipboard()
    {
        {
            xfixtures::Owner owner;
            QVERIFY(owner.start(m_display.name(), offer("x"), QStringLiteral("image/png")));
        }
        // The selection has no owner once the owner's connection closed.
        QTRY_COMPARE(XSelectionReader::read(request("TARGETS", 1 << 20, 300)).outcome, Outcome::NotOffered);
    }

    // A cancel stops a read that waits for an owner that never answers.
    void cancelStopsAWait()
    {
        xfixtures::Owner owner;
        QVERIFY(owner.start(m_display.name(), offer("x"), QStringLiteral("image/png"), {QStringLiteral("--silent")}));
        auto cancelled = std::make_shared<std::atomic_bool>(false);
        Request read = request("image/png", 1 << 20, 600000);
        read.cancelled = cancelled;
        QThreadPool pool;
        std::optional<Reply> reply;
        Background::run(&pool, this, [read] { return XSelectionReader::read(read); },
                        [&reply](const Reply& got) { reply = got; });
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(5);
        QTRY_VERIFY(ticks >= 5);
        QVERIFY(!reply);
        cancelled->store(true);
        QTRY_VERIFY(reply.has_value());
        QCOMPARE(reply->outcome, Outcome::Cancelled);
        pool.waitForDone();
    }

    void unreachableDisplay()
    {
        Request read = request("TARGETS", 1 << 20);
        read.display = QByteArrayLiteral(":65001");
        const Reply reply = XSelectionReader::read(read);
        QCOMPARE(reply.outcome, Outcome::Failed);
        QVERIFY(!reply.detail.isEmpty());
    }
};

TQ_TEST_CORE_MAIN(TestXSelection)
#include "tst_xselection.moc"
