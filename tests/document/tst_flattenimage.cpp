/*
 * Tests the store's flatten-to-image command, which replaces the selected layers with one image
 * layer whose encoded picture the document source keeps under the layer's image key. The helpers
 * build a one-page document of solid-coloured rectangles. Each test selects some of them, calls
 * flattenToImage, then checks the status text, the undo name, the new layer's name and place, and
 * the pixels of the stored picture, which pictureAt samples. An empty selection must push no undo
 * step. Undoing a flatten brings the layers back and leaves the picture in the source.
 */
#include "core/source/DocumentSource.h"
#include "document/DocumentStore.h"
#include "tests/document/StoreFixtures.h"
#include "tests/support/TestSupport.h"

#include <QUndoStack>

using namespace storefixtures;

namespace {

// Swaps the fixture rectangle's fills for one solid fill, so every pixel of the flattened picture
// has a known colour to compare against.
Layer filled(const QString& id, const QRectF& frame, const QColor& color)
{
    Layer layer = rect(id, frame);
    layer.fills = {Fill{Paint::solid(Color::fromQColor(color)), 1}};
    return layer;
}

// Wraps the layers as the only page of a new document, ready for DocumentStore::adopt.
Document onePage(const LayerList& layers)
{
    Document document;
    Page page(QStringLiteral("Only"));
    page.layers = layers;
    document.pages.append(page);
    return document;
}

// The flattened picture's pixel at a point of its layer's own space.
QColor pictureAt(const DocumentStore& store, const Layer& layer, QPointF point)
{
    // QHash::value gives an empty byte array for an unknown key, so a missing picture decodes to a
    // null image. sx and sy are picture pixels per layer unit: a 120-pixel-wide picture for a
    // 60-unit frame gives sx 2, so x 55 reads pixel column 110.
    const QImage image = QImage::fromData(store.source()->images().value(layer.kind.imageKey));
    const double sx = image.width() / layer.frame.width();
    const double sy = image.height() / layer.frame.height();
    // int() truncates toward zero, so for non-negative coordinates a point reads the pixel that
    // contains it.
    return image.pixelColor(int(point.x() * sx), int(point.y() * sy));
}

} // namespace

class TestFlattenImage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void needsSelection()
    {
        // Nothing is selected after adopt, so the command must only report and record no step.
        DocumentStore store;
        store.adopt(onePage({rect(QStringLiteral("a"))}), {});
        store.flattenToImage();
        QCOMPARE(store.status(), QStringLiteral("Select what should become one picture"));
        QCOMPARE(store.undoManager().count(), 0);
    }

    void namesAndStatus_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("status");
        // One selected layer lends its name to the picture. Several give the name "Flattened", and
        // the status counts them.
        QTest::newRow("one") << QStringList{"Logo"} << "Logo" << "Flattened it into one picture";
        QTest::newRow("three") << QStringList{"Logo", "b", "c"} << "Flattened" << "Flattened 3 layers into one picture";
    }

    void namesAndStatus()
    {
        QFETCH(QStringList, selected);
        QFETCH(QString, name);
        QFETCH(QString, status);
        DocumentStore store;
        store.adopt(onePage({filled(QStringLiteral("Logo"), QRectF(10, 10, 20, 20), Qt::red),
                             filled(QStringLiteral("b"), QRectF(40, 10, 20, 20), Qt::blue),
                             filled(QStringLiteral("c"), QRectF(70, 10, 20, 20), Qt::green),
                             filled(QStringLiteral("keep"), QRectF(0, 50, 5, 5), Qt::black)}),
                    {});
        store.setSelection(QSet<QString>(selected.begin(), selected.end()));
        store.flattenToImage();
        QCOMPARE(store.status(), status);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Flatten to Image"));
        // Four layers, minus the selected ones, plus the one picture: 4 − 3 + 1 = 2 in the "three"
        // row.
        QCOMPARE(store.page()->layers.size(), 4 - int(selected.size()) + 1);
        const Layer* made = store.page()->find(*store.selectedLayerID());
        QVERIFY(made && made->kind.isImage());
        QCOMPARE(made->name, name);
        // Logo at (10, 10) is the leftmost and topmost selected layer, so it fixes the picture's
        // corner.
        QCOMPARE(made->frame.topLeft(), QPointF(10, 10));
        // The point is in the picture's own space, so (10, 10) lies at page (20, 20), inside the
        // red Logo.
        QCOMPARE(pictureAt(store, *made, QPointF(10, 10)).rgb(), QColor(Qt::red).rgb());
        // It takes the place of the topmost flattened layer, below "keep".
        QCOMPARE(store.page()->layers.last().id, QStringLiteral("keep"));

        // The key is kept so the test can show, after undo, that the source still holds the
        // picture.
        const QString key = made->kind.imageKey;
        store.undo();
        for (const QString& id : selected)
            QVERIFY(store.page()->contains(id));
        QVERIFY(store.source()->images().contains(key));
    }

    // Inside a moved group the picture sits where the layer was, in the group's space.
    void staysInPlaceInsideGroups()
    {
        // Moving the group to (100, 100) puts r at page (110, 110), where the picture must stay.
        Layer inner = group(QStringLiteral("g"), {filled(QStringLiteral("r"), QRectF(10, 10, 20, 20), Qt::red)});
        inner.frame = QRectF(100, 100, 200, 200);
        DocumentStore store;
        store.adopt(onePage({inner, filled(QStringLiteral("top"), QRectF(0, 0, 20, 20), Qt::blue)}), {});
        store.setSelection({QStringLiteral("r")});
        store.flattenToImage();
        const QString id = *store.selectedLayerID();
        QCOMPARE(store.page()->parentOf(id), std::optional<QString>(QStringLiteral("g")));
        // The picture covers only r, so it takes r's 20 × 20 size.
        QCOMPARE(store.page()->find(id)->frame.size(), QSizeF(20, 20));
        QCOMPARE(store.page()->absoluteOrigin(id), std::optional<QPointF>(QPointF(110, 110)));
    }

    // Layers of different parents keep where they show relative to each other.
    void mixedParentsKeepTheirPlaces()
    {
        // g's frame at (50, 0) puts r at page (50, 0), while top sits at page (0, 0).
        Layer inner = group(QStringLiteral("g"), {filled(QStringLiteral("r"), QRectF(0, 0, 10, 10), Qt::red)});
        inner.frame = QRectF(50, 0, 100, 100);
        DocumentStore store;
        store.adopt(onePage({filled(QStringLiteral("top"), QRectF(0, 0, 10, 10), Qt::blue), inner}), {});
        store.setSelection({QStringLiteral("r"), QStringLiteral("top")});
        store.flattenToImage();
        const Layer made = *store.page()->find(*store.selectedLayerID());
        // Drawn in the group's space, "top" 50 units left of "r": both keep their places.
        QCOMPARE(store.page()->parentOf(made.id), std::optional<QString>(QStringLiteral("g")));
        // The union's page corner comes from top at (0, 0).
        QCOMPARE(store.page()->absoluteOrigin(made.id), std::optional<QPointF>(QPointF(0, 0)));
        // The width 60 runs from top's left edge at 0 to r's right edge at 60.
        QCOMPARE(made.frame.size(), QSizeF(60, 10));
        // Samples top's blue at 5, r's red at 55, and the clear gap between them at 30.
        QCOMPARE(pictureAt(store, made, QPointF(5, 5)).rgb(), QColor(Qt::blue).rgb());
        QCOMPARE(pictureAt(store, made, QPointF(55, 5)).rgb(), QColor(Qt::red).rgb());
        QCOMPARE(pictureAt(store, made, QPointF(30, 5)).alpha(), 0);
    }
};

TQ_TEST_MAIN(TestFlattenImage)
#include "tst_flattenimage.moc"
