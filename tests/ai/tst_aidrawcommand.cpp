#include "ai/AIDrawRun.h"
#include "chat/ChatSession.h"
#include "core/model/Document.h"
#include "core/source/PictureKey.h"
#include "document/DocumentStore.h"
#include "models/Credentials.h"
#include "platform/Defaults.h"
#include "tests/support/FakeHttpServer.h"
#include "core/geometry/PageSpace.h"
#include "tests/support/SignedInService.h"
#include "tests/ai/MadeReady.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QRandomGenerator>
#include <QUndoStack>

using tq::test::FakeHttpServer;

namespace {

const QString completions = QStringLiteral("/api/v1/chat/completions");

// A drawing of ten black squares of 30 x 30 on white, 200 x 200, in three columns:
// line art, and so much ink that three squares score well under "good enough".
QRect square(int i) { return QRect(10 + 70 * (i % 3), 10 + 50 * (i / 3), 30, 30); }
// A square's worth of ink where the picture has none.
const QRect stray(45, 10, 30, 30);

QByteArray drawingPng()
{
    QImage image(200, 200, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int i = 0; i < 10; ++i)
        painter.fillRect(square(i), Qt::black);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Grain in every colour: what a photograph looks like to the tracer.
QByteArray noisePng()
{
    QImage image(200, 200, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, 0xff000000 | random.bounded(0x1000000));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QJsonObject addRect(const QString& name, const QRect& r)
{
    return QJsonObject{{QStringLiteral("op"), QStringLiteral("add")},      {QStringLiteral("kind"), QStringLiteral("rect")},
                       {QStringLiteral("name"), name},                    {QStringLiteral("x"), r.x()},
                       {QStringLiteral("y"), r.y()},                      {QStringLiteral("width"), r.width()},
                       {QStringLiteral("height"), r.height()},            {QStringLiteral("fill"), QStringLiteral("#000000")}};
}

// A completion whose content is the turn.
FakeHttpServer::Response completion(const QJsonArray& commands, const QString& say = {})
{
    const QJsonObject turn{{QStringLiteral("say"), say}, {QStringLiteral("commands"), commands}};
    const QString content = QString::fromUtf8(QJsonDocument(turn).toJson(QJsonDocument::Compact));
    return FakeHttpServer::Response::json(QJsonObject{
        {QStringLiteral("choices"),
         QJsonArray{QJsonObject{{QStringLiteral("message"), QJsonObject{{QStringLiteral("content"), content}}}}}}});
}

// A reply drawing `count` squares from square `from` on, named "S<n>" counting from 1,
// each `shift` units right of where the picture has it.
FakeHttpServer::Response squares(int from, int count, const QString& say = {}, int shift = 0)
{
    QJsonArray commands;
    for (int i = from; i < from + count; ++i)
        commands.append(addRect(QStringLiteral("S%1").arg(i + 1), square(i).translated(shift, 0)));
    return completion(commands, say);
}

// The same squares drawn as two halves each: twice the layers for the same ink.
FakeHttpServer::Response halves(int from, int count)
{
    QJsonArray commands;
    for (int i = from; i < from + count; ++i) {
        const QRect whole = square(i);
        commands.append(addRect(QStringLiteral("L%1").arg(i + 1), whole.adjusted(0, 0, -15, 0)));
        commands.append(addRect(QStringLiteral("R%1").arg(i + 1), whole.adjusted(15, 0, 0, 0)));
    }
    return completion(commands);
}

FakeHttpServer::Response strayOnly() { return completion(QJsonArray{addRect(QStringLiteral("Stray"), stray)}); }

FakeHttpServer::Response sayOnly(const QString& say) { return completion(QJsonArray(), say); }

FakeHttpServer::Response busy()
{
    return FakeHttpServer::Response::json(
        QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("message"), QStringLiteral("Too busy")}}}}, 500);
}

// A document with a board "Board" at (0, 0) holding the picture "pic" of 200 x 200, by
// default a board of 300 x 300 with the picture at (20, 30).
struct Window {
    DocumentStore store;

    explicit Window(const QByteArray& bytes = drawingPng(), QPointF at = QPointF(20, 30),
                    QSizeF boardSize = QSizeF(300, 300))
    {
        const QString key = PictureKey::of(bytes);
        Layer picture(LayerKind::makeImage(key), QStringLiteral("pic"));
        picture.name = QStringLiteral("Cat");
        picture.frame = QRectF(at, QSizeF(200, 200));
        Layer board(LayerKind::makeGroup({picture}), QStringLiteral("board"));
        board.name = QStringLiteral("Board");
        board.isArtboard = true;
        board.frame = QRectF(QPointF(0, 0), boardSize);
        Page page(QStringLiteral("Page 1"));
        page.layers.append(board);
        Document document;
        document.pages.append(page);
        store.adopt(document, {{key, bytes}});
        store.setSelection({QStringLiteral("pic")});
    }

    QStringList undoNames() const
    {
        QStringList names;
        for (int i = 0; i < store.undoManager().count(); ++i)
            names.append(store.undoManager().text(i));
        return names;
    }
    // The board the run made: the top-level layer that is not "board".
    const Layer* newBoard() const
    {
        for (const Layer& layer : store.page()->layers)
            if (layer.id != QLatin1String("board"))
                return store.page()->find(layer.id);
        return nullptr;
    }
    const Layer* drawing() const
    {
        const Layer* made = newBoard();
        return made && !made->kind.children.isEmpty() ? &made->kind.children.last() : nullptr;
    }
    // The drawing group's number of children at every change of the document, and when.
    struct Step {
        int shown = 0;
        qint64 at = 0;
    };
    QList<Step> steps;
    QElapsedTimer clock;
    void watchDrawing()
    {
        clock.start();
        QObject::connect(&store, &DocumentStore::revisionChanged, &store, [this] {
            if (const Layer* group = drawing())
                steps.append({int(group->kind.children.size()), clock.elapsed()});
        });
    }
    QList<int> shown() const
    {
        QList<int> counts;
        for (const Step& step : steps)
            counts.append(step.shown);
        return counts;
    }

    const ChatMessage& lastMessage() const { return store.chat().messages().last(); }
    bool finished() const
    {
        const QList<ChatMessage>& messages = store.chat().messages();
        return !messages.isEmpty() && messages.last().activity && !messages.last().running;
    }
};

} // namespace

// The AI Draw command against a scripted chat service: its checks, the board and the
// drawing it makes, the reveal, the undo steps, the summary, Stop and failures.
class TestAIDrawCommand : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<FakeHttpServer> server;

    // Answers the opening's five requests with `opening` and the later ones in turn
    // with `later`, counted in the order they are answered; a request past the script
    // gets a reply without commands.
    void script(const FakeHttpServer::Response& opening, const QList<FakeHttpServer::Response>& later)
    {
        auto answered = std::make_shared<int>(0);
        server->route("POST", completions, [answered, opening, later](const FakeHttpServer::Request&) {
            const int index = (*answered)++;
            return index < 5 ? opening : later.value(index - 5, sayOnly(QStringLiteral("That's it.")));
        });
    }

    // Holds every request from the `count`-th on, until released.
    void holdFrom(int count)
    {
        connect(server.get(), &FakeHttpServer::requestReceived, this, [this, count] {
            if (server->requests().size() == count - 1)
                server->setHolding(true);
        });
    }

    // Answers the held request `index` once `ready` holds.
    bool releaseWhen(int index, const std::function<bool()>& ready)
    {
        if (!tq::test::waitUntil([&] { return server->heldCount() > 0 && ready(); }, 30000))
            return false;
        server->setHolding(false);
        return server->release(index);
    }

private Q_SLOTS:
    void init()
    {
        server = tq::test::signedInService();
        qputenv("TAVELQUILL_OPENROUTER_URL", server->address().toUtf8());
        AIDrawRun::setPauses({std::chrono::milliseconds(5), std::chrono::milliseconds(5)});
    }

    void summaryText_data()
    {
        QTest::addColumn<int>("layers");
        QTest::addColumn<double>("score");
        QTest::addColumn<int>("passes");
        QTest::addColumn<QList<double>>("scores");
        QTest::addColumn<QString>("expected");
        QTest::newRow("three passes") << 12 << 0.47 << 3 << QList<double>{0.31, 0.44, 0.40}
                                      << QStringLiteral("Drew 12 shapes, 47% match after 3 passes (31 → 44 → 40)");
        QTest::newRow("one pass") << 1 << 0.5 << 1 << QList<double>{0.5}
                                  << QStringLiteral("Drew 1 shape, 50% match after 1 passes");
        QTest::newRow("halves away from zero") << 2 << 0.125 << 2 << QList<double>{0.005, 0.125}
                                               << QStringLiteral("Drew 2 shapes, 13% match after 2 passes (1 → 13)");
        QTest::newRow("no scores") << 0 << 0.0 << 1 << QList<double>{}
                                   << QStringLiteral("Drew 0 shapes, 0% match after 1 passes");
    }
    void summaryText()
    {
        QFETCH(int, layers);
        QFETCH(double, score);
        QFETCH(int, passes);
        QFETCH(QList<double>, scores);
        QFETCH(QString, expected);
        QCOMPARE(AIDrawRun::summary(layers, score, passes, scores), expected);
    }

    void refusesWhatIsNotAPicture()
    {
        Window w;
        w.store.setSelection({QStringLiteral("board")});
        w.store.aiDrawSelection();
        QCOMPARE(w.store.status(), QStringLiteral("AI Draw works on a picture. You have an artboard selected."));
        QCOMPARE(w.lastMessage().role, ChatRole::error);
        QCOMPARE(w.store.page()->layers.size(), 1);
        QCOMPARE(w.store.undoManager().count(), 0);
    }

    void withoutSignInNoBoardIsMade_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("expected");
        QTest::newRow("service") << QStringLiteral("tavelquill")
                                 << QStringLiteral("AI Draw needs your Tavelquill account. Connect it in Settings.");
        QTest::newRow("openRouter") << QStringLiteral("openRouter")
                                    << QStringLiteral("AI Draw needs your OpenRouter key. Connect it in Settings.");
    }
    void withoutSignInNoBoardIsMade()
    {
        QFETCH(QString, backend);
        QFETCH(QString, expected);
        // Both slots known to be empty (an unread slot lets the run go on to its request).
        Credentials::set(Credentials::Slot::tavelquillToken, std::nullopt);
        Credentials::set(Credentials::Slot::openRouterKey, std::nullopt);
        Defaults::standard().set(QStringLiteral("ai.backend"), backend);
        Window w;
        w.store.aiDrawSelection();
        QCOMPARE(w.store.status(), expected);
        QCOMPARE(w.lastMessage().text, expected);
        QCOMPARE(w.lastMessage().role, ChatRole::error);
        QVERIFY(w.lastMessage().offer);
        QCOMPARE(w.lastMessage().offer->label, QStringLiteral("Open Settings…"));
        QCOMPARE(w.store.page()->layers.size(), 1);
        QCOMPARE(w.store.undoManager().count(), 0);
        QTest::qWait(50);
        QVERIFY(server->requests().isEmpty());
    }

    void unreadablePictureMakesNothing()
    {
        Window w;
        const QByteArray junk("not a picture at all");
        const QString key = PictureKey::of(junk);
        w.store.adopt(Document{{Page(QStringLiteral("P"))}}, {{key, junk}});
        Layer picture(LayerKind::makeImage(key), QStringLiteral("junk"));
        picture.frame = QRectF(0, 0, 50, 50);
        w.store.mutatePage(QStringLiteral("Add"), [&](Page& page) { page.layers.append(picture); });
        w.store.setSelection({QStringLiteral("junk")});
        w.store.aiDrawSelection();
        QVERIFY(tq::test::waitUntil([&] { return w.finished(); }));
        QCOMPARE(w.store.status(), QStringLiteral("AI Draw can't read that picture."));
        QCOMPARE(w.lastMessage().text, QStringLiteral("AI Draw can't read that picture."));
        QCOMPARE(w.lastMessage().role, ChatRole::error);
        QVERIFY(server->requests().isEmpty());
        QCOMPARE(w.store.page()->layers.size(), 1);
        QCOMPARE(w.undoNames(), QStringList{QStringLiteral("Add")});
    }

    void successfulRunUndoStepsAndSummary()
    {
        // Two squares first, a third in pass 2, then a pass that draws a stray square.
        script(squares(0, 2), {squares(2, 1, QStringLiteral("Added the third square.")), strayOnly()});
        Window w;
        w.store.aiDrawSelection();
        QCOMPARE(w.store.status(), QStringLiteral("AI Draw…"));
        QVERIFY(w.lastMessage().running);
        QCOMPARE(w.lastMessage().text, QStringLiteral("AI Draw"));
        // The board comes once the picture is ready, off the main thread.
        QVERIFY(tq::test::waitUntil([&] { return w.newBoard(); }));
        QCOMPARE(w.newBoard()->name, QStringLiteral("Board drawn"));
        QVERIFY(tq::test::waitUntil([&] { return w.finished(); }, 30000));

        // The squares sit exactly where the picture has them: the tidy-up finds nothing
        // to better and adds no step.
        QCOMPARE(w.undoNames(), (QStringList{QStringLiteral("Artboard"), QStringLiteral("AI Draw"),
                                             QStringLiteral("AI Draw")}));

        const Layer* group = w.drawing();
        QVERIFY(group);
        QCOMPARE(group->name, QStringLiteral("Cat drawn"));
        QCOMPARE(w.store.selection(), QSet<QString>{group->id});
        QCOMPARE(group->kind.children.size(), 3);
        // The group hugs the drawing: the picture's offset on its board (20, 30) plus the
        // drawing's top-left corner (10, 10); its children start at (0, 0).
        QCOMPARE(group->frame, QRectF(30, 40, 170, 30));
        QCOMPARE(group->kind.children.first().frame.topLeft(), QPointF(0, 0));

        const ChatMessage& message = w.lastMessage();
        QVERIFY(!message.running);
        QCOMPARE(message.role, ChatRole::assistant);
        const QRegularExpression summary(
            QStringLiteral("^Drew 3 shapes, (\\d+)% match after 3 passes \\((\\d+) → (\\d+) → (\\d+)\\)$"));
        const QRegularExpressionMatch matched = summary.match(w.store.status());
        QVERIFY2(matched.hasMatch(), qPrintable(w.store.status()));
        QVERIFY(matched.captured(3).toInt() > matched.captured(2).toInt());
        QVERIFY(matched.captured(4).toInt() <= matched.captured(3).toInt());
        QCOMPARE(message.text, w.store.status() + QStringLiteral("\n\nAdded the third square."));
        QCOMPARE(message.applied, (QStringList{QStringLiteral("S1"), QStringLiteral("S2"), QStringLiteral("S3")}));
        QCOMPARE(message.appliedNoun, QStringLiteral("shapes drawn"));

        // Undo walks back step by step: the drawing, the empty group, the board.
        w.store.undo();
        QVERIFY(w.drawing());
        QCOMPARE(w.drawing()->kind.children.size(), 0);
        w.store.undo();
        QVERIFY(w.newBoard());
        QVERIFY(!w.drawing());
        w.store.undo();
        QVERIFY(!w.newBoard());
    }

    void aKeptTidyUpIsAStepOfItsOwn()
    {
        // Two squares drawn 4 units too far right: the tidy-up moves them back.
        script(squares(0, 2, {}, 4), {});
        Window w;
        w.store.aiDrawSelection();
        QVERIFY(tq::test::waitUntil([&] { return w.finished(); }, 30000));
        QCOMPARE(w.undoNames(), (QStringList{QStringLiteral("Artboard"), QStringLiteral("AI Draw"),
                                             QStringLiteral("AI Draw"), QStringLiteral("Tidy Up")}));
        QVERIFY(w.lastMessage().steps.last().startsWith(QStringLiteral("Tidied up: ")));
        // Tidied: the squares where the picture has them, (10, 10) and (80, 10).
        QCOMPARE(w.drawing()->frame, QRectF(20 + 10, 30 + 10, 100, 30));
        QCOMPARE(w.drawing()->kind.children.size(), 2);
        w.store.undo();
        // As the best pass drew them: 4 units further right.
        QCOMPARE(w.drawing()->frame, QRectF(20 + 14, 30 + 10, 100, 30));
        QCOMPARE(w.drawing()->kind.children.first().frame.topLeft(), QPointF(0, 0));
        QVERIFY(w.store.status().startsWith(QStringLiteral("Drew 2 shapes, ")));
    }

    // The picture fills its board, so the drawing's area is the whole new board. Beside
    // two squares drawn 4 units too far right, the reply draws strays where the picture
    // has only paper, against the board's right and bottom sides: each nudge that pushed
    // a stray off the board would hide ink the picture lacks and score better.
    void theTidyUpKeepsEveryShapeOnTheBoard()
    {
        QJsonArray commands;
        for (int i = 0; i < 2; ++i)
            commands.append(addRect(QStringLiteral("S%1").arg(i + 1), square(i).translated(4, 0)));
        commands.append(addRect(QStringLiteral("Corner"), QRect(170, 170, 30, 30)));
        commands.append(addRect(QStringLiteral("Edge"), QRect(196, 20, 4, 100)));
        commands.append(addRect(QStringLiteral("Foot"), QRect(60, 196, 60, 4)));
        script(completion(commands), {});
        Window w(drawingPng(), QPointF(0, 0), QSizeF(200, 200));
        w.store.aiDrawSelection();
        QVERIFY(tq::test::waitUntil([&] { return w.finished(); }, 30000));
        QCOMPARE(w.undoNames(), (QStringList{QStringLiteral("Artboard"), QStringLiteral("AI Draw"),
                                             QStringLiteral("AI Draw"), QStringLiteral("Tidy Up")}));
        const Layer* board = w.newBoard();
        QVERIFY(board);
        QCOMPARE(board->frame.size(), QSizeF(200, 200));
        const Layer* group = w.drawing();
        QVERIFY(group);
        QCOMPARE(group->kind.children.size(), 5);
        for (const Layer& shape : group->kind.children) {
            const QRectF shown = PageSpace::shownBounds(*w.store.page(), shape.id);
            QVERIFY2(board->frame.contains(shown), qPrintable(QStringLiteral("%1 at %2, %3, %4 x %5")
                                                                 .arg(shape.name)
                                                                 .arg(shown.x())
                                                                 .arg(shown.y())
                                                                 .arg(shown.width())
                                                                 .arg(shown.height())));
        }
        // The tidy-up still did its work: the squares went back over the picture's.
        const QRectF first = PageSpace::shownBounds(*w.store.page(), group->kind.children.first().id);
        QVERIFY2(std::abs(first.x() - board->frame.x() - 10) < 1, qPrintable(QString::number(first.x())));
    }

    void onePassOfOneLayerGoesInWhole()
    {
        script(squares(0, 1), {});
        Window w;
        w.watchDrawing();
        w.store.aiDrawSelection();
        QVERIFY(tq::test::waitUntil([&] { return w.finished(); }, 30000));
        QVERIFY(!w.steps.isEmpty());
        QCOMPARE(w.steps.first().shown, 1);
        const QRegularExpression summary(QStringLiteral("^Drew 1 shape, \\d+% match after 2 passes$"));
        QVERIFY2(summary.match(w.store.status()).hasMatch(), qPrintable(w.store.status()));
        QCOMPARE(w.lastMessage().text, w.store.status() + QStringLiteral("\n\nThat's it."));
        QCOMPARE(w.lastMessage().applied, QStringList{QStringLiteral("S1")});
        QCOMPARE(w.lastMessage().appliedNoun, QStringLiteral("shape drawn"));
    }

    void revealPacing()
    {
        const std::chrono::milliseconds fresh(60);
        AIDrawRun::setPauses({fresh, std::chrono::milliseconds(30)});
        Window w;
        // Six halves of three squares; pass 2 ends the loop once the reveal is done.
        script(halves(0, 3), {});
        holdFrom(6);
        w.watchDrawing();
        w.store.aiDrawSelection();
        QVERIFY(releaseWhen(5, [&] { return w.drawing() && w.drawing()->kind.children.size() == 6; }));
        QVERIFY(tq::test::waitUntil([&] { return w.finished(); }, 30000));
        // The group comes in empty, then shows one more layer at each step.
        QVERIFY(w.steps.size() >= 7);
        QCOMPARE(w.shown().mid(0, 7), (QList<int>{0, 1, 2, 3, 4, 5, 6}));
        for (int k = 2; k <= 6; ++k)
            QVERIFY2(w.steps.at(k).at - w.steps.at(k - 1).at >= fresh.count() - 2,
                     qPrintable(QStringLiteral("step %1 came early").arg(k)));
        QCOMPARE(w.undoNames().mid(0, 3), (QStringList{QStringLiteral("Artboard"), QStringLiteral("AI Draw"),
                                                        QStringLiteral("AI Draw")}));
    }

    void aLaterPassRestartsTheReveal()
    {
        const std::chrono::milliseconds later(20);
        AIDrawRun::setPauses({std::chrono::milliseconds(400), later});
        Window w;
        // Four layers revealed slowly; pass 2 adds two more at once, and pass 3 ends
        // the loop once all six show.
        script(halves(0, 2), {halves(2, 1)});
        holdFrom(7);
        w.watchDrawing();
        w.store.aiDrawSelection();
        QVERIFY(releaseWhen(6, [&] { return w.drawing() && w.drawing()->kind.children.size() == 6; }));
        QVERIFY(tq::test::waitUntil([&] { return w.finished(); }, 30000));
        const QList<int> shown = w.shown();
        // The first reveal never gets to its fourth layer: the second pass starts again
        // from one and shows all six at the shorter pause.
        const int restart = int(shown.indexOf(1, shown.indexOf(1) + 1));
        QVERIFY2(restart > 0, qPrintable(QStringLiteral("no restart in %1 steps").arg(shown.size())));
        QVERIFY(!shown.mid(0, restart).contains(4));
        QCOMPARE(shown.mid(restart, 6), (QList<int>{1, 2, 3, 4, 5, 6}));
        for (int k = restart + 1; k < restart + 6; ++k)
            QVERIFY(w.steps.at(k).at - w.steps.at(k - 1).at >= later.count() - 2);
    }

    void stopBeforeAnyPassRemovesTheBoard()
    {
        script(squares(0, 2), {});
        server->setHolding(true);
        Window w;
        w.store.aiDrawSelection();
        QVERIFY(tq::test::waitUntil([&] { return server->requestsTo(completions).size() == 5; }));
        QVERIFY(w.newBoard());
        const std::function<void()> stop = w.store.chat().stopHandler();
        QVERIFY(stop);
        stop();
        QVERIFY(tq::test::waitUntil([&] { return w.finished(); }));
        QCOMPARE(w.lastMessage().text, QStringLiteral("Stopped."));
        QCOMPARE(w.lastMessage().role, ChatRole::assistant);
        QCOMPARE(w.store.status(), QStringLiteral("AI Draw stopped"));
        QVERIFY(!w.newBoard());
        QCOMPARE(w.undoNames(), (QStringList{QStringLiteral("Artboard"), QStringLiteral("AI Draw")}));
        QVERIFY(!w.store.alarm());
    }

    // Stop while the picture is made ready: nothing was asked and nothing is left.
    void stopWhileThePictureIsMadeReady()
    {
        script(squares(0, 2), {});
        Window w;
        w.store.aiDrawSelection();
        const std::function<void()> stop = w.store.chat().stopHandler();
        QVERIFY(stop);
        stop();
        QVERIFY(tq::test::waitUntil([&] { return w.finished(); }));
        QCOMPARE(w.lastMessage().text, QStringLiteral("Stopped."));
        QCOMPARE(w.store.status(), QStringLiteral("AI Draw stopped"));
        QVERIFY(!w.newBoard());
        QCOMPARE(w.store.undoManager().count(), 0);
        QVERIFY(!w.store.isDirty());
        QTest::qWait(50);
        QVERIFY(server->requests().isEmpty());
    }

    // The picture changed while it was made ready: deleted, its page left or edited, the
    // run ends before any board or request; moved, it goes on beside where it is now.
    void aPictureChangedWhileMadeReady_data() { madeReadyRows(); }
    void aPictureChangedWhileMadeReady()
    {
        QFETCH(QString, change);
        QFETCH(QString, text);
        script(squares(0, 2), {});
        Window w;
        const QString pic = QStringLiteral("pic");
        w.store.aiDrawSelection();
        if (change == QLatin1String("deleted")) {
            w.store.deleteSelection();
        } else if (change == QLatin1String("page left")) {
            w.store.addPage();
        } else if (change == QLatin1String("erased")) {
            w.store.eraseRect(pic, QRectF(0, 0, 20, 20));
        } else {
            w.store.edit({pic}, QStringLiteral("Move"), std::nullopt, [](Layer& layer) { layer.frame.translate(0, 40); });
        }
        const int steps = w.store.undoManager().count();
        QVERIFY(tq::test::waitUntil([&] { return w.finished(); }, 30000));
        if (text.isEmpty()) {
            QVERIFY2(w.store.status().startsWith(QStringLiteral("Drew 2 shapes, ")), qPrintable(w.store.status()));
            // Beside the board, the drawing at the picture's offset within it now: (20, 70).
            QCOMPARE(w.drawing()->frame.topLeft(), QPointF(20 + 10, 70 + 10));
            return;
        }
        QCOMPARE(w.lastMessage().text, text);
        QCOMPARE(w.lastMessage().role, ChatRole::assistant);
        QCOMPARE(w.store.status(), text);
        QCOMPARE(w.store.undoManager().count(), steps);
        QTest::qWait(50);
        QVERIFY(server->requests().isEmpty());
    }

    // Two runs at once: each one's Stop stops that run, and the other goes on.
    void twoRunsAtOnceEachStop()
    {
        script(squares(0, 2), {});
        server->setHolding(true);
        Window w;
        w.store.aiDrawSelection();
        const QUuid first = w.lastMessage().id;
        w.store.aiDrawSelection();
        const QUuid second = w.lastMessage().id;
        // Both boards made, and the requests under way (six at a time to one server).
        QVERIFY(tq::test::waitUntil([&] {
            return w.store.page()->layers.size() == 3 && server->requestsTo(completions).size() >= 6;
        }));
        const auto message = [&](const QUuid& id) {
            for (const ChatMessage& each : w.store.chat().messages())
                if (each.id == id)
                    return each;
            return ChatMessage(ChatRole::user, QString());
        };
        w.store.chat().stop(first);
        QVERIFY(tq::test::waitUntil([&] { return !message(first).running; }));
        QCOMPARE(message(first).text, QStringLiteral("Stopped."));
        QVERIFY(message(second).running);
        QCOMPARE(w.store.page()->layers.size(), 2);
        QVERIFY(w.store.chat().stopHandler(second));
        w.store.chat().stop(second);
        QVERIFY(tq::test::waitUntil([&] { return !message(second).running; }));
        QCOMPARE(message(second).text, QStringLiteral("Stopped."));
        QCOMPARE(w.store.page()->layers.size(), 1);
    }

    // The window or the application closes during a run: it stops at once, its board
    // goes when nothing shows on it, and a document whose only change that was is
    // unchanged again.
    void leavingARun_data()
    {
        QTest::addColumn<bool>("editedBefore");
        QTest::addColumn<bool>("passShown");
        QTest::addColumn<bool>("boardMade");
        QTest::newRow("unchanged document, empty board") << false << false << true;
        QTest::newRow("edited document, empty board") << true << false << true;
        QTest::newRow("a pass shown") << false << true << true;
        QTest::newRow("picture being made ready") << false << false << false;
    }
    void leavingARun()
    {
        QFETCH(bool, editedBefore);
        QFETCH(bool, passShown);
        QFETCH(bool, boardMade);
        script(squares(0, 2), {});
        if (passShown)
            holdFrom(6);
        else
            server->setHolding(true);
        Window w;
        if (editedBefore)
            w.store.edit({QStringLiteral("board")}, QStringLiteral("Rename"), std::nullopt,
                         [](Layer& layer) { layer.name = QStringLiteral("Desk"); });
        w.store.aiDrawSelection();
        if (boardMade)
            QVERIFY(tq::test::waitUntil([&] { return server->heldCount() == (passShown ? 1 : 5); }, 30000));
        if (passShown)
            QVERIFY(tq::test::waitUntil([&] { return w.drawing() && w.drawing()->kind.children.size() == 2; }));
        QCOMPARE(w.store.isDirty(), editedBefore || boardMade);
        QCOMPARE(w.store.hasChangesBeyondRuns(), editedBefore || passShown);
        w.store.leaveRuns(QStringLiteral(" stopped when the window closed."));
        QVERIFY(w.finished());
        QCOMPARE(w.lastMessage().text, QStringLiteral("AI Draw stopped when the window closed."));
        QCOMPARE(w.lastMessage().role, ChatRole::error);
        QCOMPARE(bool(w.newBoard()), passShown);
        QCOMPARE(w.store.isDirty(), editedBefore || passShown);
        // Nothing the run still hears of changes that.
        server->setHolding(false);
        for (int i = 0; i < server->requests().size(); ++i)
            server->release(i);
        QTest::qWait(100);
        QCOMPARE(w.lastMessage().text, QStringLiteral("AI Draw stopped when the window closed."));
        QCOMPARE(bool(w.newBoard()), passShown);
    }

    void stopAfterAPassKeepsWhatIsShown()
    {
        script(squares(0, 2), {});
        holdFrom(6);
        Window w;
        w.store.aiDrawSelection();
        QVERIFY(tq::test::waitUntil([&] { return server->heldCount() == 1 && w.drawing(); }, 30000));
        QVERIFY(tq::test::waitUntil([&] { return w.drawing()->kind.children.size() == 2; }));
        w.store.chat().stopHandler()();
        QVERIFY(tq::test::waitUntil([&] { return w.finished(); }));
        QCOMPARE(w.lastMessage().text, QStringLiteral("Stopped."));
        QCOMPARE(w.store.status(), QStringLiteral("AI Draw stopped"));
        QVERIFY(w.drawing());
        QCOMPARE(w.drawing()->kind.children.size(), 2);
        QCOMPARE(w.undoNames(), (QStringList{QStringLiteral("Artboard"), QStringLiteral("AI Draw"),
                                             QStringLiteral("AI Draw")}));
    }

    void stopDuringTheTidyUpStillPlaces()
    {
        // Four squares of ten are good enough at once: the tidy-up follows pass 1.
        script(squares(0, 4), {});
        Window w;
        bool stopped = false;
        connect(&w.store.chat(), &ChatSession::messagesChanged, this, [&] {
            const ChatMessage& last = w.lastMessage();
            if (!stopped && last.running && last.steps.contains(QStringLiteral("Tidying up the placement…"))) {
                stopped = true;
                w.store.chat().stopHandler()();
            }
        });
        w.store.aiDrawSelection();
        QVERIFY(tq::test::waitUntil([&] { return w.finished(); }, 30000));
        QVERIFY(stopped);
        QVERIFY2(w.store.status().startsWith(QStringLiteral("Drew 4 shapes, ")), qPrintable(w.store.status()));
        QVERIFY(w.lastMessage().text.startsWith(QStringLiteral("Drew 4 shapes, ")));
        QCOMPARE(w.drawing()->kind.children.size(), 4);
    }

    void aPictureOnNoBoardGetsOne()
    {
        script(squares(0, 2), {});
        Window w;
        // The picture alone at the page's top level, at (500, 40).
        w.store.mutatePage(QStringLiteral("Move"), [](Page& page) {
            std::optional<Page::Removal> picture = page.removeLayer(QStringLiteral("pic"));
            picture->layer.frame.moveTopLeft(QPointF(500, 40));
            page.insertLayer(picture->layer, std::nullopt, 1);
        });
        w.store.setSelection({QStringLiteral("pic")});
        w.store.aiDrawSelection();
        QVERIFY(tq::test::waitUntil([&] { return w.finished(); }, 30000));
        const Layer* board = nullptr;
        for (const Layer& layer : w.store.page()->layers)
            if (layer.isArtboard && layer.id != QLatin1String("board"))
                board = &layer;
        QVERIFY(board);
        QCOMPARE(board->name, QStringLiteral("Cat drawn"));
        QCOMPARE(board->frame.size(), QSizeF(200, 200));
        QCOMPARE(board->kind.children.size(), 1);
        // On a board of its own the drawing starts at the board's corner: (0, 0) plus
        // the drawing's top-left (10, 10).
        QCOMPARE(board->kind.children.first().frame, QRectF(10, 10, 100, 30));
    }

    void aFailureWithNothingDrawnRemovesTheBoard_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("settings");
        QTest::addColumn<QString>("offer");
        QTest::newRow("service error") << 500 << QStringLiteral("Too busy") << false << QString();
        QTest::newRow("out of credits") << 402 << QStringLiteral("No credits left") << true
                                        << QStringLiteral("Buy credits");
    }
    void aFailureWithNothingDrawnRemovesTheBoard()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(bool, settings);
        QFETCH(QString, offer);
        server->route("POST", completions,
                      FakeHttpServer::Response::json(
                          QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("message"), message}}}}, status));
        Window w;
        w.store.aiDrawSelection();
        QVERIFY(tq::test::waitUntil([&] { return w.finished(); }, 30000));
        QCOMPARE(w.lastMessage().role, ChatRole::error);
        QCOMPARE(w.lastMessage().text, message);
        QCOMPARE(w.lastMessage().offer ? w.lastMessage().offer->label : QString(), offer);
        // The status keeps the operation's name; the alarm has the error alone.
        QCOMPARE(w.store.status(), QStringLiteral("AI Draw failed: ") + message);
        QVERIFY(w.store.alarm());
        QCOMPARE(w.store.alarm()->title, QStringLiteral("AI Draw couldn't finish"));
        QCOMPARE(w.store.alarm()->detail, message);
        QCOMPARE(w.store.alarm()->settings, settings);
        QVERIFY(!w.newBoard());
        QCOMPARE(w.undoNames(), (QStringList{QStringLiteral("Artboard"), QStringLiteral("AI Draw")}));
    }

    // The model traces the picture as the canvas shows it: erased and cropped-away parts
    // are not sent to be drawn back.
    void theModelSeesThePictureAsShown_data()
    {
        QTest::addColumn<bool>("erase");
        QTest::addColumn<std::optional<QRectF>>("crop");
        QTest::addColumn<QSize>("aspect");
        QTest::addColumn<QPointF>("blackAt");   // fractions of the sent picture
        QTest::addColumn<QPointF>("clearAt");
        // Square 0 (10..40, 10..40) erased; square 1 (80..110) stays.
        QTest::newRow("erased square") << true << std::optional<QRectF>() << QSize(1, 1) << QPointF(0.475, 0.125)
                                       << QPointF(0.125, 0.125);
        // The top right quarter: square 2 (150..180) shows at 0.5..0.8 of its width.
        QTest::newRow("cropped") << false << std::optional<QRectF>(QRectF(0.5, 0, 0.5, 0.5)) << QSize(1, 1)
                                 << QPointF(0.65, 0.25) << QPointF(0.2, 0.25);
        QTest::newRow("as stored") << false << std::optional<QRectF>() << QSize(1, 1) << QPointF(0.125, 0.125)
                                   << QPointF(0.3, 0.125);
    }
    void theModelSeesThePictureAsShown()
    {
        QFETCH(bool, erase);
        QFETCH(std::optional<QRectF>, crop);
        QFETCH(QSize, aspect);
        QFETCH(QPointF, blackAt);
        QFETCH(QPointF, clearAt);
        server->route("POST", completions, busy());
        Window w;
        w.store.mutatePage(QStringLiteral("Edit"), [&](Page& page) {
            page.updateLayer(QStringLiteral("pic"), [&](Layer& layer) {
                if (erase)
                    layer.eraseStrokes.append(EraseStroke::ofRect(QRectF(5, 5, 40, 40)));
                layer.crop = crop;
            });
        });
        w.store.aiDrawSelection();
        QVERIFY(tq::test::waitUntil([&] { return w.finished(); }, 30000));
        QVERIFY(!server->requests().isEmpty());
        const QJsonArray content =
            server->requests().first().json().value("messages").toArray()[1].toObject().value("content").toArray();
        const QString address = content[1].toObject().value("image_url").toObject().value("url").toString();
        QVERIFY(address.startsWith("data:image/png;base64,"));
        const QImage sent = QImage::fromData(QByteArray::fromBase64(address.mid(22).toLatin1()), "PNG");
        QVERIFY(!sent.isNull());
        QCOMPARE(sent.width() * aspect.height(), sent.height() * aspect.width());
        const auto pixel = [&](QPointF at) {
            return sent.pixelColor(int(at.x() * sent.width()), int(at.y() * sent.height()));
        };
        QCOMPARE(pixel(blackAt), QColor(Qt::black));
        const QColor clear = pixel(clearAt);
        QVERIFY2(clear.alpha() == 0 || clear.lightness() > 200, qPrintable(clear.name(QColor::HexArgb)));
    }

    void aPhotographIsRefusedAndTheBoardGoes()
    {
        script(squares(0, 2), {});
        Window w(noisePng());
        w.store.aiDrawSelection();
        QVERIFY(tq::test::waitUntil([&] { return w.finished(); }, 30000));
        // The board was made, and went again.
        QCOMPARE(w.undoNames(), (QStringList{QStringLiteral("Artboard"), QStringLiteral("AI Draw")}));
        const QString refusal = QStringLiteral("This is a photograph, not a drawing. Vectorize will do better with it.");
        QCOMPARE(w.lastMessage().role, ChatRole::error);
        QCOMPARE(w.lastMessage().text, refusal);
        QCOMPARE(w.store.status(), QStringLiteral("AI Draw failed: ") + refusal);
        QVERIFY(w.store.alarm());
        QCOMPARE(w.store.alarm()->title, QStringLiteral("AI Draw couldn't finish"));
        QCOMPARE(w.store.alarm()->detail, refusal);
        QVERIFY(!w.store.alarm()->settings);
        QVERIFY(!w.newBoard());
        QVERIFY(server->requests().isEmpty());
    }

    void aFailureAfterAPassKeepsTheDrawing()
    {
        script(squares(0, 2), {busy()});
        Window w;
        w.store.aiDrawSelection();
        QVERIFY(tq::test::waitUntil([&] { return w.finished(); }, 30000));
        QCOMPARE(w.store.status(), QStringLiteral("AI Draw failed: Too busy"));
        QVERIFY(w.store.alarm());
        QVERIFY(w.drawing());
        QCOMPARE(w.drawing()->kind.children.size(), 2);
    }

    // The drawing deleted, or its page left, while pass 2 is asked for; the new board
    // deleted before any pass showed: the result goes nowhere, and the run says so rather
    // than report shapes that are nowhere. No step is made for it.
    void aDrawingThatLeftThePageIsNotPlaced_data()
    {
        QTest::addColumn<int>("request");  // the change comes as this request arrives
        QTest::addColumn<bool>("leavePage"); // else the drawing (or before it, the board) is deleted
        QTest::addColumn<QString>("text");
        const QString drawing = QStringLiteral("The drawing is no longer on the page, so nothing was changed");
        QTest::newRow("drawing deleted") << 5 << false << drawing;
        QTest::newRow("page left") << 5 << true << drawing;
        QTest::newRow("board deleted") << 0 << false
                                       << QStringLiteral("The new board is no longer on the page, so nothing was changed");
    }

    void aDrawingThatLeftThePageIsNotPlaced()
    {
        QFETCH(int, request);
        QFETCH(bool, leavePage);
        QFETCH(QString, text);
        Window w;
        std::optional<QString> deleted;
        int steps = -1;
        int answered = 0;
        server->route("POST", completions, [&](const FakeHttpServer::Request&) {
            const int index = answered++;
            const Layer* target = request < 5 ? w.newBoard() : w.drawing();
            if (index == request && target) {
                if (leavePage) {
                    w.store.addPage();
                } else {
                    deleted = target->id;
                    w.store.setSelection({*deleted});
                    w.store.deleteSelection();
                }
                steps = w.store.undoManager().count();
            }
            if (index < 5)
                return squares(0, 2);
            return index == 5 ? squares(2, 1) : sayOnly(QStringLiteral("That's it."));
        });
        w.store.aiDrawSelection();
        QVERIFY(tq::test::waitUntil([&] { return w.finished(); }, 30000));
        QVERIFY2(steps >= 0, "the change was never made");
        QCOMPARE(w.lastMessage().text, text);
        QCOMPARE(w.lastMessage().role, ChatRole::assistant);
        QCOMPARE(w.store.status(), text);
        QCOMPARE(w.store.undoManager().count(), steps);
        QVERIFY(!w.store.alarm());
        if (deleted) {
            QVERIFY(!w.store.page()->contains(*deleted));
            QVERIFY(w.store.selection().isEmpty());
        }
        if (leavePage) {
            // The drawing stays on its page as the last preview left it.
            w.store.setPageIndex(0);
            QVERIFY(w.drawing());
        }
    }

    // The page left while the first pass is shown (its drawing has nowhere to go), and
    // shown again before the run ends: the result goes onto the board.
    void aPageLeftDuringThePreviewGetsTheResult()
    {
        Window w;
        int answered = 0;
        server->route("POST", completions, [&](const FakeHttpServer::Request&) {
            const int index = answered++;
            if (index == 0)
                w.store.addPage();
            if (index == 5)
                w.store.setPageIndex(0);
            if (index < 5)
                return squares(0, 2);
            return index == 5 ? squares(2, 1) : sayOnly(QStringLiteral("That's it."));
        });
        w.store.aiDrawSelection();
        QVERIFY(tq::test::waitUntil([&] { return w.finished(); }, 30000));
        QVERIFY2(w.store.status().startsWith(QStringLiteral("Drew 3 shapes, ")), qPrintable(w.store.status()));
        QVERIFY(w.drawing());
        QCOMPARE(w.drawing()->kind.children.size(), 3);
        QCOMPARE(w.store.selection(), QSet<QString>{w.drawing()->id});
    }
};

TQ_TEST_MAIN(TestAIDrawCommand)
#include "tst_aidrawcommand.moc"
