/*
 * Qt tests for Punch Out, which flattens a stack of dark and light filled shapes into one shape.
 * PunchOut::prepare checks the selection and returns either a Prepared job or a Refusal with its
 * text. Prepared::fold then works through the shapes with optional progress and cancel callbacks.
 * Page::apply writes the result back, or refuses if the page no longer matches the job. The cases
 * check areas in painting order, groups, text, each refusal, progress counts, cancelling, stale
 * jobs and a stack cut away entirely.
 */
#include "core/boolean/PathBoolean.h"
#include "core/boolean/PunchOut.h"
#include "core/geometry/Compose.h"
#include "core/model/Page.h"
#include "tests/boolean/LayerFixtures.h"
#include "tests/support/TestSupport.h"

#include <QTest>

namespace {

PunchOut::Prepared prepared(const Page& page, const QStringList& ids)
{
    // Unwraps the job, aborting the whole test run with the refusal text when prepare declines, so
    // each test can assume a Prepared job.
    auto job = PunchOut::prepare(page, ids);
    if (auto refusal = std::get_if<PunchOut::Refusal>(&job))
        qFatal("refused: %s", qPrintable(refusal->text));
    return std::get<PunchOut::Prepared>(job);
}

std::optional<QPainterPath> folded(const PunchOut::Prepared& job)
{
    // Runs the fold with no progress or cancel callback. An error becomes nullopt, and a
    // successful fold already carries an optional path that is passed on as is.
    auto result = job.fold({}, {});
    return result.ok() ? *result : std::nullopt;
}

} // namespace

class TestPunchOut : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void darkShapeWithAHole()
    {
        Page page;
        const Layer dark = fixtures::rectangle({0, 0, 100, 100}, QStringLiteral("Dark"));
        const Layer light = fixtures::rectangle({25, 25, 50, 50}, QStringLiteral("Light"), Color::white());
        page.layers = LayerList{dark, light};
        // The ids are listed light first, yet the result is the dark square with a hole: page
        // order, not selection order, decides.
        const PunchOut::Prepared job = prepared(page, {light.id, dark.id});
        QCOMPARE(job.count(), 2);
        const PunchOut::Outcome outcome = page.apply(job, folded(job));
        QVERIFY(outcome.succeeded);
        QCOMPARE(outcome.darkShapes, 1);
        QCOMPARE(outcome.holes, 1);
        // Both source layers are replaced by one layer with the new id, and it takes the dark
        // shape's fills.
        QCOMPARE(page.layers.size(), 1);
        QCOMPARE(page.layers[0].id, outcome.id);
        QCOMPARE(page.layers[0].fills, dark.fills);
        const QPainterPath shape = fixtures::drawn(page, outcome.id);
        // 10000 minus the 50 × 50 hole gives 7500.
        QCOMPARE_LE(std::abs(PathBoolean::area(shape) - 7500), 1e-6);
        QVERIFY(!shape.contains(QPointF(50, 50)));
        QVERIFY(shape.contains(QPointF(10, 50)));
    }

    void paintingOrderDecides()
    {
        // dark, light hole, then dark again over the hole: the last one fills it back in.
        Page page;
        const Layer base = fixtures::rectangle({0, 0, 100, 100}, QStringLiteral("Base"));
        const Layer hole = fixtures::rectangle({20, 20, 60, 60}, QStringLiteral("Hole"), Color::white());
        const Layer dot = fixtures::rectangle({40, 40, 20, 20}, QStringLiteral("Dot"), Color{0.1, 0.1, 0.3, 1});
        page.layers = LayerList{base, hole, dot};
        const PunchOut::Prepared job = prepared(page, {base.id, hole.id, dot.id});
        const std::optional<QPainterPath> result = folded(job);
        QVERIFY(result.has_value());
        QVERIFY(result->contains(QPointF(50, 50)));
        QVERIFY(!result->contains(QPointF(30, 30)));
        QVERIFY(result->contains(QPointF(10, 10)));
        // 10000 - 3600 + 400 = 6800. (50, 50) lies in the dot, (30, 30) in the ring the hole
        // leaves open, and (10, 10) in the base.
        QCOMPARE_LE(std::abs(PathBoolean::area(*result) - (10000 - 3600 + 400)), 1e-6);
    }

    void oneGroupIsTheStack()
    {
        Page page;
        Layer group(LayerKind::makeGroup(LayerList{fixtures::rectangle({0, 0, 100, 100}, QStringLiteral("Dark")),
                                                   fixtures::rectangle({10, 10, 20, 20}, QStringLiteral("Light"),
                                                                       Color::white())}));
        group.name = QStringLiteral("Logo");
        group.frame = QRectF(200, 100, 100, 100);
        page.layers = LayerList{group};
        // Selecting only the group makes its two children the stack, and the result keeps the
        // group's name.
        const PunchOut::Prepared job = prepared(page, {group.id});
        QCOMPARE(job.count(), 2);
        const PunchOut::Outcome outcome = page.apply(job, folded(job));
        QVERIFY(outcome.succeeded);
        QCOMPARE(page.layers.size(), 1);
        QCOMPARE(page.layers[0].name, QStringLiteral("Logo"));
        const QPainterPath shape = fixtures::drawn(page, outcome.id);
        QVERIFY(shape.contains(QPointF(250, 150)));
        // The frame places the children at (200, 100), so the light square's middle, (20, 20),
        // lands at (220, 120) and is cut out.
        QVERIFY(!shape.contains(QPointF(220, 120)));
    }

    void textIsOutlinedOnTheWayIn()
    {
        Page page;
        const Layer dark = fixtures::rectangle({0, 0, 300, 100}, QStringLiteral("Plate"));
        const Layer words = fixtures::text(QStringLiteral("HOLE"), {20, 10, 260, 80}, Color::white());
        page.layers = LayerList{dark, words};
        const PunchOut::Prepared job = prepared(page, {dark.id, words.id});
        const std::optional<QPainterPath> result = folded(job);
        QVERIFY(result.has_value());
        const double area = PathBoolean::area(*result);
        // White glyphs must remove more than 1000 of the plate's 30000 without cutting it below
        // 10000. That only holds if the text was turned into outlines.
        QVERIFY2(area < 30000 - 1000 && area > 10000, qPrintable(QString::number(area)));
    }

    void refusals_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << 0 << QStringLiteral("Select the shapes to punch out, or the group they are in");
        QTest::newRow("one shape") << 1 << QStringLiteral("Punch Out needs a stack of at least two filled shapes");
        QTest::newRow("only light") << 2 << QStringLiteral("Punch Out needs at least one dark shape to cut holes into");
    }

    void refusals()
    {
        QFETCH(int, which);
        QFETCH(QString, text);
        Page page;
        const Layer dark = fixtures::rectangle({0, 0, 10, 10}, QStringLiteral("Dark"));
        const Layer light = fixtures::rectangle({0, 0, 10, 10}, QStringLiteral("Light"), Color::white());
        const Layer lighter = fixtures::rectangle({5, 5, 10, 10}, QStringLiteral("Lighter"), Color{0.9, 0.9, 0.9, 1});
        page.layers = LayerList{dark, light, lighter};
        // which picks the case: an unknown id, a single dark shape, or two shapes that are both
        // light.
        const QList<QStringList> selections{{QStringLiteral("missing")}, {dark.id}, {light.id, lighter.id}};
        const auto job = PunchOut::prepare(page, selections[which]);
        QVERIFY(std::holds_alternative<PunchOut::Refusal>(job));
        QCOMPARE(std::get<PunchOut::Refusal>(job).text, text);
    }

    void progressCountsEveryStep()
    {
        Page page;
        LayerList layers;
        QStringList ids;
        for (int i = 0; i < 12; ++i) {
            const Layer layer = fixtures::rectangle({i * 5.0, 0, 20, 20}, QStringLiteral("R%1").arg(i),
                                                    i % 3 == 2 ? Color::white() : Color::black());
            layers.append(layer);
            ids.append(layer.id);
        }
        page.layers = layers;
        const PunchOut::Prepared job = prepared(page, ids);
        QList<std::pair<int, int>> reports;
        QVERIFY(job.fold([&](int done, int total) { reports.append({done, total}); }, {}).ok());
        // One report per shape, done running from 1 to 12 with a total of 12.
        QCOMPARE(reports.size(), 12);
        for (int i = 0; i < 12; ++i)
            QCOMPARE(reports[i], std::make_pair(i + 1, 12));
    }

    void cancelStopsBetweenSteps()
    {
        Page page;
        LayerList layers;
        QStringList ids;
        for (int i = 0; i < 40; ++i) {
            const Layer layer = fixtures::rectangle({i * 3.0, i * 2.0, 30, 30}, QStringLiteral("R%1").arg(i));
            layers.append(layer);
            ids.append(layer.id);
        }
        page.layers = layers;
        const PunchOut::Prepared job = prepared(page, ids);
        int steps = 0;
        bool stop = false;
        const auto result = job.fold(
            [&](int done, int) {
                steps = done;
                // Progress raises the flag at the fifth step. The fold asks the cancel callback
                // between steps, so it stops there without a sixth report and marks the error as
                // cancelled.
                stop = done >= 5;
            },
            [&] { return stop; });
        QVERIFY(!result.ok());
        QVERIFY(result.error().cancelled);
        QCOMPARE(steps, 5);
    }

    void applyRefusesWhenTheLayersChanged()
    {
        Page page;
        const Layer dark = fixtures::rectangle({0, 0, 100, 100}, QStringLiteral("Dark"));
        const Layer light = fixtures::rectangle({25, 25, 50, 50}, QStringLiteral("Light"), Color::white());
        page.layers = LayerList{dark, light};
        const PunchOut::Prepared job = prepared(page, {dark.id, light.id});
        const std::optional<QPainterPath> result = folded(job);
        // Removing a layer after prepare makes the job stale, and apply must refuse rather than
        // write over the changed page.
        page.removeLayer(light.id);
        const PunchOut::Outcome outcome = page.apply(job, result);
        QVERIFY(!outcome.succeeded);
        QVERIFY(!outcome.failure.isEmpty());
        QCOMPARE(page.layers.size(), 1);
        // A job without a result is refused too.
        QVERIFY(!page.apply(job, std::nullopt).succeeded);
    }

    void everythingCutAwayIsNothing()
    {
        Page page;
        const Layer dark = fixtures::rectangle({10, 10, 20, 20}, QStringLiteral("Dark"));
        const Layer light = fixtures::rectangle({0, 0, 100, 100}, QStringLiteral("Light"), Color::white());
        page.layers = LayerList{dark, light};
        const PunchOut::Prepared job = prepared(page, {dark.id, light.id});
        const auto result = job.fold({}, {});
        QVERIFY(result.ok());
        // The fold succeeds but holds no path, because the light square covers the dark one
        // completely.
        QVERIFY(!result->has_value());
        const PunchOut::Outcome outcome = page.apply(job, *result);
        QVERIFY(!outcome.succeeded);
        QCOMPARE(outcome.failure, QStringLiteral("Nothing is left — the light shapes cover every dark one"));
        // Both layers stay when apply refuses.
        QCOMPARE(page.layers.size(), 2);
    }
};

TQ_TEST_MAIN(TestPunchOut)
#include "tst_punchout.moc"
