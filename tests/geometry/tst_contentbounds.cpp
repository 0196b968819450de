/*
 * Checks that a ContentBounds object, given successive versions of a layer list through of(),
 * returns the same box as Page::contentBounds measuring that list from scratch. mixedLayers builds
 * the input: forty curved, bordered path layers, some turned and some hidden, then a two-child
 * group and an empty group. measured gives the from-scratch reference. Each test first primes a
 * ContentBounds with one list and then passes edited copies, so the held object must follow moves
 * combined with other edits, changes inside a group, and moves that later return to the start.
 */
#include "core/geometry/ContentBounds.h"
#include "core/model/Page.h"
#include "tests/app/WindowFixtures.h"
#include "tests/support/TestSupport.h"

#include <QPainterPath>

#include <cmath>

using windowfixtures::group;
using windowfixtures::rectangle;

namespace {

// A curved, bordered path layer at `at`: its box comes from the curves' extremes.
Layer blob(QPointF at, int seed)
{
    // The control points shift with seed (modulo 7, 5 and 3), so neighbouring blobs have different
    // curve extremes; for seed 8 the first cubic's first control point has x 11 and its second
    // control point has y -8.
    QPainterPath outline;
    outline.moveTo(0, 20);
    outline.cubicTo(10 + seed % 7, -15, 40, -5 - seed % 5, 50, 20);
    outline.cubicTo(45, 60 + seed % 3, 5, 55, 0, 20);
    outline.closeSubpath();
    Layer layer(LayerKind::makePath(VectorPath::fromPainterPath(outline)));
    layer.frame = QRectF(at, QSizeF(50, 45));
    // This single border at index 0 is the one the "border" edit thickens later.
    layer.borders = {Border{Color::black(), 2, BorderPosition::Outside, {}}};
    return layer;
}

// A page-sized mix: curved paths, turned and hidden ones, a group, an empty group.
LayerList mixedLayers()
{
    LayerList layers;
    for (int i = 0; i < 40; ++i) {
        // Eight columns spaced 37.5 by 41.25, smaller than the 50 by 45 frame, so neighbours
        // overlap; layer 9 sits at (37.5, 41.25).
        Layer layer = blob(QPointF(37.5 * (i % 8), 41.25 * (i / 8)), i);
        // Layers 1, 6, 11 and so on are turned 25 degrees.
        layer.rotation = i % 5 == 1 ? 25 : 0;
        // Layers 4, 13, 22 and 31 are hidden.
        layer.visible = i % 9 != 4;
        layers.append(layer);
    }
    Layer held = group(QStringLiteral("G"), {rectangle(QRectF(0, 0, 30, 30), Qt::red, QStringLiteral("C")),
                                             rectangle(QRectF(40, 10, 30, 30), Qt::blue, QStringLiteral("D"))});
    // The group's frame is set apart from its children's rectangles.
    held.frame = QRectF(400, 80, 70, 40);
    layers.append(held);
    Layer empty = group(QStringLiteral("E"), {});
    // A zero-sized group far up and to the left: if it counted, the box would stretch out to
    // (-300, -300); the last test checks that alone it gives an empty box.
    empty.frame = QRectF(-300, -300, 0, 0);
    layers.append(empty);
    return layers;
}

// Compares edge by edge with an absolute tolerance of 1e-9, so a held box that differs only by
// rounding still passes.
bool near(const QRectF& a, const QRectF& b)
{
    return std::abs(a.left() - b.left()) < 1e-9 && std::abs(a.top() - b.top()) < 1e-9
        && std::abs(a.right() - b.right()) < 1e-9 && std::abs(a.bottom() - b.bottom()) < 1e-9;
}

QRectF measured(const LayerList& layers)
{
    // A new Page is built on each call and measured from these layers alone.
    Page page;
    page.layers = layers;
    return page.contentBounds();
}

} // namespace

class TestContentBounds : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row names one edit made to the path layers on top of the move that every layer gets.
    void followsEveryKindOfEdit_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::newRow("only moved") << "none";
        QTest::newRow("moved and widened") << "widen";
        QTest::newRow("moved and turned") << "turn";
        QTest::newRow("moved, a point dragged") << "point";
        QTest::newRow("moved, a thicker border") << "border";
        QTest::newRow("moved and shown or hidden") << "visibility";
        QTest::newRow("moved and flipped") << "flip";
        QTest::newRow("moved and opened") << "open";
    }

    // Whatever the edit besides the move, the held box is the one measured afresh.
    void followsEveryKindOfEdit()
    {
        QFETCH(QString, edit);
        const LayerList before = mixedLayers();
        ContentBounds boxes;
        // The first call must already match a fresh measurement; it also gives boxes the list that
        // the second call is compared against.
        QCOMPARE(boxes.of(before), measured(before));
        LayerList after = before;
        for (int i = 0; i < after.size(); ++i) {
            Layer& layer = after[i];
            // Each layer, groups included, moves by 7.25, 14.5 or 21.75 in x (by i % 3) and -3.5
            // in y; only path layers then get the row's extra edit.
            layer.frame.translate(7.25 * (1 + i % 3), -3.5);
            if (!layer.kind.isPath())
                continue;
            if (edit == QLatin1String("widen"))
                layer.frame.setWidth(layer.frame.width() + 1e-9);
            else if (edit == QLatin1String("turn"))
                layer.rotation += 10;
            else if (edit == QLatin1String("point"))
                layer.kind.path.points[1].anchor += QPointF(9, -12);
            else if (edit == QLatin1String("border"))
                layer.borders[0].thickness = 9;
            else if (edit == QLatin1String("visibility"))
                layer.visible = !layer.visible;
            else if (edit == QLatin1String("flip"))
                layer.flippedHorizontally = true;
            else if (edit == QLatin1String("open"))
                layer.kind.path.closed = false;
        }
        // The same ContentBounds that saw the list before the edits.
        const QRectF held = boxes.of(after);
        const QRectF fresh = measured(after);
        QVERIFY2(near(held, fresh), qPrintable(QStringLiteral("held %1,%2 %3x%4, measured %5,%6 %7x%8")
                                                    .arg(held.x()).arg(held.y()).arg(held.width()).arg(held.height())
                                                    .arg(fresh.x()).arg(fresh.y()).arg(fresh.width()).arg(fresh.height())));
    }

    // A child changed inside a group that moved: the group is measured again.
    void aGroupWhoseChildChangedIsMeasuredAgain()
    {
        const LayerList before = mixedLayers();
        ContentBounds boxes;
        // Primes boxes with the unedited list.
        boxes.of(before);
        LayerList after = before;
        // The second-last entry is group "G", appended just before the empty group.
        Layer& held = after[after.size() - 2];
        // The group moves by -500 and its second child widens to 300, so both where the group lies
        // and how wide it is change at once.
        held.frame.translate(-500, 0);
        held.kind.children[1].frame.setWidth(300);
        QVERIFY(near(boxes.of(after), measured(after)));
    }

    // Moves one after another and back give the very box measured at the start, and an
    // empty group stretches the box nowhere wherever it moves.
    void movingBackGivesTheFirstBoxExactly()
    {
        LayerList layers = mixedLayers();
        ContentBounds boxes;
        const QRectF first = boxes.of(layers);
        // A tiny 1e-7 offset and a 1e5 jump are among the steps; after each one the held box must
        // match a fresh measurement.
        const QList<QPointF> steps = {QPointF(0.1, 0.2), QPointF(-3.3, 1e-7), QPointF(1e5, -2.5)};
        for (const QPointF& step : steps) {
            for (int i = 0; i < layers.size(); ++i)
                layers[i].frame.translate(step);
            QVERIFY(near(boxes.of(layers), measured(layers)));
        }
        // Top-left corners are copied from a new mixedLayers(), so positions are exactly the
        // originals rather than the steps undone in floating point; that is why the check below is
        // an exact QCOMPARE.
        for (int i = 0; i < layers.size(); ++i)
            layers[i].frame.moveTopLeft(mixedLayers().at(i).frame.topLeft());
        QCOMPARE(boxes.of(layers), first);

        LayerList alone;
        alone.append(mixedLayers().last());
        ContentBounds single;
        // Only the empty group: the box is an empty QRectF, before and after the group is moved.
        QCOMPARE(single.of(alone), QRectF());
        alone[0].frame.translate(40, 40);
        QCOMPARE(single.of(alone), QRectF());
    }
};

TQ_TEST_MAIN(TestContentBounds)
#include "tst_contentbounds.moc"
