/*
 * Checks Compare on synthetic pictures whose answers follow from geometry. render draws a Page
 * through a view rectangle into an image the size of a given picture. inkAgreement scores two
 * pictures, overlay colours ink found in one or both, and report lists grid cells with missing or
 * extra ink in page units. The helpers build a path layer and white 200 x 200 pictures with blocks
 * or stripes, so each expected pixel, range and cell can be traced by hand.
 */
#include "tests/support/TestSupport.h"

#include "core/imaging/Compare.h"
#include "core/model/Page.h"

#include <QPainter>
#include <QPainterPath>

// Rendering a page to match a picture, and scoring, overlaying and reporting
// the difference, on pictures whose answers are known.
class TestCompare : public QObject {
    Q_OBJECT

private:
    // Draws the rectangle at the origin with the frame's size and lets the frame place it, so the
    // square lands on the page exactly at the frame.
    static Layer rect(const QRectF& frame, Color fill)
    {
        QPainterPath box;
        box.addRect(0, 0, frame.width(), frame.height());
        VectorPath path = VectorPath::fromPainterPath(box);
        path.closed = true;
        Layer layer(LayerKind::makePath(path));
        layer.frame = frame;
        layer.fills.append(Fill{Paint::solid(fill), 1});
        return layer;
    }

    // White 200 x 200 with the given blocks painted in `colour`.
    static QImage blocks(const QList<QRect>& areas, QColor colour = Qt::black)
    {
        QImage image(200, 200, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        for (const QRect& area : areas)
            painter.fillRect(area, colour);
        return image;
    }

    // Black 12-pixel stripes every 40 columns from `from`: stripes(0) covers 0–11, 40–51 and on,
    // stripes(20) fills only the gaps, and stripes(1) is the same pattern moved one column.
    static QImage stripes(int from)
    {
        QList<QRect> areas;
        for (int x = from; x < 200; x += 40)
            areas << QRect(x, 0, 12, 200);
        return blocks(areas);
    }

private Q_SLOTS:
    void renderMatchesThePictureSize()
    {
        Page page(QStringLiteral("trace"));
        page.layers.append(rect(QRectF(10, 10, 40, 40), Color{0, 0, 0, 1}));
        // A 100-unit view drawn into a 200-pixel picture gives two pixels per unit, so each pixel
        // checked below halves to a page point inside or outside the square at (10, 10)–(50, 50).
        const std::optional<QImage> drawn = Compare::render(page, QRectF(0, 0, 100, 100), QImage(200, 200, QImage::Format_ARGB32), {});
        QVERIFY(drawn);
        QCOMPARE(drawn->size(), QSize(200, 200));
        QCOMPARE(QColor(drawn->pixel(60, 60)), QColor(Qt::black)); // page (30, 30)
        QCOMPARE(QColor(drawn->pixel(150, 150)), QColor(Qt::white));
        QCOMPARE(QColor(drawn->pixel(110, 60)), QColor(Qt::white)); // page (55, 30)

        // One unit per pixel with the view starting at (20, 20): pixel (x, y) shows page (x + 20,
        // y + 20).
        const std::optional<QImage> shifted = Compare::render(page, QRectF(20, 20, 100, 100), QImage(100, 100, QImage::Format_ARGB32), {});
        QVERIFY(shifted);
        QCOMPARE(QColor(shifted->pixel(5, 5)), QColor(Qt::black));   // page (25, 25)
        QCOMPARE(QColor(shifted->pixel(35, 35)), QColor(Qt::white)); // page (55, 55)
    }

    void renderOfEmptyPageIsWhite()
    {
        // The result keeps the picture's 40 x 30 size though the view is square.
        const std::optional<QImage> drawn = Compare::render(Page(QStringLiteral("trace")), QRectF(0, 0, 50, 50), QImage(40, 30, QImage::Format_ARGB32), {});
        QVERIFY(drawn);
        QCOMPARE(drawn->size(), QSize(40, 30));
        QCOMPARE(QColor(drawn->pixel(20, 15)), QColor(Qt::white));
    }

    void renderRefusesNothingToMatch()
    {
        const Page page(QStringLiteral("trace"));
        // A null picture or a zero-width view gives no image at all.
        QVERIFY(!Compare::render(page, QRectF(0, 0, 10, 10), QImage(), {}));
        QVERIFY(!Compare::render(page, QRectF(0, 0, 0, 10), QImage(10, 10, QImage::Format_ARGB32), {}));
    }

    // Each row holds two pictures and the closed range the score must fall in. Full overlap scores
    // exactly 1 and stripes on blank exactly 0, while a 6 x 6 speck (36 of 40000 pixels), a colour
    // swap or half the ink lowers it only part way.
    void agreement_data()
    {
        QTest::addColumn<QImage>("a");
        QTest::addColumn<QImage>("b");
        QTest::addColumn<double>("least");
        QTest::addColumn<double>("most");
        QTest::newRow("identical stripes") << stripes(0) << stripes(0) << 1.0 << 1.0;
        QTest::newRow("identical colour blocks") << blocks({QRect(20, 20, 100, 60)}, QColor(200, 60, 30))
                                                 << blocks({QRect(20, 20, 100, 60)}, QColor(200, 60, 30)) << 1.0 << 1.0;
        QTest::newRow("both blank") << blocks({}) << blocks({}) << 1.0 << 1.0;
        QTest::newRow("disjoint stripes") << stripes(0) << stripes(20) << 0.0 << 0.1;
        QTest::newRow("one pixel apart") << stripes(0) << stripes(1) << 0.9 << 1.0;
        QTest::newRow("drawing on a blank picture") << stripes(0) << blocks({}) << 0.0 << 0.0;
        QTest::newRow("blank over a speck") << blocks({}) << blocks({QRect(100, 100, 6, 6)}) << 0.55 << 1.0;
        QTest::newRow("same shape, other colour") << blocks({QRect(20, 20, 100, 60)}, QColor(220, 30, 30))
                                                  << blocks({QRect(20, 20, 100, 60)}, QColor(30, 30, 220)) << 0.6 << 0.75;
        QTest::newRow("half the ink") << blocks({QRect(0, 0, 200, 100)}) << blocks({QRect(0, 0, 200, 50)}) << 0.6 << 0.72;
    }

    void agreement()
    {
        QFETCH(QImage, a);
        QFETCH(QImage, b);
        QFETCH(double, least);
        QFETCH(double, most);
        const double score = Compare::inkAgreement(a, b, 240);
        // The 1e-9 slack lets rows pinned at exactly 0 or 1 pass despite rounding.
        QVERIFY2(score >= least - 1e-9 && score <= most + 1e-9, qPrintable(QString::number(score)));
        // Swapping the pictures must give the identical score.
        QCOMPARE(Compare::inkAgreement(b, a, 240), score);
    }

    void agreementAcrossSizes()
    {
        // The same drawing at twice the size scores as the same.
        const QImage big = stripes(0).scaled(400, 400);
        QVERIFY(Compare::inkAgreement(big, stripes(0), 240) > 0.95);
        // A null picture scores 0 rather than failing.
        QCOMPARE(Compare::inkAgreement(QImage(), stripes(0), 240), 0.0);
    }

    void overlayShowsBoth()
    {
        const QImage picture = blocks({QRect(0, 0, 100, 200)});  // left half
        const QImage drawing = blocks({QRect(50, 0, 150, 200)}); // right three quarters
        // The drawing comes first. At 512 / 200 = 2.56 output pixels per source pixel, columns 60,
        // 200 and 400 map to source columns 23, 78 and 156: picture only, both, and drawing only.
        const std::optional<QImage> shown = Compare::overlay(drawing, picture, 512);
        QVERIFY(shown);
        QCOMPARE(shown->size(), QSize(512, 512));
        QCOMPARE(QColor(shown->pixel(60, 256)), QColor(40, 110, 240));  // only in the picture: blue
        QCOMPARE(QColor(shown->pixel(200, 256)), QColor(60, 60, 60));   // both: grey
        QCOMPARE(QColor(shown->pixel(400, 256)), QColor(230, 40, 40));  // only in the drawing: red
        const std::optional<QImage> paper = Compare::overlay(blocks({}), blocks({}), 512);
        QVERIFY(paper);
        QCOMPARE(QColor(paper->pixel(10, 10)), QColor(Qt::white));
        QVERIFY(!Compare::overlay(QImage(), picture, 512));
    }

    void reportNamesWhereInkIsMissingAndExtra()
    {
        const QImage picture = blocks({QRect(0, 0, 100, 200)}); // left half
        const QImage drawing = blocks({QRect(0, 0, 100, 100), QRect(150, 150, 50, 50)});
        // The 200-pixel pictures stand for a 400-unit page, two units a pixel, and the expected
        // cells are 100 units, a quarter of the page.
        const QString text = Compare::report(drawing, picture, QRectF(0, 0, 400, 400), 4);
        // Missing: bottom-left quarter, cells of 100 units in a 400-unit page.
        QVERIFY2(text.contains(QStringLiteral("Ink missing (in the picture, not in the drawing):\n- x 0–100, y 200–300: 100% of the cell")), qPrintable(text));
        // The drawing's block at pixels 150–199 doubles to units 300–400 and is not in the
        // picture, so that cell is all extra.
        QVERIFY2(text.contains(QStringLiteral("Ink extra (in the drawing, not in the picture):\n- x 300–400, y 300–400: 100% of the cell")), qPrintable(text));
        // The top-left quarter holds ink in both pictures, so no top-row cell differs fully.
        QVERIFY(!text.contains(QStringLiteral("y 0–100: 100%")));
    }

    void reportOfAMatch()
    {
        // Identical pictures give exactly this text, which names 2% as the per-cell threshold.
        const QString text = Compare::report(stripes(0), stripes(0), QRectF(0, 0, 200, 200), 12);
        QCOMPARE(text, QStringLiteral("Overall agreement: 100%.\n\nNo cell differs by more than 2% of its area."));
    }
};

TQ_TEST_MAIN(TestCompare)
#include "tst_compare.moc"
