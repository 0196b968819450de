/*
 * Qt tests for turning borders and text into plain filled outlines, through
 * Page::convertToOutlines on whole layers and Outlines::border on a bare path. Each case builds a
 * small page from fixture rectangles or text and converts one layer by id. It then reads the
 * converted layer back and measures the outline that actually draws, fixtures::drawn, with
 * PathBoolean::area and point containment. The cases cover the three border positions, dashes, a
 * shape that keeps its fill, layers with nothing to convert, text and groups.
 */
#include "core/boolean/Outlines.h"
#include "core/boolean/PathBoolean.h"
#include "core/geometry/Compose.h"
#include "core/model/Page.h"
#include "tests/boolean/LayerFixtures.h"
#include "tests/support/TestSupport.h"

#include <QTest>

Q_DECLARE_METATYPE(BorderPosition)

namespace {

// Builds a border in one fixed reddish colour. The empty dash list is the solid case that
// dashesLeaveGaps measures the dashed band against.
Border border(double thickness, BorderPosition position, QList<double> dash = {})
{
    Border b;
    b.color = Color{0.8, 0.1, 0.1, 1};
    b.thickness = thickness;
    b.position = position;
    b.dash = dash;
    return b;
}

} // namespace

class TestOutlines : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void borderBecomesItsBand_data()
    {
        QTest::addColumn<BorderPosition>("position");
        QTest::addColumn<double>("area");
        QTest::addColumn<QPointF>("inBand");
        // Band areas for a 10-thick border on a 100 square. Centred, it reaches 5 each way, giving
        // squares of 110 and 90 and an area of 12100 - 8100 = 4000. Inside gives 100 and 80, so
        // 3600, and outside gives 120 and 100, so 4400. Each inBand point sits in the middle of
        // its band's left side.
        QTest::newRow("centre") << BorderPosition::Center << 110.0 * 110 - 90.0 * 90 << QPointF(3, 50);
        QTest::newRow("inside") << BorderPosition::Inside << 100.0 * 100 - 80.0 * 80 << QPointF(5, 50);
        QTest::newRow("outside") << BorderPosition::Outside << 120.0 * 120 - 100.0 * 100 << QPointF(-5, 50);
    }

    void borderBecomesItsBand()
    {
        QFETCH(BorderPosition, position);
        QFETCH(double, area);
        QFETCH(QPointF, inBand);
        Page page;
        Layer frame = fixtures::rectangle({0, 0, 100, 100}, QStringLiteral("Frame"));
        // Clearing the fills leaves only the border, so conversion must give a single path whose
        // one fill takes the border's colour, not a group.
        frame.fills.clear();
        frame.borders = {border(10, position)};
        page.layers = LayerList{frame};
        QVERIFY(page.convertToOutlines(frame.id));
        const Layer outlined = *page.layer(frame.id);
        QVERIFY(outlined.kind.isPath());
        QVERIFY(outlined.borders.isEmpty());
        QCOMPARE(outlined.fills.size(), 1);
        QCOMPARE(outlined.fills[0].paint.color, frame.borders[0].color);
        const QPainterPath band = fixtures::drawn(page, frame.id);
        QCOMPARE_LE(std::abs(PathBoolean::area(band) - area), 1e-3);
        QVERIFY(band.contains(inBand));
        // The middle of the square must be a hole, not filled: the band is a ring.
        QVERIFY(!band.contains(QPointF(50, 50)));
    }

    void dashesLeaveGaps()
    {
        QPainterPath square;
        square.addRect(0, 0, 100, 100);
        const QPainterPath solid = Outlines::border(square, border(4, BorderPosition::Center), true);
        const QPainterPath dashed = Outlines::border(square, border(4, BorderPosition::Center, {10, 10}), true);
        // Ten on and ten off removes about half the band. The 0.4–0.6 window leaves room for the
        // corners, where dash pieces bend.
        const double ratio = PathBoolean::area(dashed) / PathBoolean::area(solid);
        QVERIFY2(ratio > 0.4 && ratio < 0.6, qPrintable(QString::number(ratio)));
        // A zero or NaN thickness yields an empty path instead of a degenerate band.
        QVERIFY(Outlines::border(square, border(0, BorderPosition::Center), true).isEmpty());
        QVERIFY(Outlines::border(square, border(qQNaN(), BorderPosition::Center), true).isEmpty());
    }

    void filledShapeKeepsItsFillBesideTheBand()
    {
        Page page;
        Layer tile = fixtures::rectangle({10, 10, 100, 100}, QStringLiteral("Tile"));
        // With both a fill and a border, conversion gives a group of the same name. Its first
        // child keeps the fill without a border, and its second child is the band.
        tile.borders = {border(6, BorderPosition::Outside)};
        page.layers = LayerList{tile};
        QVERIFY(page.convertToOutlines(tile.id));
        const Layer group = *page.layer(tile.id);
        QVERIFY(group.kind.isGroup());
        QCOMPARE(group.name, QStringLiteral("Tile"));
        QCOMPARE(group.children().size(), 2);
        const Layer& fill = group.children()[0];
        QCOMPARE(fill.fills, tile.fills);
        QVERIFY(fill.borders.isEmpty());
        // Maps the band through the child's transform and then the group's, into page coordinates.
        // The tile spans 10 to 110, so an outside border of 6 covers x from 4 to 10, which holds
        // (7, 50).
        const QPainterPath band = Compose::transform(group).map(
            Compose::transform(group.children()[1]).map(Compose::outline(group.children()[1])));
        QVERIFY(band.contains(QPointF(7, 50)));
        QVERIFY(!band.contains(QPointF(50, 50)));
    }

    void nothingToOutline()
    {
        Page page;
        const Layer plain = fixtures::rectangle({0, 0, 100, 100}, QStringLiteral("Plain"));
        // An image with a border, a rectangle without one and an unknown id are all refused.
        Layer picture(LayerKind::makeImage(QStringLiteral("images/1-1.png")));
        picture.borders = {border(2, BorderPosition::Center)};
        page.layers = LayerList{plain, picture};
        const QString before = page.contentSignature();
        QVERIFY(!page.convertToOutlines(plain.id));
        QVERIFY(!page.convertToOutlines(picture.id));
        QVERIFY(!page.convertToOutlines(QStringLiteral("missing")));
        // The unchanged content signature shows that a refused conversion leaves the page as it
        // was.
        QCOMPARE(page.contentSignature(), before);
    }

    void textBecomesGlyphs()
    {
        Page page;
        const Layer words = fixtures::text(QStringLiteral("Outline"), {0, 0, 300, 80});
        page.layers = LayerList{words};
        // The glyph outline is captured before conversion so its area can be compared with the
        // path that replaces the text.
        const QPainterPath glyphs = fixtures::drawn(page, words.id);
        QVERIFY(page.convertToOutlines(words.id));
        const Layer outlined = *page.layer(words.id);
        QVERIFY(outlined.kind.isPath());
        QCOMPARE(outlined.fills, words.fills);
        const QPainterPath after = fixtures::drawn(page, words.id);
        // Requiring more than 100 square units keeps two empty outlines from passing the
        // comparison below.
        QVERIFY(PathBoolean::area(after) > 100);
        QCOMPARE_LE(std::abs(PathBoolean::area(after) - PathBoolean::area(glyphs)), 1.0);
    }

    void groupsOutlineTheirMembers()
    {
        Page page;
        Layer stroked = fixtures::rectangle({0, 0, 50, 50}, QStringLiteral("Stroked"));
        stroked.fills.clear();
        stroked.borders = {border(2, BorderPosition::Center)};
        Layer group(LayerKind::makeGroup(LayerList{stroked, fixtures::rectangle({60, 0, 50, 50}, QStringLiteral("Plain"))}));
        // The frame spans both children, 0–50 and 60–110, so the group's own placement shifts
        // neither of them.
        group.frame = QRectF(0, 0, 110, 50);
        page.layers = LayerList{group};
        QVERIFY(page.convertToOutlines(group.id));
        // Converting a group converts its members in place: the stroked child keeps its id and
        // loses its border.
        QVERIFY(page.layer(stroked.id)->borders.isEmpty());
    }
};

TQ_TEST_MAIN(TestOutlines)
#include "tst_outlines.moc"
