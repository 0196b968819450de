/*
 * Tests the picture tracer started by AIDraw::trace, and its opening, against a FakeHttpServer
 * whose single completions route hands out scripted answers in order and answers 500 once the
 * script runs out. Each test fills the script, starts a run through start, and waits with TRACED
 * or FAILED for the result that the finishing callback stores. Progress lines and previews collect
 * in the fixture's lists; init clears them and also resets the defaults, the secrets, the token
 * and the server. Several tests hold the opening's five requests on the server and release them
 * one at a time, so they control the order in which answers arrive. The expected percentages
 * follow from the square's arithmetic described above square.
 */
#include "tests/support/FakeHttpServer.h"
#include "tests/support/FakeSecrets.h"
#include "tests/support/TestSupport.h"

#include "ai/AIDraw.h"
#include "ai/AIDrawDetail.h"
#include "ai/AIDrawOpening.h"
#include "core/commands/CommandRun.h"
#include "core/imaging/Compare.h"
#include "models/Credentials.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QPointer>
#include <QRandomGenerator>

using tq::test::FakeHttpServer;
using Response = FakeHttpServer::Response;
using Traced = Result<AIDraw::Outcome, AIDraw::Error>;

// Waits for the run's end and names its outcome, failing the test when it failed.
#define TRACED(name)                                                                     \
    QVERIFY2(finished() && result->ok(), qPrintable(why()));                            \
    const AIDraw::Outcome& name = result->value()
// Waits for the run's end and names its error, failing the test when it succeeded.
#define FAILED(name)                                                                     \
    QVERIFY2(finished() && !result->ok(), qPrintable(why()));                           \
    const AIDraw::Error& name = result->error()

namespace {

// The only path the fake server routes; every request from the tracer and its opening lands here.
const QString completions = QStringLiteral("/api/v1/chat/completions");

// 240 x 240 white with a black square from (60, 60) to (180, 180): drawn at the same
// size, a black square there agrees exactly (100%). A grey square there agrees in
// place and loses on colour alone: 1 - v/510 for a grey of level v (v = 51 gives 90%).
// The top half of the square in black scores the F1 of precision 1 and recall 61/120
// (one row more is matched across the edge): 0.674; grey multiplies that by 1 - v/510.
// A black strip 110 x 5 at the square's top-left corner: precision 1, recall 6 x 111 / 14400,
// an F1 of 0.088.
QImage square()
{
    QImage image(240, 240, QImage::Format_ARGB32);
    image.fill(Qt::white);
    // The temporary QPainter is destroyed at the end of this statement, which ends its painting
    // before the image is returned.
    QPainter(&image).fillRect(QRect(60, 60, 120, 120), Qt::black);
    return image;
}

// A 300 x 300 picture of sweeping hue and brightness with random grain; the refusal test expects
// the tracer to call it a photograph.
QImage photo()
{
    QImage image(300, 300, QImage::Format_ARGB32);
    // A fixed seed of 7 gives the same grain on every run, so the refusal does not depend on
    // chance.
    QRandomGenerator random(7);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x) {
            // Hue goes from 0 to 358 across the picture and value from 255 down to 56 down it,
            // using integer division: at y = 299 the value is 255 - 59800/300 = 255 - 199.
            const QColor base = QColor::fromHsv(x * 359 / 300, 200, 255 - y * 200 / 300);
            // bounded(-60, 61) yields -60 to 60 inclusive; the clamps below keep each channel
            // within 0..255 after adding it.
            const int grain = random.bounded(-60, 61);
            image.setPixel(x, y, qRgb(std::clamp(base.red() + grain, 0, 255), std::clamp(base.green() + grain, 0, 255),
                                      std::clamp(base.blue() + grain, 0, 255)));
        }
    return image;
}

// A grey of the given level as "#rrggbb"; grey(51) is "#333333", and level 0 is black.
QString grey(int level) { return QColor(level, level, level).name(); }

// An "add" of a filled rectangle path.
QJsonObject box(double x, double y, double w, double h, const QString& fill, const QString& name = QStringLiteral("box"))
{
    // The path starts at the top-left corner, runs right to x + w, down to y + h, back to x and
    // closes: box(60, 60, 120, 60, …) gives "M60 60 H180 V120 H60 Z".
    return QJsonObject{{"op", "add"}, {"kind", "path"}, {"name", name}, {"fill", fill},
                       {"d", QStringLiteral("M%1 %2 H%3 V%4 H%1 Z").arg(x).arg(y).arg(x + w).arg(y + h)}};
}
// Covers the square exactly; level 0 scores 100% and level 51 scores 1 - 51/510 = 90%.
QJsonObject whole(int level = 0) { return box(60, 60, 120, 120, grey(level)); }
// Covers the square's top 60 rows; in black it scores 0.674 by the arithmetic above square.
QJsonObject topHalf(int level = 0) { return box(60, 60, 120, 60, grey(level)); }

// Wraps one model turn the way a chat-completions answer carries it: the turn's compact JSON
// becomes the content string of the first choice's message.
Response reply(const QJsonArray& commands, const QString& say = QStringLiteral("Drew it."),
               const QJsonValue& model = QJsonValue(), const QString& plan = {})
{
    QJsonObject turn{{"say", say}, {"commands", commands}};
    // The plan is sent only when it is non-empty; of these tests, only the one about the second
    // request sets it.
    if (!plan.isEmpty())
        turn.insert("plan", plan);
    const QString content = QString::fromUtf8(QJsonDocument(turn).toJson(QJsonDocument::Compact));
    QJsonObject body{{"choices", QJsonArray{QJsonObject{{"message", QJsonObject{{"content", content}}}}}}};
    // The model field is present only when a value is given, which lets the opening-line test
    // choose which answers name a model.
    if (!model.isUndefined())
        body.insert("model", model);
    return Response::json(body);
}

// An empty JSON body with the given status; in these tests 402 comes back as "out of credits" and
// 401 as the sign-in message.
Response failing(int status) { return Response::json(QJsonObject{}, status); }

// Lists the role of each message in a request, in order, for comparing the shape of a
// conversation.
QStringList contents(const FakeHttpServer::Request& request)
{
    QStringList out;
    for (const QJsonValue& message : request.json().value("messages").toArray())
        out << message.toObject().value("role").toString();
    return out;
}

} // namespace

// The tracer and its opening against a fake model service scripted per request.
class TestAIDraw : public QObject {
    Q_OBJECT
private:
    // Made anew by init and destroyed by cleanup, so no held request or route carries over between
    // tests.
    std::unique_ptr<FakeHttpServer> server;
    // Holds the memory store that init installs before it sets the token.
    std::shared_ptr<tq::test::MemorySecretStore> secrets;
    // The route takes answers from the front; once the list is empty, every further request gets a
    // 500.
    QList<Response> script; // answers, taken in the order the server answers

    // Every progress line the run reports, in the order it reports them.
    QStringList lines;
    // One layer list per preview; tests compare their count with the number of kept passes.
    QList<LayerList> previews;
    // Set once by the finishing callback and empty until then; TRACED and FAILED wait on it.
    std::optional<Traced> result;

    // Points the tavelquill backend at the current fake server. It is built on each call, so it
    // always uses the server that the latest init made.
    ModelConnector connector() const
    {
        ModelConnector::Settings settings;
        settings.backend = ModelConnector::Backend::tavelquill;
        settings.tavelquillHost = server->address();
        return ModelConnector(settings);
    }

    // Runs the tracer with this fixture as its context and routes the three callbacks into lines,
    // previews and result; by default it traces the 240 x 240 square at page size 240 x 240.
    QPointer<AIDraw::Run> start(const QImage& picture = square(), QSizeF size = QSizeF(240, 240))
    {
        return AIDraw::trace(picture, size, connector(), this, [this](const QString& line) { lines << line; },
                             [this](const LayerList& layers) { previews << layers; },
                             [this](Traced traced) { result = std::move(traced); });
    }

    // Waits up to 20 seconds for the finishing callback.
    bool finished() { return tq::test::waitUntil([&] { return result.has_value(); }, 20000); }
    // Gives the failure text for TRACED and FAILED: either that the run never ended, that it ended
    // the other way, or the error's own description.
    QString why() const
    {
        return !result ? QStringLiteral("the run did not finish")
                       : result->ok() ? QStringLiteral("the run did not fail") : result->error().description();
    }

    // Runs the opening alone with the answers arriving in the order given: the server holds
    // all five requests, then answers one at a time, each once the last has been taken in.
    std::optional<Result<ModelTurn, AIDraw::Error>> runOpening(const QList<Response>& answers, QStringList& said)
    {
        server->setHolding(true);
        script = answers;
        std::optional<Result<ModelTurn, AIDraw::Error>> chosen;
        QPointer<AIDraw::Opening> opening = AIDraw::Opening::start(
            connector(), {ModelConnector::Message{"user", "Redraw this picture.", {}}}, Page("trace"),
            QRectF(0, 0, 240, 240), square(), this, [&](const QString& line) { said << line; },
            [&](Result<ModelTurn, AIDraw::Error> turn) { chosen = std::move(turn); });
        // Gives up unless all five requests are held and none has been answered yet; otherwise the
        // release order below would mean nothing.
        if (!tq::test::waitUntil([&] { return server->heldCount() == 5; }) || opening->answered() != 0)
            return std::nullopt;
        // Releasing request i lets the server take the next scripted answer, so answers arrive in
        // script order; waiting for answered to reach i + 1 ensures each is taken in before the
        // next leaves.
        for (int i = 0; i < 5; ++i) {
            server->release(i);
            if (i < 4 && !tq::test::waitUntil([&] { return opening && opening->answered() == i + 1; }))
                return std::nullopt;
        }
        // The waiting result is not checked here; an opening that never chose still returns an
        // empty optional, and the callers test for that.
        tq::test::waitUntil([&] { return chosen.has_value(); });
        return chosen;
    }

    // Five equal opening answers.
    void opening(const Response& answer)
    {
        // The opening sends five requests, so five copies make every one of them get the same
        // answer.
        for (int i = 0; i < 5; ++i)
            script << answer;
    }
    // The lines after the opening's "Drew it" line.
    QStringList passLines() const
    {
        QStringList out;
        // Keeps only pass results and the two kinds of ending line, dropping the opening's lines
        // and the tidy-up's lines.
        for (const QString& line : lines)
            if (line.startsWith("Pass ") || line.startsWith("Good enough") || line.startsWith("Stopped early"))
                out << line;
        return out;
    }

private Q_SLOTS:
    void init()
    {
        // Each test starts from cleared defaults, a fresh in-memory secret store holding the
        // token, a new server and empty records.
        tq::test::clearDefaults();
        secrets = tq::test::MemorySecretStore::install();
        Credentials::set(Credentials::Slot::tavelquillToken, QStringLiteral("tq-token"));
        server = std::make_unique<FakeHttpServer>();
        script.clear();
        lines.clear();
        previews.clear();
        result.reset();
        // Every completion request takes the next scripted answer in the order the server answers,
        // not the order the requests were sent.
        server->route("POST", completions, [this](const FakeHttpServer::Request&) {
            return script.isEmpty() ? failing(500) : script.takeFirst();
        });
    }
    void cleanup() { server.reset(); }

    // The test slots, defined below in this order.
    void photographIsRefusedBeforeAnyRequest();
    void openingRequestsAreInFlightTogether();
    void openingLine_data();
    void openingLine();
    void openingTieGoesToFirstArrival_data();
    void openingTieGoesToFirstArrival();
    void openingFailures_data();
    void openingFailures();
    void openingFailureEndsTheTrace();
    void goodEnoughStopsAtOnce();
    void goodEnoughIsInclusive_data();
    void goodEnoughIsInclusive();
    void equalScoreIsThrownAway();
    void lowerScoreIsThrownAway();
    void sixKeptPassesEndSilently();
    void thirdPassNotKept();
    void blankPageAlreadyGoodEnough();
    void replyWithoutCommandsEndsSilently();
    void secondRequestCarriesTheNewestPictures();
    void freshPageTrial();
    void largePictureIsWorkedSmaller();
    void tidyUpKeptOnlyWhenBetter();
    void cancelledBeforeTheOpeningSendsNothing();
    void cancelDuringTheOpeningFails();
    void failureInALaterPassEndsTheTrace();
    void cancelDuringTheTidyUpStillFinishes();
    void contextGoneMidRunCallsNothing();
    void filledCountsLeaves();
    void trimmedKeepsTheLastPictures();
};

void TestAIDraw::photographIsRefusedBeforeAnyRequest()
{
    // The photograph is refused before anything happens: no request reaches the server and no line
    // is reported.
    start(photo());
    FAILED(error);
    QVERIFY(error.refusal());
    QCOMPARE(error.refusal()->kind, AIDraw::Refusal::Kind::notWorthTracing);
    QCOMPARE(error.description(), QStringLiteral("This is a photograph, not a drawing. Vectorize will do better with it."));
    QVERIFY(server->requests().isEmpty());
    QVERIFY(lines.isEmpty());
}

void TestAIDraw::openingRequestsAreInFlightTogether()
{
    // Holding the answers shows that all five opening requests are sent together, before any of
    // them is answered.
    server->setHolding(true);
    opening(reply({whole()}));
    start();
    QVERIFY(tq::test::waitUntil([&] { return server->heldCount() == 5; }));
    QCOMPARE(server->requests().size(), 5);
    QCOMPARE(lines, QStringList{"Looking at the picture…"});
    for (const FakeHttpServer::Request& request : server->requests())
        QCOMPARE(request.json().value("purpose").toString(), QStringLiteral("trace"));
    for (int i = 0; i < 5; ++i)
        QVERIFY(server->release(i));
    // Five exact answers score 100%. One pass is good enough, so the tidy-up follows and no sixth
    // request is sent.
    TRACED(outcome);
    QCOMPARE(outcome.passes, 1);
    QCOMPARE(lines.mid(0, 5), (QStringList{"Looking at the picture…", "Drew it 5 times — 100%, 100%, 100%, 100%, 100% — keeping the best",
                                           "Pass 1: 1 shape, 100% — kept",
                                           "Good enough at 100% — tidying up rather than redrawing",
                                           "Tidying up the placement…"}));
    QCOMPARE(server->requests().size(), 5);
}

void TestAIDraw::openingLine_data()
{
    QTest::addColumn<QList<Response>>("answers");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("winner");
    // The greys score 1 - v/510: 102 gives 80%, 51 gives 90%, 204 gives 60% and 153 gives 70%. The
    // line lists the scores from best to worst, and "b" wins as the first of the two 90% answers
    // to arrive.
    QTest::newRow("five scored") << QList<Response>{reply({whole(102)}, "a"), reply({whole(51)}, "b"),
                                                    reply({whole(51)}, "c"), reply({whole(204)}, "d"),
                                                    reply({whole(153)}, "e")}
                                 << QStringList{"Drew it 5 times — 90%, 90%, 80%, 70%, 60% — keeping the best"} << "b";
    // Failed answers are left out of the count, so one usable answer makes "1 time".
    QTest::newRow("one usable, four failed")
        << QList<Response>{failing(500), failing(500), reply({whole(102)}, "only"), failing(402), failing(500)}
        << QStringList{"Drew it 1 time — 80% — keeping the best"} << "only";
    // The 110 x 5 strip scores 0.088 (9%) and grey 77 scores 1 - 77/510, or 85%. The failures and
    // the answer without commands are not counted, which leaves two.
    QTest::newRow("scores 0.09 and 0.85") << QList<Response>{failing(500), reply({box(60, 60, 110, 5, "#000000")}, "small"),
                                                             reply({whole(77)}, "close"), failing(500), reply({}, "none")}
                                          << QStringList{"Drew it 2 times — 85%, 9% — keeping the best"} << "close";
    // The first success names no model, so the line names the model given by the second. "words
    // only" has no commands and is not counted, and "a" wins as the first of three equal 90%
    // answers.
    QTest::newRow("model named by the second success")
        << QList<Response>{reply({whole(51)}, "a"), reply({whole(51)}, "b", "vendor/painter-2"),
                           reply({whole(51)}, "c", "vendor/other"), reply({}, "words only", "vendor/first"),
                           failing(500)}
        << QStringList{"Drawing with vendor/painter-2", "Drew it 3 times — 90%, 90%, 90% — keeping the best"} << "a";
}

void TestAIDraw::openingLine()
{
    QFETCH(QList<Response>, answers);
    QFETCH(QStringList, expected);
    QFETCH(QString, winner);
    QStringList said;
    const auto chosen = runOpening(answers, said);
    QVERIFY(chosen && chosen->ok());
    QCOMPARE(chosen->value().say, winner);
    QCOMPARE(said, expected);
}

void TestAIDraw::openingTieGoesToFirstArrival_data()
{
    // Which held request is released at each step. The server hands out the script in the order it
    // answers, so each answer's content follows the release order whatever request carries it.
    QTest::addColumn<QList<int>>("releaseOrder");
    QTest::newRow("in order") << QList<int>{0, 1, 2, 3, 4};
    QTest::newRow("last sent arrives first") << QList<int>{4, 3, 2, 1, 0};
    QTest::newRow("mixed") << QList<int>{2, 0, 4, 1, 3};
}

void TestAIDraw::openingTieGoesToFirstArrival()
{
    QFETCH(QList<int>, releaseOrder);
    server->setHolding(true);
    // Answers go out in the order the server answers: a worse one, then equal best ones.
    script = {reply({whole(153)}, "worse"), reply({whole(51)}, "first best"), reply({whole(51)}, "second best"),
              reply({whole(102)}, "middle"), reply({whole(51)}, "third best")};
    std::optional<Result<ModelTurn, AIDraw::Error>> chosen;
    QStringList said;
    QPointer<AIDraw::Opening> opening = AIDraw::Opening::start(
        connector(), {ModelConnector::Message{"user", "Redraw this picture.", {}}}, Page("trace"), QRectF(0, 0, 240, 240),
        square(), this, [&](const QString& line) { said << line; },
        [&](Result<ModelTurn, AIDraw::Error> turn) { chosen = std::move(turn); });
    QVERIFY(tq::test::waitUntil([&] { return server->heldCount() == 5; }));
    QCOMPARE(server->requests().size(), 5);
    QCOMPARE(opening->answered(), 0);
    for (int i = 0; i < 5; ++i) {
        QVERIFY(server->release(releaseOrder[i]));
        if (i < 4)
            QVERIFY(tq::test::waitUntil([&] { return opening && opening->answered() == i + 1; }));
    }
    QVERIFY(tq::test::waitUntil([&] { return chosen.has_value(); }));
    QVERIFY(chosen->ok());
    // Of the three equal 90% answers, the first to arrive wins, in every release order.
    QCOMPARE(chosen->value().say, QStringLiteral("first best"));
    QCOMPARE(said, QStringList{"Drew it 5 times — 90%, 90%, 90%, 80%, 70% — keeping the best"});
}

void TestAIDraw::openingFailures_data()
{
    QTest::addColumn<QList<Response>>("answers");
    QTest::addColumn<QString>("error");
    // When all five fail, the error is that of the first failure to arrive, here the 402.
    QTest::newRow("all failed: the first failure")
        << QList<Response>{failing(402), failing(500), failing(401), failing(500), failing(500)}
        << "You're out of credits.";
    QTest::newRow("all failed, another first")
        << QList<Response>{failing(401), failing(402), failing(500), failing(402), failing(500)}
        << "Sign in to Tavelquill in Settings, or switch to another option.";
    // Answers without commands are not failures, but with nothing drawn the opening fails with the
    // empty-page message.
    QTest::newRow("no commands anywhere")
        << QList<Response>{reply({}, "hmm"), reply({}, "no"), reply({}, "maybe"), reply({}, "later"), reply({}, "nope")}
        << "Nothing came back that improved on an empty page.";
    // A failure takes precedence over answers without commands: the first failure to arrive, the
    // 402, decides the error.
    QTest::newRow("no commands and failures: the first failure")
        << QList<Response>{reply({}, "hmm"), failing(402), reply({}, "no"), failing(401), reply({}, "nope")}
        << "You're out of credits.";
}

void TestAIDraw::openingFailures()
{
    QFETCH(QList<Response>, answers);
    QFETCH(QString, error);
    QStringList said;
    const auto chosen = runOpening(answers, said);
    QVERIFY(chosen && !chosen->ok());
    QCOMPARE(chosen->error().description(), error);
    // A failed opening reports no "Drew it" line.
    QVERIFY(said.isEmpty());
}

void TestAIDraw::openingFailureEndsTheTrace()
{
    // All five opening answers are 402s. The run ends with that error, shows no preview and sends
    // no sixth request.
    opening(failing(402));
    start();
    FAILED(error);
    QCOMPARE(error.description(), QStringLiteral("You're out of credits."));
    QCOMPARE(lines, QStringList{"Looking at the picture…"});
    QVERIFY(previews.isEmpty());
    QCOMPARE(server->requests().size(), 5);
}

void TestAIDraw::goodEnoughStopsAtOnce()
{
    // Grey 204 scores 60%. That already counts as good enough, so only the opening's five requests
    // are ever sent.
    opening(reply({whole(204)}));
    start();
    TRACED(outcome);
    QCOMPARE(passLines(), (QStringList{"Pass 1: 1 shape, 60% — kept", "Good enough at 60% — tidying up rather than redrawing"}));
    QCOMPARE(server->requests().size(), 5);
    QCOMPARE(outcome.passes, 1);
    QCOMPARE(outcome.scores.size(), 1);
    // Compared in thousandths, so the score is 0.6 up to rounding.
    QCOMPARE(qRound(outcome.scores[0] * 1000), 600);
    QCOMPARE(previews.size(), 1);
    QCOMPARE(previews[0].size(), 1);
    QCOMPARE(outcome.layers.size(), 1);
    QCOMPARE(outcome.say, QStringLiteral("Drew it."));
}

void TestAIDraw::goodEnoughIsInclusive_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<double>("score");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("requests");
    // Over a black bar 40 wide, a black bar of the same size whose left 22 columns are the
    // picture's or touch them (21 overlap, 1 adjacent): precision and recall 22/40 each, an
    // F1 of exactly 0.55.
    QTest::newRow("exactly 0.55") << 79 << 0.55
                                  << QStringList{"Pass 1: 1 shape, 55% — kept",
                                                 "Good enough at 55% — tidying up rather than redrawing"}
                                  << 5;
    // Two columns further right: 20 of 40 matched each way, 0.5, and the tracer asks again
    // (and gets no commands back).
    QTest::newRow("0.5") << 81 << 0.5 << QStringList{"Pass 1: 1 shape, 50% — kept", "Pass 2 of 6…"} << 6;
}

void TestAIDraw::goodEnoughIsInclusive()
{
    QFETCH(int, x);
    QFETCH(double, score);
    QFETCH(QStringList, expected);
    QFETCH(int, requests);
    QImage bar(240, 240, QImage::Format_ARGB32);
    bar.fill(Qt::white);
    QPainter(&bar).fillRect(QRect(60, 70, 40, 100), Qt::black);

    // The scoring function itself gives the score, to the last bit.
    Page drawn(QStringLiteral("trace"));
    const QJsonObject add = box(x, 70, 40, 100, "#000000");
    drawn.run(DocumentCommand::decodeReport(QJsonArray{add}).commands, {});
    const std::optional<QImage> render = Compare::render(drawn, QRectF(0, 0, 240, 240), bar, {});
    QVERIFY(render);
    QVERIFY2(Compare::inkAgreement(*render, bar, 240) == score,
             qPrintable(QString::number(Compare::inkAgreement(*render, bar, 240), 'g', 17)));

    // The commandless reply is needed only in the 0.5 row, where a second pass is asked for; in
    // the 0.55 row it stays unused.
    opening(reply({add}));
    script << reply({}, "That's all.");
    start(bar);
    TRACED(outcome);
    QCOMPARE(passLines(), expected);
    // The run's score is exactly the scoring function's, so 0.55 meeting the limit while 0.5
    // misses it shows that the limit is inclusive.
    QVERIFY(outcome.scores.first() == score);
    QCOMPARE(server->requests().size(), requests);
}

void TestAIDraw::equalScoreIsThrownAway()
{
    // Grey 153 on the top half scores 0.674 x (1 - 153/510) = 0.47, or 47%.
    opening(reply({topHalf(153)}));
    // Refilled with the same colour: the same drawing, the same score.
    script << reply({QJsonObject{{"op", "setFill"}, {"name", "box"}, {"color", grey(153)}}}, "Same again.");
    start();
    TRACED(outcome);
    // A pass that only equals the best is reported as worse and dropped; one such pass stops the
    // run.
    QCOMPARE(passLines(), (QStringList{"Pass 1: 1 shape, 47% — kept", "Pass 2 of 6…",
                                       "Pass 2: 1 shape, 47% — worse than 47%, thrown away",
                                       "Stopped early — the last 1 passes didn't improve on 47%"}));
    QCOMPARE(outcome.passes, 2);
    QCOMPARE(outcome.scores.size(), 2);
    QCOMPARE(outcome.scores[0], outcome.scores[1]);
    QCOMPARE(previews.size(), 1);
    QCOMPARE(server->requests().size(), 6);
}

void TestAIDraw::lowerScoreIsThrownAway()
{
    // Grey 102 scores 0.674 x 0.8 = 54%; refilled with 204, it scores 0.674 x 0.6 = 40%, and that
    // pass is dropped.
    opening(reply({topHalf(102)}));
    script << reply({QJsonObject{{"op", "setFill"}, {"name", "box"}, {"color", grey(204)}}});
    start();
    TRACED(outcome);
    QCOMPARE(passLines(), (QStringList{"Pass 1: 1 shape, 54% — kept", "Pass 2 of 6…",
                                       "Pass 2: 1 shape, 40% — worse than 54%, thrown away",
                                       "Stopped early — the last 1 passes didn't improve on 54%"}));
    // The outcome keeps the layers of the better pass, with its grey 102 fill.
    QCOMPARE(outcome.layers[0].fills[0].paint.color, Color::fromHex(grey(102)).value());
}

void TestAIDraw::sixKeptPassesEndSilently()
{
    // Each pass paints over the last: quarter squares, then half squares, greys lightening the score.
    const auto quarter = [](int level) { return box(60, 60, 120, 30, grey(level)); };
    // Each pass adds a shape over the last and raises the score, from 33% up to 54%. Six passes is
    // the limit, so there is no "Stopped early" or "Good enough" line.
    opening(reply({quarter(102)}));
    script << reply({quarter(51)}) << reply({quarter(0)}) << reply({topHalf(153)}) << reply({topHalf(120)})
           << reply({topHalf(102)}, "Last one.");
    start();
    TRACED(outcome);
    QCOMPARE(passLines(), (QStringList{"Pass 1: 1 shape, 33% — kept", "Pass 2 of 6…", "Pass 2: 2 shapes, 37% — kept",
                                       "Pass 3 of 6…", "Pass 3: 3 shapes, 41% — kept", "Pass 4 of 6…",
                                       "Pass 4: 4 shapes, 47% — kept", "Pass 5 of 6…", "Pass 5: 5 shapes, 52% — kept",
                                       "Pass 6 of 6…", "Pass 6: 6 shapes, 54% — kept"}));
    // The tidy-up line follows the sixth pass's line directly.
    QCOMPARE(lines.indexOf("Tidying up the placement…"), lines.indexOf("Pass 6: 6 shapes, 54% — kept") + 1);
    QCOMPARE(outcome.passes, 6);
    QCOMPARE(outcome.scores.size(), 6);
    QCOMPARE(previews.size(), 6);
    QCOMPARE(outcome.say, QStringLiteral("Last one."));
    // Five opening requests, plus one for each of passes 2 to 6.
    QCOMPARE(server->requests().size(), 10);
}

void TestAIDraw::thirdPassNotKept()
{
    opening(reply({topHalf(153)}));
    script << reply({topHalf(102)}) << reply({topHalf(204)}, "Lighter.");
    start();
    TRACED(outcome);
    QCOMPARE(passLines(), (QStringList{"Pass 1: 1 shape, 47% — kept", "Pass 2 of 6…", "Pass 2: 2 shapes, 54% — kept",
                                       "Pass 3 of 6…", "Pass 3: 3 shapes, 40% — worse than 54%, thrown away",
                                       "Stopped early — the last 1 passes didn't improve on 54%"}));
    // A dropped pass still counts in passes and scores, but only the two kept passes give previews
    // and layers.
    QCOMPARE(outcome.passes, 3);
    QCOMPARE(outcome.scores.size(), 3);
    QCOMPARE(previews.size(), 2);
    QCOMPARE(outcome.layers.size(), 2);
    // The outcome's words come from the last reply even though its drawing was dropped.
    QCOMPARE(outcome.say, QStringLiteral("Lighter."));
}

void TestAIDraw::blankPageAlreadyGoodEnough()
{
    // A 2 x 2 dot: the empty page agrees on nearly every pixel.
    QImage dot(240, 240, QImage::Format_ARGB32);
    dot.fill(Qt::white);
    QPainter(&dot).fillRect(QRect(200, 200, 2, 2), Qt::black);
    // A black 120 x 120 box over a 2 x 2 dot scores 0%. The empty page already agrees at 100%, so
    // nothing is kept, no tidy-up is run, and the run fails.
    opening(reply({box(0, 0, 120, 120, "#000000")}));
    start(dot);
    FAILED(error);
    QCOMPARE(error.description(), QStringLiteral("Nothing came back that improved on an empty page."));
    QCOMPARE(passLines(), (QStringList{"Pass 1: 1 shape, 0% — worse than 100%, thrown away",
                                       "Good enough at 100% — tidying up rather than redrawing"}));
    QVERIFY(!lines.contains("Tidying up the placement…"));
    QVERIFY(previews.isEmpty());
}

void TestAIDraw::replyWithoutCommandsEndsSilently()
{
    // The commandless second pass counts as a pass but gets no score, and the run goes straight to
    // the tidy-up.
    opening(reply({topHalf(153)}));
    script << reply({}, "I can't do better than that.");
    start();
    TRACED(outcome);
    QCOMPARE(passLines(), (QStringList{"Pass 1: 1 shape, 47% — kept", "Pass 2 of 6…"}));
    QCOMPARE(lines.at(lines.indexOf("Pass 2 of 6…") + 1), QStringLiteral("Tidying up the placement…"));
    QCOMPARE(outcome.passes, 2);
    QCOMPARE(outcome.scores.size(), 1);
    QCOMPARE(outcome.say, QStringLiteral("I can't do better than that."));
}

void TestAIDraw::secondRequestCarriesTheNewestPictures()
{
    opening(reply({topHalf(153)}, QString(), QJsonValue(), "one box"));
    script << reply({}, "Done.");
    start();
    TRACED(outcome);
    Q_UNUSED(outcome);
    // Five opening requests and then the second pass's request, which is the last one.
    QCOMPARE(server->requests().size(), 6);
    const QJsonArray first = server->requests().at(0).json().value("messages").toArray();
    QCOMPARE(first.size(), 2);
    QCOMPARE(first[1].toObject().value("content").toArray().size(), 2); // the text and the picture
    const QJsonArray second = server->requests().at(5).json().value("messages").toArray();
    QCOMPARE(contents(server->requests().at(5)), (QStringList{"system", "user", "assistant", "user"}));
    // In the later request, the earlier user message's content is a plain string, while the newest
    // message carries the pictures.
    QCOMPARE(second[1].toObject().value("content").type(), QJsonValue::String); // its picture no longer sent
    QCOMPARE(second[2].toObject().value("content").toString(), QStringLiteral("(drew it)"));
    const QJsonArray last = second[3].toObject().value("content").toArray();
    QCOMPARE(last.size(), 4); // the text, the picture, the render and the overlay
    const QString text = last[0].toObject().value("text").toString();
    QVERIFY(text.contains("after pass 1"));
    QVERIFY(text.contains("YOUR PLAN\none box"));
    QVERIFY(text.contains("Overall agreement: 47%."));
    // The original picture sent with the second pass is identical to the one in the first request.
    QCOMPARE(last[1].toObject(), first[1].toObject().value("content").toArray()[1].toObject());
}

void TestAIDraw::freshPageTrial()
{
    // Pass 1: the top half and a stray box. Pass 2 adds the whole square: on top of pass 1
    // the stray box still costs; on an empty page the square alone agrees exactly.
    opening(reply({topHalf(153), box(0, 0, 30, 30, grey(153), "stray")}));
    script << reply({whole()});
    start();
    TRACED(outcome);
    // The third pass line is pass 2's. Tried on an empty page, the whole square alone scores 100%
    // and wins over pass 1's stray box.
    QCOMPARE(passLines().mid(2, 1), QStringList{"Pass 2: 1 shape, 100% — kept"});
    QCOMPARE(outcome.layers.size(), 1);

    // With a command that is not an add, the drawing stays on top of the last pass.
    init();
    opening(reply({topHalf(153), box(0, 0, 30, 30, grey(153), "stray")}));
    script << reply({whole(), QJsonObject{{"op", "setFill"}, {"name", "stray"}, {"color", "#000000"}}});
    start();
    TRACED(onTop);
    // A setFill keeps pass 2 on top of pass 1: two shapes from pass 1 plus the new square.
    QVERIFY(passLines().value(2).startsWith("Pass 2: 3 shapes, "));
    QCOMPARE(onTop.layers.size(), 3);
}

// A 2400 x 1200 picture is traced from a 1024 x 512 copy: that is what the model sees,
// and the scores are those of the copy.
void TestAIDraw::largePictureIsWorkedSmaller()
{
    QImage large(2400, 1200, QImage::Format_ARGB32);
    large.fill(Qt::white);
    QPainter(&large).fillRect(QRect(600, 300, 1200, 600), Qt::black);
    // In page units of 240 x 120, this box is the picture's black rectangle at one tenth of its
    // size.
    opening(reply({box(60, 30, 120, 60, "#000000")}));
    start(large, QSizeF(240, 120));
    TRACED(outcome);
    QCOMPARE(passLines().first(), QStringLiteral("Pass 1: 1 shape, 100% — kept"));
    QCOMPARE(outcome.score, 1.0);
    const QJsonArray content = server->requests().at(0).json().value("messages").toArray()[1].toObject().value("content").toArray();
    const QString address = content[1].toObject().value("image_url").toObject().value("url").toString();
    QVERIFY(address.startsWith("data:image/png;base64,"));
    // Skips the 22 characters of "data:image/png;base64," before decoding.
    const QImage sent = QImage::fromData(QByteArray::fromBase64(address.mid(22).toLatin1()), "PNG");
    // The 2:1 picture is scaled to 1024 wide, which keeps its shape at 1024 x 512.
    QCOMPARE(sent.size(), QSize(1024, 512));
}

void TestAIDraw::tidyUpKeptOnlyWhenBetter()
{
    // Exact: nothing to tidy.
    opening(reply({whole()}));
    start();
    TRACED(exact);
    QVERIFY(!exact.tidied);
    QCOMPARE(exact.score, 1.0);
    QVERIFY(!lines.join('\n').contains("Tidied up"));

    // Four units off: the tidy-up moves it back, and the pass's own layers stay as drawn.
    init();
    // A square drawn four units down and to the right of the target.
    opening(reply({box(64, 64, 120, 120, "#000000")}));
    start();
    TRACED(off);
    QVERIFY(off.tidied);
    // The tidied drawing scores better than the last pass, and the outcome's score is the tidied
    // one.
    QVERIFY(off.tidied->to > off.tidied->from);
    QCOMPARE(off.score, off.tidied->to);
    QCOMPARE(off.tidied->from, off.scores.last());
    QVERIFY(off.tidied->tries > 0 && off.tidied->tries <= 30);
    // The pass's own layers stay where they were drawn; only the tidied copy moved.
    QCOMPARE(off.layers[0].frame, QRectF(64, 64, 120, 120));
    QVERIFY(off.tidied->layers[0].frame != QRectF(64, 64, 120, 120));
    QCOMPARE(lines.last(), QString::asprintf("Tidied up: %.0f%% → %.0f%% in %d tries", off.tidied->from * 100,
                                             off.tidied->to * 100, off.tidied->tries));
}

void TestAIDraw::cancelledBeforeTheOpeningSendsNothing()
{
    opening(reply({whole()}));
    QPointer<AIDraw::Run> run = start();
    // Cancelled straight after starting: no request goes out, no line is reported, and the run
    // object is later deleted.
    run->cancel();
    FAILED(error);
    QVERIFY(error.cancelled());
    QVERIFY(server->requests().isEmpty());
    QVERIFY(lines.isEmpty());
    QVERIFY(tq::test::waitUntil([&] { return run.isNull(); }));
}

void TestAIDraw::cancelDuringTheOpeningFails()
{
    // Nothing is scripted because the held requests are never answered before the cancel.
    server->setHolding(true);
    QPointer<AIDraw::Run> run = start();
    QVERIFY(tq::test::waitUntil([&] { return server->heldCount() == 5; }));
    run->cancel();
    FAILED(error);
    QVERIFY(error.failure());
    // A cancel during the held opening comes back as an unreachable-connection failure, not as a
    // cancellation.
    QCOMPARE(error.failure()->kind, ModelConnector::Failure::Kind::unreachable);
    QCOMPARE(lines, QStringList{"Looking at the picture…"});
}

void TestAIDraw::failureInALaterPassEndsTheTrace()
{
    opening(reply({topHalf(153)}));
    script << reply({topHalf(102)}) << failing(402);
    start();
    FAILED(error);
    QCOMPARE(error.description(), QStringLiteral("You're out of credits."));
    QCOMPARE(passLines(), (QStringList{"Pass 1: 1 shape, 47% — kept", "Pass 2 of 6…", "Pass 2: 2 shapes, 54% — kept",
                                       "Pass 3 of 6…"}));
    QCOMPARE(lines.last(), QStringLiteral("Pass 3 of 6…"));
    // The 402 in pass 3 ends the run with that error. The two kept passes keep their previews, and
    // the last line is pass 3's start.
    QCOMPARE(previews.size(), 2);
}

// Stop once the tidy-up has started: it is not interrupted and the run ends with its outcome.
void TestAIDraw::cancelDuringTheTidyUpStillFinishes()
{
    opening(reply({box(64, 64, 120, 120, "#000000")}));
    QPointer<AIDraw::Run> run;
    // The line callback cancels the run as soon as the tidy-up line arrives, and the run still
    // finishes with an outcome that includes the tidy-up.
    run = AIDraw::trace(square(), QSizeF(240, 240), connector(), this,
                        [&](const QString& line) {
                            lines << line;
                            if (line == QStringLiteral("Tidying up the placement…"))
                                run->cancel();
                        },
                        [](const LayerList&) {}, [&](Traced traced) { result = std::move(traced); });
    TRACED(outcome);
    QVERIFY(outcome.tidied);
    QCOMPARE(outcome.passes, 1);
}

void TestAIDraw::contextGoneMidRunCallsNothing()
{
    server->setHolding(true);
    opening(reply({whole()}));
    // A context the test deletes itself, partway through the run.
    auto* context = new QObject;
    int calls = 0;
    QPointer<AIDraw::Run> run = AIDraw::trace(
        square(), QSizeF(240, 240), connector(), context, [&](const QString&) { ++calls; },
        [&](const LayerList&) { ++calls; }, [&](Traced) { ++calls; });
    QVERIFY(tq::test::waitUntil([&] { return server->heldCount() == 5; }));
    // Only the opening line has been reported while the answers are held.
    QCOMPARE(calls, 1); // "Looking at the picture…"
    delete context;
    // Deleting the context deletes the run with it.
    QVERIFY(run.isNull());
    for (int i = 0; i < 5; ++i)
        server->release(i);
    // The answers go nowhere. A request sent after them comes back, and still nothing is called.
    server->setHolding(false);
    script << reply({whole()});
    bool answered = false;
    // Waiting for the answer to a new request lets the released answers be delivered first; the
    // count staying at 1 shows they reached no callback.
    connector().respond({ModelConnector::Message{"user", "x", {}}}, ModelConnector::Purpose::trace, this,
                        [&](auto) { answered = true; });
    QVERIFY(tq::test::waitUntil([&] { return answered; }));
    QCOMPARE(calls, 1);
}

void TestAIDraw::filledCountsLeaves()
{
    Layer filledBox(LayerKind::makePath({}));
    filledBox.fills.append(Fill{Paint::solid(Color{0, 0, 0, 1}), 1});
    Layer outlined(LayerKind::makePath({}));
    outlined.borders.append(Border());
    Layer both = filledBox;
    both.borders.append(Border());
    Layer bare(LayerKind::makePath({}));

    // A leaf with both a fill and a border does not count as filled.
    QVERIFY(!AIDraw::Detail::filled({both}));
    QVERIFY(AIDraw::Detail::filled({filledBox}));
    // One filled leaf against one outlined leaf is not enough.
    QVERIFY(!AIDraw::Detail::filled({filledBox, outlined}));
    QVERIFY(!AIDraw::Detail::filled({bare, bare}));
    // Groups are walked into; a combined shape is one leaf.
    Layer group(LayerKind::makeGroup({filledBox, filledBox}));
    // The group is walked into: its two filled boxes against one outlined layer pass.
    QVERIFY(AIDraw::Detail::filled({group, outlined}));
    Layer combined(LayerKind::makeShapeGroup({filledBox, filledBox}));
    combined.borders.append(Border());
    // The combined shape with a border is one leaf, so it and one filled box fail, just as one
    // filled and one outlined leaf do.
    QVERIFY(!AIDraw::Detail::filled({combined, filledBox}));
}

void TestAIDraw::trimmedKeepsTheLastPictures()
{
    using Message = ModelConnector::Message;
    const QList<Message> none{Message{"system", "s", {}}, Message{"user", "u", {}}};
    // With no pictures anywhere, nothing changes.
    QCOMPARE(AIDraw::Detail::trimmed(none).size(), 2);
    const QList<Message> messages{Message{"system", "s", {}}, Message{"user", "u", {"a"}}, Message{"assistant", "x", {}},
                                  Message{"user", "v", {"a", "b", "c"}}, Message{"assistant", "y", {}}};
    const QList<Message> out = AIDraw::Detail::trimmed(messages);
    // Messages are never removed; only the earlier user message loses its picture, while the
    // latest one with pictures keeps all three.
    QCOMPARE(out.size(), 5);
    QVERIFY(out[1].images.isEmpty());
    QCOMPARE(out[3].images, (QList<QByteArray>{"a", "b", "c"}));
    QCOMPARE(out[1].text, QStringLiteral("u"));
    QCOMPARE(out[4].role, QStringLiteral("assistant"));
}

TQ_TEST_MAIN(TestAIDraw)
#include "tst_aidraw.moc"
