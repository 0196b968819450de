/*
 * Checks VectorizeShapes in its two steps: `flattened` turns a document's layers into one flat
 * list of shapes in page coordinates, and `fit` places such shapes into a picture layer's frame as
 * one named group with an offset. The flattening test nests framed groups and an artboard so that
 * the expected frames show how origins add up. The fitting tests vary the stated drawing size
 * (none, 400 x 200 and zero) and compare the group's frame, name and offset.
 */
#include "tests/document/StoreFixtures.h"
#include "tests/support/TestSupport.h"

#include "ai/VectorizeShapes.h"

using namespace storefixtures;

namespace {

// Builds a group through the fixtures' helper and then gives it a frame; the expectations below
// read the children's rects relative to this frame's origin.
Layer framedGroup(const QString& id, const QRectF& frame, LayerList children, bool artboard = false)
{
    Layer layer = group(id, std::move(children), artboard);
    layer.frame = frame;
    return layer;
}

// Collects names in list order, so a whole flattened result can be compared in one QCOMPARE.
QStringList names(const QList<Layer>& layers)
{
    QStringList out;
    for (const Layer& layer : layers)
        out.append(layer.name);
    return out;
}

} // namespace

// The drawing's shapes flattened and fitted into a picture's frame.
class TestVectorizeShapes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void flattensPlainGroupsAndKeepsArtboards()
    {
        Page page(QStringLiteral("Page 1"));
        // The tree is a loose rect a, a group outer at (100, 200) holding b and a group inner at
        // (10, 20) that holds c, and an artboard board at (300, 0) holding d.
        page.layers = {
            rect(QStringLiteral("a"), QRectF(1, 1, 5, 5)),
            framedGroup(QStringLiteral("outer"), QRectF(100, 200, 50, 50),
                        {rect(QStringLiteral("b"), QRectF(2, 3, 5, 5)),
                         framedGroup(QStringLiteral("inner"), QRectF(10, 20, 30, 30), {rect(QStringLiteral("c"), QRectF(1, 1, 4, 4))})}),
            framedGroup(QStringLiteral("board"), QRectF(300, 0, 80, 80), {rect(QStringLiteral("d"), QRectF(5, 5, 5, 5))}, true),
        };
        Document drawing;
        // The second page is empty and adds no shapes to the expected list.
        drawing.pages = {page, Page(QStringLiteral("Page 2"))};
        const QList<Layer> shapes = VectorizeShapes::flattened(drawing);
        // Plain groups vanish and their leaves come out in order, while the artboard stays as a
        // single entry.
        QCOMPARE(names(shapes), QStringList({"a", "b", "c", "board"}));
        // b's (2, 3) plus outer's origin (100, 200) gives (102, 203).
        QCOMPARE(shapes.at(1).frame, QRectF(102, 203, 5, 5));
        // Offsets add through both groups: c's (1, 1) + inner's (10, 20) + outer's (100, 200) =
        // (111, 221), and the 4 x 4 size is unchanged.
        QCOMPARE(shapes.at(2).frame, QRectF(111, 221, 4, 4));
        // The artboard keeps its own frame and still holds d as its one child.
        QCOMPARE(shapes.at(3).frame, QRectF(300, 0, 80, 80));
        QCOMPARE(shapes.at(3).children().size(), 1);
        // An empty document flattens to an empty list.
        QVERIFY(VectorizeShapes::flattened(Document()).isEmpty());
    }

    // The stated size, or without one the shapes' own bounds, fills the frame; then the group hugs the shapes.
    void fitsIntoThePictureFrame_data()
    {
        QTest::addColumn<bool>("stated");
        QTest::addColumn<QRectF>("groupFrame");
        // offset is where the shapes' top-left lands after scaling; it is reported apart from the
        // group frame, which both rows put at the origin.
        QTest::addColumn<QPointF>("offset");
        // Shapes span (50, 50)-(150, 100); the picture's frame is 200 x 100.
        QTest::newRow("no size") << false << QRectF(0, 0, 200, 100) << QPointF(0, 0);
        // Stated 400 x 200: half scale, the shapes end up at (25, 25)-(75, 50).
        QTest::newRow("stated size") << true << QRectF(0, 0, 50, 25) << QPointF(25, 25);
    }
    void fitsIntoThePictureFrame()
    {
        QFETCH(bool, stated);
        QFETCH(QRectF, groupFrame);
        QFETCH(QPointF, offset);
        Layer picture(LayerKind::makeImage(QStringLiteral("images/1-1.png")), QStringLiteral("pic"));
        picture.name = QStringLiteral("Photo");
        // The picture's position (7, 9) appears in neither expected frame nor offset; only its 200
        // x 100 size matters.
        picture.frame = QRectF(7, 9, 200, 100);
        // Together a and b span (50, 50)-(150, 100), a 100 x 50 box.
        const QList<Layer> shapes{rect(QStringLiteral("a"), QRectF(50, 50, 50, 25)), rect(QStringLiteral("b"), QRectF(100, 75, 50, 25))};
        // Stated 400 x 200 against the 200 x 100 frame gives scale 0.5; without a size the 100 x
        // 50 bounds stretch to fill 200 x 100.
        const std::optional<QSizeF> size = stated ? std::optional(QSizeF(400, 200)) : std::nullopt;
        const VectorizeShapes::Fitted fitted = VectorizeShapes::fit(shapes, size, picture);
        // The group's name is the picture's name followed by " vector".
        QCOMPARE(fitted.group.name, QStringLiteral("Photo vector"));
        QCOMPARE(fitted.group.frame, groupFrame);
        QCOMPARE(fitted.offset, offset);
        // The shapes are moved so that the first one sits at the group's origin.
        QCOMPARE(fitted.group.children().first().frame.topLeft(), QPointF(0, 0));
    }

    // A stated size of zero is no box to fit: the shapes' bounds are used instead.
    void zeroDrawingSizeFallsBackToTheShapes()
    {
        Layer picture(LayerKind::makeImage(QStringLiteral("images/1-1.png")), QStringLiteral("pic"));
        picture.frame = QRectF(0, 0, 100, 100);
        const QList<Layer> shapes{rect(QStringLiteral("a"), QRectF(10, 10, 20, 40))};
        // A 0 x 0 size is passed as a value, not nullopt, and still yields the no-size result.
        const VectorizeShapes::Fitted fitted = VectorizeShapes::fit(shapes, QSizeF(0, 0), picture);
        // This picture has no name set, and the group is called "Vectorized" instead.
        QCOMPARE(fitted.group.name, QStringLiteral("Vectorized"));
        // The shape's 20 x 40 bounds give a group as large as the whole 100 x 100 frame.
        QCOMPARE(fitted.group.frame, QRectF(0, 0, 100, 100));
        QCOMPARE(fitted.offset, QPointF(0, 0));
    }
};

TQ_TEST_MAIN(TestVectorizeShapes)
#include "tst_vectorizeshapes.moc"
