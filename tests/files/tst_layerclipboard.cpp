/*
 * Tests copy and paste of layers through the system clipboard via DocumentStore. copySelection
 * puts a CopiedLayers object on the clipboard that declares its flavours at once but makes them
 * off the main thread, so tests wait with copyMade before reading them. paste and pasteAtSelection
 * pick a route from what the clipboard offers (our layers, SVG text or markup, file URLs, or a
 * picture). Each adds its result as one undo step, some only after background work that the tests
 * await with QTRY_ or waitUntil. The helpers build one-page documents, boards, picture layers and
 * payloads, and init empties the clipboard before every test so no copy carries over.
 */
#include "tests/support/TestSupport.h"

#include "core/source/DocumentSource.h"
#include "core/source/ModelJson.h"
#include "core/source/PictureKey.h"
#include "core/source/TavelquillFile.h"
#include "core/source/Zip.h"
#include "core/formats/svg/SVGReader.h"
#include "document/DocumentStore.h"
#include "files/CopiedLayers.h"
#include "tests/document/StoreFixtures.h"
#include "tests/files/PixelFixtures.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUndoStack>

using pixelfixtures::png;
using pixelfixtures::redPicture;
using storefixtures::group;
using storefixtures::rect;

namespace {

// This is fetched fresh on each use because the clipboard's data object can be replaced after a
// copy or setMimeData; aProgramTurnedAwayGetsTheCopyOfferedAgain relies on comparing two such
// pointers.
const QMimeData* clipboard() { return QGuiApplication::clipboard()->mimeData(); }

// Waits until our copy on the clipboard has made every flavour it offers (they are made
// off the main thread).
bool copyMade()
{
    // CopiedLayers::of yields null when the clipboard holds no copy of ours, and that counts as
    // not made. So this returns false if the clipboard never holds a complete copy of ours before
    // waitUntil gives up.
    return tq::test::waitUntil([] {
        const CopiedLayers* copy = CopiedLayers::of(clipboard());
        return copy && copy->isComplete();
    }, 60000);
}

// Bytes of noise (which do not compress) that start as a PNG file does.
QByteArray noiseBytes(qsizetype size)
{
    // A fixed seed of 11 and one multiply-add step per byte, keeping the top 8 bits, give the same
    // bytes for the same size on every run, so PictureKey::of is stable. Qt::Uninitialized skips
    // zero-filling because the loop overwrites every byte. Only the first eight bytes are then
    // replaced.
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 seed = 11;
    for (char& byte : bytes)
        byte = char((seed = seed * 1664525u + 1013904223u) >> 24);
    bytes.replace(0, 8, QByteArray::fromHex("89504e470d0a1a0a"));
    return bytes;
}


// Clipboard data that counts what a paste asks of it: each ask of another program's
// clipboard is a transfer, slow for a large picture.
class CountingMimeData : public QMimeData {
public:
    // Maps each MIME type to how many times a paste asked for it. It is mutable because
    // retrieveData is const.
    mutable QHash<QString, int> asked;

protected:
    QVariant retrieveData(const QString& type, QMetaType meta) const override
    {
        // The ask is counted before delegating, so an ask that the base class answers with nothing
        // still counts.
        ++asked[type];
        return QMimeData::retrieveData(type, meta);
    }
};

// Builds one page named "Page 1" holding the given layers in the given order, inside an otherwise
// empty document.
Document onePage(const QList<Layer>& layers)
{
    Page page(QStringLiteral("Page 1"));
    for (const Layer& layer : layers)
        page.layers.append(layer);
    Document document;
    document.pages.append(page);
    return document;
}

// The group is made with group's third argument set to true, which gives the board layers that
// artboardsGoToTheNextSlots finds still marked isArtboard after pasting. It then gets an explicit
// frame.
Layer board(const QString& id, const QRectF& frame, LayerList children = {})
{
    Layer layer = group(id, std::move(children), true);
    layer.frame = frame;
    return layer;
}

// The image layer refers to its picture only by key, so the bytes must be handed to the store
// separately under the same key. Its name repeats the id.
Layer picture(const QString& id, const QString& key, const QRectF& frame)
{
    Layer layer(LayerKind::makeImage(key), id);
    layer.name = id;
    layer.frame = frame;
    return layer;
}

// A document of one picture layer "p" showing `bytes` in `frame`, the layer selected.
void adoptPicture(DocumentStore& store, const QByteArray& bytes, const QRectF& frame)
{
    // The key is derived from the bytes themselves, so the layer, the image map and the clipboard
    // payload agree. hostilePayloads shows that a pair whose key does not match its bytes is left
    // out on paste.
    const QString key = PictureKey::of(bytes);
    store.adopt(onePage({picture(QStringLiteral("p"), key, frame)}), {{key, bytes}});
    store.setSelection({QStringLiteral("p")});
}

// Lists only the current page's top-level ids, in page order; layers inside groups are not
// included.
QStringList topIDs(const DocumentStore& store)
{
    QStringList ids;
    for (const Layer& layer : store.page()->layers)
        ids.append(layer.id);
    return ids;
}

const Layer* selected(const DocumentStore& store)
{
    // Returns null when selectedLayerID gives no id. Otherwise it looks the id up anywhere on the
    // current page.
    const std::optional<QString> id = store.selectedLayerID();
    return id ? store.page()->find(*id) : nullptr;
}

// Returns an empty string when the file can't be opened or not all bytes were written, so a caller
// can tell failure from a path.
QString writeFile(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

// Encodes through a QBuffer that writes straight into bytes, making real JPEG data for the file
// URL tests.
QByteArray jpeg(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

} // namespace

class TestLayerClipboard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test function, so CopiedLayers::of finds no copy left over from an earlier
    // test and a paste sees only what this test put on the clipboard.
    void init() { QGuiApplication::clipboard()->clear(); }

    // Both rows offer the layers, PNG, TIFF and SVG flavours. Only the rectangle-only copy also
    // offers plain text.
    void copyFlavours_data()
    {
        QTest::addColumn<bool>("withPicture");
        QTest::addColumn<QStringList>("types");
        QTest::newRow("rectangle") << false
                                   << QStringList{"com.tavelquill.layers", "image/png", "image/tiff", "image/svg+xml",
                                                  "text/plain"};
        QTest::newRow("group with a picture")
            << true << QStringList{"com.tavelquill.layers", "image/png", "image/tiff", "image/svg+xml"};
    }

    void copyFlavours()
    {
        QFETCH(bool, withPicture);
        QFETCH(QStringList, types);
        // A 20 by 10 red PNG, keyed by its own bytes so the group's picture layer and the image
        // map agree.
        const QByteArray bytes = png(redPicture(20, 10));
        const QString key = PictureKey::of(bytes);
        LayerList children{rect(QStringLiteral("a"), QRectF(0, 0, 20, 20))};
        if (withPicture)
            children.append(picture(QStringLiteral("p"), key, QRectF(5, 5, 20, 10)));
        DocumentStore store;
        store.adopt(onePage({group(QStringLiteral("g"), children)}), {{key, bytes}});
        store.setSelection({QStringLiteral("g")});
        store.copySelection();
        // Declared at once, made a moment later off the main thread.
        QCOMPARE(clipboard()->formats(), types);
        QVERIFY(copyMade());
        QCOMPARE(clipboard()->formats(), types);
        // decodeClipboard gives nullopt for data it cannot read, so QVERIFY(decoded) checks that
        // our own format round-trips.
        const std::optional<TavelquillFile::Clipboard> decoded =
            TavelquillFile::decodeClipboard(clipboard()->data(DocumentStore::pasteboardType()));
        QVERIFY(decoded);
        QCOMPARE(decoded->layers.size(), 1);
        // The pictures the copied layers show travel along, and only those.
        QCOMPARE(decoded->images.keys(), withPicture ? QStringList{key} : QStringList());
        QCOMPARE(decoded->images.value(key), withPicture ? bytes : QByteArray());
        QVERIFY(!QImage::fromData(clipboard()->data(QStringLiteral("image/png"))).isNull());
        // TIFF is decoded with an explicit format name, while PNG above is detected from its data.
        QVERIFY(!QImage::fromData(clipboard()->data(QStringLiteral("image/tiff")), "TIFF").isNull());
        QVERIFY(clipboard()->data(QStringLiteral("image/svg+xml")).contains("<svg"));
    }

    // The picture flavours show the layers at their own size in device pixels, up to
    // 2048 on the longer side: a small shape is not blown up to 2048.
    void copiedPictureSize_data()
    {
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<QSize>("points"); // the expected size at a pixel ratio of 1
        QTest::newRow("small rectangle") << QRectF(40, 30, 200, 120) << QSize(200, 120);
        QTest::newRow("tall") << QRectF(0, 0, 30, 900) << QSize(30, 900);
        QTest::newRow("wide, capped") << QRectF(0, 0, 4096, 1024) << QSize(2048, 512);
        QTest::newRow("tall, capped") << QRectF(-100, 0, 500, 5000) << QSize(205, 2048);
        QTest::newRow("exactly the cap") << QRectF(0, 0, 2048, 100) << QSize(2048, 100);
    }
    // The scale is the screen's pixel ratio, at least 1, lowered so the longer side stays within
    // 2048. For "wide, capped", 2048/4096 = 0.5 gives 2048×512. For "tall, capped", 2048/5000 =
    // 0.4096 gives 204.8, rounded to 205, by 2048. For "exactly the cap", 2048/2048 = 1 keeps
    // 2048×100 even at ratio 2.
    void copiedPictureSize()
    {
        QFETCH(QRectF, frame);
        QFETCH(QSize, points);
        Layer filled = rect(QStringLiteral("r"), frame);
        // A solid, fully opaque fill is added so the alpha checks below see drawn pixels rather
        // than transparency.
        filled.fills.append(Fill{Paint::solid(Color{0.8, 0.1, 0.1, 1}), 1});
        DocumentStore store;
        store.adopt(onePage({filled}), {});
        store.setSelection({QStringLiteral("r")});
        store.copySelection();
        QVERIFY(copyMade());
        const QImage png = QImage::fromData(clipboard()->data(QStringLiteral("image/png")), "PNG");
        const QImage tiff = QImage::fromData(clipboard()->data(QStringLiteral("image/tiff")), "TIFF");
        const double ratio = std::max(1.0, qGuiApp->devicePixelRatio());
        const double longer = std::max(frame.width(), frame.height());
        const double scale = std::min(ratio, 2048.0 / longer);
        const QSize expected(int(std::lround(frame.width() * scale)), int(std::lround(frame.height() * scale)));
        // At ratio 1 the computed size must equal the row's expected points. At a higher ratio the
        // comparison holds trivially, and only the computed size is checked against the images.
        QCOMPARE(ratio > 1 ? expected : points, expected);
        QCOMPARE(png.size(), expected);
        QCOMPARE(tiff.size(), expected);
        // The shape fills its picture: the middle and the corners are drawn.
        for (const QPoint at : {QPoint(png.width() / 2, png.height() / 2), QPoint(0, 0), QPoint(png.width() - 1, png.height() - 1)})
            QVERIFY(qAlpha(png.pixel(at)) > 200);
    }

    // Every flavour on offer holds something.
    void noEmptyFlavour()
    {
        DocumentStore store;
        store.adopt(onePage({rect(QStringLiteral("r"), QRectF(0, 0, 20, 10))}), {});
        store.setSelection({QStringLiteral("r")});
        store.copySelection();
        QVERIFY(copyMade());
        QVERIFY(!clipboard()->formats().isEmpty());
        // QVERIFY2 prints the format name, so a failure says which flavour was empty.
        for (const QString& format : clipboard()->formats())
            QVERIFY2(!clipboard()->data(format).isEmpty(), qPrintable(format));
    }

    // Layers the clipboard's format cannot hold still go out as a picture and SVG, and
    // the copy says that the layers themselves did not.
    void layersTooDeepForTheClipboardSaySo()
    {
        Layer layer = rect(QStringLiteral("leaf"), QRectF(0, 0, 20, 10));
        // Each pass wraps the previous result in a new group with ids g0, g1 and so on, so the
        // last group is the top one and the leaf sits under ModelJson::maxLayerDepth groups.
        for (int i = 0; i < ModelJson::maxLayerDepth; ++i) {
            layer = Layer(LayerKind::makeGroup({layer}));
            layer.id = QStringLiteral("g%1").arg(i);
        }
        const QString top = layer.id;
        DocumentStore store;
        store.adopt(onePage({layer}), {});
        store.setSelection({top});
        store.copySelection();
        QVERIFY(copyMade());
        // The layers flavour is missing while the PNG flavour is still offered, and the store's
        // status explains why.
        QVERIFY(!clipboard()->formats().contains(DocumentStore::pasteboardType()));
        QVERIFY(clipboard()->formats().contains(QStringLiteral("image/png")));
        QCOMPARE(store.status(), QStringLiteral("The copied layers are nested too deeply for the clipboard. Only a "
                                                "picture and SVG of them were copied."));
    }

    // "inner" is selected before "back", yet "back" comes first in the decoded list, so the copy
    // follows page order, not selection order.
    void copyKeepsPageOrderAndPageOrigins()
    {
        Layer inner = rect(QStringLiteral("inner"), QRectF(10, 10, 5, 5));
        DocumentStore store;
        store.adopt(onePage({rect(QStringLiteral("back"), QRectF(0, 0, 5, 5)),
                             board(QStringLiteral("board"), QRectF(100, 200, 50, 50), {inner})}),
                    {});
        store.setSelection({QStringLiteral("inner"), QStringLiteral("back")});
        store.copySelection();
        QVERIFY(copyMade());
        const std::optional<TavelquillFile::Clipboard> decoded =
            TavelquillFile::decodeClipboard(clipboard()->data(DocumentStore::pasteboardType()));
        QVERIFY(decoded);
        QCOMPARE(decoded->layers.size(), 2);
        QCOMPARE(decoded->layers.at(0).id, QStringLiteral("back"));
        // inner's frame (10, 10) inside the board at (100, 200) is written out in page coordinates
        // as (110, 210).
        QCOMPARE(decoded->layers.at(1).frame, QRectF(110, 210, 5, 5));
    }

    // Pasting while "a" is still selected puts the copy just above "a" inside g, at index 1
    // between a and b. It gets a new id and sits 20 points right and down from a's absolute
    // origin. A single layer gives the undo text "Paste".
    void pasteInFrontOfTheCopiedLayer()
    {
        DocumentStore store;
        store.adopt(onePage({group(QStringLiteral("g"), {rect(QStringLiteral("a"), QRectF(50, 50, 10, 10)),
                                                         rect(QStringLiteral("b"), QRectF(80, 80, 10, 10))})}),
                    {});
        const QPointF origin = *store.page()->absoluteOrigin(QStringLiteral("a"));
        store.setSelection({QStringLiteral("a")});
        store.copySelection();
        store.paste();
        const Layer* pasted = selected(store);
        QVERIFY(pasted);
        QVERIFY(pasted->id != QStringLiteral("a"));
        QCOMPARE(*store.page()->absoluteOrigin(pasted->id), origin + QPointF(20, 20));
        const LayerList children = store.page()->children(QStringLiteral("g"));
        QCOMPARE(children.size(), 3);
        QCOMPARE(children.at(1).id, pasted->id);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Paste"));
    }

    // The 10 by 10 copy is centred on b (100, 100, 40, 40). b's centre is (120, 120), less half of
    // 10, which gives (115, 115). The top-level order becomes a, b, pasted, c, so the paste sits
    // at index 2, right above b.
    void pasteCentresOnAnotherLayer()
    {
        DocumentStore store;
        store.adopt(onePage({rect(QStringLiteral("a"), QRectF(0, 0, 10, 10)),
                             rect(QStringLiteral("b"), QRectF(100, 100, 40, 40)),
                             rect(QStringLiteral("c"), QRectF(300, 0, 10, 10))}),
                    {});
        store.setSelection({QStringLiteral("a")});
        store.copySelection();
        store.setSelection({QStringLiteral("b")});
        store.paste();
        const Layer* pasted = selected(store);
        QVERIFY(pasted);
        QCOMPARE(pasted->frame, QRectF(115, 115, 10, 10));
        QCOMPARE(topIDs(store).indexOf(pasted->id), 2);
    }

    // With nothing selected, "a" at (10, 10) in the board at the origin comes back at (30, 30),
    // the same 20-point offset. Its only ancestor is the board.
    void pasteWithNothingSelectedJoinsTheBoard()
    {
        DocumentStore store;
        store.adopt(onePage({board(QStringLiteral("board"), QRectF(0, 0, 300, 300),
                                   {rect(QStringLiteral("a"), QRectF(10, 10, 10, 10))})}),
                    {});
        store.setSelection({QStringLiteral("a")});
        store.copySelection();
        store.setSelection({});
        store.paste();
        const Layer* pasted = selected(store);
        QVERIFY(pasted);
        QCOMPARE(*store.page()->absoluteOrigin(pasted->id), QPointF(30, 30));
        QCOMPARE(store.page()->ancestors(pasted->id), QStringList{QStringLiteral("board")});
    }

    // The view is asked to show what was pasted, wherever it landed on the page.
    void pasteAsksTheViewToShowIt()
    {
        // The copy comes from another store. "far" at (-1800, 900) lands at (-1780, 920), still
        // offset by 20. The target's zoom serial rises by exactly one, asking the view to reveal
        // that frame.
        DocumentStore from;
        from.adopt(onePage({rect(QStringLiteral("far"), QRectF(-1800, 900, 40, 30))}), {});
        from.setSelection({QStringLiteral("far")});
        from.copySelection();
        DocumentStore to;
        to.adopt(onePage({board(QStringLiteral("board"), QRectF(0, 0, 300, 300))}), {});
        const int serial = to.zoomRequest().serial;
        to.paste();
        QCOMPARE(to.zoomRequest().serial, serial + 1);
        QCOMPARE(to.zoomRequest().intent, ZoomRequest::ZoomIntent::reveal);
        QCOMPARE(to.zoomRequest().area, QRectF(-1780, 920, 40, 30));
    }

    // b1 spans 0 to 100 and b2 spans 150 to 250, so the first copy starts at 250 + 40 = 290. b2's
    // copy keeps its 150 spacing at 440. The undo text counts the layers.
    void artboardsGoToTheNextSlots()
    {
        DocumentStore store;
        store.adopt(onePage({board(QStringLiteral("b1"), QRectF(0, 0, 100, 100)),
                             board(QStringLiteral("b2"), QRectF(150, 0, 100, 100))}),
                    {});
        store.setSelection({QStringLiteral("b1"), QStringLiteral("b2")});
        store.copySelection();
        store.paste();
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Paste 2 Layers"));
        const LayerList layers = store.page()->layers;
        QCOMPARE(layers.size(), 4);
        // Right of the boards by a gap of 40, level with their top, arrangement kept.
        QCOMPARE(layers.at(2).frame, QRectF(290, 0, 100, 100));
        QCOMPARE(layers.at(3).frame, QRectF(440, 0, 100, 100));
        QVERIFY(layers.at(2).isArtboard);
    }

    // The fixture page has three top-level layers, so pasting three more makes six.
    void undoRemovesExactlyThePastedLayers()
    {
        DocumentStore store;
        store.adopt(storefixtures::pages(1), {});
        const QStringList before = topIDs(store);
        store.setSelection({QStringLiteral("P0-a"), QStringLiteral("P0-b"), QStringLiteral("P0-c")});
        store.copySelection();
        store.setSelection({});
        store.paste();
        QCOMPARE(store.page()->layers.size(), 6);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Paste 3 Layers"));
        const QSet<QString> pasted = store.selection();
        QCOMPARE(pasted.size(), 3);
        store.undo();
        QCOMPARE(topIDs(store), before);
        QVERIFY(store.selection().isEmpty());
        store.redo();
        // Redo restores a selection equal to the one after the first paste, so the redone layers
        // carry the same ids rather than new ones.
        QCOMPARE(store.selection(), pasted);
        QCOMPARE(store.page()->layers.size(), 6);
    }

    // b (100, 50) and c (60, 80, 30, 30) together span from x 60 and y 50. The copy's top-left
    // goes to that corner, (60, 50). In top-level order a, b, c, pasted, d it lands at index 3,
    // after c and below d.
    void pasteAtSelection()
    {
        DocumentStore store;
        store.adopt(onePage({rect(QStringLiteral("a"), QRectF(0, 0, 10, 10)),
                             rect(QStringLiteral("b"), QRectF(100, 50, 10, 10)),
                             rect(QStringLiteral("c"), QRectF(60, 80, 30, 30)),
                             rect(QStringLiteral("d"), QRectF(500, 500, 10, 10))}),
                    {});
        store.setSelection({QStringLiteral("a")});
        store.copySelection();
        store.setSelection({QStringLiteral("b"), QStringLiteral("c")});
        store.pasteAtSelection();
        const Layer* pasted = selected(store);
        QVERIFY(pasted);
        QCOMPARE(pasted->frame, QRectF(60, 50, 10, 10));
        QCOMPARE(topIDs(store).indexOf(pasted->id), 3);
    }

    // Both target stores paste the same copy, because copySelection left it on the shared
    // clipboard.
    void picturesComeAlongButNeverReplace()
    {
        const QByteArray bytes = png(redPicture(20, 10));
        const QString key = PictureKey::of(bytes);
        DocumentStore from;
        adoptPicture(from, bytes, QRectF(0, 0, 20, 10));
        from.copySelection();

        DocumentStore fresh;
        fresh.adopt(storefixtures::pages(1), {});
        fresh.paste();
        // A document without the key gains the copied bytes under it.
        QCOMPARE(fresh.source()->images().value(key), bytes);

        // A document that holds other bytes under that key keeps them.
        const QByteArray held("bytes the document had");
        DocumentStore holding;
        holding.adopt(storefixtures::pages(1), {{key, held}});
        holding.paste();
        QCOMPARE(holding.page()->layers.size(), 4);
        // The layer is still pasted (three layers become four), but the image map keeps the bytes
        // it already had under that key.
        QCOMPARE(holding.source()->images().value(key), held);
    }

    // A plain QMimeData offering only PNG takes the picture route. The layer is sized at the
    // picture's 30 by 20 pixels, and QClipboard takes ownership of the data object.
    void otherProgramsPicture()
    {
        DocumentStore store;
        store.adopt(storefixtures::pages(1), {});
        auto* data = new QMimeData;
        data->setData(QStringLiteral("image/png"), png(redPicture(30, 20)));
        QGuiApplication::clipboard()->setMimeData(data);
        store.paste();
        const Layer* pasted = selected(store);
        QVERIFY(pasted);
        QCOMPARE(pasted->name, QStringLiteral("Pasted Image"));
        QCOMPARE(pasted->frame.size(), QSizeF(30, 20));
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Place Image"));
    }

    // One paste asks the clipboard for each flavour at most once, and only for the
    // flavours its route needs.
    void onePasteReadsOnlyWhatItNeeds_data()
    {
        // Rows trace the routes. Our layers read only the layers flavour. PNG with TIFF beside
        // reads PNG alone, leaving TIFF and the 1 MiB flavour unasked. TIFF alone reads TIFF. A
        // hint is read, and then PNG. Text that is not SVG is read, and then PNG.
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QStringList>("read");
        QTest::addColumn<QString>("undo");
        const QStringList own{"com.tavelquill.layers", "image/png", "image/tiff", "image/svg+xml", "text/plain"};
        QTest::newRow("our layers") << own << QStringList{"com.tavelquill.layers"} << "Paste";
        QTest::newRow("a picture with TIFF beside") << QStringList{"image/png", "image/tiff", "application/x-big"}
                                                    << QStringList{"image/png"} << "Place Image";
        QTest::newRow("TIFF only") << QStringList{"image/tiff"} << QStringList{"image/tiff"} << "Place Image";
        // The hint names layer "gone", which the fixture document does not have, and the paste
        // still ends as "Place Image" after reading the PNG.
        QTest::newRow("hinted pixels") << QStringList{"image/png", "com.tavelquill.pixel-hint", "image/tiff"}
                                       << QStringList{"com.tavelquill.pixel-hint", "image/png"} << "Place Image";
        QTest::newRow("text that is no SVG, and a picture") << QStringList{"text/plain", "image/png"}
                                                           << QStringList{"text/plain", "image/png"} << "Place Image";
    }
    void onePasteReadsOnlyWhatItNeeds()
    {
        QFETCH(QStringList, offered);
        QFETCH(QStringList, read);
        QFETCH(QString, undo);
        const QByteArray picture = png(redPicture(30, 20));
        const Result<QByteArray> layers =
            TavelquillFile::encodeClipboard({rect(QStringLiteral("copied"), QRectF(0, 0, 10, 10))}, {});
        QVERIFY(layers);
        // The hint carries the CRC-32 of the exact PNG bytes offered beside it, along with a page
        // position.
        const QByteArray hint = QStringLiteral(R"({"layer":"gone","x":0,"y":0,"w":30,"h":20,"pageX":5,"pageY":6,"crc":%1})")
                                    .arg(Zip::crc32(picture))
                                    .toUtf8();
        // Holds a value for every flavour any row offers. Each row installs only the subset it
        // names.
        const QHash<QString, QByteArray> contents{
            {QStringLiteral("com.tavelquill.layers"), layers.value()},
            {QStringLiteral("image/png"), picture},
            {QStringLiteral("image/tiff"), tq::test::encodedImage(redPicture(30, 20), "TIFF")},
            {QStringLiteral("image/svg+xml"), QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"/>")},
            {QStringLiteral("text/plain"), QByteArray("just words")},
            {QStringLiteral("com.tavelquill.pixel-hint"), hint},
            {QStringLiteral("application/x-big"), QByteArray(1 << 20, 'x')},
        };
        // The clipboard owns this object once it is set, but it stays alive while the clipboard
        // holds it, so its counts can still be read after the paste.
        auto* data = new CountingMimeData;
        for (const QString& type : offered)
            data->setData(type, contents.value(type));
        QGuiApplication::clipboard()->setMimeData(data);
        DocumentStore store;
        store.adopt(storefixtures::pages(1), {});
        store.paste();
        QCOMPARE(store.undoManager().undoText(), undo);
        // Both lists are sorted, so the order in which the paste asked does not matter. The loop
        // then requires exactly one ask per flavour.
        QStringList asked = data->asked.keys();
        asked.sort();
        read.sort();
        QCOMPARE(asked, read);
        for (auto count = data->asked.cbegin(); count != data->asked.cend(); ++count)
            QVERIFY2(count.value() == 1, qPrintable(count.key()));
    }

    // Layers that carry a large picture are unpacked off the main thread: the paste
    // returns at once and the layers arrive a moment later, as one step.
    void largeLayersArriveFromTheBackground()
    {
        // The size assertion below makes sure the encoded layers exceed 4 MiB, so the payload is
        // large enough for the background route to be exercised.
        const QByteArray bytes = png(pixelfixtures::noise(1400, 7, false));
        const QString key = PictureKey::of(bytes);
        const Result<QByteArray> layers =
            TavelquillFile::encodeClipboard({picture(QStringLiteral("big"), key, QRectF(0, 0, 140, 140))}, {{key, bytes}});
        QVERIFY(layers);
        QVERIFY(layers.value().size() > (4 << 20));
        auto* data = new QMimeData;
        data->setData(DocumentStore::pasteboardType(), layers.value());
        QGuiApplication::clipboard()->setMimeData(data);
        DocumentStore store;
        store.adopt(storefixtures::pages(1), {});
        store.paste();
        // Right after paste the fixture's three layers are unchanged. The fourth arrives within 20
        // seconds with its bytes, as a single "Paste" step.
        QCOMPARE(store.page()->layers.size(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(store.page()->layers.size(), 4, 20000);
        QCOMPARE(store.source()->images().value(key), bytes);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Paste"));
    }

    // A copy returns before any flavour for other programs is made (they are made off
    // the main thread), and a paste in this application takes the copy as it is at once:
    // a Duplicate is one step at once, a large picture and all.
    void copiedLayersPasteBeforeTheirFlavoursAreMade()
    {
        // Right after copySelection every declared flavour is still pending, yet paste reads the
        // copied layers directly from the CopiedLayers object. The layer, its key and its bytes
        // arrive at once as one step.
        const QByteArray bytes = png(pixelfixtures::noise(600, 7, false));
        const QString key = PictureKey::of(bytes);
        DocumentStore from;
        adoptPicture(from, bytes, QRectF(10, 10, 60, 60));
        from.copySelection();
        const CopiedLayers* copy = CopiedLayers::of(clipboard());
        QVERIFY(copy);
        for (const QString& type : clipboard()->formats())
            QVERIFY2(copy->isPending(type), qPrintable(type));
        DocumentStore to;
        to.adopt(storefixtures::pages(1), {});
        to.paste();
        const Layer* pasted = selected(to);
        QVERIFY(pasted);
        QCOMPARE(pasted->kind.imageKey, key);
        QCOMPARE(to.source()->images().value(key), bytes);
        QCOMPARE(to.undoManager().undoText(), QStringLiteral("Paste"));
        // The flavours for other programs still finish afterwards, and the PNG decodes.
        QVERIFY(copyMade());
        QVERIFY(!QImage::fromData(clipboard()->data(QStringLiteral("image/png")), "PNG").isNull());
    }

    // The layers of a picture too large for the earlier form of our clipboard data (120 MB
    // came to 160 MB in base64, over what a paste read) go out and read back whole in
    // another instance.
    void aLargePictureGoesOutAsLayers()
    {
        // 120 MiB of noise does not compress. The inner block destroys the source store before
        // decoding, so the clipboard copy outlives the document it came from.
        const QByteArray bytes = noiseBytes(qsizetype(120) << 20);
        const QString key = PictureKey::of(bytes);
        {
            DocumentStore from;
            adoptPicture(from, bytes, QRectF(0, 0, 500, 500));
            from.copySelection();
            QVERIFY(copyMade());
            QVERIFY(from.status() != QStringLiteral("The copied layers are too large for the clipboard. Only a picture and SVG of them were copied."));
        }
        QVERIFY(clipboard()->formats().contains(DocumentStore::pasteboardType()));
        const std::optional<TavelquillFile::Clipboard> decoded =
            TavelquillFile::decodeClipboard(clipboard()->data(DocumentStore::pasteboardType()));
        QVERIFY(decoded);
        QCOMPARE(decoded->layers.size(), 1);
        // The decoded map must give back all 120 MiB unchanged under the same key.
        QVERIFY(decoded->images.value(key) == bytes);
    }

    // A picture too large to embed in SVG text that a paste reads goes into the SVG
    // flavour scaled down to the picture flavours' size, in the same frame.
    void svgOfALargePictureStaysReadable()
    {
        const QByteArray bytes = png(pixelfixtures::noise(3700, 7, false));
        // (size + 2) / 3 * 4 is the base64 length. For example, 4 bytes give 6 / 3 * 4 = 8
        // characters. Asserting it exceeds maxSvgBytes makes sure the picture could not be
        // embedded whole.
        QVERIFY((bytes.size() + 2) / 3 * 4 > CopiedLayers::maxSvgBytes());
        const QString key = PictureKey::of(bytes);
        DocumentStore from;
        adoptPicture(from, bytes, QRectF(0, 0, 370, 370));
        from.copySelection();
        QVERIFY(copyMade());
        const QByteArray svg = clipboard()->data(QStringLiteral("image/svg+xml"));
        QVERIFY(!svg.isEmpty());
        QVERIFY(svg.size() <= CopiedLayers::maxSvgBytes());
        const auto read = SVGReader().read(svg);
        QVERIFY(read.ok());
        QCOMPARE(read->images.size(), 1);
        const QImage embedded = QImage::fromData(read->images.cbegin().value());
        // The embedded picture is 2048 pixels square, the picture flavours' cap, while the layer's
        // frame stays 370 by 370, so only the resolution drops.
        QCOMPARE(embedded.size(), QSize(2048, 2048));
        const LayerList& layers = read->document.pages.first().layers;
        QCOMPARE(layers.size(), 1);
        QVERIFY(layers.at(0).kind.isImage());
        QCOMPARE(layers.at(0).frame.size(), QSizeF(370, 370));
    }

    // Another program that asks for a flavour before it is made gets nothing, and the
    // copy is offered again once everything is made; a copy nobody asked early for is
    // not offered again.
    void aProgramTurnedAwayGetsTheCopyOfferedAgain_data()
    {
        QTest::addColumn<bool>("askedEarly");
        QTest::newRow("asked early") << true;
        QTest::newRow("not asked") << false;
    }
    // With askedEarly, reading PNG before it is made gets an empty answer.
    void aProgramTurnedAwayGetsTheCopyOfferedAgain()
    {
        QFETCH(bool, askedEarly);
        DocumentStore store;
        store.adopt(onePage({rect(QStringLiteral("r"), QRectF(0, 0, 20, 10))}), {});
        store.setSelection({QStringLiteral("r")});
        store.copySelection();
        const QMimeData* first = clipboard();
        if (askedEarly)
            QVERIFY(first->data(QStringLiteral("image/png")).isEmpty());
        int changes = 0;
        // Changes are counted only from here on. An early ask leads to exactly one dataChanged and
        // a new data object once the flavours are made, and with no early ask there is none and
        // the same object stays.
        connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [&changes] { ++changes; });
        QVERIFY(copyMade());
        QCOMPARE(changes, askedEarly ? 1 : 0);
        QCOMPARE(clipboard() != first, askedEarly);
        // The data offered again is still a copy of "r", and its PNG now decodes.
        QCOMPARE(CopiedLayers::of(clipboard())->copied().layers.first().id, QStringLiteral("r"));
        QVERIFY(!QImage::fromData(clipboard()->data(QStringLiteral("image/png")), "PNG").isNull());
        // Disconnecting keeps the lambda, which captures the local changes by reference, from
        // running after this function returns.
        disconnect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, nullptr);
    }

    // A picture of many pixels is decoded off the main thread however few bytes its file
    // takes (a PNG of one colour): the paste returns at once and the picture lands a
    // moment later as one step.
    void aPictureOfManyPixelsIsDecodedOffTheMainThread()
    {
        // A single-colour 1500 by 1000 PNG stays under 1 MiB, yet the layer count is unchanged
        // right after paste. So the choice to decode in the background follows pixel count, and
        // the picture still lands as one undo step.
        DocumentStore store;
        store.adopt(storefixtures::pages(1), {});
        const QByteArray bytes = png(redPicture(1500, 1000));
        QVERIFY(bytes.size() < (1 << 20));
        auto* data = new QMimeData;
        data->setData(QStringLiteral("image/png"), bytes);
        QGuiApplication::clipboard()->setMimeData(data);
        const int before = store.page()->layers.size();
        store.paste();
        QCOMPARE(store.page()->layers.size(), before);
        QTRY_COMPARE(store.page()->layers.size(), before + 1);
        QCOMPARE(selected(store)->name, QStringLiteral("Pasted Image"));
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Place Image"));
        QCOMPARE(store.undoManager().count(), 1);
    }

    // SVG another program offers only as "image/svg+xml" (as many do) pastes as SVG text does.
    void svgOfferedOnlyAsSvgPastes()
    {
        // Only DocumentStore::svgType() is offered, with no text. The markup becomes one layer
        // named "Pasted SVG", and the status counts its rect and circle as 2 shapes.
        DocumentStore store;
        store.adopt(storefixtures::pages(1), {});
        auto* data = new QMimeData;
        data->setData(DocumentStore::svgType(), "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                                "width=\"100\" height=\"50\"><rect width=\"100\" height=\"50\" fill=\"blue\"/>"
                                                "<circle cx=\"20\" cy=\"20\" r=\"10\"/></svg>");
        QGuiApplication::clipboard()->setMimeData(data);
        const int before = store.page()->layers.size();
        store.paste();
        QCOMPARE(store.page()->layers.size(), before + 1);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Paste SVG"));
        QCOMPARE(selected(store)->name, QStringLiteral("Pasted SVG"));
        QCOMPARE(store.status(), QStringLiteral("Pasted 2 shapes"));
    }

    // Large SVG markup is read off the main thread: the paste returns at once and the
    // drawing lands a moment later as one step; markup that turns out to be no drawing
    // lets the paste go on with the clipboard's picture.
    void largeSvgTextIsReadOffTheMainThread_data()
    {
        QTest::addColumn<bool>("drawing");
        QTest::newRow("a drawing") << true;
        QTest::newRow("no drawing") << false;
    }

    // Rects are appended until the markup first exceeds svgReadInPlace, so the background route is
    // taken. For the "no drawing" row, an unclosed "<g><rect" makes the markup unreadable, and the
    // paste falls back to the PNG beside it, still as one step.
    void largeSvgTextIsReadOffTheMainThread()
    {
        QFETCH(bool, drawing);
        QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4000\" height=\"100\">");
        for (int i = 0; svg.size() <= DocumentStore::svgReadInPlace; ++i)
            svg += QStringLiteral("<rect x=\"%1\" width=\"8\" height=\"8\" fill=\"#%2\"/>").arg(i * 10).arg(i % 900 + 100);
        if (!drawing)
            svg += QStringLiteral("<g><rect");
        svg += QStringLiteral("</svg>");
        DocumentStore store;
        store.adopt(storefixtures::pages(1), {});
        auto* data = new QMimeData;
        data->setText(svg);
        data->setData(QStringLiteral("image/png"), png(redPicture(30, 20)));
        QGuiApplication::clipboard()->setMimeData(data);
        const int before = store.page()->layers.size();
        store.paste();
        QCOMPARE(store.page()->layers.size(), before);
        QTRY_COMPARE(store.page()->layers.size(), before + 1);
        QCOMPARE(store.undoManager().undoText(), drawing ? QStringLiteral("Paste SVG") : QStringLiteral("Place Image"));
        QCOMPARE(selected(store)->name, drawing ? QStringLiteral("Pasted SVG") : QStringLiteral("Pasted Image"));
        QCOMPARE(store.undoManager().count(), 1);
    }

    // A PNG file URL and SVG text are both offered. The text starts with spaces and a newline, yet
    // it is still read as SVG and wins, giving path layers under "Paste SVG" instead of a placed
    // picture.
    void svgTextWinsOverFiles()
    {
        QTemporaryDir folder;
        const QString path = writeFile(folder, QStringLiteral("photo.png"), png(redPicture(5, 5)));
        DocumentStore store;
        store.adopt(storefixtures::pages(1), {});
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(path)});
        data->setText(QStringLiteral("  \n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"50\">"
                                     "<rect width=\"100\" height=\"50\" fill=\"blue\"/></svg>\n"));
        QGuiApplication::clipboard()->setMimeData(data);
        store.paste();
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Paste SVG"));
        QCOMPARE(store.page()->layers.size(), 4);
        QVERIFY(selected(store)->kind.isPath());
    }

    void fileURLs_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("placed");
        QTest::newRow("a JPEG") << QStringList{"holiday.jpg"} << QStringLiteral("holiday");
        QTest::newRow("a Sketch file and a PNG") << QStringList{"design.sketch", "shot.png"} << QStringLiteral("shot");
        QTest::newRow("not a picture, then a picture") << QStringList{"notes.txt", "logo.png"} << QStringLiteral("logo");
    }

    // Files with other extensions hold plain text, so in each row only the PNG or JPEG file is
    // placed. The layer is named after its file without the extension and sized at 40 by 30
    // pixels.
    void fileURLs()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, placed);
        QTemporaryDir folder;
        QList<QUrl> urls;
        for (const QString& name : names) {
            QByteArray bytes = "plain text, not a picture";
            if (name.endsWith(QLatin1String(".jpg")))
                bytes = jpeg(redPicture(40, 30));
            else if (name.endsWith(QLatin1String(".png")))
                bytes = png(redPicture(40, 30));
            urls.append(QUrl::fromLocalFile(writeFile(folder, name, bytes)));
        }
        DocumentStore store;
        store.adopt(storefixtures::pages(1), {});
        auto* data = new QMimeData;
        data->setUrls(urls);
        QGuiApplication::clipboard()->setMimeData(data);
        store.paste();
        // Placement from a file may finish after paste returns, so the test waits for the fourth
        // layer.
        QVERIFY(tq::test::waitUntil([&] { return store.page()->layers.size() == 4; }));
        QCOMPARE(selected(store)->name, placed);
        QCOMPARE(selected(store)->frame.size(), QSizeF(40, 30));
        // Nothing was opened.
        QVERIFY(!store.isLoading());
        QVERIFY(store.url().isEmpty());
    }

    void hostilePayloads()
    {
        DocumentStore store;
        store.adopt(storefixtures::pages(1), {});
        // 200 MB of base64 in the layers data: refused unread.
        QByteArray huge = "{\"format\":\"com.tavelquill.layers\",\"version\":1,\"images\":{\"images/1-2.png\":\"";
        // 200 MiB of 'A' fills one image entry's base64, making the payload large enough to be
        // unpacked off the main thread.
        huge.append(QByteArray(200 << 20, 'A'));
        huge.append("\"},\"layers\":[]}");
        auto* data = new QMimeData;
        data->setData(DocumentStore::pasteboardType(), huge);
        QGuiApplication::clipboard()->setMimeData(data);
        // This drops the test's own reference to the buffer; the clipboard keeps its copy.
        huge.clear();
        store.paste();
        // So large a payload is unpacked off the main thread: the answer comes later.
        QTRY_COMPARE_WITH_TIMEOUT(store.status(), QStringLiteral("The layers on the clipboard couldn't be read"), 20000);
        // The refused payload leaves the three fixture layers and no undo step.
        QCOMPARE(store.page()->layers.size(), 3);
        QVERIFY(!store.undoManager().canUndo());

        // A picture whose key is not the key of its bytes is left out.
        const QByteArray real = png(redPicture(8, 8));
        const QString key = PictureKey::of(real);
        // The key belongs to the real PNG, but it is paired with other bytes. The layer is still
        // pasted (four layers), the image is left out, and the status counts one such picture.
        const Result<QByteArray> payload = TavelquillFile::encodeClipboard(
            {picture(QStringLiteral("p"), key, QRectF(0, 0, 8, 8))}, {{key, QByteArray("other bytes")}});
        QVERIFY(payload);
        auto* second = new QMimeData;
        second->setData(DocumentStore::pasteboardType(), payload.value());
        QGuiApplication::clipboard()->setMimeData(second);
        store.paste();
        QCOMPARE(store.page()->layers.size(), 4);
        QVERIFY(!store.source()->images().contains(key));
        QCOMPARE(store.status(), QStringLiteral("Left out 1 damaged picture(s) from the clipboard"));
    }
};

TQ_TEST_MAIN(TestLayerClipboard)
#include "tst_layerclipboard.moc"
