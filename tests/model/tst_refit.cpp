/*
 * Tests the two page-wide passes and their combination: huggingGroups refits each group's frame to
 * its children without moving anything drawn, repairingGeometry replaces unusable numbers and
 * reports the names of the layers it changed, and settled runs both. The tests also cover the
 * per-layer marks a LayerList records (SoundGeometry, HugsChildren) and mayLack, which lists the
 * indexes a later pass must look at again. The box and groupOf helpers build layers with chosen
 * frames, and origins records where drawn content sits on the page. Most tests run a pass, then
 * check frames, the repaired names, the marks, and whether storage is still shared, which shows
 * whether the pass changed anything.
 */
#include "tests/support/TestSupport.h"

#include "core/model/LayerShape.h"
#include "core/model/Page.h"

#include <QTest>

#include <cmath>

namespace {

// A path layer with three corner points, (0, 0), (width, 0) and (width, height), in its own space.
// The points are taken from the frame's size once, so later changes to the frame leave the path as
// it is. The name is set here; the id comes from the one-argument Layer constructor, and tests
// read it back instead of choosing it.
Layer box(const QString& name, QRectF frame)
{
    VectorPath path;
    for (QPointF p : {QPointF(0, 0), QPointF(frame.width(), 0), QPointF(frame.width(), frame.height())})
        path.points.append(VectorPoint::corner(p));
    Layer layer(LayerKind::makePath(path));
    layer.name = name;
    layer.frame = frame;
    return layer;
}

// The frame is taken as given and is not fitted to the children, so tests can start from a group
// that does not hug its children yet.
Layer groupOf(QRectF frame, LayerList children)
{
    Layer layer(LayerKind::makeGroup(std::move(children)));
    layer.frame = frame;
    return layer;
}

// Page positions of the layers that draw something (groups only gather them).
QHash<QString, QPointF> origins(const Page& page)
{
    // Maps each drawing layer's id to its page position, so two pages can be compared to show that
    // a refit moved no drawn content.
    QHash<QString, QPointF> result;
    for (const Layer& layer : page.layersInOrder()) {
        // Group origins are left out because refitting is expected to move them; the result is
        // dereferenced directly, since every id comes from the same page.
        if (!layer.kind.hasChildren())
            result.insert(layer.id, *page.absoluteOrigin(layer.id));
    }
    return result;
}

} // namespace

// Each slot builds its own Page or LayerList, so the slots share no state and can run in any
// order.
class TestRefit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // After a whole pass finds every layer marked, only layers changed one by
    // one are looked at again; any other change looks at them all.
    void marksThroughoutNarrowLaterPasses()
    {
        // None of the three layers is marked yet, so mayLack must report every index.
        LayerList list{box(QStringLiteral("a"), {0, 0, 1, 1}), box(QStringLiteral("b"), {0, 0, 1, 1}),
                       box(QStringLiteral("c"), {0, 0, 1, 1})};
        const auto mark = LayerList::Mark::SoundGeometry;
        QCOMPARE(list.mayLack(mark), (std::vector<int>{0, 1, 2}));
        // Each layer is marked one by one first, and only then is the mark declared for the whole
        // list; after that mayLack is empty for that mark and unchanged for HugsChildren.
        for (int i = 0; i < list.size(); ++i)
            list.setMark(i, mark);
        list.setMarkThroughout(mark);
        QVERIFY(list.mayLack(mark).empty());
        QCOMPARE(list.mayLack(LayerList::Mark::HugsChildren), (std::vector<int>{0, 1, 2}));

        // The copy starts with the same marks, and writing through operator[] on index 1 is what
        // makes that one layer lacking again.
        LayerList copy = list;
        copy[1].opacity = 0.5;
        QCOMPARE(copy.mayLack(mark), (std::vector<int>{1}));
        QVERIFY(list.mayLack(mark).empty()); // the original kept its layers
        LayerList next = copy;
        // Replacing a layer also makes its slot lacking, so the copy now reports indexes 1 and 2.
        next.replace(2, box(QStringLiteral("d"), {0, 0, 2, 2}));
        QCOMPARE(next.mayLack(mark), (std::vector<int>{1, 2}));
        // Once the changed layer is marked again, a later copy leaves it out.
        next.setMark(1, mark);
        // Index 1 was marked again before this copy, so only the still-lacking 2 and the newly
        // touched 0 remain, and the test pins that order.
        LayerList after = next;
        after[0].opacity = 0.25;
        QCOMPARE(after.mayLack(mark), (std::vector<int>{2, 0}));
        // Appending is not a change of one existing layer, so it brings back the whole list, new
        // index 3 included.
        after.append(box(QStringLiteral("e"), {0, 0, 1, 1}));
        QCOMPARE(after.mayLack(mark), (std::vector<int>{0, 1, 2, 3}));
    }

    // A change of style alone keeps the facts recorded about each layer, so a later pass
    // looks at none of them again; a change of anything the passes read forgets them.
    void styleChangesKeepTheMarks_data()
    {
        // Change codes 0 to 7 select a branch in styleChangesKeepTheMarks; the two flags say
        // whether each mark should survive.
        QTest::addColumn<int>("change");
        QTest::addColumn<bool>("sound");
        QTest::addColumn<bool>("hugs");
        QTest::newRow("opacity") << 0 << true << true;
        QTest::newRow("border width") << 1 << true << true;
        QTest::newRow("fill") << 2 << true << true;
        QTest::newRow("opacity past one") << 3 << false << false;
        QTest::newRow("width") << 4 << false << false;
        QTest::newRow("rotation") << 5 << false << false;
        QTest::newRow("path point") << 6 << false << false;
        QTest::newRow("group child") << 7 << false << false;
    }

    void styleChangesKeepTheMarks()
    {
        QFETCH(int, change);
        QFETCH(bool, sound);
        QFETCH(bool, hugs);
        // Even indexes hold a group with one box child, and odd indexes hold a box with one border
        // and one fill, so every change is tried on both kinds.
        Page page;
        std::vector<int> indexes;
        for (int i = 0; i < 64; ++i) {
            Layer layer = box(QStringLiteral("b"), {10.0 * i, 0, 5, 5});
            layer.borders.append(Border{});
            layer.fills.append(Fill{});
            page.layers.append(i % 2 ? layer : groupOf({10.0 * i, 0, 5, 5}, {box(QStringLiteral("c"), {0, 0, 5, 5})}));
            indexes.push_back(i);
        }
        // Settling marks every layer, which the two checks that follow confirm before any change
        // is made.
        page = page.settled().page;
        QVERIFY(page.layers.mayLack(LayerList::Mark::SoundGeometry).empty());
        QVERIFY(page.layers.mayLack(LayerList::Mark::HugsChildren).empty());

        // updateEach runs the lambda on every index and keeps, for each layer, only the marks in
        // the value it returns.
        page.layers.updateEach(indexes, [change](Layer& layer) {
            // The shape is captured before the change so that marksKept can compare the before and
            // after states and return the marks the change leaves true.
            const LayerShape before(layer);
            const bool children = layer.kind.hasChildren();
            switch (change) {
            case 0: layer.opacity = 0.5; break;
            // Layers built by groupOf have no borders or fills, so for groups the style change
            // falls back to opacity, and borders.first() is only reached on boxes.
            case 1: children ? void(layer.opacity = 0.5) : void(layer.borders.first().thickness = 7); break;
            case 2: children ? void(layer.opacity = 0.5) : void(layer.fills.first().paint = Paint::solid(Color::fromQColor(Qt::red))); break;
            // An opacity of 2 lies outside 0..1 and would be repaired, so neither mark may
            // survive.
            case 3: layer.opacity = 2; break;
            case 4: layer.frame.setWidth(9); break;
            case 5: layer.rotation = 30; break;
            // Only box layers have path points, so groups get a width change instead; either
            // change alters geometry.
            case 6: children ? void(layer.frame.setWidth(9)) : void(layer.kind.path.points[1].anchor.rx() += 1); break;
            // Code 7 moves a group's child, so the group no longer hugs it; boxes get a width
            // change.
            default: children ? void(layer.kind.children[0].frame.moveLeft(3)) : void(layer.frame.setWidth(9)); break;
            }
            return LayerShape::marksKept(before, layer);
        });
        QCOMPARE(page.layers.mayLack(LayerList::Mark::SoundGeometry).empty(), sound);
        QCOMPARE(page.layers.mayLack(LayerList::Mark::HugsChildren).empty(), hugs);
    }

    // A page refitted and repaired once still refits and repairs what changes later.
    void laterChangesAreStillRefittedAndRepaired()
    {
        // The first pass brings the page to a settled state, and the second must then find nothing
        // to repair.
        Page page;
        Layer group = groupOf({0, 0, 10, 10}, {box(QStringLiteral("c"), {0, 0, 10, 10})});
        const QString childID = group.kind.children.at(0).id;
        page.layers = {box(QStringLiteral("x"), {0, 0, 5, 5}), group, box(QStringLiteral("y"), {9, 9, 5, 5})};
        page = page.huggingGroups().repairingGeometry().page;
        QVERIFY(page.huggingGroups().repairingGeometry().repaired.isEmpty());

        // The child is moved to x = 5 and widened to 20 inside a group whose origin is (0, 0), so
        // the refit group frame becomes (0 + 5, 0 + 0, 20, 10).
        page.updateLayer(childID, [](Layer& child) { child.frame = QRectF(5, 0, 20, 10); });
        const Page hugged = page.huggingGroups();
        QCOMPARE(hugged.layers.at(1).frame, QRectF(5, 0, 20, 10));

        Page broken = hugged;
        // A NaN width on the last top-level layer must be noticed even though this page was
        // settled earlier; repaired reports its name "y", and the width becomes 1.
        broken.updateLayer(hugged.layers.at(2).id, [](Layer& layer) { layer.frame.setWidth(NAN); });
        const Page::Repair repair = broken.repairingGeometry();
        QCOMPARE(repair.repaired, QStringList{QStringLiteral("y")});
        QCOMPARE(repair.page.layers.at(2).frame.width(), 1.0);
    }

    void groupsHugTheirChildrenWithoutMoving()
    {
        Page page;
        // The inner child sits at (20, 30) inside an inner group whose origin is (5, 5), which
        // places it at (25, 35) in the outer group's space.
        Layer inner = groupOf({5, 5, 100, 100}, {box(QStringLiteral("c"), {20, 30, 10, 10})});
        Layer outer = groupOf({100, 100, 10, 10}, {inner, box(QStringLiteral("b"), {-10, 0, 5, 5})});
        page.layers = {outer};
        const Page hugged = page.huggingGroups();
        // Refitting moves group frames but offsets their children to match, so every drawn layer
        // keeps its page position.
        QCOMPARE(origins(hugged), origins(page));
        const Layer& newInner = hugged.layers.at(0).kind.children.at(0);
        // Inner refits to (25, 35) in the outer space, then the outer refit shifts it by 10 to the right.
        QCOMPARE(newInner.frame, QRectF(35, 35, 10, 10));
        // After refitting, the inner group's origin is its child's top-left, so the child's
        // position becomes (0, 0).
        QCOMPARE(newInner.kind.children.at(0).frame.topLeft(), QPointF(0, 0));
        // Outer box: b at (-10, 0, 5, 5) and the refitted inner at (25, 35, 10, 10).
        QCOMPARE(hugged.layers.at(0).frame, QRectF(90, 100, 45, 45));
        // A page that already hugs comes back unchanged and sharing its storage.
        const Page again = hugged.huggingGroups();
        // The first refit left nothing to change, so the second pass gives back the same storage
        // instead of a copy.
        QVERIFY(again.layers.sharesStorageWith(hugged.layers));
    }

    void boardsAndTurnedGroupsKeepTheirFrames_data()
    {
        QTest::addColumn<int>("variant");
        QTest::newRow("artboard") << 0;
        QTest::newRow("rotated") << 1;
        QTest::newRow("flipped") << 2;
        QTest::newRow("skewed") << 3;
        QTest::newRow("empty") << 4;
    }

    // Each variant keeps the 500 by 500 frame even though the child covers only (10, 10, 5, 5);
    // the empty variant has no children to fit to.
    void boardsAndTurnedGroupsKeepTheirFrames()
    {
        QFETCH(int, variant);
        Layer group = groupOf({0, 0, 500, 500}, variant == 4 ? LayerList{} : LayerList{box(QStringLiteral("c"), {10, 10, 5, 5})});
        group.isArtboard = variant == 0;
        group.rotation = variant == 1 ? 30 : 0;
        group.flippedHorizontally = variant == 2;
        group.skewX = variant == 3 ? 10 : 0;
        Page page;
        page.layers = {group};
        QCOMPARE(page.huggingGroups().layers.at(0).frame, QRectF(0, 0, 500, 500));
    }

    // Each row gives a bad frame, rotation or opacity and the frame expected after repair. A
    // negative size is turned around: (10, 10, -4, -6) spans x 6..10 and y 4..10, giving (6, 4, 4,
    // 6). A zero height counts as a sound line.
    void repairs_data()
    {
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<double>("rotation");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<bool>("repaired");
        QTest::addColumn<QRectF>("expected");
        const double nan = std::nan("");
        const double inf = INFINITY;
        QTest::newRow("sound") << QRectF(1, 2, 3, 4) << 10.0 << 0.5 << false << QRectF(1, 2, 3, 4);
        QTest::newRow("zero height line") << QRectF(1, 2, 30, 0) << 0.0 << 1.0 << false << QRectF(1, 2, 30, 0);
        QTest::newRow("nan origin") << QRectF(nan, 2, 3, 4) << 0.0 << 1.0 << true << QRectF(0, 2, 3, 4);
        QTest::newRow("infinite size") << QRectF(1, 2, inf, 4) << 0.0 << 1.0 << true << QRectF(1, 2, 1, 4);
        QTest::newRow("negative size") << QRectF(10, 10, -4, -6) << 0.0 << 1.0 << true << QRectF(6, 4, 4, 6);
        // Both the huge origin and the huge width come back as 1e7 in this row.
        QTest::newRow("absurd") << QRectF(1e12, 0, 1e9, 1) << 0.0 << 1.0 << true << QRectF(1e7, 0, 1e7, 1);
        QTest::newRow("nan rotation") << QRectF(1, 2, 3, 4) << nan << 1.0 << true << QRectF(1, 2, 3, 4);
        QTest::newRow("opacity above one") << QRectF(1, 2, 3, 4) << 0.0 << 3.0 << true << QRectF(1, 2, 3, 4);
    }

    void repairs()
    {
        QFETCH(QRectF, frame);
        QFETCH(double, rotation);
        QFETCH(double, opacity);
        QFETCH(bool, repaired);
        QFETCH(QRectF, expected);
        // The bad layer sits inside a group and next to a sound layer, so the test checks that
        // repair reaches nested layers and leaves the sibling's path untouched.
        Layer layer = box(QStringLiteral("Odd"), {0, 0, 1, 1});
        layer.frame = frame;
        layer.rotation = rotation;
        layer.opacity = opacity;
        Page page;
        page.layers = {box(QStringLiteral("Fine"), {0, 0, 1, 1}), groupOf({0, 0, 10, 10}, {layer})};
        const Page::Repair repair = page.repairingGeometry();
        QCOMPARE(repair.repaired, repaired ? QStringList{QStringLiteral("Odd")} : QStringList{});
        const Layer& result = repair.page.layers.at(1).kind.children.at(0);
        QCOMPARE(result.frame, expected);
        QVERIFY(std::isfinite(result.rotation));
        QVERIFY(result.opacity >= 0 && result.opacity <= 1);
        QVERIFY(repair.page.layers.at(0).kind.path == page.layers.at(0).kind.path);
        // When nothing needed repair, the whole top-level list must still share storage with the
        // input.
        if (!repaired)
            QVERIFY(repair.page.layers.sharesStorageWith(page.layers));
    }

    // Each number that is not usable gets its own neutral value, written out here.
    void repairsEachField_data()
    {
        // A NaN or infinite value gets its field's neutral value (0 for rotation, skew, corner
        // radius and brightness, 1 for contrast and saturation); a finite opacity is clamped into
        // 0..1.
        QTest::addColumn<QString>("field");
        QTest::addColumn<double>("given");
        QTest::addColumn<double>("expected");
        const double nan = std::nan("");
        QTest::newRow("rotation") << QStringLiteral("rotation") << nan << 0.0;
        QTest::newRow("skew x") << QStringLiteral("skewX") << double(INFINITY) << 0.0;
        QTest::newRow("skew y") << QStringLiteral("skewY") << -double(INFINITY) << 0.0;
        QTest::newRow("corner radius") << QStringLiteral("cornerRadius") << nan << 0.0;
        QTest::newRow("opacity not finite") << QStringLiteral("opacity") << nan << 1.0;
        QTest::newRow("opacity above one") << QStringLiteral("opacity") << 3.0 << 1.0;
        QTest::newRow("opacity below zero") << QStringLiteral("opacity") << -0.5 << 0.0;
        QTest::newRow("brightness") << QStringLiteral("brightness") << nan << 0.0;
        QTest::newRow("contrast") << QStringLiteral("contrast") << double(INFINITY) << 1.0;
        QTest::newRow("saturation") << QStringLiteral("saturation") << nan << 1.0;
    }

    void repairsEachField()
    {
        QFETCH(QString, field);
        QFETCH(double, given);
        QFETCH(double, expected);
        // Returning a reference lets the same lambda write the bad value and later read the
        // repaired one; any other name falls through to saturation.
        const auto member = [&](Layer& layer) -> double& {
            if (field == QLatin1String("rotation"))
                return layer.rotation;
            if (field == QLatin1String("skewX"))
                return layer.skewX;
            if (field == QLatin1String("skewY"))
                return layer.skewY;
            if (field == QLatin1String("cornerRadius"))
                return layer.cornerRadius;
            if (field == QLatin1String("opacity"))
                return layer.opacity;
            if (field == QLatin1String("brightness"))
                return layer.brightness;
            if (field == QLatin1String("contrast"))
                return layer.contrast;
            return layer.saturation;
        };
        Layer layer = box(QStringLiteral("Odd"), {0, 0, 1, 1});
        member(layer) = given;
        Page page;
        page.layers = {layer};
        Page::Repair repair = page.repairingGeometry();
        QCOMPARE(repair.repaired, QStringList{QStringLiteral("Odd")});
        QCOMPARE(member(repair.page.layers[0]), expected);
    }

    // A NaN in an anchor resets that whole anchor to (0, 0); an infinite out-handle is collapsed
    // onto its own anchor, which gives a path with valid bounds.
    void repairsPathPoints()
    {
        Layer layer = box(QStringLiteral("Path"), {0, 0, 10, 10});
        layer.kind.path.points[1].anchor = QPointF(std::nan(""), 3);
        layer.kind.path.points[2].outHandle = QPointF(INFINITY, 0);
        Page page;
        page.layers = {layer};
        const Page::Repair repair = page.repairingGeometry();
        QCOMPARE(repair.repaired, QStringList{QStringLiteral("Path")});
        const VectorPath& path = repair.page.layers.at(0).kind.path;
        QCOMPARE(path.points[1].anchor, QPointF(0, 0));
        QCOMPARE(path.points[2].outHandle, path.points[2].anchor);
        QVERIFY(repair.page.layers.at(0).kind.path.bounds().isValid());
    }

    // A copy shares every layer; changing one layer of the copy makes new storage for
    // that layer only and leaves the original as it was.
    void copiesShareEveryUnchangedLayer()
    {
        // Copying the list shares every layer; writing to one slot of the copy detaches that slot
        // only.
        const LayerList original = {box(QStringLiteral("a"), {0, 0, 1, 1}), box(QStringLiteral("b"), {0, 0, 1, 1}),
                                    box(QStringLiteral("c"), {0, 0, 1, 1})};
        LayerList copy = original;
        copy[1].name = QStringLiteral("changed");
        QCOMPARE(original.at(1).name, QStringLiteral("b"));
        QCOMPARE(copy.at(1).name, QStringLiteral("changed"));
        QVERIFY(copy.sharesLayerWith(0, original, 0));
        QVERIFY(!copy.sharesLayerWith(1, original, 1));
        QVERIFY(copy.sharesLayerWith(2, original, 2));
        // The signature follows content, so the renamed copy must differ from the original.
        QVERIFY(copy.signature() != original.signature());

        // A loop over non-const references writes to every layer of the copy, so each one detaches
        // while the original keeps opacity 1.
        LayerList walked = original;
        for (Layer& layer : walked)
            layer.opacity = 0.5;
        QCOMPARE(original.at(0).opacity, 1.0);
        QCOMPARE(walked.at(2).opacity, 0.5);
        QVERIFY(walked == walked);
        QVERIFY(!(walked == original));
    }

    // A resize or turn of many layers (on the thread pool) or of a few keeps the facts it
    // finds of each changed layer, so settling the page looks at none of them again; the
    // layers it puts out of bounds lack them and are repaired.
    void transformsKeepTheMarksTheyFind_data()
    {
        // Eight rows, from 600 or 12 layers, a turn or a resize, and a pivot that is near or far.
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("turn");
        QTest::addColumn<bool>("outOfBounds");
        for (const int count : {600, 12}) {
            for (const bool turn : {false, true}) {
                for (const bool far : {false, true}) {
                    const QString name = QStringLiteral("%1 %2%3").arg(count).arg(turn ? "turned" : "resized", far ? " out of bounds" : "");
                    QTest::newRow(qPrintable(name)) << count << turn << far;
                }
            }
        }
    }

    void transformsKeepTheMarksTheyFind()
    {
        QFETCH(int, count);
        QFETCH(bool, turn);
        QFETCH(bool, outOfBounds);
        Page page;
        QStringList ids;
        QHash<QString, QRectF> frames;
        QHash<QString, double> angles;
        for (int i = 0; i < count; ++i) {
            // The layers sit in a grid of 40 per row, 7 units apart in x and 5 in y, each 4 by 3.
            page.layers.append(box(QStringLiteral("b%1").arg(i), {7.0 * (i % 40), 5.0 * (i / 40), 4, 3}));
            const Layer& layer = page.layers.last();
            ids << layer.id;
            frames.insert(layer.id, layer.frame);
            angles.insert(layer.id, layer.rotation);
        }
        // Settling first gives every layer its marks, so any layer found lacking afterwards was
        // lacking because of the transform.
        page = page.settled().page;
        QVERIFY(page.layers.mayLack(LayerList::Mark::SoundGeometry).empty());
        const Page before = page;
        // Six million units away, a half turn or a threefold stretch throws every layer
        // past the page's bounds.
        const QPointF about = outOfBounds ? QPointF(-6e6, 0) : QPointF(3, 2);
        // With the far pivot at x = -6e6, a half turn sends x to about -12e6 - x, and a threefold
        // scale sends x to -6e6 + 3(x + 6e6) = 12e6 + 3x; for x = 0 that is -12e6 or 12e6.
        if (turn)
            page.rotate(ids, about, 180, angles, frames);
        else
            page.scale(ids, about, 3, 3, frames);
        // The transform writes a new layer into slot 0 instead of sharing the one from before.
        QVERIFY(!page.layers.sharesLayerWith(0, before.layers, 0));
        QCOMPARE(page.layers.mayLack(LayerList::Mark::SoundGeometry).empty(), !outOfBounds);
        if (!outOfBounds)
            QVERIFY(page.layers.mayLack(LayerList::Mark::HugsChildren).empty());
        const Page::Repair settled = page.settled();
        // Every layer thrown out of bounds is reported once, and settling brings each frame's x
        // back within Page::maxCoordinate.
        QCOMPARE(settled.repaired.size(), outOfBounds ? count : 0);
        for (const Layer& layer : settled.page.layers)
            QVERIFY(std::abs(layer.frame.x()) <= Page::maxCoordinate);
    }

    // Grouping thousands of layers or a few keeps the facts
    // found of each member, so settling the page looks at none of them again.
    void groupingKeepsTheMarksOfItsMembers_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("thousands") << 3000;
        QTest::newRow("thousands, copied on the pool in runs") << 5000;
        QTest::newRow("a few") << 12;
    }

    void groupingKeepsTheMarksOfItsMembers()
    {
        QFETCH(int, count);
        Page page;
        QSet<QString> ids;
        for (int i = 0; i < count; ++i) {
            // The boxes start at (10, 20) and sit in a grid 40 wide, so the group made from them
            // has a nonzero origin.
            page.layers.append(box(QStringLiteral("b%1").arg(i), {10 + 7.0 * (i % 40), 20 + 5.0 * (i / 40), 4, 3}));
            ids.insert(page.layers.last().id);
        }
        page = page.settled().page;
        const Page ungrouped = page;
        const QHash<QString, QPointF> before = origins(page);
        const std::optional<QString> made = page.group(ids, QStringLiteral("Group"));
        QVERIFY(made);
        // Grouping every top-level layer leaves one layer, and the members keep their page order
        // b0, b1 and so on.
        QCOMPARE(page.layers.size(), 1);
        const LayerList& members = page.layers.first().children();
        QCOMPARE(members.size(), count);
        for (int i = 0; i < members.size(); ++i) {
            QCOMPARE(members.at(i).name, QStringLiteral("b%1").arg(i));
            QVERIFY(members.hasMark(i, LayerList::Mark::SoundGeometry));
            QVERIFY(members.hasMark(i, LayerList::Mark::HugsChildren));
        }
        // Page positions of all drawn layers are the same before and after grouping, and settling
        // finds nothing to repair.
        QCOMPARE(origins(page), before);
        QVERIFY(page.settled().repaired.isEmpty());
        // Grouping again (the members' list of the first kept for it) makes the same group.
        Page again = ungrouped;
        // Regrouping the ungrouped copy must give the same frame and the same members.
        QVERIFY(again.group(ids, QStringLiteral("Group")));
        QCOMPARE(again.layers.size(), 1);
        QCOMPARE(again.layers.first().frame, page.layers.first().frame);
        QCOMPARE(again.layers.first().children().items(), members.items());
    }

    // A group made of members the passes found sound and hugging is itself found so as it
    // is made; a member never looked at (a group that does not hug its child yet) leaves the
    // new group to the passes, which refit that member.
    void groupMadeOfSettledMembersIsMarkedAsItIsMade_data()
    {
        QTest::addColumn<bool>("settledFirst");
        QTest::newRow("members settled") << true;
        QTest::newRow("a member group not settled") << false;
    }

    void groupMadeOfSettledMembersIsMarkedAsItIsMade()
    {
        QFETCH(bool, settledFirst);
        Page page;
        QSet<QString> ids;
        // Forty boxes are placed at fractional positions. The last one ends at x 3.3 + 7.1 × 7 + 4
        // = 57 and y 20.7 + 5.3 × 4 + 3 = 44.9.
        for (int i = 0; i < 40; ++i) {
            page.layers.append(box(QStringLiteral("b%1").arg(i), {3.3 + 7.1 * (i % 8), 20.7 + 5.3 * (i / 8), 4, 3}));
            ids.insert(page.layers.last().id);
        }
        const Layer child = box(QStringLiteral("c"), {5, 5, 10, 10});
        // This group does not hug yet: its child at (5, 5, 10, 10) sits on the page at (105, 105,
        // 10, 10), and that point sets the far corner (115, 115) of the new group.
        page.layers.append(groupOf({100, 100, 50, 50}, {child}));
        ids.insert(page.layers.last().id);
        // The second pass finds the group the first refitted hugging its child.
        for (int pass = 0; pass < (settledFirst ? 2 : 0); ++pass)
            page = page.settled().page;
        QVERIFY(page.group(ids, QStringLiteral("Group")));
        QCOMPARE(page.layers.size(), 1);
        // The new group is marked as it is made only when every member was already found sound and
        // hugging.
        QCOMPARE(page.layers.hasMark(0, LayerList::Mark::HugsChildren), settledFirst);
        QCOMPARE(page.layers.hasMark(0, LayerList::Mark::SoundGeometry), settledFirst);
        const Page settled = page.settled().page;
        // When the marks were already present, settling changes nothing and shares storage;
        // otherwise it refits the member group.
        QCOMPARE(settled.layers.sharesStorageWith(page.layers), settledFirst);
        QCOMPARE(settled.layers.first().frame, QRectF(QPointF(3.3, 20.7), QPointF(115, 115)));
        QCOMPARE(*settled.absoluteOrigin(child.id), QPointF(105, 105));
        const Layer& inner = settled.layers.first().children().last();
        // The settled inner group hugs its one child, so it takes the child's 10 by 10 size.
        QCOMPARE(inner.frame.size(), QSizeF(10, 10));
    }

    // Page-wide passes remember the layers they found in order; a layer changed in place
    // afterwards must be looked at again.
    void passesSeeLayersChangedAfterThem()
    {
        // The first pass finds both layers sound and the group hugging, so the second call returns
        // the same storage.
        Page page;
        page.layers = {groupOf({0, 0, 10, 10}, {box(QStringLiteral("c"), {0, 0, 10, 10})}),
                       box(QStringLiteral("Odd"), {0, 0, 1, 1})};
        QVERIFY(page.repairingGeometry().repaired.isEmpty());
        QVERIFY(page.huggingGroups().layers.sharesStorageWith(page.layers));

        // Writing through operator[], even two levels down, must count as a change, so both passes
        // look at these layers again.
        page.layers[1].frame = QRectF(0, 0, std::nan(""), 1);
        page.layers[0].kind.children[0].frame = QRectF(5, 5, 10, 10);
        QCOMPARE(page.repairingGeometry().repaired, QStringList{QStringLiteral("Odd")});
        QCOMPARE(page.huggingGroups().layers.at(0).frame, QRectF(5, 5, 10, 10));
    }

    void settledIsOneFixedPoint_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<double>("wideWidth"); // the width the group settles at; 0: no check
        // In the wide row, the right child ends at 9,999,990 + 60 = 10,000,050 and the left child
        // starts at 0, so the group settles at that width.
        QTest::newRow("a group wider than the limit") << QStringLiteral("wide") << 10'000'050.0;
        QTest::newRow("a child the refit moves past the limit") << QStringLiteral("pushed") << 10'000'010.0;
        QTest::newRow("impossible children in nested groups") << QStringLiteral("nested") << 0.0;
        QTest::newRow("a group whose refit moves its origin past the limit") << QStringLiteral("drifting") << 0.0;
    }

    // Refitting and repairing settle on one form that each gives back unchanged: a group
    // wider than the page limit keeps hugging its children (its size is theirs), and no
    // later pass moves anything again, however small.
    void settledIsOneFixedPoint()
    {
        QFETCH(QString, shape);
        QFETCH(double, wideWidth);
        Page page;
        if (shape == QLatin1String("wide")) {
            page.layers = {groupOf({0, 0, 10, 10}, {box(QStringLiteral("left"), {0, 0, 10, 10}),
                                                    box(QStringLiteral("right"), {9'999'990, 0, 60, 10})})};
        } else if (shape == QLatin1String("pushed")) {
            page.layers = {groupOf({0, 0, 10, 10}, {box(QStringLiteral("left"), {-5'000'000, 0, 10, 10}),
                                                    box(QStringLiteral("right"), {5'000'040, 0, 10, 10})})};
            // The right child is moved far from where the frame numbers above put it, so the refit
            // pushes it past the limit.
            page.layers[0].kind.children[1].frame.moveLeft(9'000'000);
        } else if (shape == QLatin1String("nested")) {
            // One group nests another and has impossible children: a negative width, a NaN origin,
            // and a layer 4e7 away.
            Layer inner = groupOf({3e7, 5, 10, 10}, {box(QStringLiteral("flipped"), {50, 50, -30, 20}),
                                                     box(QStringLiteral("lost"), {std::nan(""), 0, 10, 10})});
            page.layers = {groupOf({-2e7, 0, 1, 1}, {inner, box(QStringLiteral("far"), {0, 4e7, 10, 10})})};
        } else {
            // The children lie 5e6 and 6e6 into a group whose origin is 9e6, so hugging them would
            // move the origin to 14e6.
            page.layers = {groupOf({9'000'000, 0, 10, 10}, {box(QStringLiteral("a"), {5'000'000, 0, 10, 10}),
                                                            box(QStringLiteral("b"), {6'000'000, 0, 10, 10})})};
        }
        const Page::Repair settled = page.settled();
        QVERIFY(!settled.page.layers.isEmpty());
        // A settled page must be a fixed point: refitting gives equal layers, repairing reports
        // nothing, and settling again changes nothing.
        const Page hugged = settled.page.huggingGroups();
        QCOMPARE(hugged.layers, settled.page.layers);
        QVERIFY(settled.page.repairingGeometry().repaired.isEmpty());
        QCOMPARE(settled.page.settled().page.layers, settled.page.layers);
        QVERIFY(settled.page.settled().repaired.isEmpty());
        if (wideWidth > 0)
            QCOMPARE(settled.page.layers.at(0).frame.width(), wideWidth);
        // Every layer, nested ones included, ends with a finite origin, a size that is not
        // negative, and coordinates within Page::maxCoordinate.
        for (const Layer& layer : settled.page.layersInOrder()) {
            const QRectF frame = layer.frame;
            QVERIFY2(std::isfinite(frame.x()) && std::isfinite(frame.y()) && frame.width() >= 0 && frame.height() >= 0,
                     qPrintable(layer.name));
            QVERIFY(std::abs(frame.x()) <= Page::maxCoordinate && std::abs(frame.y()) <= Page::maxCoordinate);
        }
    }
};

TQ_TEST_CORE_MAIN(TestRefit)
#include "tst_refit.moc"
