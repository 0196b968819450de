#include "tests/canvas/CanvasFixtures.h"

#include "core/geometry/Compose.h"

using namespace canvasfixtures;

namespace {

Layer picture(const QString& name, const QRectF& frame)
{
    Layer layer(LayerKind::makeImage(QStringLiteral("images/1-1.png")));
    layer.name = name;
    layer.frame = frame;
    return layer;
}

Layer text(const QString& name, const QRectF& frame)
{
    TextRun run;
    run.string = QStringLiteral("i");
    Layer layer(LayerKind::makeText(run));
    layer.name = name;
    layer.frame = frame;
    return layer;
}

std::optional<QString> hitName(const Harness& h, QPointF p)
{
    const std::optional<Layer> hit = h.canvas.layerHit(p);
    return hit ? std::optional<QString>(hit->name) : std::nullopt;
}


// The selection's box and drag set (the unlocked selected layers with all they hold) as
// they would be worked out afresh from the page.
void expectFreshFrames(const Harness& h, const char* step)
{
    const QSet<QString> selected = h.store.selection();
    std::optional<QRectF> fresh;
    QSet<QString> unlocked;
    for (const QString& id : selected) {
        const std::optional<QRectF> frame = h.canvas.frameOf(id, h.store.page()->layers, QTransform());
        QVERIFY2(frame, step);
        fresh = fresh ? fresh->united(*frame) : *frame;
        const Layer* layer = h.store.page()->find(id);
        if (!layer->locked) {
            for (const QString& inner : layer->subtreeIDs())
                unlocked.insert(inner);
        }
    }
    QVERIFY2(h.canvas.selectionBounds() == fresh, step);
    QVERIFY2(h.canvas.dragSet() == unlocked, step);
}

// Adds the frames of the selected layers in `list` (under `base`, locked when above it a
// layer is) to the box, and the unlocked ones with all they hold to the drag set: one walk,
// each frame worked out on its own.
void addFresh(const Harness& h, const LayerList& list, const QTransform& base, bool lockedAbove,
              std::optional<QRectF>& box, QSet<QString>& unlocked)
{
    for (const Layer& layer : list) {
        const bool locked = lockedAbove || layer.locked;
        if (h.store.selection().contains(layer.id)) {
            const std::optional<QRectF> frame = h.canvas.frameOf(layer.id, LayerList{layer}, base);
            QVERIFY(frame);
            box = box ? box->united(*frame) : *frame;
            if (!locked) {
                for (const QString& inner : layer.subtreeIDs())
                    unlocked.insert(inner);
            }
        }
        if (layer.kind.hasChildren())
            addFresh(h, layer.children(), Compose::transform(layer) * base, locked, box, unlocked);
    }
}

// expectFreshFrames for a selection of thousands, with the locks of the groups above.
void expectFreshFramesOfMany(const Harness& h, const char* step)
{
    std::optional<QRectF> box;
    QSet<QString> unlocked;
    addFresh(h, h.store.page()->layers, QTransform(), false, box, unlocked);
    QVERIFY2(h.canvas.selectionBounds() == box, step);
    QVERIFY2(h.canvas.dragSet() == unlocked, step);
}

// expectFreshFrames for frames worked out along different paths: equal but for their last bits.
void expectFramesAlike(const Harness& h, const char* step)
{
    const auto alike = [](double a, double b) { return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(a)); };
    const QHash<QString, QRectF> held = h.canvas.selectedFramesByID();
    QVERIFY2(held.size() == h.store.selection().size(), step);
    // One walk of the page, each selected layer's frame worked out on its own.
    const auto walk = [&](const auto& self, const LayerList& list, const QTransform& base) -> void {
        for (const Layer& layer : list) {
            if (held.contains(layer.id)) {
                const std::optional<QRectF> fresh = h.canvas.frameOf(layer.id, LayerList{layer}, base);
                const QRectF frame = held.value(layer.id);
                QVERIFY2(fresh && alike(frame.left(), fresh->left()) && alike(frame.top(), fresh->top())
                             && alike(frame.right(), fresh->right()) && alike(frame.bottom(), fresh->bottom()),
                         qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(step), layer.name)));
            }
            if (layer.kind.hasChildren())
                self(self, layer.children(), Compose::transform(layer) * base);
        }
    };
    walk(walk, h.store.page()->layers, QTransform());
    QSet<QString> unlocked;
    for (const QString& id : h.store.selection()) {
        for (const QString& inner : h.store.page()->find(id)->subtreeIDs())
            unlocked.insert(inner);
    }
    QVERIFY2(h.canvas.dragSet() == unlocked, step);
}

// Selects every layer and groups them, with the frames checked before and after.
void groupEverything(Harness& h)
{
    h.store.selectAll();
    h.settle();
    expectFreshFrames(h, "all selected");
    h.store.groupSelection();
    h.settle();
    QCOMPARE(h.store.selection().size(), 1);
    expectFreshFrames(h, "grouped");
}

} // namespace

class TestCanvasHit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void upperShapeWinsUnlessLocked()
    {
        Harness h;
        Layer upper = rectangle(QRectF(20, 20, 100, 100), Qt::blue, QStringLiteral("Upper"));
        h.open({rectangle(QRectF(0, 0, 100, 100), Qt::red, QStringLiteral("Lower")), upper}, false);
        QCOMPARE(hitName(h, QPointF(50, 50)), std::optional<QString>(QStringLiteral("Upper")));
        h.store.setSelection({h.id(QStringLiteral("Upper"))});
        h.store.toggleLock();
        h.settle();
        QCOMPARE(hitName(h, QPointF(50, 50)), std::optional<QString>(QStringLiteral("Lower")));
    }

    void pathSlopIsFourViewPoints_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("outside");
        QTest::addColumn<bool>("hit");
        QTest::newRow("scale 2, 1.9 units") << 2.0 << 1.9 << true;
        QTest::newRow("scale 2, 2.5 units") << 2.0 << 2.5 << false;
        QTest::newRow("scale 1, 3.5 units") << 1.0 << 3.5 << true;
    }

    void pathSlopIsFourViewPoints()
    {
        QFETCH(double, scale);
        QFETCH(double, outside);
        QFETCH(bool, hit);
        Harness h;
        h.open({rectangle(QRectF(0, 0, 100, 100), Qt::red, QStringLiteral("A"))}, false);
        h.canvas.setViewport(QPointF(0, 0), scale);
        QCOMPARE(bool(h.canvas.layerHit(QPointF(100 + outside, 50))), hit);
    }

    void textAndPicturesAreHitAnywhereInTheirFrame()
    {
        Harness h;
        h.open({text(QStringLiteral("Words"), QRectF(0, 0, 200, 40)), picture(QStringLiteral("Photo"), QRectF(300, 0, 80, 60))},
               false);
        QCOMPARE(hitName(h, QPointF(190, 35)), std::optional<QString>(QStringLiteral("Words")));
        QCOMPARE(hitName(h, QPointF(379, 59)), std::optional<QString>(QStringLiteral("Photo")));
        QVERIFY(!h.canvas.layerHit(QPointF(250, 20)));
    }

    void artboardLabelsComeFirstUnlessLocked()
    {
        Harness h;
        Layer board = framedGroup(QStringLiteral("Board"), QRectF(0, 0, 300, 200), {}, true);
        h.open({board, rectangle(QRectF(-20, -60, 200, 60), Qt::red, QStringLiteral("Over"))}, false);
        const QRectF hit = h.canvas.artboards().first().hit;
        QCOMPARE(hitName(h, hit.center()), std::optional<QString>(QStringLiteral("Board")));
        h.store.setSelection({h.id(QStringLiteral("Board"))});
        h.store.toggleLock();
        h.settle();
        QCOMPARE(hitName(h, hit.center()), std::optional<QString>(QStringLiteral("Over")));
    }

    void handleToleranceIsSevenViewPoints_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("off");
        QTest::addColumn<bool>("found");
        QTest::newRow("scale 0.5: 14 units") << 0.5 << 14.0 << true;
        QTest::newRow("scale 0.5: 15 units") << 0.5 << 15.0 << false;
        QTest::newRow("scale 0.001 counts as 0.01") << 0.001 << 690.0 << true;
    }

    void handleToleranceIsSevenViewPoints()
    {
        QFETCH(double, scale);
        QFETCH(double, off);
        QFETCH(bool, found);
        Harness h;
        h.open({rectangle(QRectF(0, 0, 2000, 1000), Qt::red, QStringLiteral("A"))}, false);
        h.store.select(h.id(QStringLiteral("A")), false);
        h.settle();
        h.canvas.setViewport(QPointF(0, 0), scale);
        const std::optional<PageCanvas::Handle> handle = h.canvas.handleUnder(QPointF(2000 + off, 1000 + off));
        QCOMPARE(bool(handle), found);
        if (found)
            QCOMPARE(*handle, PageCanvas::Handle::se);
    }

    void selectionOfMissingIdsHasNoBounds()
    {
        Harness h;
        h.open({rectangle(QRectF(0, 0, 50, 50), Qt::red, QStringLiteral("A"))}, false);
        h.store.setSelection({QStringLiteral("gone")});
        h.settle();
        QVERIFY(!h.canvas.selectionBounds());
        QVERIFY(!h.canvas.handleUnder(QPointF(0, 0)));
        QVERIFY(!h.canvas.rotateCornerUnder(QPointF(-10, -10)));
    }

    void selectionFramesFollowEdits_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("keepSelected");
        QTest::newRow("few, edited while selected") << 3 << true;
        QTest::newRow("few, edited while deselected") << 3 << false;
        QTest::newRow("many, edited while selected") << 400 << true;
        QTest::newRow("many, edited while deselected") << 400 << false;
    }

    void selectionFramesFollowEdits()
    {
        // Frames worked out for one selection serve the next ones on the same page; after
        // an edit or its undo the outline is where the layer is now.
        QFETCH(int, count);
        QFETCH(bool, keepSelected);
        QList<Layer> layers;
        for (int i = 0; i < count; ++i)
            layers.append(rectangle(QRectF(10 * (i % 20), 10 * (i / 20), 8, 8), Qt::red, QStringLiteral("L%1").arg(i)));
        Harness h;
        h.open(layers, false);
        const QString last = h.id(QStringLiteral("L%1").arg(count - 1));
        const QRectF lastFrame = h.store.page()->find(last)->frame;
        const auto reselect = [&] {
            if (keepSelected)
                return;
            h.store.setSelection({});
            h.settle();
            QVERIFY(!h.canvas.selectionBounds());
            h.store.selectAll();
            h.settle();
        };
        h.store.selectAll();
        h.settle();
        const QRectF all(0, 0, 10 * (std::min(count, 20) - 1) + 8, 10 * ((count - 1) / 20) + 8);
        QCOMPARE(h.canvas.selectionBounds(), std::optional<QRectF>(all));
        QCOMPARE(h.canvas.dragSet().size(), count);

        h.store.edit({last}, QStringLiteral("Move"), std::nullopt, [](Layer& layer) { layer.frame.translate(500, 300); });
        h.settle();
        reselect();
        QCOMPARE(h.canvas.selectionBounds(), std::optional<QRectF>(all.united(lastFrame.translated(500, 300))));

        // Undo selects what it put back.
        h.store.undo();
        h.settle();
        QCOMPARE(h.canvas.selectionBounds(), std::optional<QRectF>(lastFrame));
        if (keepSelected) {
            h.store.selectAll();
            h.settle();
        }
        reselect();
        QCOMPARE(h.canvas.selectionBounds(), std::optional<QRectF>(all));

        // A layer locked while selected leaves the set that gestures move.
        h.store.setSelection({last});
        h.store.toggleLock();
        h.settle();
        h.store.selectAll();
        h.settle();
        QCOMPARE(h.canvas.dragSet().size(), count - 1);
        QVERIFY(!h.canvas.dragSet().contains(last));
    }

    void selectionFramesAfterGroupingAreMeasuredAfresh_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("few") << 5;
        QTest::newRow("many, measured on the pool") << 600;
    }

    void selectionFramesAfterGroupingAreMeasuredAfresh()
    {
        // Group, Ungroup and their undos move every selected layer to another place in the
        // page (and Ungroup into new copies): the frames kept from before must not be taken
        // for the layers now at those places.
        QFETCH(int, count);
        QList<Layer> layers;
        for (int i = 0; i < count; ++i) {
            Layer layer = rectangle(QRectF(13 * (i % 25), 11 * (i / 25), 8 + i % 7, 6 + i % 5), Qt::red,
                                    QStringLiteral("L%1").arg(i));
            layer.rotation = (i % 3) * 30;
            layers.append(layer);
        }
        Harness h;
        h.open(layers, false);
        groupEverything(h);
        // Turned as a whole, so that its children move on the page when freed.
        h.store.edit(h.store.selection().values(), QStringLiteral("Rotate"), std::nullopt, [](Layer& layer) { layer.rotation = 40; });
        h.settle();
        expectFreshFrames(h, "group turned");
        h.store.ungroupSelection();
        h.settle();
        QCOMPARE(h.store.selection().size(), count);
        expectFreshFrames(h, "ungrouped");
        h.store.undo();
        h.settle();
        expectFreshFrames(h, "ungroup undone");
        h.store.undo();
        h.settle();
        expectFreshFrames(h, "turn undone");
        h.store.ungroupSelection();
        h.settle();
        expectFreshFrames(h, "ungrouped unturned");
        h.store.undo();
        h.store.undo();
        h.settle();
        QCOMPARE(h.store.page()->layers.size(), count);
        expectFreshFrames(h, "group undone");
    }

    void frameOfAGroupOfThousandsTakesItsPathsBoundsFromTheWalkBefore_data()
    {
        QTest::addColumn<bool>("masked");
        QTest::newRow("plain") << false;
        QTest::newRow("a mask among them") << true;
    }

    void frameOfAGroupOfThousandsTakesItsPathsBoundsFromTheWalkBefore()
    {
        // Group of every layer: the frames of the moved plain paths were measured for the
        // selection of them all, and the group's frame is made of theirs; turned, curved
        // and hidden ones are measured, and a mask clips what lies above it.
        QFETCH(bool, masked);
        constexpr int count = 1500;
        QList<Layer> layers;
        int plain = 0;
        for (int i = 0; i < count; ++i) {
            Layer layer = rectangle(QRectF(9 * (i % 50) - 40, 7 * (i / 50) - 30, 5 + i % 4, 4 + i % 3), Qt::blue,
                                    QStringLiteral("P%1").arg(i));
            if (i % 7 == 0)
                layer.rotation = 25;
            if (i % 11 == 0) {
                QPainterPath curve;
                curve.cubicTo(QPointF(30, -20), QPointF(-10, 40), QPointF(12, 9));
                layer.kind.path = VectorPath::fromPainterPath(curve);
            }
            if (i == 900)
                layer.visible = false;
            // Farthest out, so that the group's frame tells its bounds from another's.
            if (i == 1234)
                layer = rectangle(QRectF(600, 420, 41, 33), Qt::blue, QStringLiteral("P%1").arg(i));
            if (masked && i == 600)
                layer.isMask = true;
            plain += layer.rotation == 0 ? 1 : 0;
            layers.append(layer);
        }
        Harness h;
        h.open(layers, false);
        const quint64 held = h.canvas.pathBoundsHeld();
        groupEverything(h);
        QCOMPARE(h.canvas.pathBoundsHeld() - held, quint64(plain));
        const std::optional<QRectF> fresh = h.canvas.frameOf(*h.store.selection().cbegin(), h.store.page()->layers, QTransform());
        QCOMPARE(h.canvas.selectionBounds(), fresh);
        h.store.undo();
        h.settle();
        h.store.redo();
        h.settle();
        expectFreshFrames(h, "group redone");
    }

    void aGroupOfThousandsAfterAnEditTakesNoBoundsOfTheOneBefore_data()
    {
        QTest::addColumn<bool>("reshaped");
        QTest::newRow("the farthest path moved in") << false;
        QTest::newRow("the farthest path's points changed") << true;
    }

    void aGroupOfThousandsAfterAnEditTakesNoBoundsOfTheOneBefore()
    {
        // Group of every layer, undone, one path edited, then Group again: the group's frame
        // and the selection's drag set are those of the page as it is now, none of what the
        // first Group (or the walk before it) found.
        QFETCH(bool, reshaped);
        constexpr int count = 1500;
        QList<Layer> layers;
        for (int i = 0; i < count; ++i)
            layers.append(rectangle(QRectF(9 * (i % 50), 7 * (i / 50), 5, 4), Qt::blue, QStringLiteral("P%1").arg(i)));
        layers[1234] = rectangle(QRectF(900, 700, 60, 50), Qt::blue, QStringLiteral("far"));
        Harness h;
        h.open(layers, false);
        groupEverything(h);
        const std::optional<QRectF> first = h.canvas.selectionBounds();
        QVERIFY(first && first->right() > 900);
        h.store.undo();
        h.settle();
        h.store.edit({h.id(QStringLiteral("far"))}, QStringLiteral("Edit"), std::nullopt, [reshaped](Layer& layer) {
            if (reshaped) {
                QPainterPath small;
                small.addRect(QRectF(0, 0, 3, 2));
                layer.kind.path = VectorPath::fromPainterPath(small);
                layer.frame.setSize(QSizeF(3, 2));
            }
            layer.frame.moveTopLeft(reshaped ? QPointF(900, 700) : QPointF(20, 30));
        });
        h.settle();
        groupEverything(h);
        const std::optional<QRectF> second = h.canvas.selectionBounds();
        QVERIFY(second && second != first);
        QVERIFY(second->right() < (reshaped ? 910 : 460));
    }

    // A selection of thousands is walked in stretches at once: a group holding more than a
    // stretch is cut up in turn, and a lock above a stretch still holds for what lies in it.
    void framesOfThousandsSelectedAfterUngroupAndItsUndo()
    {
        const auto block = [](const QString& prefix, int count, int row) {
            std::vector<Layer> made;
            for (int i = 0; i < count; ++i) {
                Layer layer = rectangle(QRectF(3 * (i % 200), row + 3 * (i / 200), 2 + i % 3, 2 + i % 2), Qt::red,
                                        prefix + QString::number(i));
                layer.rotation = (i % 4) * 15;
                layer.locked = i % 97 == 5;
                made.push_back(layer);
            }
            return made;
        };
        QList<Layer> layers;
        for (Layer& layer : block(QStringLiteral("T"), 2500, 0))
            layers.append(layer);
        std::vector<Layer> held = block(QStringLiteral("L"), 2300, 0);
        Layer inner = rectangle(QRectF(0, 0, 5, 5), Qt::blue, QStringLiteral("inner"));
        Layer nested(LayerKind::makeGroup(LayerList{inner}));
        nested.frame = QRectF(4, 4, 5, 5);
        held.insert(held.begin() + 1000, nested);
        Layer locked(LayerKind::makeGroup(LayerList(std::move(held))));
        locked.frame = QRectF(0, 100, 600, 40);
        locked.locked = true;
        layers.append(locked);
        Layer turned(LayerKind::makeGroup(LayerList(block(QStringLiteral("M"), 5000, 0))));
        turned.frame = QRectF(50, 300, 600, 80);
        turned.rotation = 30;
        layers.append(turned);
        Harness h;
        h.open(layers, false);
        const QString turnedID = turned.id;

        h.store.selectAll();
        h.settle();
        expectFreshFramesOfMany(h, "all selected");
        QSet<QString> leaves;
        for (const Layer& layer : h.store.page()->layersInOrder()) {
            if (!layer.kind.hasChildren())
                leaves.insert(layer.id);
        }
        h.store.setSelection(leaves);
        h.settle();
        expectFreshFramesOfMany(h, "every leaf, the locked group's too");
        QVERIFY(!h.canvas.selectionAllLocked());

        h.store.setSelection({turnedID});
        h.settle();
        h.store.ungroupSelection();
        h.settle();
        QCOMPARE(h.store.selection().size(), 5000);
        expectFreshFramesOfMany(h, "ungrouped");
        h.store.undo();
        h.settle();
        QVERIFY(h.store.page()->contains(turnedID));
        expectFreshFramesOfMany(h, "ungroup undone");
        h.store.redo();
        h.settle();
        expectFreshFramesOfMany(h, "ungroup redone");
        h.store.setSelection(leaves);
        h.settle();
        expectFreshFramesOfMany(h, "every leaf after the redo");
    }

    void framesOfLayersAnUndoPutsBackAreKept()
    {
        // A heavy page's frames are worked out ahead after each edit, and the table before
        // is kept beside the new one: a group made of everything, undone and redone, finds
        // its frame known from when it was made rather than measuring all it holds again.
        constexpr int count = 2400;
        QList<Layer> layers;
        for (int i = 0; i < count; ++i) {
            Layer layer = rectangle(QRectF(i % 60 * 10, i / 60 * 10, 6 + i % 3, 6), Qt::gray, QStringLiteral("R%1").arg(i));
            layer.rotation = (i % 4) * 15;
            layers.append(layer);
        }
        Harness h;
        h.open(layers, false);
        QTRY_VERIFY_WITH_TIMEOUT(!h.canvas.workingOutFramesAhead(), 60000);
        groupEverything(h);
        for (int round = 0; round < 3; ++round) {
            // The undo leaves the group's id selected; the page's frames are worked out again.
            h.store.undo();
            h.settle();
            QCOMPARE(h.store.page()->layers.size(), count);
            QTRY_VERIFY_WITH_TIMEOUT(!h.canvas.workingOutFramesAhead(), 60000);
            QCOMPARE(h.canvas.framesKnown(), qsizetype(count));
            const quint64 before = h.canvas.framesMeasured();
            h.store.redo();
            h.settle();
            expectFreshFrames(h, "redone");
            QCOMPARE(h.canvas.framesMeasured(), before);
        }
        h.store.undo();
        h.settle();
        h.store.selectAll();
        h.settle();
        expectFreshFrames(h, "all selected again");
    }

    // Ungroup makes new copies of what the group held; the redo and the undos after it find
    // each side's frames kept.
    void framesOfBothSidesOfAnUngroupAreKept()
    {
        constexpr int count = 600;
        QList<Layer> layers;
        for (int i = 0; i < count; ++i) {
            Layer layer = rectangle(QRectF(i % 30 * 10, i / 30 * 10, 6 + i % 3, 6), Qt::gray, QStringLiteral("R%1").arg(i));
            layer.rotation = (i % 4) * 15;
            layers.append(layer);
        }
        Harness h;
        h.open(layers, false);
        groupEverything(h);
        h.store.ungroupSelection();
        h.settle();
        expectFreshFrames(h, "ungrouped");
        h.store.undo();
        h.settle();
        expectFreshFrames(h, "ungroup undone");
        const quint64 measured = h.canvas.framesMeasured();
        for (int round = 0; round < 2; ++round) {
            h.store.redo();
            h.settle();
            expectFreshFrames(h, "ungroup redone");
            h.store.undo();
            h.settle();
            expectFreshFrames(h, "ungroup undone again");
        }
        QCOMPARE(h.canvas.framesMeasured(), measured);
    }

    void framesOfAGroupThatOnlyPlacedItsChildrenAreTakenOver_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("few, in one walk") << 40;
        QTest::newRow("thousands, walked in stretches") << 5000;
    }

    // Taking apart a group that only places its children, and putting it back, moves no
    // layer on the page: their frames known from before are taken over, none is measured
    // again, though the ungrouped copies and the children back in the group sit one place
    // along from the layers they were known for, and the frames' positions in page space
    // come out of sums that differ in their last bits.
    void framesOfAGroupThatOnlyPlacedItsChildrenAreTakenOver()
    {
        QFETCH(int, count);
        QList<Layer> layers;
        for (int i = 0; i < count; ++i) {
            Layer layer = rectangle(QRectF(i % 70 * 10.37 + 0.13, i / 70 * 7.91 + 0.29, 5.5 + i % 3 * 0.77, 4.25),
                                    Qt::gray, QStringLiteral("R%1").arg(i));
            layer.rotation = (i % 4) * 15.5;
            layers.append(layer);
        }
        Harness h;
        h.open(layers, false);
        h.store.selectAll();
        h.settle();
        expectFramesAlike(h, "all selected");
        h.store.groupSelection();
        h.settle();
        const quint64 measured = h.canvas.framesMeasured();
        h.store.ungroupSelection();
        h.settle();
        QCOMPARE(h.store.selection().size(), count);
        expectFramesAlike(h, "ungrouped");
        QCOMPARE(h.canvas.framesMeasured(), measured);
        h.store.undo();
        h.settle();
        expectFramesAlike(h, "ungroup undone");
        QCOMPARE(h.canvas.framesMeasured(), measured);
        h.store.redo();
        h.settle();
        expectFramesAlike(h, "ungroup redone");
        QCOMPARE(h.canvas.framesMeasured(), measured);

        // A layer changed meanwhile is measured, not taken for the one it was.
        h.store.undo();
        h.settle();
        h.store.edit({h.id(QStringLiteral("R3"))}, QStringLiteral("Turn"), std::nullopt,
                     [](Layer& layer) { layer.rotation += 10; });
        h.settle();
        h.store.ungroupSelection();
        h.settle();
        expectFramesAlike(h, "one turned, ungrouped");
        QVERIFY(h.canvas.framesMeasured() > measured);
    }

    void aLargeDragSetFollowsTheSelection()
    {
        // A group of thousands selected with other layers: its members move with every
        // gesture, a locked layer does not, and a selection made while the set is still
        // being put together gets its own.
        QList<Layer> members;
        for (int i = 0; i < 5000; ++i)
            members << rectangle(QRectF(i % 70 * 8, i / 70 * 8, 5, 5), Qt::gray, QStringLiteral("M%1").arg(i));
        Layer locked = rectangle(QRectF(700, 0, 20, 20), Qt::blue, QStringLiteral("K"));
        locked.locked = true;
        Harness h;
        h.open({group(QStringLiteral("G"), members), locked, rectangle(QRectF(750, 0, 20, 20), Qt::red, QStringLiteral("P"))},
               false);
        const QString g = h.id(QStringLiteral("G"));
        const QString k = h.id(QStringLiteral("K"));
        const QString p = h.id(QStringLiteral("P"));
        for (int round = 0; round < 2; ++round) {
            h.store.setSelection({g, k, p});
            h.settle();
            if (round == 0) {
                expectFreshFrames(h, "group, locked and plain layer");
                QCOMPARE(h.canvas.dragSet().size(), 5002);
            }
            h.store.setSelection({p, k});
            h.settle();
            expectFreshFrames(h, "plain and locked layer");
            QCOMPARE(h.canvas.dragSet(), QSet<QString>{p});
        }
    }

    void eraseTargetKeepsTheSelectedPicture()
    {
        Harness h;
        h.open({picture(QStringLiteral("P1"), QRectF(0, 0, 100, 100)), picture(QStringLiteral("P2"), QRectF(200, 0, 100, 100))},
               false);
        h.store.setSelection({h.id(QStringLiteral("P1"))});
        h.settle();
        QCOMPARE(h.canvas.eraseTarget(QPointF(900, 900))->name, QStringLiteral("P1"));
        h.store.setSelection({h.id(QStringLiteral("P1")), h.id(QStringLiteral("P2"))});
        h.settle();
        QCOMPARE(h.canvas.eraseTarget(QPointF(250, 50))->name, QStringLiteral("P2"));
        QVERIFY(!h.canvas.eraseTarget(QPointF(900, 900)));
    }

    void selectionTargetLiftsToTheOutermostGroup()
    {
        Harness h;
        Layer shape = rectangle(QRectF(0, 0, 20, 20), Qt::red, QStringLiteral("Shape"));
        Layer inner = framedGroup(QStringLiteral("H"), QRectF(0, 0, 20, 20), {shape});
        Layer outer = framedGroup(QStringLiteral("G"), QRectF(0, 0, 20, 20), {inner});
        h.open({framedGroup(QStringLiteral("A"), QRectF(0, 0, 100, 100), {outer}, true)}, false);
        const Layer hit = *h.store.page()->layer(h.id(QStringLiteral("Shape")));
        QCOMPARE(h.canvas.selectionTarget(hit, false)->name, QStringLiteral("G"));
        QCOMPARE(h.canvas.selectionTarget(hit, true)->name, QStringLiteral("Shape"));
    }
};

TQ_TEST_MAIN(TestCanvasHit)
#include "tst_canvashit.moc"
