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

    // Offers the reader must not take: each ends with a clear outcome. One over the limit
    // whose size is announced is refused before its bytes come over; one that announces
    // none is taken to its end and dropped, however far past the limit it runs, so its
    // owner finishes the transfer (an owner left waiting would answer no one again, one
    // writing to a window gone would fail and lose the clipboard).
    void refusals_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<Outcome>("outcome");
        // How the owner's transfer ended ("aborted" or "done"; empty: not checked) and what
        // it had sent then: -1 not checked, else an upper bound.
        QTest::addColumn<QByteArray>("ends");
        QTest::addColumn<qint64>("sentAtMost");

        const QStringList incremental{QStringLiteral("--chunk"), QStringLiteral("65536")};
        const QStringList unannounced = incremental + QStringList{QStringLiteral("--announce"), QStringLiteral("0")};
        QTest::newRow("announced size over the limit")
            << (4 << 20) << incremental << QByteArray("image/png") << (1 << 20) << Outcome::TooLarge << QByteArray("aborted")
            << qint64(0);
        QTest::newRow("size found over the limit while it comes")
            << (4 << 20) << unannounced << QByteArray("image/png") << (1 << 20) << Outcome::TooLarge << QByteArray("done")
            << qint64(4 << 20);
        QTest::newRow("far over the limit while it comes")
            << (12 << 20) << unannounced << QByteArray("image/png") << (1 << 20) << Outcome::TooLarge
            << QByteArray("done") << qint64(12 << 20);
        QTest::newRow("one property over the limit")
            << (200 << 10) << QStringList{QStringLiteral("--chunk"), QStringLiteral("1048576")} << QByteArray("image/png")
            << (100 << 10) << Outcome::TooLarge << QByteArray() << qint64(-1);
        QTest::newRow("target not offered")
            << 1000 << QStringList() << QByteArray("image/tiff") << (1 << 20) << Outcome::NotOffered << QByteArray()
            << qint64(-1);
        QTest::newRow("owner never answers")
            << 1000 << QStringList{QStringLiteral("--silent")} << QByteArray("image/png") << (1 << 20)
            << Outcome::TimedOut << QByteArray() << qint64(-1);
    }

    void refusals()
    {
        QFETCH(int, size);
        QFETCH(QStringList, options);
        QFETCH(QByteArray, target);
        QFETCH(int, maxBytes);
        QFETCH(Outcome, outcome);
        QFETCH(QByteArray, ends);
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
        if (!ends.isEmpty()) {
            // Aborted: the reader's window went with its connection and the owner gave up.
            QVERIFY(owner.waitFor(ends));
            QVERIFY2(owner.numberAfter(ends) <= sentAtMost, owner.said().constData());
            QCOMPARE(owner.numberAfter(ends) < size, ends == "aborted");
        }
    }

    // After an offer that announced no size was refused, even an owner that never
    // notices a requestor going away answers the next request: the refusal left its
    // transfer ended as it expects, also far past the limit.
    void anOwnerRefusedMidwayStillAnswers_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("twice the limit") << (2 << 20);
        QTest::newRow("ten times the limit") << (10 << 20);
    }

    void anOwnerRefusedMidwayStillAnswers()
    {
        QFETCH(int, size);
        xfixtures::Owner owner;
        QVERIFY(owner.start(m_display.name(), offer(xfixtures::noiseBytes(size, 9)), QStringLiteral("image/png"),
                            {QStringLiteral("--chunk"), QStringLiteral("65536"), QStringLiteral("--announce"), QStringLiteral("0"),
                             QStringLiteral("--stubborn")}));
        QCOMPARE(XSelectionReader::read(request("image/png", 1 << 20, 30000)).outcome, Outcome::TooLarge);
        const Reply again = XSelectionReader::read(request("image/png", 16 << 20, 30000));
        QCOMPARE(again.outcome, Outcome::Read);
        QCOMPARE(again.bytes.size(), qsizetype(size));
    }

    // A cancel that comes while chunks flow lets the transfer run to its end (dropped),
    // so the owner is left as it expects and answers the next request.
    void aCancelMidTransferLetsTheOwnerFinish()
    {
        const int size = 3 << 20;
        xfixtures::Owner owner;
        QVERIFY(owner.start(m_display.name(), offer(xfixtures::noiseBytes(size, 21)), QStringLiteral("image/png"),
                            {QStringLiteral("--chunk"), QStringLiteral("65536"), QStringLiteral("--announce"), QStringLiteral("0"),
                             QStringLiteral("--stubborn"), QStringLiteral("--hold")}));
        auto cancelled = std::make_shared<std::atomic_bool>(false);
        Request read = request("image/png", 16 << 20, 30000);
        read.cancelled = cancelled;
        QThreadPool pool;
        std::optional<Reply> reply;
        Background::run(&pool, this, [read] { return XSelectionReader::read(read); },
                        [&reply](const Reply& got) { reply = got; });
        // The reader asked for the first chunk: the transfer is under way.
        QVERIFY(owner.waitFor("asked"));
        cancelled->store(true);
        owner.release();
        QTRY_VERIFY_WITH_TIMEOUT(reply.has_value(), 60000);
        QCOMPARE(reply->outcome, Outcome::Cancelled);
        QVERIFY(reply->bytes.isEmpty());
        QVERIFY(owner.waitFor("done"));
        QCOMPARE(owner.numberAfter("done"), qint64(size));
        const Reply again = XSelectionReader::read(request("image/png", 16 << 20, 30000));
        QCOMPARE(again.outcome, Outcome::Read);
        QCOMPARE(again.bytes.size(), qsizetype(size));
        pool.waitForDone();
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
