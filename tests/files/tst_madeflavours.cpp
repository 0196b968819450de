#include "tests/support/TestSupport.h"

#include "files/MadeFlavours.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSemaphore>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <vector>

namespace {

const QString latchedType = QStringLiteral("application/x-tavelquill-test-latched");

// What the test learns of one latched copy.
struct Heard {
    QSemaphore latch;        // the flavour's work waits here
    std::atomic<int> worked = 0;
    int landed = 0;
};

// Clipboard data with one flavour whose work waits for the test to let it go.
class LatchedFlavours : public MadeFlavours {
public:
    static LatchedFlavours* make(const std::shared_ptr<Heard>& heard)
    {
        auto* data = new LatchedFlavours({latchedType}, nullptr);
        data->start(Job{{latchedType},
                        [heard](const std::atomic_bool&) {
                            heard->latch.acquire();
                            ++heard->worked;
                            return QList<QByteArray>{QByteArrayLiteral("made")};
                        },
                        [heard] { ++heard->landed; }});
        return data;
    }

protected:
    MadeFlavours* again(std::shared_ptr<Making> making) const override { return new LatchedFlavours(std::move(making)); }

private:
    using MadeFlavours::MadeFlavours;
};

} // namespace

// Clipboard data whose flavours are made on the copies pool, left while they are made.
class TestMadeFlavours : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup()
    {
        QGuiApplication::clipboard()->clear();
        MadeFlavours::makers().waitForDone();
        QCoreApplication::processEvents();
    }

    // The copy leaves the clipboard while its flavour is still being made: the flavour's
    // work ends without landing anywhere, and a paste that waited for it is answered once.
    void copyLeavesWhileItsFlavourIsMade_data()
    {
        QTest::addColumn<bool>("cleared");
        QTest::addColumn<bool>("pasteGone");
        QTest::newRow("another copy replaces it") << false << false;
        QTest::newRow("the clipboard is cleared") << true << false;
        QTest::newRow("the waiting paste is gone too") << false << true;
    }

    void copyLeavesWhileItsFlavourIsMade()
    {
        QFETCH(bool, cleared);
        QFETCH(bool, pasteGone);
        QClipboard* clipboard = QGuiApplication::clipboard();
        auto heard = std::make_shared<Heard>();
        clipboard->setMimeData(LatchedFlavours::make(heard));
        const MadeFlavours* copy = MadeFlavours::of(clipboard->mimeData());
        QVERIFY(copy);
        QVERIFY(copy->isPending(latchedType));
        auto paste = std::make_unique<QObject>();
        int answers = 0;
        copy->whenMade(latchedType, paste.get(), [&answers] { ++answers; });

        if (cleared)
            clipboard->clear();
        else
            clipboard->setMimeData(new QMimeData);
        if (pasteGone)
            paste.reset();
        heard->latch.release();
        QVERIFY(MadeFlavours::makers().waitForDone(30000));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();

        QCOMPARE(heard->worked.load(), 1);
        QCOMPARE(heard->landed, 0);
        QCOMPARE(answers, pasteGone ? 0 : 1);
        QVERIFY(!MadeFlavours::of(clipboard->mimeData()));
    }

    // Copy after copy, each replaced by the next at about the moment its flavour is done
    // (the worker hands the result back while the copy's data is taken apart): each
    // lands at most once, and the one kept lands.
    void copiesLeaveAsTheirFlavoursAreDone()
    {
        QClipboard* clipboard = QGuiApplication::clipboard();
        std::vector<std::shared_ptr<Heard>> all;
        for (int i = 0; i < 1000; ++i) {
            auto heard = std::make_shared<Heard>();
            all.push_back(heard);
            clipboard->setMimeData(LatchedFlavours::make(heard));
            heard->latch.release();
            if (i % 3 == 0)
                QCoreApplication::processEvents();
        }
        const MadeFlavours* kept = MadeFlavours::of(clipboard->mimeData());
        QVERIFY(kept);
        QVERIFY(tq::test::waitUntil([&] { return kept->isComplete(); }, 30000));
        QVERIFY(MadeFlavours::makers().waitForDone(30000));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(all.back()->landed, 1);
        for (const auto& heard : all) {
            QCOMPARE(heard->worked.load(), 1);
            QVERIFY(heard->landed <= 1);
        }
    }
};

TQ_TEST_MAIN(TestMadeFlavours)
#include "tst_madeflavours.moc"
