#include "agents/MCPServer.h"
#include "agents/PictureFile.h"
#include "core/Workers.h"
#include "core/render/PictureCache.h"
#include "core/source/DocumentSource.h"
#include "core/source/PictureKey.h"
#include "tests/agents/ActiveStore.h"
#include "tests/document/StoreFixtures.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>
#include <QUndoStack>

#include <sys/stat.h>

#include <memory>

// place_image: which paths it reads, and the placement over a real store.
class TestMCPPlaceImage : public QObject {
    Q_OBJECT
private:
    MCPServer server;
    ActiveStore active;
    QString home;

    DocumentStore& store() { return active.store(); }
    QString place(const QJsonObject& arguments) { return callTool(server, QStringLiteral("place_image"), arguments); }
    static QJsonObject path(const QString& value) { return QJsonObject{{QStringLiteral("path"), value}}; }

    void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile file(home + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    int layerCount() const { return active.window->store.page() ? active.window->store.page()->layers.size() : -1; }

private Q_SLOTS:
    void initTestCase()
    {
        home = QDir::homePath();
        QVERIFY(home.startsWith(tq::test::temporaryHome()));
        QFile file(home + QStringLiteral("/pic.png"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(tq::test::solidPng(4, 3, Qt::red));
        file.close();
        QVERIFY(QDir(home).mkdir(QStringLiteral("folder")));
        QCOMPARE(::mkfifo(QFile::encodeName(home + QStringLiteral("/pipe.png")).constData(), 0600), 0);
        // Readable files that are no picture.
        writeFile(QStringLiteral("/notes.png"), "just some text, no picture");
        writeFile(QStringLiteral("/empty.png"), QByteArray());
        writeFile(QStringLiteral("/cut.png"), tq::test::solidPng(40, 30, Qt::blue).left(60));
        writeFile(QStringLiteral("/wide.png"), tq::test::solidPng(200, 100, Qt::darkCyan));
    }
    void init()
    {
        active.open();
        store().adopt(storefixtures::pages(1), {});
        server.setLimits(MCPServer::Limits());
    }
    void cleanup() { active.close(); }

    void placesAFileOfTheHomeFolder_data()
    {
        QTest::addColumn<QString>("given");
        QTest::newRow("tilde") << QStringLiteral("~/pic.png");
        QTest::newRow("absolute") << QDir::homePath() + QStringLiteral("/pic.png");
    }
    void placesAFileOfTheHomeFolder()
    {
        QFETCH(QString, given);
        const int before = layerCount();
        QCOMPARE(place(path(given)), QStringLiteral("Placed \u201Cpic\u201D (4\u00D73)."));
        QCOMPARE(layerCount(), before + 1);
        QCOMPARE(store().page()->layers.last().name, QStringLiteral("pic"));
        QCOMPARE(store().undoManager().count(), 1);
    }

    void sizeAndPlaceAreHandedOn()
    {
        const QJsonObject arguments{{QStringLiteral("path"), QStringLiteral("~/pic.png")},
                                    {QStringLiteral("x"), 10}, {QStringLiteral("y"), 20},
                                    {QStringLiteral("width"), 40}, {QStringLiteral("height"), QStringLiteral("tall")}};
        QCOMPARE(place(arguments), QStringLiteral("Placed \u201Cpic\u201D (40\u00D730)."));
        QCOMPARE(store().page()->layers.last().frame, QRectF(10, 20, 40, 30));
        const QJsonObject onBoard{{QStringLiteral("path"), QStringLiteral("~/pic.png")},
                                  {QStringLiteral("artboard"), QStringLiteral("Poster")}};
        QCOMPARE(place(onBoard), QStringLiteral("No artboard named \u201CPoster\u201D. Artboards here: none"));
    }

    void theFileIsReadLater()
    {
        bool answered = false;
        server.call(QStringLiteral("place_image"), path(QStringLiteral("~/pic.png")), [&](const QString&) { answered = true; });
        QVERIFY(!answered);
        QVERIFY(tq::test::waitUntil([&] { return answered; }));
    }

    void whatIsNoRegularFileCannotBeRead_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("shown");
        const QString h = QDir::homePath();
        QTest::newRow("missing") << h + QStringLiteral("/nothing.png") << h + QStringLiteral("/nothing.png");
        QTest::newRow("missing under tilde") << QStringLiteral("~/nothing.png") << h + QStringLiteral("/nothing.png");
        QTest::newRow("pipe") << h + QStringLiteral("/pipe.png") << h + QStringLiteral("/pipe.png");
        QTest::newRow("folder") << h + QStringLiteral("/folder") << h + QStringLiteral("/folder");
        QTest::newRow("home itself") << QStringLiteral("~") << h;
        QTest::newRow("device") << QStringLiteral("/dev/zero") << QStringLiteral("/dev/zero");
        // The file exists in the working folder, but a relative path is never read.
        QTest::newRow("relative") << QStringLiteral("pic.png") << h + QStringLiteral("/pic.png");
        // Readable, but no picture: the same answer as a file that is not there.
        QTest::newRow("text") << QStringLiteral("~/notes.png") << h + QStringLiteral("/notes.png");
        QTest::newRow("empty") << h + QStringLiteral("/empty.png") << h + QStringLiteral("/empty.png");
        QTest::newRow("cut short") << QStringLiteral("~/cut.png") << h + QStringLiteral("/cut.png");
    }
    void whatIsNoRegularFileCannotBeRead()
    {
        QFETCH(QString, given);
        QFETCH(QString, shown);
        const QString working = QDir::currentPath();
        QDir::setCurrent(QDir::homePath());
        const QString text = place(path(given));
        QDir::setCurrent(working);
        QCOMPARE(text, QStringLiteral("Can't read ") + shown);
        QCOMPARE(store().undoManager().count(), 0);
        QCOMPARE(store().source()->images().size(), 0);
    }

    // A size that is not above zero, under a unit or past the page places nothing, and the
    // answer says which number does not work and why; what is placed is what is reported.
    void sizesThatCannotBePlacedSaySo_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("size");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRectF>("frame");
        const QString refused = QStringLiteral("width and height must be positive numbers.");
        const QString pic = QStringLiteral("~/pic.png");
        const QString wide = QStringLiteral("~/wide.png"); // 200 x 100
        QTest::newRow("negative width") << pic << QByteArray(R"("width":-50)") << refused << QRectF();
        QTest::newRow("zero by zero") << pic << QByteArray(R"("width":0,"height":0)") << refused << QRectF();
        QTest::newRow("negative height") << pic << QByteArray(R"("width":8,"height":-6)") << refused << QRectF();
        QTest::newRow("height of almost nothing")
            << pic << QByteArray(R"("height":1e-300)")
            << QStringLiteral("height 1e-300 is too small: a side must be at least 1.") << QRectF();
        QTest::newRow("width of 1e15")
            << pic << QByteArray(R"("width":1e15)")
            << QStringLiteral("width 1e+15 is too large: a side must be at most 10000000, the page\u2019s limit.") << QRectF();
        QTest::newRow("width of 1e308")
            << pic << QByteArray(R"("width":1e308)")
            << QStringLiteral("width 1e+308 is too large: a side must be at most 10000000, the page\u2019s limit.") << QRectF();
        QTest::newRow("width 1 of a wide picture")
            << wide << QByteArray(R"("width":1)")
            << QStringLiteral("At width 1 the height would be 0.5 (the picture is 200\u00D7100), and a side must be at "
                              "least 1: give a larger width, or the height as well.")
            << QRectF();
        QTest::newRow("a height that makes the width too large")
            << wide << QByteArray(R"("height":9000000)")
            << QStringLiteral("At height 9000000 the width would be 18000000 (the picture is 200\u00D7100), and a side must "
                              "be at most 10000000, the page\u2019s limit: give a smaller height, or the width as well.")
            << QRectF();
        QTest::newRow("width alone") << pic << QByteArray(R"("width":40)") << QStringLiteral("Placed “pic” (40×30).")
                                     << QRectF(5, 6, 40, 30);
        QTest::newRow("width 2 of a wide picture") << wide << QByteArray(R"("width":2)")
                                                   << QStringLiteral("Placed “wide” (2×1).") << QRectF(5, 6, 2, 1);
    }
    void sizesThatCannotBePlacedSaySo()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, size);
        QFETCH(QString, text);
        QFETCH(QRectF, frame);
        const int before = layerCount();
        QCOMPARE(place(jsonObject(R"({"path":")" + file.toUtf8() + R"(","x":5,"y":6,)" + size + "}")), text);
        if (frame.isNull()) {
            QCOMPARE(layerCount(), before);
            QCOMPARE(store().undoManager().count(), 0);
            return;
        }
        QCOMPARE(layerCount(), before + 1);
        QCOMPARE(store().page()->layers.last().frame, frame);
    }

    // A place past what a page holds is placed at the page's limit, and the answer says so.
    void placesPastThePageAreToldOf_data()
    {
        QTest::addColumn<QByteArray>("place");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QPointF>("origin");
        QTest::newRow("x of 1e308") << QByteArray(R"("x":1e308,"y":6)")
                                    << QStringLiteral("Placed “pic” (4×3). x 1e+308 is past the page\u2019s limit: "
                                                      "placed at x 10000000.")
                                    << QPointF(1e7, 6);
        QTest::newRow("both, below") << QByteArray(R"("x":-2e7,"y":-1e300)")
                                     << QStringLiteral("Placed “pic” (4×3). x -20000000 is past the page\u2019s limit: "
                                                       "placed at x -10000000. y -1e+300 is past the page\u2019s limit: "
                                                       "placed at y -10000000.")
                                     << QPointF(-1e7, -1e7);
        QTest::newRow("at the limit") << QByteArray(R"("x":10000000,"y":-10000000)") << QStringLiteral("Placed “pic” (4×3).")
                                      << QPointF(1e7, -1e7);
    }
    void placesPastThePageAreToldOf()
    {
        QFETCH(QByteArray, place);
        QFETCH(QString, text);
        QFETCH(QPointF, origin);
        QCOMPARE(this->place(jsonObject(R"({"path":"~/pic.png",)" + place + "}")), text);
        QCOMPARE(store().page()->layers.last().frame.topLeft(), origin);
    }

    // The picture is decoded while the file is read, off the main thread, into the cache
    // the canvas draws from: placing it and drawing it find it there.
    void thePictureIsDecodedWithTheRead()
    {
        const QByteArray bytes = tq::test::solidPng(33, 21, Qt::green);
        writeFile(QStringLiteral("/fresh.png"), bytes);
        const QString key = PictureKey::of(bytes);
        QVERIFY(!PictureCache::shared().contains(PictureCache::decodedKey(key, bytes)));
        const std::optional<PictureFile::Picture> read = PictureFile::readPicture(home + QStringLiteral("/fresh.png"), 1 << 20);
        QVERIFY(read);
        QCOMPARE(read->bytes, bytes);
        QCOMPARE(read->key, key);
        const std::optional<QImage> held = PictureCache::shared().find(PictureCache::decodedKey(key, bytes));
        QVERIFY(held);
        QCOMPARE(held->size(), QSize(33, 21));
        QVERIFY(!PictureFile::readPicture(home + QStringLiteral("/notes.png"), 1 << 20));
        QCOMPARE(place(path(QStringLiteral("~/fresh.png"))), QStringLiteral("Placed “fresh” (33×21)."));
        QCOMPARE(store().page()->layers.last().kind.imageKey, key);
    }

    // Placing needs only the size the read found: a picture the cache let go before its
    // placement landed is not decoded again on the main thread.
    void aPictureLetGoIsNotDecodedAgainToBePlaced()
    {
        const QByteArray bytes = tq::test::solidPng(50, 40, Qt::magenta);
        writeFile(QStringLiteral("/letgo.png"), bytes);
        const QString held = PictureCache::decodedKey(PictureKey::of(bytes), bytes);
        std::optional<QString> result;
        server.call(QStringLiteral("place_image"), path(QStringLiteral("~/letgo.png")),
                    [&](const QString& text) { result = text; });
        // The read is done (its picture decoded into the cache); the cache lets it go
        // before the placement lands.
        QVERIFY(Workers::pool(Workers::Pool::agents).waitForDone(5000));
        QVERIFY(PictureCache::shared().take(held));
        QVERIFY(tq::test::waitUntil([&] { return result.has_value(); }));
        QCOMPARE(*result, QStringLiteral("Placed \u201Cletgo\u201D (50\u00D740)."));
        QCOMPARE(store().page()->layers.last().frame.size(), QSizeF(50, 40));
        QVERIFY(!PictureCache::shared().contains(held));
    }

    // Reads that finish together land one per turn of the event loop, so the window's
    // timers and paints run between two placements; each lands once, in the order the
    // reads finished, as its own undo step, and is answered once it has landed.
    void readsFinishedTogetherLandOnePerTurn()
    {
        constexpr int count = 4;
        const int before = layerCount();
        const int stepsBefore = store().undoManager().count();
        int turns = 0;
        QList<int> answeredIndexes;
        QList<int> turnsWhenAnswered;
        QList<int> layersWhenAnswered;
        for (int i = 0; i < count; ++i) {
            QJsonObject arguments = path(QStringLiteral("~/pic.png"));
            arguments.insert(QStringLiteral("x"), i * 10);
            server.call(QStringLiteral("place_image"), arguments, [&, i](const QString& text) {
                QCOMPARE(text, QStringLiteral("Placed \u201Cpic\u201D (4\u00D73)."));
                answeredIndexes.append(i);
                turnsWhenAnswered.append(turns);
                layersWhenAnswered.append(layerCount());
            });
        }
        // Every read is done and its result waits for the main thread at once.
        QVERIFY(Workers::pool(Workers::Pool::agents).waitForDone(5000));
        QTimer turn;
        connect(&turn, &QTimer::timeout, this, [&] { ++turns; });
        turn.start(0);
        QVERIFY(tq::test::waitUntil([&] { return answeredIndexes.size() == count; }));
        turn.stop();
        for (int k = 0; k < count; ++k) {
            QCOMPARE(layersWhenAnswered[k], before + k + 1);
            QCOMPARE(store().page()->layers[before + k].frame.x(), answeredIndexes[k] * 10.0);
            if (k > 0)
                QVERIFY2(turnsWhenAnswered[k] > turnsWhenAnswered[k - 1], qPrintable(QString::number(k)));
        }
        QCOMPARE(store().undoManager().count(), stepsBefore + count);
        store().undoManager().undo();
        QCOMPARE(layerCount(), before + count - 1);
    }

    void filesOverTheLimitCannotBeRead()
    {
        MCPServer::Limits limits;
        limits.pictureBytes = 16;
        server.setLimits(limits);
        QCOMPARE(place(path(QStringLiteral("~/pic.png"))), QStringLiteral("Can't read ") + home + QStringLiteral("/pic.png"));
    }

    void pathIsRequired_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::newRow("absent") << QByteArray("{}");
        QTest::newRow("empty") << QByteArray(R"({"path":""})");
        QTest::newRow("number") << QByteArray(R"({"path":7})");
    }
    void pathIsRequired()
    {
        QFETCH(QByteArray, arguments);
        QCOMPARE(place(jsonObject(arguments)), QStringLiteral("path required"));
    }

    // Reading and decoding pictures, and writing a page's SVG, run on the agents' own
    // pool: with every thread of Qt's global pool taken (the raster engine fills and
    // scales on them while the window paints), agents are still answered.
    void agentWorkLeavesQtsPoolAlone_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QJsonObject>("arguments");
        QTest::addColumn<QString>("answer");
        QTest::newRow("place_image") << QStringLiteral("place_image") << path(QStringLiteral("~/pic.png"))
                                     << QStringLiteral("Placed \u201Cpic\u201D (4\u00D73).");
        QTest::newRow("export_svg") << QStringLiteral("export_svg") << QJsonObject() << QStringLiteral("<svg");
    }
    void agentWorkLeavesQtsPoolAlone()
    {
        QFETCH(QString, tool);
        QFETCH(QJsonObject, arguments);
        QFETCH(QString, answer);
        QThreadPool& global = *QThreadPool::globalInstance();
        const int threads = global.maxThreadCount();
        QSemaphore started;
        QSemaphore release;
        for (int i = 0; i < threads; ++i) {
            global.start([&] {
                started.release();
                release.acquire();
            });
        }
        const auto freeThePool = qScopeGuard([&] {
            release.release(threads);
            global.waitForDone();
        });
        QVERIFY(started.tryAcquire(threads, 5000));
        auto result = std::make_shared<std::optional<QString>>();
        server.call(tool, arguments, [result](const QString& text) { *result = text; });
        QVERIFY(tq::test::waitUntil([&] { return result->has_value(); }));
        QVERIFY2(result->value().contains(answer), qPrintable(result->value()));
    }

    void aWindowClosedWhileReadingGetsNoPicture()
    {
        std::optional<QString> result;
        server.call(QStringLiteral("place_image"), path(QStringLiteral("~/pic.png")), [&](const QString& text) { result = text; });
        delete active.window;
        QVERIFY(tq::test::waitUntil([&] { return result.has_value(); }));
        QCOMPARE(*result, QStringLiteral("No document is open in Tavelquill."));
    }
};

TQ_TEST_MAIN(TestMCPPlaceImage)
#include "tst_mcpplaceimage.moc"
