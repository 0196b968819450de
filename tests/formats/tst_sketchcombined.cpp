#include "core/boolean/CombinedShape.h"
#include "core/boolean/PathBoolean.h"
#include "core/geometry/Compose.h"
#include "core/render/Renderer.h"
#include "document/DocumentStore.h"
#include "tests/formats/SketchShapesFile.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

// A page heavy with combined shapes has them worked out while it is read, off the main
// thread: drawing it there afterwards works none out, and draws them as before.

namespace {

// The combined outline worked out here from the members, as a combined shape draws.
QPainterPath expectedOutline(const Layer& shape)
{
    const Qt::FillRule rule = shape.kind.windingRule == WindingRule::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill;
    QList<PathBoolean::Step> steps;
    for (const Layer& member : shape.children()) {
        QPainterPath path = Compose::transform(member).map(Compose::outline(member));
        path.setFillRule(rule);
        steps.append({path, CombinedShape::operationFor(shape, member)});
    }
    return PathBoolean::fold(steps).valueOr(QPainterPath());
}

// Opens `bytes` as a Sketch file named `name` in `dir`, read to its end.
bool openSketch(DocumentStore& store, const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    store.newDocument();
    store.open(QUrl::fromLocalFile(file.fileName()));
    return QTest::qWaitFor([&store] { return !store.isLoading(); });
}

} // namespace

class TestSketchCombined : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void combinedShapesAreWorkedOutWhereThePageIsRead()
    {
        QTemporaryDir dir;
        DocumentStore store;
        QVERIFY(openSketch(store, dir, QStringLiteral("icons.sketch"),
                           tq::test::shapeHeavySketch(6, 5, {97, QStringLiteral("48.2")})));
        QVERIFY(store.page());
        const LayerList& layers = store.page()->layers;
        QCOMPARE(layers.layerCount(), 1 + 6 * (1 + 5 * 4));

        const quint64 before = CombinedShape::outlinesMade();
        const QList<Drawable> drawables = Compose::flatten(layers);
        Compose::visibleBounds(layers.first());
        QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        Renderer({}, std::nullopt, false).drawInto(drawables, image, QTransform(), QRectF(0, 0, 200, 200));
        QCOMPARE(CombinedShape::outlinesMade(), before);

        int shapes = 0;
        for (const Drawable& drawable : drawables) {
            if (!drawable.layer().kind.isShapeGroup())
                continue;
            ++shapes;
            QVERIFY(drawable.path);
            QCOMPARE(*drawable.path, expectedOutline(drawable.layer()));
            QVERIFY(!drawable.path->isEmpty());
        }
        QCOMPARE(shapes, 30);
    }

    // A combined shape changed after it was read is worked out again, not drawn as before.
    void changedMembersAreWorkedOutAgain()
    {
        QTemporaryDir dir;
        DocumentStore store;
        QVERIFY(openSketch(store, dir, QStringLiteral("icon.sketch"), tq::test::shapeHeavySketch(1, 1)));
        Layer icon = store.page()->layers.first().children().first().children().first();
        QVERIFY(icon.kind.isShapeGroup());
        const QPainterPath read = CombinedShape::outline(icon);
        icon.kind.children[2].visible = false; // the bar across the ring
        const quint64 before = CombinedShape::outlinesMade();
        const QPainterPath changed = CombinedShape::outline(icon);
        QCOMPARE(CombinedShape::outlinesMade(), before + 1);
        QCOMPARE(changed.boundingRect().toRect(), icon.children().first().frame.toRect()); // the ring alone
        QVERIFY(read.boundingRect().width() > changed.boundingRect().width());
    }
};

QTEST_MAIN(TestSketchCombined)
#include "tst_sketchcombined.moc"
