#include "tests/canvas/CanvasFixtures.h"

#include "core/Workers.h"

#include <QSemaphore>
#include <QThreadPool>
#include <QUndoStack>

#include <cmath>

using namespace canvasfixtures;

// Select-tool gestures as a designer uses them: Alt leaves copies, Shift keeps a
// move on one axis (both may be pressed or let go while the pointer is held), and a
// resize ends as its live preview showed it, turned layers included.

namespace {

QList<Layer> twoShapes()
{
    return {rectangle(QRectF(0, 0, 50, 50), Qt::red, QStringLiteral("A")),
            rectangle(QRectF(400, 400, 50, 50), Qt::blue, QStringLiteral("B"))};
}

bool sameBox(const QRectF& a, const QRectF& b)
{
    return std::abs(a.left() - b.left()) < 0.01 && std::abs(a.top() - b.top()) < 0.01
        && std::abs(a.right() - b.right()) < 0.01 && std::abs(a.bottom() - b.bottom()) < 0.01;
}

QStringList namesInOrder(const Harness& h)
{
    QStringList names;
    for (const Layer& layer : h.store.page()->layers)
        names << layer.name;
    return names;
}

QList<QPointF> originsOf(const Harness& h, const QString& name)
{
    QList<QPointF> origins;
    for (const Layer& layer : h.store.page()->layers) {
        if (layer.name == name)
            origins << layer.frame.topLeft();
    }
    return origins;
}

// Page points on a grid over the area, to compare two frames by what they show.
QList<QPointF> grid(const QRectF& area, int steps)
{
    QList<QPointF> points;
    for (int i = 0; i <= steps; ++i) {
        for (int j = 0; j <= steps; ++j)
            points << area.topLeft() + QPointF(area.width() * i / steps, area.height() * j / steps);
    }
    return points;
}

// How many grid points show a different colour in the two frames.
int differing(const Harness& h, const QImage& a, const QImage& b, const QList<QPointF>& points)
{
    int count = 0;
    for (const QPointF& p : points) {
        if (!near(a.pixelColor(h.view(p)), b.pixelColor(h.view(p)), 40))
            ++count;
    }
    return count;
}

// How many of the points show the colour (within a small tolerance).
int showing(const Harness& h, const QImage& frame, const QList<QPointF>& points, const QColor& colour)
{
    int count = 0;
    for (const QPointF& p : points) {
        if (near(frame.pixelColor(h.view(p)), colour, 70))
            ++count;
    }
    return count;
}

// How many of the points are tinted with `colour` on the unsaturated page (grey squares,
// white, the canvas): a line drawn there, blended as a filtered bitmap blends it.
int tinted(const Harness& h, const QImage& frame, const QList<QPointF>& points, const QColor& colour)
{
    int count = 0;
    for (const QPointF& p : points) {
        const QColor shown = frame.pixelColor(h.view(p));
        const int apart = std::abs(shown.hsvHue() - colour.hsvHue());
        count += shown.hsvSaturationF() > 0.2 && std::min(apart, 360 - apart) < 25;
    }
    return count;
}

// `count` grey squares R0, R1, … of 6 in rows of 60, 10 apart (2,400 of them cover
// 600 x 400).
QList<Layer> squareGrid(int count)
{
    QList<Layer> layers;
    for (int i = 0; i < count; ++i)
        layers << rectangle(QRectF(i % 60 * 10, i / 60 * 10, 6, 6), Qt::gray, QStringLiteral("R%1").arg(i));
    return layers;
}

// Points along a segment, every page unit.
QList<QPointF> along(QPointF from, QPointF to)
{
    QList<QPointF> points;
    const int steps = int(QLineF(from, to).length());
    for (int i = 0; i <= steps; ++i)
        points << from + (to - from) * double(i) / steps;
    return points;
}

} // namespace

class TestCanvasMoves : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void altDragLeavesTheOriginalAndDropsACopy()
    {
        Harness h;
        h.open(twoShapes());
        showOneToOne(h);
        const QString original = h.id(QStringLiteral("A"));
        h.drag(QPointF(25, 25), QPointF(125, 75), Qt::AltModifier);
        h.settle();
        QCOMPARE(namesInOrder(h), (QStringList{QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("B")}));
        QCOMPARE(originsOf(h, QStringLiteral("A")), (QList<QPointF>{QPointF(0, 0), QPointF(100, 50)}));
        const QString copy = h.store.page()->layers.at(1).id;
        QVERIFY(copy != original);
        QCOMPARE(h.store.selection(), QSet<QString>{copy});
        QCOMPARE(h.store.undoManager().undoText(), QStringLiteral("Duplicate"));
        h.store.undoManager().undo();
        QCOMPARE(namesInOrder(h), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
        QCOMPARE(h.layer(QStringLiteral("A"))->frame.topLeft(), QPointF(0, 0));
    }

    void altDragShowsTheOriginalAndTheCopy()
    {
        Harness h;
        h.open(twoShapes());
        showOneToOne(h);
        const QColor canvas = h.canvas.renderFrame().pixelColor(h.view(QPointF(200, 200)));
        h.press(QPointF(25, 25));
        h.move(QPointF(125, 75), Qt::AltModifier);
        QImage frame = h.canvas.renderFrame();
        QVERIFY(near(frame.pixelColor(h.view(QPointF(10, 10))), Qt::red));
        QVERIFY(near(frame.pixelColor(h.view(QPointF(140, 90))), Qt::red));
        // The pointer says that a copy is being made.
        QCOMPARE(h.canvas.cursor().shape(), Qt::DragCopyCursor);
        // Letting Alt go mid-move turns it back into a plain move at once.
        QTest::keyRelease(&h.canvas, Qt::Key_Alt, Qt::AltModifier);
        QCOMPARE(h.canvas.cursor().shape(), Qt::ArrowCursor);
        frame = h.canvas.renderFrame();
        QVERIFY(near(frame.pixelColor(h.view(QPointF(10, 10))), canvas));
        QVERIFY(near(frame.pixelColor(h.view(QPointF(140, 90))), Qt::red));
        h.release(QPointF(125, 75));
        h.settle();
        QCOMPARE(originsOf(h, QStringLiteral("A")), QList<QPointF>{QPointF(100, 50)});
        QCOMPARE(h.store.undoManager().undoText(), QStringLiteral("Move"));
    }

    void altPressedMidMoveCopiesTheWholeSelection()
    {
        Harness h;
        h.open(twoShapes());
        showOneToOne(h);
        h.store.setSelection({h.id(QStringLiteral("A")), h.id(QStringLiteral("B"))});
        h.settle();
        h.press(QPointF(25, 25));
        h.move(QPointF(35, 45));
        QTest::keyPress(&h.canvas, Qt::Key_Alt);
        QVERIFY(h.canvas.moveCopies());
        QCOMPARE(h.canvas.cursor().shape(), Qt::DragCopyCursor);
        h.release(QPointF(35, 45), Qt::AltModifier);
        QVERIFY(h.canvas.cursor().shape() != Qt::DragCopyCursor);
        h.settle();
        QCOMPARE(originsOf(h, QStringLiteral("A")), (QList<QPointF>{QPointF(0, 0), QPointF(10, 20)}));
        QCOMPARE(originsOf(h, QStringLiteral("B")), (QList<QPointF>{QPointF(400, 400), QPointF(410, 420)}));
        QCOMPARE(h.store.selection().size(), 2);
        QVERIFY(!h.store.selection().contains(h.id(QStringLiteral("B"))));
        QCOMPARE(h.store.undoManager().undoText(), QStringLiteral("Duplicate"));
    }

    void altClickWithoutMovingCopiesNothing()
    {
        Harness h;
        h.open(twoShapes());
        showOneToOne(h);
        const int steps = h.store.undoManager().count();
        h.click(QPointF(25, 25), Qt::AltModifier);
        h.settle();
        QCOMPARE(namesInOrder(h), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
        QCOMPARE(h.store.undoManager().count(), steps);
    }

    void copiesInsideAnArtboardStayInIt()
    {
        Harness h;
        h.open({framedGroup(QStringLiteral("Board"), QRectF(0, 0, 300, 300),
                            {rectangle(QRectF(20, 20, 40, 40), Qt::red, QStringLiteral("Inner"))}, true)});
        showOneToOne(h);
        h.store.setSelection({h.id(QStringLiteral("Inner"))});
        h.settle();
        h.drag(QPointF(40, 40), QPointF(140, 40), Qt::AltModifier | Qt::ControlModifier);
        h.settle();
        const LayerList inside = h.store.page()->children(h.id(QStringLiteral("Board")));
        QCOMPARE(inside.size(), 2);
        QCOMPARE(inside.at(0).frame.topLeft(), QPointF(20, 20));
        QCOMPARE(inside.at(1).frame.topLeft(), QPointF(120, 20));
    }

    void shiftKeepsAMoveOnOneAxis_data()
    {
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<QPointF>("origin");
        QTest::newRow("mostly across") << QPointF(125, 40) << QPointF(100, 0);
        QTest::newRow("mostly down") << QPointF(45, 165) << QPointF(0, 140);
        QTest::newRow("up and left") << QPointF(-60, -5) << QPointF(-85, 0);
    }

    void shiftKeepsAMoveOnOneAxis()
    {
        QFETCH(QPointF, to);
        QFETCH(QPointF, origin);
        Harness h;
        h.open(twoShapes());
        showOneToOne(h);
        h.press(QPointF(25, 25));
        h.move((QPointF(25, 25) + to) / 2, Qt::ShiftModifier);
        h.move(to, Qt::ShiftModifier);
        h.release(to, Qt::ShiftModifier);
        h.settle();
        QCOMPARE(h.layer(QStringLiteral("A"))->frame.topLeft(), origin);
        QCOMPARE(h.store.undoManager().undoText(), QStringLiteral("Move"));
    }

    void shiftSnapsOnlyAlongTheFreeAxis()
    {
        Harness h;
        // The neighbour's top (y 53) is 3 units below A's bottom edge (y 50):
        // a held horizontal move must not jump down to it.
        h.open({rectangle(QRectF(0, 0, 50, 50), Qt::red, QStringLiteral("A")),
                rectangle(QRectF(198, 53, 60, 60), Qt::blue, QStringLiteral("N"))});
        showOneToOne(h);
        h.press(QPointF(25, 25));
        h.move(QPointF(100, 30), Qt::ShiftModifier);
        h.move(QPointF(175, 30), Qt::ShiftModifier);
        // 150 lands the right edge at 200, 2 from the neighbour's left at 198.
        QCOMPARE(h.canvas.dragOffset(), QSizeF(148, 0));
        for (const Snapping::Guide& guide : h.canvas.snapGuides())
            QVERIFY(guide.vertical);
        h.release(QPointF(175, 30), Qt::ShiftModifier);
        h.settle();
        QCOMPARE(h.layer(QStringLiteral("A"))->frame.topLeft(), QPointF(148, 0));
    }

    void shiftPressedMidMoveAppliesWithoutAPointerStep()
    {
        Harness h;
        h.open(twoShapes());
        showOneToOne(h);
        h.press(QPointF(25, 25));
        h.move(QPointF(125, 40));
        QCOMPARE(h.canvas.dragOffset(), QSizeF(100, 15));
        QTest::keyPress(&h.canvas, Qt::Key_Shift);
        QCOMPARE(h.canvas.dragOffset(), QSizeF(100, 0));
        QTest::keyRelease(&h.canvas, Qt::Key_Shift, Qt::ShiftModifier);
        QCOMPARE(h.canvas.dragOffset(), QSizeF(100, 15));
        h.release(QPointF(125, 40));
        h.settle();
        QCOMPARE(h.layer(QStringLiteral("A"))->frame.topLeft(), QPointF(100, 15));
    }

    void resizingATurnedShapeEndsAsPreviewed_data()
    {
        QTest::addColumn<double>("rotation");
        QTest::addColumn<bool>("flipped");
        QTest::addColumn<QPointF>("by");
        QTest::newRow("37 degrees, east handle") << 37.0 << false << QPointF(80, 0);
        QTest::newRow("-60 degrees, east handle inwards") << -60.0 << false << QPointF(-40, 0);
        QTest::newRow("30 degrees flipped, east handle") << 30.0 << true << QPointF(60, 0);
        QTest::newRow("unturned, east handle") << 0.0 << false << QPointF(80, 0);
    }

    void resizingATurnedShapeEndsAsPreviewed()
    {
        QFETCH(double, rotation);
        QFETCH(bool, flipped);
        QFETCH(QPointF, by);
        Harness h;
        Layer shape = rectangle(QRectF(100, 100, 200, 100), Qt::red, QStringLiteral("A"));
        shape.rotation = rotation;
        shape.flippedHorizontally = flipped;
        h.open({shape});
        showOneToOne(h);
        h.store.setSelection({h.id(QStringLiteral("A"))});
        h.settle();
        const QRectF before = *h.canvas.selectionBounds();
        const QPointF handle(before.right(), before.center().y());
        h.press(handle);
        h.move(handle + by / 2);
        h.move(handle + by);
        const QImage preview = h.canvas.renderFrame();
        const QRectF previewed = h.canvas.previewed(before);
        h.release(handle + by);
        h.settle();
        QCOMPARE(h.store.undoManager().undoText(), QStringLiteral("Resize"));
        const QRectF after = *h.canvas.selectionBounds();
        // The left side stays, the right side is where the handle was let go (within the
        // pointer's whole view points), and the box is the one the preview showed.
        QVERIFY2(std::abs(after.left() - before.left()) < 0.01, qPrintable(QString::number(after.left())));
        QVERIFY2(std::abs(after.right() - (before.right() + by.x())) < 0.5, qPrintable(QString::number(after.right())));
        QVERIFY(sameBox(after, previewed));
        // And the shape itself is the one the preview showed.
        QCOMPARE(differing(h, preview, h.canvas.renderFrame(), grid(after.adjusted(-10, -10, 10, 10), 24)), 0);
    }

    // A resize by a handle leaves the opposite side or corner exactly where it was: the
    // layer's X (and for a corner its Y) come back unchanged to the last digit, as the
    // inspector shows them and the file stores them.
    void resizeByAHandleKeepsTheAnchorExact_data()
    {
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<QString>("handle");
        QTest::addColumn<QPointF>("by");
        const QList<QRectF> frames{QRectF(270, 130, 120, 80), QRectF(270.3, 130.1, 120.7, 80.3),
                                   QRectF(33.3, 0.7, 129.1, 71.3), QRectF(-0.1, -0.2, 100.3, 50.7)};
        for (const QRectF& frame : frames) {
            const QString at = QStringLiteral("%1,%2 %3x%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
            QTest::newRow(qPrintable(at + QStringLiteral(", east"))) << frame << QStringLiteral("e") << QPointF(37, 0);
            QTest::newRow(qPrintable(at + QStringLiteral(", south-east"))) << frame << QStringLiteral("se") << QPointF(29, 13);
            QTest::newRow(qPrintable(at + QStringLiteral(", south"))) << frame << QStringLiteral("s") << QPointF(0, 21);
        }
    }

    void resizeByAHandleKeepsTheAnchorExact()
    {
        QFETCH(QRectF, frame);
        QFETCH(QString, handle);
        QFETCH(QPointF, by);
        Harness h;
        h.open({rectangle(frame, Qt::red, QStringLiteral("A"))});
        showOneToOne(h);
        h.store.setSelection({h.id(QStringLiteral("A"))});
        h.settle();
        const QRectF box = *h.canvas.selectionBounds();
        const QPointF grab(handle == QLatin1String("s") ? box.center().x() : box.right(),
                           handle == QLatin1String("e") ? box.center().y() : box.bottom());
        h.press(grab);
        h.move(grab + by / 2);
        h.move(grab + by);
        h.release(grab + by);
        h.settle();
        QCOMPARE(h.store.undoManager().undoText(), QStringLiteral("Resize"));
        const QRectF after = h.layer(QStringLiteral("A"))->frame;
        QVERIFY(after.size() != frame.size());
        QVERIFY2(after.x() == frame.x(), qPrintable(QString::asprintf("X %.17g became %.17g", frame.x(), after.x())));
        if (handle != QLatin1String("e"))
            QVERIFY2(after.y() == frame.y(), qPrintable(QString::asprintf("Y %.17g became %.17g", frame.y(), after.y())));
    }

    // A selection of hundreds of layers shows an outline around every one of them; a drag
    // carries the outlines of the layers it moves and leaves a locked layer's where it is.
    // An edit of some of the selected layers: each one edited shows its outline where it
    // went, the others keep theirs, and the gestures still move every one of them. A lock
    // taken by the edit, and a selection made again, count as well.
    void anEditOfSomeSelectedLayersMovesOnlyTheirOutlines_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("a few, drawn one by one") << 12;
        QTest::newRow("hundreds, drawn as a crowd") << 540;
        QTest::newRow("thousands, drawn off the frame") << 4200;
    }

    void anEditOfSomeSelectedLayersMovesOnlyTheirOutlines()
    {
        QFETCH(int, count);
        Harness h;
        // A group off the grid, whose one layer is selected with the squares.
        QList<Layer> layers = squareGrid(count);
        layers << framedGroup(QStringLiteral("G"), QRectF(-60, -60, 6, 6),
                              {rectangle(QRectF(0, 0, 6, 6), Qt::gray, QStringLiteral("C"))});
        h.open(layers);
        showOneToOne(h);
        QSet<QString> all;
        QStringList edited;
        for (int i = 0; i < count; ++i) {
            all.insert(h.id(QStringLiteral("R%1").arg(i)));
            if (i % 3 != 0)
                edited << h.id(QStringLiteral("R%1").arg(i));
        }
        const QString inner = h.id(QStringLiteral("C"));
        all.insert(inner);
        h.store.setSelection(all);
        h.settle();
        const QColor accent = h.canvas.palette().color(QPalette::Highlight);
        const auto topEdge = [](QPointF at) { return along(at + QPointF(-1, -1), at + QPointF(7, -1)); };
        const auto frame = [&] {
            QImage shown = h.canvas.renderFrame();
            if (h.canvas.drawingOutlines()) {
                [&] { QTRY_VERIFY_WITH_TIMEOUT(!h.canvas.drawingOutlines(), 60000); }();
                shown = h.canvas.renderFrame();
            }
            return shown;
        };
        // The middle of the top edge, clear of the sides of an outline moved down from above.
        const auto topMiddle = [](QPointF at) { return along(at + QPointF(1, -1), at + QPointF(5, -1)); };
        // Every square in the upper part of the view (the minimap covers a corner below)
        // outlined at its place, moved down by `by` when edited, and none at the place an
        // edited one left.
        // With `onlyEdited`, the others show no outline.
        // The squares near a selection handle (of the box round every outline) are passed over.
        const auto outlinedAt = [&](double by, bool onlyEdited = false) {
            const QImage shown = frame();
            const QRectF box = h.canvas.selectionBounds().value_or(QRectF());
            const QList<QPointF> handles{box.topLeft(),    box.topRight(),   box.bottomLeft(),
                                         box.bottomRight(), QPointF(box.center().x(), box.top()),
                                         QPointF(box.center().x(), box.bottom()),
                                         QPointF(box.left(), box.center().y()),
                                         QPointF(box.right(), box.center().y())};
            const auto nearHandle = [&](QPointF at) {
                return std::any_of(handles.begin(), handles.end(), [&](QPointF handle) {
                    return QRectF(at + QPointF(-6, -6), at + QPointF(12, 16)).contains(handle);
                });
            };
            QStringList wrong;
            for (int i = 0; i < count && i / 60 * 10 < 300; ++i) {
                const QPointF at(i % 60 * 10, i / 60 * 10);
                if (nearHandle(at))
                    continue;
                const bool moved = i % 3 != 0 && by != 0;
                const int outline = showing(h, shown, topEdge(at + QPointF(0, moved ? by : 0)), accent);
                if (onlyEdited && i % 3 == 0 ? outline != 0 : outline < 3)
                    wrong << QStringLiteral("R%1 %2").arg(i).arg(outline == 0 ? "not outlined" : "outlined");
                if (moved && showing(h, shown, topMiddle(at), accent) != 0)
                    wrong << QStringLiteral("R%1 outlined where it was").arg(i);
            }
            if ((showing(h, shown, topEdge(QPointF(-60, -60)), accent) < 3) != onlyEdited)
                wrong << QStringLiteral("C");
            return wrong.join(QStringLiteral(", "));
        };
        QCOMPARE(outlinedAt(0), QString());
        QCOMPARE(h.canvas.dragSet().size(), count + 1);

        h.store.edit(edited, QStringLiteral("Move"), std::nullopt, [](Layer& layer) { layer.frame.translate(0, 4); });
        h.settle();
        QCOMPARE(h.store.selection(), all);
        QCOMPARE(outlinedAt(4), QString());
        QCOMPARE(h.canvas.selectionBounds()->bottom(), h.store.page()->find(edited.last())->frame.bottom());
        QCOMPARE(h.canvas.dragSet().size(), count + 1);

        // Nothing selected, then the same layers again: all of them move with a gesture.
        h.store.setSelection({});
        h.settle();
        QVERIFY(h.canvas.dragSet().isEmpty());
        h.store.setSelection(all);
        h.settle();
        QCOMPARE(outlinedAt(4), QString());
        QCOMPARE(h.canvas.dragSet().size(), count + 1);
        h.store.edit(edited, QStringLiteral("Move"), std::nullopt, [](Layer& layer) { layer.frame.translate(0, -4); });
        h.settle();
        QCOMPARE(outlinedAt(0), QString());
        // Undo selects what it put back; with those selected, an undo and redo again.
        h.store.undo();
        h.settle();
        QCOMPARE(h.store.selection(), QSet<QString>(edited.begin(), edited.end()));
        QCOMPARE(outlinedAt(4, true), QString());
        h.store.redo();
        h.settle();
        QCOMPARE(outlinedAt(0, true), QString());
        h.store.undo();
        h.settle();
        QCOMPARE(outlinedAt(4, true), QString());
        QCOMPARE(h.canvas.dragSet().size(), edited.size());

        // With every one selected again, an edit that locks one of them leaves it out of
        // the gestures.
        h.store.setSelection(all);
        h.settle();
        const QString locked = edited.first();
        h.store.edit({locked}, QStringLiteral("Lock"), std::nullopt, [](Layer& layer) { layer.locked = true; });
        h.settle();
        QCOMPARE(h.store.selection(), all);
        QCOMPARE(h.canvas.dragSet().size(), count);
        QVERIFY(!h.canvas.dragSet().contains(locked));
        QVERIFY(h.canvas.dragSet().contains(inner));
        QCOMPARE(outlinedAt(4), QString());

        // One layer at a time taken far right (the first, the last, and either side of
        // where a long page is looked at in runs) pushes the box round the outlines.
        QList<int> probes{0, count / 2, count - 1};
        if (count > 4097)
            probes << 4095 << 4096;
        for (const int i : std::as_const(probes)) {
            const QString id = h.id(QStringLiteral("R%1").arg(i));
            h.store.edit({id}, QStringLiteral("Move"), std::nullopt, [](Layer& layer) { layer.frame.translate(2000, 0); });
            h.settle();
            QCOMPARE(h.canvas.selectionBounds()->right(), h.store.page()->find(id)->frame.right());
            h.store.edit({id}, QStringLiteral("Move"), std::nullopt, [](Layer& layer) { layer.frame.translate(-2000, 0); });
            h.settle();
            QCOMPARE(h.canvas.selectionBounds()->right(), count < 60 ? 116.0 : 596.0);
        }
        QCOMPARE(h.canvas.dragSet().size(), count);
        QCOMPARE(outlinedAt(4), QString());
    }

    void aCrowdOfOutlinesFollowsADragAndLockedOnesStay()
    {
        Harness h;
        QList<Layer> layers;
        for (int i = 0; i < 250; ++i)
            layers << rectangle(QRectF(i % 25 * 24, 20 + i / 25 * 24, 10, 10), Qt::gray, QStringLiteral("R%1").arg(i));
        Layer locked = rectangle(QRectF(650, 20, 10, 10), Qt::gray, QStringLiteral("L"));
        locked.locked = true;
        layers << locked;
        h.open(layers);
        showOneToOne(h);
        QSet<QString> all;
        for (const Layer& layer : h.store.page()->layers)
            all.insert(layer.id);
        h.store.setSelection(all);
        h.settle();
        const QColor accent = h.canvas.palette().color(QPalette::Highlight);
        const auto topEdge = [](QPointF at) { return along(at + QPointF(-1, -1), at + QPointF(11, -1)); };
        const auto inside = [](QPointF at) { return along(at + QPointF(2, 5), at + QPointF(8, 5)); };
        QImage frame = h.canvas.renderFrame();
        for (const QPointF at : {QPointF(0, 20), QPointF(24 * 24, 20 + 9 * 24), QPointF(12 * 24, 20 + 5 * 24), QPointF(650, 20)}) {
            QVERIFY2(showing(h, frame, topEdge(at), accent) >= 4, qPrintable(QStringLiteral("%1,%2").arg(at.x()).arg(at.y())));
            QCOMPARE(showing(h, frame, inside(at), accent), 0);
        }

        // Down by 300 with Control held (no snapping).
        h.press(QPointF(5, 25));
        h.move(QPointF(5, 125), Qt::ControlModifier);
        h.move(QPointF(5, 325), Qt::ControlModifier);
        QCOMPARE(h.canvas.dragOffset(), QSizeF(0, 300));
        frame = h.canvas.renderFrame();
        QCOMPARE(showing(h, frame, topEdge(QPointF(0, 20)), accent), 0);
        QVERIFY(showing(h, frame, topEdge(QPointF(0, 320)), accent) >= 4);
        QVERIFY(showing(h, frame, topEdge(QPointF(24, 344)), accent) >= 4);
        QVERIFY(showing(h, frame, topEdge(QPointF(650, 20)), accent) >= 4);
        QCOMPARE(showing(h, frame, topEdge(QPointF(650, 320)), accent), 0);
        h.release(QPointF(5, 325), Qt::ControlModifier);
        h.settle();
        QCOMPARE(h.layer(QStringLiteral("R0"))->frame.topLeft(), QPointF(0, 320));
        QCOMPARE(h.layer(QStringLiteral("L"))->frame.topLeft(), QPointF(650, 20));

        // Dropped to a few, the outlines are drawn one by one again, and only theirs show.
        h.store.setSelection({h.id(QStringLiteral("R1"))});
        h.settle();
        frame = h.canvas.renderFrame();
        QVERIFY(showing(h, frame, topEdge(QPointF(24, 320)), accent) > 0);
        QCOMPARE(showing(h, frame, topEdge(QPointF(0, 320)), accent), 0);
        QCOMPARE(showing(h, frame, topEdge(QPointF(650, 20)), accent), 0);
    }

    // Outlines of thousands of layers are drawn off the frame: the frame right after the
    // selection does not wait for them, and once they land they show round every layer. A
    // newer selection drops the drawing under way and never shows the outlines before it.
    void outlinesOfThousandsAreDrawnOffTheFrame()
    {
        Harness h;
        h.open(squareGrid(2400));
        showOneToOne(h);
        h.settle();
        // Hidden, the canvas paints nothing of its own: the frames below are the only ones.
        h.canvas.hide();
        const auto ids = [&h](int from, int to) {
            QSet<QString> set;
            for (int i = from; i < to; ++i)
                set.insert(h.id(QStringLiteral("R%1").arg(i)));
            return set;
        };
        const QColor accent = h.canvas.palette().color(QPalette::Highlight);
        const auto topEdge = [](int i) {
            const QPointF at(i % 60 * 10, i / 60 * 10);
            return along(at + QPointF(-1, -1), at + QPointF(7, -1));
        };
        const auto outlined = [&](const QImage& frame, std::initializer_list<int> squares) {
            int count = 0;
            for (int i : squares)
                count += showing(h, frame, topEdge(i), accent) >= 3;
            return count;
        };
        const std::initializer_list<int> early{0, 59, 1000, 2099};
        const std::initializer_list<int> late{2110, 2399};

        h.store.setSelection(ids(0, 2400));
        h.settle();
        QImage frame = h.canvas.renderFrame();
        QVERIFY(h.canvas.drawingOutlines());
        QCOMPARE(outlined(frame, early), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!h.canvas.drawingOutlines(), 60000);
        frame = h.canvas.renderFrame();
        QVERIFY(!h.canvas.drawingOutlines());
        QCOMPARE(outlined(frame, early), 4);
        QCOMPARE(outlined(frame, late), 2);
        QCOMPARE(showing(h, frame, along(QPointF(401, 163), QPointF(405, 163)), accent), 0);

        // Another selection of thousands: none of the outlines before it in the meantime.
        h.store.setSelection(ids(0, 2100));
        h.settle();
        frame = h.canvas.renderFrame();
        QVERIFY(h.canvas.drawingOutlines());
        QCOMPARE(outlined(frame, late), 0);
        // And another before that one lands: the first drawing goes, the newest shows.
        h.store.setSelection(ids(300, 2400));
        h.settle();
        frame = h.canvas.renderFrame();
        QVERIFY(h.canvas.drawingOutlines());
        QTRY_VERIFY_WITH_TIMEOUT(!h.canvas.drawingOutlines(), 60000);
        frame = h.canvas.renderFrame();
        QCOMPARE(outlined(frame, {0, 59}), 0);
        QCOMPARE(outlined(frame, {1000, 2099, 2110, 2399}), 4);

        // An edit of the selected layers: their outlines stay where they were until the
        // new ones land, never a frame without them, and then follow the layers.
        const QList<QString> selected(ids(300, 2400).begin(), ids(300, 2400).end());
        h.store.edit(selected, QStringLiteral("Move"), std::nullopt, [](Layer& layer) { layer.frame.translate(0, 4); });
        h.settle();
        frame = h.canvas.renderFrame();
        QVERIFY(h.canvas.drawingOutlines());
        QCOMPARE(outlined(frame, {1000, 2099, 2110, 2399}), 4);
        QTRY_VERIFY_WITH_TIMEOUT(!h.canvas.drawingOutlines(), 60000);
        frame = h.canvas.renderFrame();
        QCOMPARE(outlined(frame, {1000, 2099, 2110, 2399}), 0);
        int following = 0;
        for (int i : {1000, 2099, 2110, 2399}) {
            const QPointF at(i % 60 * 10, i / 60 * 10 + 4);
            following += showing(h, frame, along(at + QPointF(-1, -1), at + QPointF(7, -1)), accent) >= 3;
        }
        QCOMPARE(following, 4);
        h.store.undo();
        h.settle();

        // Below the count drawn off the frame, the outlines are in the very first frame.
        h.store.setSelection(ids(0, 1500));
        h.settle();
        frame = h.canvas.renderFrame();
        QVERIFY(!h.canvas.drawingOutlines());
        QCOMPARE(outlined(frame, {0, 59, 1000, 1499}), 4);

        // The view goes while a drawing is under way: it is stopped with it.
        h.store.setSelection(ids(0, 2400));
        h.settle();
        h.canvas.renderFrame();
        QVERIFY(h.canvas.drawingOutlines());
    }

    // Edits of thousands of selected layers while their outlines' drawing waits for a thread
    // (every one busy, as with a held arrow over a page being drawn): the selection's frames
    // are changed in place, not copied for the drawing's sake, and once the threads free up
    // the outlines land where the layers went.
    void editsWhileTheOutlinesWaitCopyNoFrames()
    {
        Harness h;
        h.open(squareGrid(2400));
        showOneToOne(h);
        h.settle();
        h.canvas.hide();
        QSet<QString> all;
        for (const Layer& layer : h.store.page()->layers)
            all.insert(layer.id);
        h.store.setSelection(all);
        h.settle();
        h.canvas.renderFrame();
        QTRY_VERIFY_WITH_TIMEOUT(!h.canvas.drawingOutlines(), 60000);
        const QList<QString> selected(all.begin(), all.end());
        const auto nudge = [&] {
            h.store.edit(selected, QStringLiteral("Move"), std::nullopt, [](Layer& layer) { layer.frame.translate(0, 4); });
            h.settle();
            h.canvas.renderFrame();
        };

        QThreadPool& pool = Workers::pool(Workers::Pool::shared);
        const int threads = pool.maxThreadCount();
        QSemaphore started, held;
        for (int i = 0; i < threads; ++i) {
            pool.start([&] {
                started.release();
                held.acquire();
            });
        }
        started.acquire(threads);
        const quint64 copies = h.canvas.framesCopied();
        nudge();
        QVERIFY(h.canvas.drawingOutlines());
        nudge();
        QVERIFY(h.canvas.drawingOutlines());
        const quint64 copied = h.canvas.framesCopied() - copies;
        held.release(threads);
        QCOMPARE(copied, quint64(0));

        QTRY_VERIFY_WITH_TIMEOUT(!h.canvas.drawingOutlines(), 60000);
        const QImage frame = h.canvas.renderFrame();
        const QColor accent = h.canvas.palette().color(QPalette::Highlight);
        for (int i : {0, 1000, 2399}) {
            const QPointF at(i % 60 * 10, i / 60 * 10 + 8);
            QVERIFY2(showing(h, frame, along(at + QPointF(-1, -1), at + QPointF(7, -1)), accent) >= 3,
                     qPrintable(QString::number(i)));
            // Where its top edge was before the edits lies inside the square above now.
            QCOMPARE(showing(h, frame, along(at + QPointF(1, -9), at + QPointF(5, -9)), accent), 0);
        }
    }

    // A resize or a turn of thousands of selected layers shows their outlines where the
    // gesture takes them (the bitmap of the outlines drawn before it, mapped as the gesture
    // maps the layers, none of them drawn afresh), and their drawables, asked for, stand
    // where the gesture shows them.
    void aResizeOrTurnOfThousandsShowsTheirOutlinesWhereTheyGo_data()
    {
        QTest::addColumn<bool>("turn");
        QTest::newRow("resize") << false;
        QTest::newRow("turn") << true;
    }

    void aResizeOrTurnOfThousandsShowsTheirOutlinesWhereTheyGo()
    {
        QFETCH(bool, turn);
        Harness h;
        h.open(squareGrid(2400));
        showOneToOne(h);
        QSet<QString> all;
        for (const Layer& layer : h.store.page()->layers)
            all.insert(layer.id);
        h.store.setSelection(all);
        h.settle();
        h.canvas.renderFrame();
        QTRY_VERIFY_WITH_TIMEOUT(!h.canvas.drawingOutlines(), 60000);
        const QColor accent = h.canvas.palette().color(QPalette::Highlight);
        const QRectF box = *h.canvas.selectionBounds();
        if (turn) {
            const QPointF zone = box.bottomRight() + QPointF(10, 10);
            QVERIFY(h.canvas.rotateCornerUnder(zone));
            h.press(zone);
            h.move(turned(zone, box.center(), 5));
            h.move(turned(zone, box.center(), 12));
        } else {
            h.press(box.bottomRight(), Qt::ControlModifier);
            h.move(box.bottomRight() * 1.08, Qt::ControlModifier);
            h.move(box.bottomRight() * 1.15, Qt::ControlModifier);
        }
        const std::optional<QTransform> live = h.canvas.liveGesture();
        QVERIFY(live && !live->isIdentity());
        const qsizetype drawn = h.canvas.crowdOutlinesDrawn();
        const QImage frame = h.canvas.renderFrame();
        QCOMPARE(h.canvas.crowdOutlinesDrawn(), drawn);
        // The top edges of squares about the page, where the gesture takes them, show the
        // outline's dashes; their insides none.
        int outlined = 0;
        for (int i : {61, 620, 1230, 1850, 2338}) {
            const QPointF at(i % 60 * 10, i / 60 * 10);
            const QList<QPointF> edge = along(live->map(at + QPointF(-1, -1)), live->map(at + QPointF(7, -1)));
            outlined += tinted(h, frame, edge, accent) >= 3;
            QCOMPARE(tinted(h, frame, {live->map(at + QPointF(3, 3))}, accent), 0);
        }
        QCOMPARE(outlined, 5);
        // The drawables, asked for mid-gesture, are where the frame would draw them.
        const QString id = h.id(QStringLiteral("R1230"));
        for (const Drawable& d : h.canvas.composed()) {
            if (d.id() == id)
                QVERIFY(sameBox(d.bounds, live->mapRect(QRectF(300, 200, 6, 6))));
        }
        h.release(turn ? turned(box.bottomRight() + QPointF(10, 10), box.center(), 12) : box.bottomRight() * 1.15,
                  turn ? Qt::NoModifier : Qt::ControlModifier);
        h.settle();
        QVERIFY(sameBox(h.layer(QStringLiteral("R1230"))->frame, turn ? QRectF(300, 200, 6, 6).translated(
                                                                              live->map(QPointF(303, 203)) - QPointF(303, 203))
                                                                        : live->mapRect(QRectF(300, 200, 6, 6))));
    }

    // Thousands selected with only a few hundred in view: their outlines are still placed
    // and drawn off the frame, and land round the layers in view, none elsewhere.
    void aCrowdMostlyOutOfViewIsDrawnOffTheFrame()
    {
        Harness h;
        h.open(squareGrid(2400));
        // 200 x 150 units in view: 18 columns and 14 rows of the 60 x 40.
        h.canvas.setViewport(QPointF(-20, -20), 4);
        h.settle();
        h.canvas.hide();
        QSet<QString> all;
        for (int i = 0; i < 2400; ++i)
            all.insert(h.id(QStringLiteral("R%1").arg(i)));
        const QColor accent = h.canvas.palette().color(QPalette::Highlight);
        const auto square = [](int i) { return QPointF(i % 60 * 10, i / 60 * 10); };
        const auto topEdge = [](QPointF at) { return along(at + QPointF(-1, -1), at + QPointF(7, -1)); };
        const auto inside = [](QPointF at) { return along(at + QPointF(1, 3), at + QPointF(5, 3)); };

        h.store.setSelection(all);
        h.settle();
        QImage frame = h.canvas.renderFrame();
        QVERIFY(h.canvas.drawingOutlines());
        QCOMPARE(showing(h, frame, topEdge(square(61)), accent), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!h.canvas.drawingOutlines(), 60000);
        frame = h.canvas.renderFrame();
        // (The selection's corner handle sits on the first square's outline.)
        for (const int i : {17, 61, 11 * 60 + 3, 12 * 60 + 15}) {
            QVERIFY2(showing(h, frame, topEdge(square(i)), accent) >= 3, qPrintable(QString::number(i)));
            QCOMPARE(showing(h, frame, inside(square(i)), accent), 0);
        }
    }

    // Two crowds one after the other, each drawn off the frame: the second shows its own
    // outlines and none of the first's.
    void aSecondCrowdShowsOnlyItsOwnOutlines()
    {
        Harness h;
        h.open(squareGrid(2400));
        showOneToOne(h);
        const QColor accent = h.canvas.palette().color(QPalette::Highlight);
        const auto square = [](int i) { return QPointF(i % 60 * 10, i / 60 * 10); };
        const auto topEdge = [](QPointF at) { return along(at + QPointF(-1, -1), at + QPointF(7, -1)); };
        const auto selectFrom = [&h](int first) {
            QSet<QString> ids;
            for (int i = first; i < 2400; ++i)
                ids.insert(h.id(QStringLiteral("R%1").arg(i)));
            h.store.setSelection(ids);
            h.settle();
            h.canvas.renderFrame();
        };
        selectFrom(0);
        QTRY_VERIFY_WITH_TIMEOUT(!h.canvas.drawingOutlines(), 60000);
        QImage frame = h.canvas.renderFrame();
        QVERIFY(showing(h, frame, topEdge(square(130)), accent) >= 3);
        selectFrom(300);
        QTRY_VERIFY_WITH_TIMEOUT(!h.canvas.drawingOutlines(), 60000);
        frame = h.canvas.renderFrame();
        for (const int i : {61, 130, 250})
            QCOMPARE(showing(h, frame, topEdge(square(i)), accent), 0);
        for (const int i : {361, 1230, 2338})
            QVERIFY2(showing(h, frame, topEdge(square(i)), accent) >= 3, qPrintable(QString::number(i)));
    }

    // On a page of thousands of layers, every frame is worked out on the thread pool when
    // the page arrives and again after an edit, so a large selection finds them known; the
    // frames are the edited page's.
    void framesOfAHeavyPageAreWorkedOutAhead()
    {
        Harness h;
        h.open(squareGrid(2400));
        QTRY_COMPARE_WITH_TIMEOUT(h.canvas.framesKnown(), qsizetype(2400), 60000);

        // One layer moved: the selection of one works out only its own frame, the rest
        // come again from the pool.
        h.store.setSelection({h.id(QStringLiteral("R0"))});
        h.settle();
        h.store.nudge(100, 0);
        h.settle();
        QTRY_COMPARE_WITH_TIMEOUT(h.canvas.framesKnown(), qsizetype(2400), 60000);
        h.store.setSelection({h.id(QStringLiteral("R0")), h.id(QStringLiteral("R2399"))});
        h.settle();
        QCOMPARE(h.canvas.selectionBounds(), std::optional<QRectF>(QRectF(100, 0, 496, 396)));

        // A page of fewer layers is left to its selections.
        Harness light;
        light.open(squareGrid(100));
        light.store.setSelection({light.id(QStringLiteral("R5"))});
        light.settle();
        QCOMPARE(light.canvas.selectionBounds(), std::optional<QRectF>(QRectF(50, 0, 6, 6)));
        QVERIFY(light.canvas.framesKnown() < 100);
    }

    void outlineTurnsWithTheLayerAndHandlesHideDuringATurn()
    {
        Harness h;
        h.open({rectangle(QRectF(100, 100, 100, 100), Qt::red, QStringLiteral("A"))});
        showOneToOne(h);
        h.store.setSelection({h.id(QStringLiteral("A"))});
        h.settle();
        const QColor accent = h.canvas.palette().color(QPalette::Highlight);
        const QList<QPointF> topEdge = along(QPointF(110, 99), QPointF(190, 99));
        QImage frame = h.canvas.renderFrame();
        QVERIFY(showing(h, frame, topEdge, accent) > 30);
        QVERIFY(near(frame.pixelColor(h.view(QPointF(100, 100))), Qt::white));

        // Turn a quarter minus a bit: from the north-east zone down towards the east.
        const QPointF centre(150, 150);
        const QPointF zone(212, 88);
        QVERIFY(h.canvas.rotateCornerUnder(zone));
        h.press(zone);
        const QPointF end(212, 212);
        h.move(QPointF(230, 150));
        h.move(end);
        QVERIFY(std::abs(h.canvas.rotationDelta() + 90) < 0.5);
        frame = h.canvas.renderFrame();
        // The handles are gone: the old corner and side show the turned square, not white.
        QVERIFY(!near(frame.pixelColor(h.view(QPointF(100, 100))), Qt::white));
        QVERIFY(!near(frame.pixelColor(h.view(QPointF(200, 150))), Qt::white));
        // A turn of 90 degrees puts the outline back on the same square; turn on to 45
        // to see it follow.
        h.move(turned(zone, centre, -45));
        frame = h.canvas.renderFrame();
        QVERIFY(showing(h, frame, topEdge, accent) < 8);
        const QTransform live = *h.canvas.liveGesture();
        const QPolygonF outline = live.map(QPolygonF(QRectF(99, 99, 102, 102)));
        QVERIFY(showing(h, frame, along(outline.at(0) + (outline.at(1) - outline.at(0)) * 0.1,
                                         outline.at(0) + (outline.at(1) - outline.at(0)) * 0.9),
                        accent)
                > 30);
        h.release(turned(zone, centre, -45));
        h.settle();
        frame = h.canvas.renderFrame();
        // Done: the handles are back on the new page-aligned box.
        const QRectF box = *h.canvas.selectionBounds();
        QVERIFY(near(frame.pixelColor(h.view(box.topLeft())), Qt::white));
    }

    void aLayerInALockedGroupStaysThroughEveryGesture()
    {
        // "L" sits in a locked group and is selected with "A": gestures move, resize,
        // turn, distort and nudge "A" only, on the canvas and in the store alike.
        Harness h;
        Layer inner = rectangle(QRectF(0, 0, 50, 50), Qt::green, QStringLiteral("L"));
        Layer locked = framedGroup(QStringLiteral("G"), QRectF(300, 0, 100, 100), {inner});
        locked.locked = true;
        h.open({rectangle(QRectF(0, 0, 50, 50), Qt::red, QStringLiteral("A")), locked});
        showOneToOne(h);
        const QString a = h.id(QStringLiteral("A"));
        const QString l = h.id(QStringLiteral("L"));
        const QRectF lFrame = h.layer(QStringLiteral("L"))->frame;
        h.store.setSelection({a, l});
        h.settle();

        // A drag: the outline of L stays where L is, while A's travels.
        const QColor accent = h.canvas.palette().color(QPalette::Highlight);
        const QList<QPointF> lTop = along(QPointF(305, -1), QPointF(345, -1));
        h.press(QPointF(25, 25));
        h.move(QPointF(75, 75));
        h.move(QPointF(125, 125));
        const QImage frame = h.canvas.renderFrame();
        QVERIFY(showing(h, frame, lTop, accent) > 20);
        QVERIFY(showing(h, frame, along(QPointF(405, 99), QPointF(445, 99)), accent) < 5);
        h.release(QPointF(125, 125));
        h.settle();
        QCOMPARE(h.layer(QStringLiteral("A"))->frame.topLeft(), QPointF(100, 100));
        QCOMPARE(h.layer(QStringLiteral("L"))->frame, lFrame);

        // Arrow keys.
        h.canvas.setFocus();
        QTest::keyClick(&h.canvas, Qt::Key_Right);
        h.settle();
        QCOMPARE(h.layer(QStringLiteral("A"))->frame.topLeft(), QPointF(101, 100));
        QCOMPARE(h.layer(QStringLiteral("L"))->frame, lFrame);

        // Resize, turn and the distortions, as the canvas reports them to the store.
        h.store.beginResize();
        h.store.endResize(QSizeF(2, 2), QPointF(0, 0));
        h.store.beginRotate();
        h.store.endRotate(30, QPointF(200, 200));
        h.store.skew(l, 20, 0);
        h.store.warpCorner(l, 1, QPointF(1.2, 0.1));
        VectorPath square;
        square.points = {VectorPoint::corner({0, 0}), VectorPoint::corner({50, 0}), VectorPoint::corner({50, 50}),
                         VectorPoint::corner({0, 50})};
        square.closed = true;
        h.store.perspective(l, square, QRectF(0, 0, 60, 60), {{0, 0}, {60, 0}, {50, 60}, {10, 60}});
        h.settle();
        const Layer& after = *h.layer(QStringLiteral("L"));
        QCOMPARE(after.frame, lFrame);
        QCOMPARE(after.rotation, 0.0);
        QCOMPARE(after.skewX, 0.0);
        QVERIFY(after.distortion.isEmpty());
        QVERIFY(h.layer(QStringLiteral("A"))->frame.width() > 50);
    }

    void resizePreviewKeepsBordersAndCorners_data()
    {
        QTest::addColumn<double>("rotation");
        QTest::newRow("unturned") << 0.0;
        QTest::newRow("turned 20 degrees") << 20.0;
    }

    void resizePreviewKeepsBordersAndCorners()
    {
        QFETCH(double, rotation);
        Harness h;
        Layer shape = rectangle(QRectF(100, 100, 100, 80), Qt::red, QStringLiteral("A"));
        shape.borders = {Border{Color::fromQColor(Qt::blue), 12, BorderPosition::Center, {}}};
        shape.cornerRadius = 20;
        shape.rotation = rotation;
        h.open({shape});
        showOneToOne(h);
        h.store.setSelection({h.id(QStringLiteral("A"))});
        h.settle();
        const QRectF before = *h.canvas.selectionBounds();
        const QPointF handle(before.right(), before.bottom());
        h.press(handle);
        h.move(handle + QPointF(100, 20));
        h.move(handle + QPointF(200, 40));
        const QImage preview = h.canvas.renderFrame();
        h.release(handle + QPointF(200, 40));
        h.settle();
        QCOMPARE(h.store.undoManager().undoText(), QStringLiteral("Resize"));
        // The border keeps its width and the corners their radius, in the preview as after.
        // (Inside the box, clear of the outline and handles, which follow the bounds.)
        const QRectF after = *h.canvas.selectionBounds();
        const int diff = differing(h, preview, h.canvas.renderFrame(), grid(after.adjusted(12, 12, -12, -12), 40));
        QVERIFY2(diff <= 4, qPrintable(QString::number(diff)));
    }

    void aMoveDraggedPastTheEdgeScrollsTheView()
    {
        Harness h;
        h.open(twoShapes());
        showOneToOne(h);
        h.press(QPointF(25, 25));
        // 50 view points past the right edge of the 800-point view, level with the press.
        const QPoint outside(850, 125);
        QMouseEvent drag(QEvent::MouseMove, QPointF(outside), h.canvas.mapToGlobal(QPointF(outside)), Qt::NoButton,
                         Qt::LeftButton, Qt::ControlModifier);
        QCoreApplication::sendEvent(&h.canvas, &drag);
        QVERIFY(h.canvas.autoScrolling());
        QVERIFY(tq::test::waitUntil([&] { return h.canvas.origin().x() >= 100; }));
        QCOMPARE(h.canvas.origin().y(), -100.0);
        // The move keeps up with the page scrolling under the still pointer.
        QVERIFY(std::abs(h.canvas.dragOffset().width() - (h.canvas.origin().x() + 850 - 25)) < 0.01);
        // Back inside, the view stops.
        const QPoint inside(700, 125);
        QMouseEvent back(QEvent::MouseMove, QPointF(inside), h.canvas.mapToGlobal(QPointF(inside)), Qt::NoButton,
                         Qt::LeftButton, Qt::ControlModifier);
        QCoreApplication::sendEvent(&h.canvas, &back);
        QVERIFY(!h.canvas.autoScrolling());
        const double left = h.canvas.origin().x();
        QTest::mouseRelease(&h.canvas, Qt::LeftButton, Qt::ControlModifier, inside);
        h.settle();
        QVERIFY(std::abs(h.layer(QStringLiteral("A"))->frame.left() - (left + 700 - 25)) < 0.01);
        QCOMPARE(h.layer(QStringLiteral("A"))->frame.top(), 0.0);
    }

    void aMarqueeDraggedPastTheEdgeReachesWhatIsBeyond()
    {
        Harness h;
        h.open(twoShapes());
        // B at (400, 400) lies beyond the bottom of a view that shows y up to 300.
        h.canvas.setViewport(QPointF(-100, -300), 1);
        h.press(QPointF(-50, -250));
        const QPoint below(600, 650);
        QMouseEvent drag(QEvent::MouseMove, QPointF(below), h.canvas.mapToGlobal(QPointF(below)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&h.canvas, &drag);
        QVERIFY(tq::test::waitUntil([&] { return h.canvas.origin().y() >= 0; }));
        QTest::mouseRelease(&h.canvas, Qt::LeftButton, Qt::NoModifier, below);
        h.settle();
        QCOMPARE(h.store.selection(), (QSet<QString>{h.id(QStringLiteral("A")), h.id(QStringLiteral("B"))}));
    }

    void altResizesAboutTheCentre()
    {
        Harness h;
        h.open({rectangle(QRectF(100, 100, 100, 50), Qt::red, QStringLiteral("A"))});
        showOneToOne(h);
        h.store.setSelection({h.id(QStringLiteral("A"))});
        h.settle();
        h.drag(QPointF(200, 125), QPointF(250, 125), Qt::AltModifier);
        h.settle();
        QCOMPARE(h.layer(QStringLiteral("A"))->frame, QRectF(50, 100, 200, 50));
        h.store.undoManager().undo();
        h.settle();
        // Pressed mid-resize, Alt moves the fixed point to the centre at once.
        h.press(QPointF(200, 125));
        h.move(QPointF(250, 125));
        QCOMPARE(h.canvas.resizeScale(), QSizeF(1.5, 1));
        QTest::keyPress(&h.canvas, Qt::Key_Alt);
        QCOMPARE(h.canvas.resizeScale(), QSizeF(2, 1));
        h.release(QPointF(250, 125), Qt::AltModifier);
        h.settle();
        QCOMPARE(h.layer(QStringLiteral("A"))->frame, QRectF(50, 100, 200, 50));
    }

    void resizeSnapsTheMovingSide_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<double>("width");
        QTest::newRow("snaps to the neighbour's left edge") << int(Qt::NoModifier) << 200.0;
        QTest::newRow("Ctrl resizes freely") << int(Qt::ControlModifier) << 197.0;
    }

    void resizeSnapsTheMovingSide()
    {
        QFETCH(int, modifiers);
        QFETCH(double, width);
        Harness h;
        h.open({rectangle(QRectF(0, 0, 100, 50), Qt::red, QStringLiteral("A")),
                rectangle(QRectF(200, 120, 60, 60), Qt::blue, QStringLiteral("N"))});
        showOneToOne(h);
        h.store.setSelection({h.id(QStringLiteral("A"))});
        h.settle();
        const Qt::KeyboardModifiers mods(modifiers);
        h.press(QPointF(100, 25));
        h.move(QPointF(150, 25), mods);
        h.move(QPointF(197, 25), mods);
        QCOMPARE(h.canvas.snapGuides().isEmpty(), bool(modifiers));
        for (const Snapping::Guide& guide : h.canvas.snapGuides())
            QVERIFY(guide.vertical && guide.position == 200);
        h.release(QPointF(197, 25), mods);
        h.settle();
        QCOMPARE(h.layer(QStringLiteral("A"))->frame, QRectF(0, 0, width, 50));
        QVERIFY(h.canvas.snapGuides().isEmpty());
    }

    void altDraggingABoardByItsLabelLeavesTheLabelToo()
    {
        Harness h;
        h.open({framedGroup(QStringLiteral("Board"), QRectF(0, 0, 200, 150),
                            {rectangle(QRectF(20, 20, 40, 40), Qt::red, QStringLiteral("Inner"))}, true)});
        showOneToOne(h);
        QCOMPARE(h.canvas.artboards().size(), 1);
        const QRectF label = h.canvas.artboards().first().hit;
        const QRect shown = h.canvas.pageToView().mapRect(label).toAlignedRect();
        const auto inked = [&](const QImage& frame) {
            const QColor ground = frame.pixelColor(shown.topLeft() + QPoint(0, -8));
            int count = 0;
            for (int y = shown.top(); y <= shown.bottom(); ++y) {
                for (int x = shown.left(); x <= shown.right(); ++x)
                    count += frame.pixelColor(x, y).lightness() < ground.lightness() - 60;
            }
            return count;
        };
        QVERIFY(inked(h.canvas.renderFrame()) > 10);
        h.press(label.center());
        h.move(label.center() + QPointF(150, 0), Qt::AltModifier | Qt::ControlModifier);
        h.move(label.center() + QPointF(300, 0), Qt::AltModifier | Qt::ControlModifier);
        QVERIFY(inked(h.canvas.renderFrame()) > 10);
        h.release(label.center() + QPointF(300, 0), Qt::AltModifier | Qt::ControlModifier);
        h.settle();
        QCOMPARE(h.store.page()->layers.size(), 2);
        QCOMPARE(h.store.page()->layers.at(1).frame.topLeft(), QPointF(300, 0));
        QCOMPARE(h.store.page()->layers.at(1).kind.children.size(), 1);
    }

    void undoAndRedoWalkEveryGestureBackAndForth()
    {
        Harness h;
        Layer turnedShape = rectangle(QRectF(300, 50, 100, 60), Qt::blue, QStringLiteral("T"));
        turnedShape.rotation = 30;
        h.open({rectangle(QRectF(0, 0, 50, 50), Qt::red, QStringLiteral("A")), turnedShape});
        showOneToOne(h);
        QStringList states{h.store.page()->contentSignature()};
        const auto step = [&] {
            h.settle();
            states << h.store.page()->contentSignature();
            QVERIFY(states.last() != states.at(states.size() - 2));
        };
        h.drag(QPointF(25, 25), QPointF(45, 125), Qt::AltModifier); // a copy
        step();
        h.press(QPointF(35, 115)); // the copy moved down, held to one axis
        h.move(QPointF(40, 165), Qt::ShiftModifier);
        h.move(QPointF(45, 215), Qt::ShiftModifier);
        h.release(QPointF(45, 215), Qt::ShiftModifier);
        step();
        h.store.setSelection({h.id(QStringLiteral("T"))});
        h.settle();
        const QRectF box = *h.canvas.selectionBounds();
        h.drag(QPointF(box.right(), box.center().y()), QPointF(box.right() + 60, box.center().y())); // a resize
        step();
        QCOMPARE(h.store.undoManager().undoText(), QStringLiteral("Resize"));
        QTest::keyClick(&h.canvas, Qt::Key_Right, Qt::ShiftModifier); // nudge
        step();
        const int count = h.store.undoManager().index();
        for (int i = states.size() - 2; i >= 0; --i) {
            h.store.undoManager().undo();
            h.settle();
            QCOMPARE(h.store.page()->contentSignature(), states.at(i));
        }
        for (int i = 1; i < states.size(); ++i) {
            h.store.undoManager().redo();
            h.settle();
            QCOMPARE(h.store.page()->contentSignature(), states.at(i));
        }
        QCOMPARE(h.store.undoManager().index(), count);
    }

    void smallShapeMovesWhenGrabbedInside()
    {
        Harness h;
        h.open({rectangle(QRectF(0, 0, 10, 10), Qt::red, QStringLiteral("Dot"))});
        showOneToOne(h);
        h.store.setSelection({h.id(QStringLiteral("Dot"))});
        h.settle();
        QVERIFY(!h.canvas.handleUnder(QPointF(5, 5)));
        h.drag(QPointF(5, 5), QPointF(45, 25));
        h.settle();
        QCOMPARE(h.layer(QStringLiteral("Dot"))->frame, QRectF(40, 20, 10, 10));
        QCOMPARE(h.store.undoManager().undoText(), QStringLiteral("Move"));
        // From outside, its handles are still there to take: the corner follows the pointer.
        h.drag(QPointF(53, 33), QPointF(63, 43));
        h.settle();
        QCOMPARE(h.layer(QStringLiteral("Dot"))->frame, QRectF(40, 20, 23, 23));
        QCOMPARE(h.store.undoManager().undoText(), QStringLiteral("Resize"));
    }

    void theNearestHandleIsTaken()
    {
        Harness h;
        h.open({rectangle(QRectF(0, 0, 12, 12), Qt::red, QStringLiteral("A"))});
        showOneToOne(h);
        h.store.setSelection({h.id(QStringLiteral("A"))});
        h.settle();
        // Within reach of both the east side and the south-east corner: the corner is nearer.
        QCOMPARE(h.canvas.handleUnder(QPointF(14, 10)), PageCanvas::Handle::se);
        h.drag(QPointF(14, 10), QPointF(26, 22));
        h.settle();
        // Both sides follow the pointer (the east side alone would leave the height at 12).
        QCOMPARE(h.layer(QStringLiteral("A"))->frame.size(), QSizeF(26, 22));
    }

    void largeShapeTakesHandlesOnlyOnTheirSquaresInside()
    {
        Harness h;
        h.open({rectangle(QRectF(0, 0, 200, 100), Qt::red, QStringLiteral("A"))});
        showOneToOne(h);
        h.store.setSelection({h.id(QStringLiteral("A"))});
        h.settle();
        QCOMPARE(h.canvas.handleUnder(QPointF(3, 3)), PageCanvas::Handle::nw);
        QVERIFY(!h.canvas.handleUnder(QPointF(6, 6)));
        QCOMPARE(h.canvas.handleUnder(QPointF(-6, -6)), PageCanvas::Handle::nw);
    }

    // An arrow press that moves everything on a heavy page moves the drawing shown with
    // it, pixel for pixel, rather than drawing the page again; one that moves only some
    // of it draws it again. Either way the frame shows what a view drawn afresh shows.
    void nudgeOfEverythingMovesTheDrawingShown_data()
    {
        QTest::addColumn<bool>("everything");
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("everything, one unit at 1:1") << true << 1.0 << 0;
        QTest::newRow("everything, ten units at 1:2") << true << 0.5 << int(Qt::ShiftModifier);
        QTest::newRow("all but one") << false << 1.0 << 0;
    }

    void nudgeOfEverythingMovesTheDrawingShown()
    {
        QFETCH(bool, everything);
        QFETCH(double, scale);
        QFETCH(int, modifiers);
        const auto drawnSharp = [](Harness& h) {
            QTRY_VERIFY_WITH_TIMEOUT((h.canvas.renderFrame(), h.canvas.backdropSettled()), 60000);
        };
        Harness h;
        h.open(squareGrid(2400));
        h.canvas.setViewport(QPointF(-100, -100), scale);
        h.settle();
        QSet<QString> selected;
        for (const Layer& layer : h.store.page()->layers)
            selected.insert(layer.id);
        if (!everything)
            selected.remove(h.store.page()->layers.at(0).id);
        h.store.setSelection(selected);
        h.settle();
        drawnSharp(h);
        const int builds = h.canvas.backdropBuilds();
        h.canvas.setFocus();
        QTest::keyClick(&h.canvas, Qt::Key_Right, Qt::KeyboardModifiers(modifiers));
        h.settle();
        drawnSharp(h);
        QCOMPARE(h.store.page()->layers.at(1).frame.x(), modifiers ? 20.0 : 11.0);
        if (everything)
            QCOMPARE(h.canvas.backdropBuilds(), builds);
        else
            QVERIFY(h.canvas.backdropBuilds() > builds);
        h.store.setSelection({});
        h.settle();
        const QImage moved = h.canvas.renderFrame();

        Harness fresh;
        fresh.open(QList<Layer>(h.store.page()->layers.begin(), h.store.page()->layers.end()));
        fresh.canvas.setViewport(QPointF(-100, -100), scale);
        fresh.settle();
        drawnSharp(fresh);
        QCOMPARE(moved, fresh.canvas.renderFrame());
    }
};

TQ_TEST_MAIN(TestCanvasMoves)
#include "tst_canvasmoves.moc"
