/*
 * Drives DocumentStore's path editing through its public calls: drawn paths becoming layers,
 * edited points being committed again, scissors cutting a path, and the corner warp, skew,
 * perspective and flattening distortions. Each test builds its own store from fixtures (pages,
 * open, rect, group and the local picture), makes one or more edits, then reads back the layer,
 * the selection and the undo stack. Every edit is checked both for its result and for pushing
 * exactly one named undo step, or none when it is refused. Data-driven tests pair a _data table
 * with a slot that reads the same columns by QFETCH.
 */
#include "core/boolean/LayerGeometry.h"
#include "document/DocumentStore.h"
#include "tests/document/OnePage.h"
#include "tests/document/StoreFixtures.h"
#include "tests/support/TestSupport.h"

#include <QUndoStack>

using namespace storefixtures;
using namespace onepage;

// Registers VectorPath with the meta-type system, which QTest::addColumn<VectorPath> and QFETCH
// need before a path can travel as a data column.
Q_DECLARE_METATYPE(VectorPath)

namespace {

// Every point is a corner at the given anchor, in order, so tests control the point count and
// bounds exactly; closed only sets the flag and appends no closing point.
VectorPath polyline(const QList<QPointF>& anchors, bool closed)
{
    VectorPath path;
    for (const QPointF& anchor : anchors)
        path.points.append(VectorPoint::corner(anchor));
    path.closed = closed;
    return path;
}

// The id serves as the layer's name and as the stem of its image key; the tests use this 40 × 40
// picture as a layer that can be warped but is refused skew and scissors.
Layer picture(const QString& id)
{
    Layer layer(LayerKind::makeImage(QStringLiteral("images/") + id + QStringLiteral(".png")), id);
    layer.name = id;
    layer.frame = QRectF(0, 0, 40, 40);
    return layer;
}

// Maps the first anchor from layer space through that layer's page transform, so position and
// rotation are both included.
QPointF firstAnchorOnPage(const DocumentStore& store, const QString& id)
{
    const Layer* layer = store.page()->find(id);
    // The found layer and its first point are dereferenced without checks, so the layer must exist
    // and hold at least one point.
    return LayerGeometry::pageTransform(*store.page(), id).map(layer->kind.path.points.first().anchor);
}

} // namespace

// Pen paths, point editing, scissors and the distortions of the canvas.
class TestPaths : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void drawnPathBecomesALayer_data()
    {
        QTest::addColumn<VectorPath>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRectF>("frame");
        // The frame is the anchors' bounding box: x 10 to 40 and y 10 to 30 give (10, 10, 30, 20);
        // the triangle spans 100 to 160 by 50 to 90, giving (100, 50, 60, 40).
        QTest::newRow("open line") << polyline({{10, 10}, {40, 30}}, false) << "Line" << QRectF(10, 10, 30, 20);
        QTest::newRow("closed triangle")
            << polyline({{100, 50}, {160, 50}, {130, 90}}, true) << "Path" << QRectF(100, 50, 60, 40);
    }

    void drawnPathBecomesALayer()
    {
        QFETCH(VectorPath, path);
        QFETCH(QString, name);
        QFETCH(QRectF, frame);
        DocumentStore store;
        store.adopt(pages(1), {});
        // The new layer becomes the selection, which is how the test finds it.
        store.commitDrawnPath(path);
        QVERIFY(store.selectedLayerID());
        const Layer drawn = layer(store, *store.selectedLayerID());
        QCOMPARE(drawn.name, name);
        QCOMPARE(drawn.frame, frame);
        QVERIFY(drawn.kind.isPath());
        QCOMPARE(drawn.kind.path.closed, path.closed);
        // The path is stored relative to its frame, so its bounds start at the origin however far
        // from it the drawing was.
        QCOMPARE(drawn.kind.path.bounds().topLeft(), QPointF(0, 0));
        QCOMPARE(drawn.kind.path.pointCount(), path.pointCount());
        // Closed paths get one solid black fill and no border; open ones get one black border of
        // thickness 1 and no fill.
        if (path.closed) {
            QCOMPARE(drawn.fills, (QList<Fill>{Fill{Paint::solid(Color::black()), 1}}));
            QVERIFY(drawn.borders.isEmpty());
        } else {
            QCOMPARE(drawn.borders.size(), 1);
            QCOMPARE(drawn.borders.first().color, Color::black());
            QCOMPARE(drawn.borders.first().thickness, 1.0);
            QVERIFY(drawn.fills.isEmpty());
        }
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Draw Path"));
    }

    void unusableDrawnPathsAreIgnored_data()
    {
        QTest::addColumn<VectorPath>("path");
        QTest::newRow("one point") << polyline({{10, 10}}, false);
        QTest::newRow("not finite") << polyline({{10, 10}, {qInf(), 5}}, false);
    }

    void unusableDrawnPathsAreIgnored()
    {
        QFETCH(VectorPath, path);
        DocumentStore store;
        store.adopt(pages(1), {});
        store.commitDrawnPath(path);
        // A single point or a non-finite coordinate is dropped without a trace: the page keeps the
        // three top-level layers it started with and no undo step is pushed.
        QCOMPARE(store.page()->layers.size(), 3);
        QCOMPARE(store.undoManager().count(), 0);
    }

    void editedPathGrowingLeftKeepsItsPlace()
    {
        // The 30 degree rotation makes the test sensitive to how the frame is re-anchored: moving
        // the frame's origin without compensating would shift every point on the page.
        Layer line = rect(QStringLiteral("r"), QRectF(100, 100, 10, 10));
        line.rotation = 30;
        DocumentStore store;
        open(store, {line});
        const QPointF corner = firstAnchorOnPage(store, QStringLiteral("r"));
        VectorPath edited = line.kind.path;
        // With the rect's path spanning x 0 to 10, a point at x -20 widens it to 30 units, the
        // expected frame width, and pushes the frame's left edge below 100.
        edited.points.append(VectorPoint::corner(QPointF(-20, 5)));
        store.commitEditedPath(edited, QStringLiteral("r"), QStringLiteral("Add Point"));
        const Layer after = layer(store, QStringLiteral("r"));
        QVERIFY(after.frame.left() < 100);
        QCOMPARE(after.frame.width(), 30.0);
        QCOMPARE(after.kind.path.bounds().topLeft(), QPointF(0, 0));
        // The first anchor, untouched by the edit, must land within 1e-6 of its old page position
        // even though the frame moved under a rotation.
        QVERIFY(QLineF(firstAnchorOnPage(store, QStringLiteral("r")), corner).length() < 1e-6);
        // One mode is stored per point, so adding a point grows that list too.
        QCOMPARE(after.pointModes.size(), edited.pointCount());
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Add Point"));
    }

    void radiiListIsKeptWhenAnyPointHasOne_data()
    {
        QTest::addColumn<QList<double>>("radii");
        QTest::addColumn<QList<double>>("stored");
        // A negative radius means the point has none; when all three are negative the stored list
        // is empty, but a single zero already counts as a radius and keeps the whole list.
        QTest::newRow("all negative") << QList<double>{-1, -1, -1} << QList<double>{};
        QTest::newRow("one zero") << QList<double>{-1, 0, -1} << QList<double>{-1, 0, -1};
    }

    void radiiListIsKeptWhenAnyPointHasOne()
    {
        QFETCH(QList<double>, radii);
        QFETCH(QList<double>, stored);
        DocumentStore store;
        open(store, {rect(QStringLiteral("r"))});
        VectorPath path = polyline({{0, 0}, {10, 0}, {5, 8}}, true);
        for (int i = 0; i < radii.size(); ++i)
            path.points[i].cornerRadius = radii[i];
        // Only the middle point's mode is set, so the expected modes show the other two recorded
        // as Straight.
        path.points[1].mode = CurveMode::Free;
        store.commitEditedPath(path, QStringLiteral("r"), QStringLiteral("Move Point(s)"));
        QCOMPARE(layer(store, QStringLiteral("r")).pointRadii, stored);
        QCOMPARE(layer(store, QStringLiteral("r")).pointModes,
                 (QList<CurveMode>{CurveMode::Straight, CurveMode::Free, CurveMode::Straight}));
    }

    void scissorsCutInsideAGroup()
    {
        // The cut layer sits third of four children so the test can see where the new piece is
        // inserted in the group's order.
        Layer holder = group(QStringLiteral("G"), {rect(QStringLiteral("c0")), rect(QStringLiteral("c1")),
                                                   rect(QStringLiteral("cut"), QRectF(0, 0, 30, 10)),
                                                   rect(QStringLiteral("c3"))});
        DocumentStore store;
        open(store, {holder});
        store.setSelection(ids({"cut"}));
        // The first piece stays with the original layer and the second becomes a new one.
        store.splitEditedPath(polyline({{0, 0}, {10, 0}}, false), polyline({{20, 0}, {30, 10}}, false),
                              QStringLiteral("cut"));
        const LayerList children = store.page()->children(QStringLiteral("G"));
        // Five children: the new piece takes index 2, the original's old slot, and the original
        // moves up to index 3.
        QCOMPARE(children.size(), 5);
        QCOMPARE(children.at(3).id, QStringLiteral("cut"));
        const QString newID = children.at(2).id;
        for (const char* kept : {"cut", "c0", "c1", "c3"})
            QVERIFY(newID != QLatin1String(kept));
        QCOMPARE(children.at(3).kind.path.pointCount(), 2);
        // The new layer's page origin is (20, 0), the first anchor of the second piece; value_or
        // with NaN turns a missing origin into a failed comparison.
        QCOMPARE(store.page()->absoluteOrigin(children.at(2).id).value_or(QPointF(qQNaN(), 0)), QPointF(20, 0));
        QCOMPARE(children.at(2).name, QStringLiteral("cut"));
        // The selection stays on the original layer, not on the new piece.
        QCOMPARE(store.selection(), ids({"cut"}));
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Cut Path"));
        // One undo removes the piece and restores the original path, so the cut was a single step.
        store.undo();
        QCOMPARE(store.page()->children(QStringLiteral("G")).size(), 4);
        QCOMPARE(layer(store, QStringLiteral("cut")).kind.path, rect(QStringLiteral("cut"), QRectF(0, 0, 30, 10)).kind.path);
    }

    void armScissors_data()
    {
        QTest::addColumn<QSet<QString>>("selected");
        QTest::addColumn<bool>("armed");
        // Scissors arm only for exactly one selected path; a picture or two paths leave the select
        // tool and a zero token.
        QTest::newRow("one path") << ids({"r"}) << true;
        QTest::newRow("a picture") << ids({"pic"}) << false;
        QTest::newRow("two paths") << ids({"r", "s"}) << false;
    }

    void armScissors()
    {
        QFETCH(QSet<QString>, selected);
        QFETCH(bool, armed);
        DocumentStore store;
        open(store, {rect(QStringLiteral("r")), rect(QStringLiteral("s")), picture(QStringLiteral("pic"))});
        store.setSelection(selected);
        store.armScissors();
        QCOMPARE(store.tool(), armed ? DocumentStore::Tool::scissors : DocumentStore::Tool::select);
        // Arming also sets the edit-path token to 1.
        QCOMPARE(store.editPathToken(), armed ? 1 : 0);
    }

    void oneDragOfWarpsIsOneStep()
    {
        DocumentStore store;
        open(store, {picture(QStringLiteral("pic"))});
        // Thirty moves of corner 2 in one drag; the last, 1 + 30 / 100, sets its x to 1.3.
        for (int move = 1; move <= 30; ++move)
            store.warpCorner(QStringLiteral("pic"), 2, QPointF(1 + move / 100.0, 1));
        // All thirty moves merge into one Distort step.
        QCOMPARE(store.undoManager().count(), 1);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Distort"));
        // Corners are unit coordinates in the order (0, 0), (1, 0), (1, 1), (0, 1); only corner 2
        // moved, from (1, 1) to (1.3, 1).
        QCOMPARE(layer(store, QStringLiteral("pic")).distortion,
                 (QList<QPointF>{{0, 0}, {1, 0}, {1.3, 1}, {0, 1}}));
        // Ending the coalescing makes the next warp start a second step, so two undos are needed
        // to clear the distortion.
        store.endCoalescing();
        store.warpCorner(QStringLiteral("pic"), 0, QPointF(0.1, 0.1));
        QCOMPARE(store.undoManager().count(), 2);
        store.undo();
        store.undo();
        QVERIFY(layer(store, QStringLiteral("pic")).distortion.isEmpty());
    }

    void warpCornerOutOfRangeOrOnAShape()
    {
        DocumentStore store;
        open(store, {picture(QStringLiteral("pic")), rect(QStringLiteral("r"))});
        // Indices 4 and -1 fall outside the four corners 0 to 3 and record nothing.
        store.warpCorner(QStringLiteral("pic"), 4, QPointF(0.5, 0.5));
        store.warpCorner(QStringLiteral("pic"), -1, QPointF(0.5, 0.5));
        QCOMPARE(store.undoManager().count(), 0);
        // A rect is a path layer, and the test expects it to stay undistorted.
        store.warpCorner(QStringLiteral("r"), 1, QPointF(0.5, 0.5));
        QVERIFY(layer(store, QStringLiteral("r")).distortion.isEmpty());
    }

    void skewIsClamped_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("storedX");
        QTest::addColumn<double>("storedY");
        // Values are clamped to -85 to 85 degrees and a NaN or infinite one becomes 0: 100 stores
        // 85, -90 stores -85.
        QTest::newRow("too far and not a number") << "r" << 100.0 << qQNaN() << 85.0 << 0.0;
        QTest::newRow("within range") << "r" << -20.0 << 10.0 << -20.0 << 10.0;
        QTest::newRow("below range and infinite") << "r" << -90.0 << qInf() << -85.0 << 0.0;
        // Pictures and artboards keep zero skew whatever is asked.
        QTest::newRow("picture") << "pic" << 10.0 << 10.0 << 0.0 << 0.0;
        QTest::newRow("artboard") << "board" << 10.0 << 10.0 << 0.0 << 0.0;
    }

    void skewIsClamped()
    {
        QFETCH(QString, id);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(double, storedX);
        QFETCH(double, storedY);
        DocumentStore store;
        Layer board = group(QStringLiteral("board"), {}, true);
        board.frame.moveLeft(500);
        open(store, {rect(QStringLiteral("r")), picture(QStringLiteral("pic")), board});
        // Skewing twice with the same values checks that the second call, changing nothing, adds
        // no second step.
        store.skew(id, x, y);
        store.skew(id, x, y);
        QCOMPARE(layer(store, id).skewX, storedX);
        QCOMPARE(layer(store, id).skewY, storedY);
        // Pictures and artboards keep no skew, so nothing changed and nothing is recorded.
        const bool changed = id == QLatin1String("r");
        QCOMPARE(store.undoManager().count(), changed ? 1 : 0);
        QCOMPARE(store.undoManager().undoText(), changed ? QStringLiteral("Skew") : QString());
    }

    void perspectiveMakesAPathOnTheCorners()
    {
        // A text layer shows that perspective turns a layer that is not a path into one.
        Layer text(LayerKind::makeText(TextRun()), QStringLiteral("t"));
        text.frame = QRectF(10, 10, 100, 50);
        DocumentStore store;
        open(store, {text, picture(QStringLiteral("pic"))});
        const VectorPath base = polyline({{0, 0}, {100, 0}, {100, 50}, {0, 50}}, false);
        // Corners in unit coordinates of the base rect: (1, 0.2) maps to x 100 and y 0.2 × 50 =
        // 10, i.e. (100, 10), and (1, 0.8) to (100, 40).
        const QList<QPointF> corners{{0, 0}, {1, 0.2}, {1, 0.8}, {0, 1}};
        store.perspective(QStringLiteral("t"), base, QRectF(10, 10, 100, 50), corners);
        // Once the layer is a path the corner warp is refused, so the history still holds only the
        // Perspective step.
        store.warpCorner(QStringLiteral("t"), 0, QPointF(0.5, 0.5));
        const Layer warped = layer(store, QStringLiteral("t"));
        QVERIFY(warped.kind.isPath());
        QVERIFY(warped.kind.path.closed);
        // Corners 0 and 3 still span the full rect, so the frame is unchanged.
        QCOMPARE(warped.frame, QRectF(10, 10, 100, 50));
        QCOMPARE(warped.kind.path.points.at(1).anchor, QPointF(100, 10));
        QCOMPARE(warped.kind.path.points.at(2).anchor, QPointF(100, 40));
        QCOMPARE(store.undoManager().count(), 1);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Perspective"));

        // A picture given the same perspective stays an image.
        store.perspective(QStringLiteral("pic"), base, QRectF(0, 0, 40, 40), corners);
        QVERIFY(layer(store, QStringLiteral("pic")).kind.isImage());
    }

    void unskewAndFlattenDistortTheSelection()
    {
        Layer pic = picture(QStringLiteral("pic"));
        pic.distortion = {{0, 0}, {1, 0.1}, {1, 1}, {0, 1}};
        Layer slanted = rect(QStringLiteral("r"));
        slanted.skewX = 20;
        slanted.skewY = -5;
        DocumentStore store;
        open(store, {pic, slanted});
        // Both layers are selected; each command changes only the layer it applies to and adds one
        // step.
        store.setSelection(ids({"pic", "r"}));
        store.unskew();
        QCOMPARE(layer(store, QStringLiteral("r")).skewX, 0.0);
        QCOMPARE(layer(store, QStringLiteral("r")).skewY, 0.0);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Remove Skew"));
        store.flattenDistort();
        QVERIFY(layer(store, QStringLiteral("pic")).distortion.isEmpty());
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Flatten Distort"));
        QCOMPARE(store.undoManager().count(), 2);
    }
};

TQ_TEST_MAIN(TestPaths)
#include "tst_paths.moc"
