#include "tests/support/TestSupport.h"

#include "core/imaging/Compare.h"
#include "core/imaging/Refine.h"
#include "core/model/Page.h"

#include <QPainter>
#include <QPainterPath>

// The tidy-up on drawings whose best placement is known: a black square over a picture
// of the same square, placed exactly or a few units off.
class TestRefine : public QObject {
    Q_OBJECT

private:
    static QImage picture()
    {
        QImage image(240, 240, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter(&image).fillRect(QRect(60, 60, 120, 120), Qt::black);
        return image;
    }

    static Page drawing(const QList<QRectF>& frames)
    {
        Page page(QStringLiteral("trace"));
        for (const QRectF& frame : frames) {
            QPainterPath box;
            box.addRect(0, 0, frame.width(), frame.height());
            VectorPath path = VectorPath::fromPainterPath(box);
            path.closed = true;
            Layer layer(LayerKind::makePath(path));
            layer.frame = frame;
            layer.fills.append(Fill{Paint::solid(Color{0, 0, 0, 1}), 1});
            page.layers.append(layer);
        }
        return page;
    }

    static double score(const Page& page)
    {
        return Compare::inkAgreement(*Compare::render(page, QRectF(0, 0, 240, 240), picture(), {}), picture(), 240);
    }

private Q_SLOTS:
    void budgetCountsTries_data()
    {
        QTest::addColumn<double>("budget");
        QTest::addColumn<int>("tries");
        QTest::newRow("none") << 0.0 << 0;
        QTest::newRow("one") << 1.0 << 1;
        QTest::newRow("seven") << 7.0 << 7;
        QTest::newRow("the tracer's 30") << 30.0 << 30;
        QTest::newRow("a fraction is cut") << 5.9 << 5;
        QTest::newRow("negative") << -3.0 << 0;
        QTest::newRow("not a number") << std::nan("") << 0;
    }

    // Eight units off to the right and down: every round finds something to improve until
    // the budget runs out, and never ends worse than it started.
    void budgetCountsTries()
    {
        QFETCH(double, budget);
        QFETCH(int, tries);
        const Page page = drawing({QRectF(68, 68, 120, 120)});
        int calls = 0;
        const Refine::Outcome outcome =
            Refine::polish(page, QRectF(0, 0, 240, 240), picture(), budget, [&](int, double) { ++calls; });
        QCOMPARE(outcome.tries, tries);
        QCOMPARE(calls, tries);
        QCOMPARE(outcome.start, score(page));
        QVERIFY(outcome.end >= outcome.start);
        Page tidied(QStringLiteral("trace"));
        tidied.layers = outcome.layers;
        QCOMPARE(outcome.end, score(tidied));
        if (tries == 0)
            QCOMPARE(outcome.layers[0].frame, QRectF(68, 68, 120, 120));
    }

    // With the whole budget the square goes back over the picture's square.
    void movesTowardsThePicture()
    {
        const Page page = drawing({QRectF(68, 68, 120, 120)});
        const Refine::Outcome outcome = Refine::polish(page, QRectF(0, 0, 240, 240), picture(), 30, {});
        QVERIFY(outcome.end > outcome.start);
        QCOMPARE(outcome.layers[0].id, page.layers[0].id);
        const QRectF frame = outcome.layers[0].frame;
        QVERIFY2(std::abs(frame.x() - 60) < 4 && std::abs(frame.y() - 60) < 4, qPrintable(QStringLiteral("%1, %2")
                                                                                          .arg(frame.x()).arg(frame.y())));
    }

    // An exact drawing cannot improve: four step sizes (4.8, 2.4, 1.2 and 0.6 units, the
    // last 0.25% of 240) of six nudges each, then it stops short of the budget.
    void exactDrawingStopsAtTheFinestStep()
    {
        const Page page = drawing({QRectF(60, 60, 120, 120)});
        const Refine::Outcome outcome = Refine::polish(page, QRectF(0, 0, 240, 240), picture(), 30, {});
        QCOMPARE(outcome.tries, 24);
        QCOMPARE(outcome.start, 1.0);
        QCOMPARE(outcome.end, 1.0);
        QCOMPARE(outcome.layers[0].frame, QRectF(60, 60, 120, 120));
    }

    void strayAgainstASideStaysOn_data()
    {
        QTest::addColumn<QRectF>("frame");
        QTest::newRow("left") << QRectF(0, 90, 4, 60);
        QTest::newRow("top") << QRectF(90, 0, 60, 4);
        QTest::newRow("right") << QRectF(236, 90, 4, 60);
        QTest::newRow("bottom") << QRectF(90, 236, 60, 4);
    }

    // A thin stray over paper, against a side of the drawing area: every step off the
    // area would hide ink the picture lacks, yet the stray stays on it.
    void strayAgainstASideStaysOn()
    {
        QFETCH(QRectF, frame);
        const Page page = drawing({QRectF(68, 68, 120, 120), frame});
        const Refine::Outcome outcome = Refine::polish(page, QRectF(0, 0, 240, 240), picture(), 30, {});
        QVERIFY(outcome.end > outcome.start);
        for (const Layer& layer : outcome.layers) {
            const QRectF at = layer.frame;
            QVERIFY2(QRectF(0, 0, 240, 240).contains(at),
                     qPrintable(QStringLiteral("%1, %2, %3 x %4").arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height())));
        }
    }

    // Beside an exact square, a stray already hanging 2 units past the left side goes no
    // further past it (a step left would take it off the area whole) and past no other side.
    void strayPastASideGoesNoFurther()
    {
        const Page page = drawing({QRectF(60, 60, 120, 120), QRectF(-2, 90, 4, 60)});
        const Refine::Outcome outcome = Refine::polish(page, QRectF(0, 0, 240, 240), picture(), 30, {});
        const QRectF at = outcome.layers[1].frame;
        QVERIFY2(at.left() >= -2 && at.top() >= 0 && at.right() <= 240 && at.bottom() <= 240,
                 qPrintable(QStringLiteral("%1, %2, %3 x %4").arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height())));
        QVERIFY(outcome.end >= outcome.start);
    }

    void emptyPageTriesNothing()
    {
        const Refine::Outcome outcome =
            Refine::polish(Page(QStringLiteral("trace")), QRectF(0, 0, 240, 240), picture(), 30, {});
        QCOMPARE(outcome.tries, 0);
        QCOMPARE(outcome.start, outcome.end);
        QVERIFY(outcome.layers.isEmpty());
    }

    // Hidden layers stay where they are; the visible one is tidied.
    void hiddenLayersAreLeftAlone()
    {
        Page page = drawing({QRectF(68, 68, 120, 120), QRectF(0, 0, 20, 20)});
        page.layers[1].visible = false;
        const Refine::Outcome outcome = Refine::polish(page, QRectF(0, 0, 240, 240), picture(), 30, {});
        QCOMPARE(outcome.layers[1].frame, QRectF(0, 0, 20, 20));
        QVERIFY(outcome.layers[0].frame != QRectF(68, 68, 120, 120));
    }
};

TQ_TEST_MAIN(TestRefine)
#include "tst_refine.moc"
