/*
 * Tests the design-file reader against two kinds of input: shared fixture files, and small
 * synthetic files built in memory with FigFileWriter against the test schema. The
 * anonymous-namespace helpers do the supporting work. They build those files, find layers by name
 * in the resulting tree, compose a layer's transform up to the page, and rasterise outlines so two
 * shapes can be compared pixel by pixel. Each slot reads through a FigReader and checks the
 * returned Document. It also checks the reader's side outputs (images, notes and missing fonts),
 * which several tests expect to be reset by every new read.
 */
#include "tests/support/TestSupport.h"

#include "core/formats/fig/FigArchive.h"
#include "core/formats/fig/FigGeometry.h"
#include "core/formats/fig/FigReader.h"
#include "core/geometry/Compose.h"
#include "core/render/fonts/FontService.h"
#include "core/source/PictureKey.h"
#include "tests/formats/FigFileWriter.h"
#include "tests/formats/FigSchema.h"

#include <QFile>
#include <QTemporaryDir>
#include <QPainter>

using tq::test::FigFileWriter;
using tq::test::FigNode;

namespace {

// Only builds the path under the shared fixtures/fig folder through sharedPath; nothing is opened
// here.
QString fixturePath(const QString& name)
{
    return tq::test::sharedPath(QStringLiteral("fixtures/fig/") + name);
}

// The outside Figma files; the tests of them skip in a checkout without them.
#define SKIP_WITHOUT_FIG_FILES() TQ_SKIP_WITHOUT_SHARED(QStringLiteral("fixtures/fig"))

// Returns the whole file, or an empty array when it cannot be opened; the refusals test shows
// read() rejects an empty array.
QByteArray fixture(const QString& name)
{
    QFile file(fixturePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Depth-first, pre-order search. A layer is checked before its children, and an earlier sibling's
// whole subtree is searched before later siblings, so among duplicate names the first in that
// order wins. The result points into the given list and is null when no layer matches.
const Layer* findLayer(const LayerList& layers, const QString& name)
{
    for (const Layer& layer : layers) {
        if (layer.name == name)
            return &layer;
        if (const Layer* inside = findLayer(layer.children(), name))
            return inside;
    }
    return nullptr;
}

// Local box to page: each ancestor's frame, rotation and flips, outermost last.
QTransform pageTransform(const LayerList& layers, const QString& name, const QTransform& base = {})
{
    for (const Layer& layer : layers) {
        // Compose::transform maps the layer's box into its parent. Multiplying by base afterwards
        // (Qt applies the left factor first) carries it on through every ancestor already
        // composed.
        const QTransform t = Compose::transform(layer) * base;
        if (layer.name == name)
            return t;
        const QTransform inside = pageTransform(layer.children(), name, t);
        // A non-identity result means the name was found below this layer, so the search stops at
        // the first match.
        if (!inside.isIdentity())
            return inside;
    }
    // Identity when neither this list nor anything below it carries the name.
    return QTransform();
}

// The schema synthetic files are written with (FigSchema.h), decoded.
const KiwiSchema& ownSchema()
{
    // Function-local statics: the schema bytes are decoded once, on the first call, and every
    // later writer shares the result.
    static const Result<KiwiSchema> schema = KiwiSchema::decode(tq::test::figSchemaBytes());
    static const KiwiSchema none;
    // On a decode failure a default-constructed static schema is handed out, so the returned
    // reference always outlives the call.
    return schema.ok() ? *schema : none;
}

// A synthetic design file of the writer's nodes.
QByteArray synthetic(const FigFileWriter& writer)
{
    // Pairs the same schema bytes ownSchema decodes with the writer's encoded message, so the file
    // is described by the schema its nodes were written with.
    return tq::test::figArchive(tq::test::figSchemaBytes(), writer.message());
}

// A file of one page holding one frame "Board" with a rectangle "Inside".
QByteArray smallDesign()
{
    // The braces give id, type, name and the id of the parent node. The canvas takes 0, Board
    // names the canvas (1), and Inside names Board (2).
    FigFileWriter writer(ownSchema());
    writer.add({1, QStringLiteral("CANVAS"), QStringLiteral("Page 1"), 0});
    FigNode board{2, QStringLiteral("FRAME"), QStringLiteral("Board"), 1};
    board.size = QSizeF(120, 90);
    writer.add(board);
    FigNode inside{3, QStringLiteral("RECTANGLE"), QStringLiteral("Inside"), 2};
    inside.size = QSizeF(30, 20);
    // This (5, 6) translation is what syntheticDesignOpens expects back as the frame origin,
    // giving QRectF(5, 6, 30, 20).
    inside.transform = QTransform::fromTranslate(5, 6);
    // 128 is 0x80, hence the "#008000" that syntheticDesignOpens expects.
    inside.fill = QColor(0, 128, 0);
    writer.add(inside);
    return synthetic(writer);
}

// The paths filled white on black, each with its own fill rule.
QImage rasterise(const QList<QPainterPath>& paths, const QSizeF& size, double scale)
{
    // The size is ceil(size × scale) plus two pixels, one per side. For example, a 381 × 191 frame
    // at scale 4 gives 1526 × 766.
    QImage image(qCeil(size.width() * scale) + 2, qCeil(size.height() * scale) + 2, QImage::Format_Grayscale8);
    image.fill(0);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Translating before scaling keeps the margin at one device pixel whatever the scale, so
    // antialiased edges on the frame boundary stay inside the image.
    painter.translate(1, 1);
    painter.scale(scale, scale);
    // Each path is filled on its own, so its fill rule applies only to itself and overlaps stay
    // white; no union is formed.
    for (const QPainterPath& path : paths)
        painter.fillPath(path, Qt::white);
    return image;
}

// Gathers the painter path of every path-kind layer in this subtree, each built with that layer's
// own winding rule. A path layer's children are not visited. No layer transform is applied, so
// each path stays in its own layer's coordinates.
QList<QPainterPath> outlines(const Layer& layer)
{
    if (layer.kind.isPath())
        return {layer.kind.path.toPainterPath(layer.kind.windingRule)};
    QList<QPainterPath> all;
    for (const Layer& child : layer.children())
        all.append(outlines(child));
    return all;
}

} // namespace

// Qt Test runs each private slot as a test; a slot X_data adds rows, and QTest then runs X once
// per row, fetching the columns with QFETCH.
class TestFigReader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row names a fixture and gives the expected top-level layer count on its single page,
    // the first layer's name, and how many images the reader collects. Skipping in the data
    // function skips every row.
    void fixturesOpen_data()
    {
        SKIP_WITHOUT_FIG_FILES();
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("topLevel");
        QTest::addColumn<QString>("firstLayer");
        QTest::addColumn<int>("images");
        QTest::newRow("broken_images") << "broken_images.fig" << 1 << "Frame 1" << 1;
        QTest::newRow("corners") << "corners.fig" << 10 << "shape radius=4:8:12:16" << 0;
        QTest::newRow("shapes_party") << "shapes_party.fig" << 7 << "Frame 1" << 0;
        QTest::newRow("stacks_wrap") << "stacks_wrap.fig" << 6 << "Horizontal wrap top left" << 0;
        QTest::newRow("structure") << "structure.fig" << 2 << "Groups" << 2;
        QTest::newRow("vector") << "vector.fig" << 1 << "Vector artboard" << 0;
    }
    void fixturesOpen()
    {
        QFETCH(QString, name);
        QFETCH(int, topLevel);
        QFETCH(QString, firstLayer);
        QFETCH(int, images);
        FigReader reader;
        // Reads through a local-file URL, covering the URL form of read() next to the byte-array
        // form used elsewhere.
        const Result<Document> document = reader.read(QUrl::fromLocalFile(fixturePath(name)));
        // The error message is formatted only when the read failed, since error() is consulted
        // only in that case.
        QVERIFY2(document.ok(), document.ok() ? "" : qPrintable(document.error().message));
        // The internal canvas holding component definitions is not a page.
        QCOMPARE(document->pages.size(), 1);
        QCOMPARE(document->pages[0].name, QStringLiteral("Page 1"));
        QCOMPARE(document->pages[0].layers.size(), topLevel);
        QCOMPARE(document->pages[0].layers[0].name, firstLayer);
        QCOMPARE(int(reader.images().size()), images);
        // Every collected image must pass PictureKey::matches against its own key, tying each key
        // to the bytes stored under it.
        for (auto it = reader.images().cbegin(); it != reader.images().cend(); ++it)
            QVERIFY(PictureKey::matches(it.key(), it.value()));
    }

    // The first top-level frame of stacks_wrap becomes an artboard with eight children. Its first
    // child keeps its frame, one solid fill and a four-point path.
    void framesBecomeArtboardsAndGroups()
    {
        SKIP_WITHOUT_FIG_FILES();
        FigReader reader;
        const Result<Document> document = reader.read(fixture(QStringLiteral("stacks_wrap.fig")));
        QVERIFY(document.ok());
        const Layer& board = document->pages[0].layers[0];
        QVERIFY(board.isArtboard);
        QCOMPARE(board.frame, QRectF(0, 0, 280, 195));
        QCOMPARE(board.children().size(), 8);
        const Layer& first = board.children()[0];
        QCOMPARE(first.name, QStringLiteral("Rectangle 1"));
        QCOMPARE(first.frame, QRectF(20, 20, 40, 40));
        QCOMPARE(first.fills.size(), 1);
        QCOMPARE(first.fills[0].paint.color.hex(), QStringLiteral("#f2994a"));
        QVERIFY(first.kind.isPath());
        QCOMPARE(first.kind.path.pointCount(), 4);
        // No notes are produced for this file.
        QVERIFY(reader.notes().isEmpty());
    }

    void rotatedGroupLandsInPlace()
    {
        SKIP_WITHOUT_FIG_FILES();
        const Result<Document> document = FigReader().read(fixture(QStringLiteral("structure.fig")));
        QVERIFY(document.ok());
        const LayerList& layers = document->pages[0].layers;
        const Layer* group = findLayer(layers, QStringLiteral("Group 1"));
        QVERIFY(group);
        // Group 1 must stay a group and not be turned into an artboard.
        QVERIFY(group->kind.isGroup() && !group->isArtboard);
        // The file turns it clockwise on the page; our angles run counter-clockwise.
        QVERIFY(qAbs(group->rotation + 45) < 1e-3);
        // "Rectangle 4" sits at (100, 100) in the group, which the file turns by 45°
        // about its origin and moves to (186.42, 0), inside "Group 2" at (37, 34).
        const QTransform toPage = pageTransform(layers, QStringLiteral("Rectangle 4"));
        // (100, 100) turned 45° becomes (0, 141.42). Adding the group's (186.42, 0) and Group 2's
        // (37, 34) gives the corner (223.42, 175.42). The local diagonal (50, 50) turns to point
        // straight down by 50√2 ≈ 70.71, so the centre is at y 175.42 + 70.71 = 246.13.
        const QPointF corner = toPage.map(QPointF(0, 0));
        const QPointF centre = toPage.map(QPointF(50, 50));
        // A 0.05 tolerance covers the two-decimal expected values; on failure the corner's x is
        // printed.
        QVERIFY2(QLineF(corner, QPointF(223.42, 175.42)).length() < 0.05, qPrintable(QString::number(corner.x())));
        QVERIFY(QLineF(centre, QPointF(223.42, 246.13)).length() < 0.05);
    }

    // Both instances come back with the two children expected of a component. Component 2 shows
    // "XYZ", while Component 3 shows "ABC" and a red first fill. Component 1 keeps the grey
    // #d9d9d9 fill and 12-point text.
    void instancesExpandWithOverrides()
    {
        SKIP_WITHOUT_FIG_FILES();
        const Result<Document> document = FigReader().read(fixture(QStringLiteral("structure.fig")));
        QVERIFY(document.ok());
        const LayerList& layers = document->pages[0].layers;
        const Layer* second = findLayer(layers, QStringLiteral("Component 2"));
        const Layer* third = findLayer(layers, QStringLiteral("Component 3"));
        QVERIFY(second && third);
        QCOMPARE(second->frame, QRectF(56, 131, 106, 45));
        QCOMPARE(second->children().size(), 2);
        QCOMPARE(second->children()[1].kind.text.string, QStringLiteral("XYZ"));
        QCOMPARE(third->children()[1].kind.text.string, QStringLiteral("ABC"));
        QCOMPARE(third->children()[0].fills[0].paint.color.hex(), QStringLiteral("#ff0000"));
        const Layer* component = findLayer(layers, QStringLiteral("Component 1"));
        QCOMPARE(component->children()[0].fills[0].paint.color.hex(), QStringLiteral("#d9d9d9"));
        const TextRun& run = component->children()[1].kind.text;
        QCOMPARE(run.size, 12.0);
    }

    void missingFontsAreRecordedPerRead()
    {
        SKIP_WITHOUT_FIG_FILES();
        FigReader reader;
        // The first reader's document is discarded; only its missingFonts list is checked. A
        // second, separate reader supplies the document whose text font is inspected.
        QVERIFY(reader.read(fixture(QStringLiteral("structure.fig"))).ok());
        const Result<Document> document = FigReader().read(fixture(QStringLiteral("structure.fig")));
        const Layer* component = findLayer(document->pages[0].layers, QStringLiteral("Component 1"));
        const QString font = component->children()[1].kind.text.fontName;
        // Branches on whether the Inter family is installed here, so the test holds on either kind
        // of machine.
        const bool interInstalled = !FontService::shared().faces(QStringLiteral("Inter")).isEmpty();
        if (interInstalled) {
            QVERIFY(reader.missingFonts().isEmpty());
            // With Inter present, the stored font name must resolve to an installed face.
            QVERIFY(FontService::shared().face(font).has_value());
        } else {
            // Without Inter, the text keeps the requested name, and exactly one missing font is
            // recorded with a non-empty substitute in used.
            QCOMPARE(font, QStringLiteral("Inter-Regular"));
            QCOMPARE(reader.missingFonts().size(), 1);
            QCOMPARE(reader.missingFonts()[0].requested, QStringLiteral("Inter-Regular"));
            QVERIFY(!reader.missingFonts()[0].used.isEmpty());
        }
        // Another read starts afresh.
        QVERIFY(reader.read(fixture(QStringLiteral("stacks_wrap.fig"))).ok());
        // Reading stacks_wrap on the same reader must leave the list empty.
        QVERIFY(reader.missingFonts().isEmpty());
    }

    void fontsOfSyntheticTexts()
    {
        // A family that is installed maps to its face's PostScript name.
        FigReader reader;
        FigFileWriter writer(ownSchema());
        writer.add({1, QStringLiteral("CANVAS"), QStringLiteral("Page"), 0});
        FigNode text{2, QStringLiteral("TEXT"), QStringLiteral("Words"), 1};
        text.characters = QStringLiteral("Hello");
        text.fontFamily = QStringLiteral("DejaVu Sans");
        text.fontStyle = QStringLiteral("Bold");
        writer.add(text);
        // The copy shares every field of text, so it gets its own id and a position string; the
        // checks expect it as the second layer.
        FigNode absent = text;
        absent.id = 3;
        absent.position = QStringLiteral("~");
        // No installed face is expected to match this family. The test still expects the name
        // joined without spaces and hyphenated with the style: "QuillwortGrotesque-SemiBold".
        absent.fontFamily = QStringLiteral("Quillwort Grotesque");
        absent.fontStyle = QStringLiteral("Semi Bold");
        writer.add(absent);
        const Result<Document> document = reader.read(synthetic(writer));
        QVERIFY2(document.ok(), document.ok() ? "" : qPrintable(document.error().message));
        QCOMPARE(document->pages[0].layers[0].kind.text.string, QStringLiteral("Hello"));
        // No size is set on the node, and 16 is the size the test expects back.
        QCOMPARE(document->pages[0].layers[0].kind.text.size, 16.0);
        QCOMPARE(document->pages[0].layers[0].kind.text.fontName, QStringLiteral("DejaVuSans-Bold"));
        QCOMPARE(document->pages[0].layers[1].kind.text.fontName, QStringLiteral("QuillwortGrotesque-SemiBold"));
        // Only the uninstalled family is recorded, so the test needs DejaVu Sans Bold installed to
        // map to "DejaVuSans-Bold".
        QCOMPARE(reader.missingFonts().size(), 1);
        QCOMPARE(reader.missingFonts()[0].requested, QStringLiteral("QuillwortGrotesque-SemiBold"));

        // Another read starts afresh.
        QVERIFY(reader.read(smallDesign()).ok());
        // smallDesign has no text, so this read must leave the list empty.
        QVERIFY(reader.missingFonts().isEmpty());
    }

    // The main road on a file written here: page, frame as artboard, shape with its fill.
    void syntheticDesignOpens()
    {
        // QTemporaryDir removes the folder and the file written into it when the test returns.
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("small.fig"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(smallDesign());
        // Closing flushes the bytes before read() opens the same path.
        file.close();
        FigReader reader;
        const Result<Document> document = reader.read(QUrl::fromLocalFile(path));
        QVERIFY2(document.ok(), document.ok() ? "" : qPrintable(document.error().message));
        QCOMPARE(document->pages.size(), 1);
        QCOMPARE(document->pages[0].name, QStringLiteral("Page 1"));
        QCOMPARE(document->pages[0].layers.size(), 1);
        const Layer& board = document->pages[0].layers[0];
        QVERIFY(board.isArtboard);
        QCOMPARE(board.frame, QRectF(0, 0, 120, 90));
        QCOMPARE(board.children().size(), 1);
        const Layer& inside = board.children()[0];
        QCOMPARE(inside.name, QStringLiteral("Inside"));
        QCOMPARE(inside.frame, QRectF(5, 6, 30, 20));
        QVERIFY(inside.kind.isPath());
        QCOMPARE(inside.fills.size(), 1);
        QCOMPARE(inside.fills[0].paint.color.hex(), QStringLiteral("#008000"));
        QVERIFY(reader.notes().isEmpty());
        // A design with no picture fills yields no images.
        QVERIFY(reader.images().isEmpty());
    }

    // Pictures of a ZIP-form file written here: the one its fill names is kept under its
    // picture key; one the file lacks becomes a note.
    void syntheticPicturesFromZip_data()
    {
        QTest::addColumn<bool>("present");
        QTest::newRow("picture in the file") << true;
        QTest::newRow("picture missing") << false;
    }
    void syntheticPicturesFromZip()
    {
        QFETCH(bool, present);
        // The PNG has the same 40 × 20 size as the rectangle that names it.
        const QByteArray png = tq::test::solidPng(40, 20, Qt::red);
        // Twenty bytes, used both as the fill's image hash and as the key paired with the PNG in
        // the list handed to figZip.
        const QByteArray hash = QByteArray::fromHex("00112233445566778899aabbccddeeff00112233");
        FigFileWriter writer(ownSchema());
        writer.add({1, QStringLiteral("CANVAS"), QStringLiteral("Page 1"), 0});
        FigNode picture{2, QStringLiteral("RECTANGLE"), QStringLiteral("Photo"), 1};
        picture.size = QSizeF(40, 20);
        picture.imageHash = hash;
        writer.add(picture);
        // When present is false the list is empty, so the archive carries the design alone.
        const QByteArray file = tq::test::figZip(synthetic(writer), present ? QList<std::pair<QByteArray, QByteArray>>{{hash, png}}
                                                                             : QList<std::pair<QByteArray, QByteArray>>{});
        // "PK" is the ZIP signature, confirming figZip produced the ZIP form.
        QVERIFY(file.startsWith("PK"));
        FigReader reader;
        const Result<Document> document = reader.read(file);
        QVERIFY2(document.ok(), document.ok() ? "" : qPrintable(document.error().message));
        // The exact note text that both branches check, present or absent.
        const QString missing = QStringLiteral("Some pictures were missing from the file and were left out.");
        if (present) {
            const Layer* photo = findLayer(document->pages[0].layers, QStringLiteral("Photo"));
            QVERIFY(photo && photo->kind.isImage());
            QCOMPARE(photo->frame, QRectF(0, 0, 40, 20));
            QCOMPARE(reader.images().size(), 1);
            // The reader stores the PNG bytes unchanged under the layer's imageKey.
            QCOMPARE(reader.images().value(photo->kind.imageKey), png);
            QVERIFY(!reader.notes().contains(missing));
        } else {
            QVERIFY(reader.images().isEmpty());
            QVERIFY(reader.notes().contains(missing));
        }
    }

    void picturesFromZipEntries()
    {
        SKIP_WITHOUT_FIG_FILES();
        FigReader reader;
        const Result<Document> document = reader.read(fixture(QStringLiteral("structure.fig")));
        QVERIFY(document.ok());
        const Layer* banner = findLayer(document->pages[0].layers, QStringLiteral("social-twitter 1"));
        QVERIFY(banner && banner->kind.isImage());
        QCOMPARE(banner->frame, QRectF(59, 287, 381, 191));
        QVERIFY(reader.images().contains(banner->kind.imageKey));
        // The picture fills its box: the crop keeps the box's aspect.
        const QImage picture = QImage::fromData(reader.images().value(banner->kind.imageKey));
        QVERIFY(!picture.isNull());
        QVERIFY(banner->crop.has_value());
        // Crop width times picture width, over crop height times picture height, is the aspect
        // ratio of the cropped part. It must match the box's 381 / 191 ≈ 1.995 within 0.01.
        const double croppedAspect = banner->crop->width() * picture.width() / (banner->crop->height() * picture.height());
        QVERIFY(qAbs(croppedAspect - 381.0 / 191.0) < 0.01);
    }

    void missingPicturesBecomeNotes()
    {
        SKIP_WITHOUT_FIG_FILES();
        FigReader reader;
        const Result<Document> document = reader.read(fixture(QStringLiteral("broken_images.fig")));
        QVERIFY(document.ok());
        QVERIFY(reader.notes().contains(QStringLiteral("Some pictures were missing from the file and were left out.")));
        // Undecodable bytes are kept as they are, under their picture key.
        QCOMPARE(reader.images().size(), 1);
        // With exactly one entry, cbegin is that entry; it holds the seven stored bytes.
        QCOMPARE(reader.images().cbegin().value().size(), 7);
    }

    void cornerRadii()
    {
        SKIP_WITHOUT_FIG_FILES();
        const Result<Document> document = FigReader().read(fixture(QStringLiteral("corners.fig")));
        QVERIFY(document.ok());
        const LayerList& layers = document->pages[0].layers;
        const Layer* independent = findLayer(layers, QStringLiteral("rect radius=4:8:12:16"));
        QVERIFY(independent);
        // Independent corners come through as four per-corner radii, in order.
        QCOMPARE(independent->pointRadii, (QList<double>{4, 8, 12, 16}));
        const Layer* smooth = findLayer(layers, QStringLiteral("rect radius=12, smoothing=0.6"));
        QCOMPARE(smooth->cornerRadius, 12.0);
        // Smoothing 0.6 yields the Smooth style, while the same radius with no smoothing yields
        // Rounded.
        QCOMPARE(smooth->cornerStyle, CornerStyle::Smooth);
        QCOMPARE(findLayer(layers, QStringLiteral("rect radius=12, smoothing=none"))->cornerStyle, CornerStyle::Rounded);
    }

    void vectorOutlineMatchesFillGeometry_data()
    {
        SKIP_WITHOUT_FIG_FILES();
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("layer");
        QTest::newRow("vector.fig Complex") << "vector.fig" << "Complex";
        QTest::newRow("structure.fig logo") << "structure.fig" << "Vector";
    }
    void vectorOutlineMatchesFillGeometry()
    {
        // The outline built from the vector network, against the outline the
        // file stored for drawing, both rasterised at 4x.
        QFETCH(QString, file);
        QFETCH(QString, layer);
        const QByteArray bytes = fixture(file);
        // Three steps: the archive is split into schema and message, the schema is decoded, and
        // the message is decoded as the "Message" type.
        const Result<FigArchive::Contents> contents = FigArchive().read(bytes);
        const Result<KiwiSchema> schema = KiwiSchema::decode(contents->schema);
        const Result<KiwiValue> message = KiwiDecoder().decode(*schema, contents->message, QStringLiteral("Message"));
        QVERIFY(message.ok());
        const KiwiValue* node = nullptr;
        // Keeps the first node whose name matches; later nodes with the same name are ignored.
        for (const KiwiValue& n : (*message)[QStringLiteral("nodeChanges")].elements()) {
            if (!node && n[QStringLiteral("name")].toString() == layer)
                node = &n;
        }
        QVERIFY(node);
        QList<QPainterPath> stored;
        for (const KiwiValue& geometry : (*node)[QStringLiteral("fillGeometry")].elements()) {
            // commandsBlob is an index into the message's blobs list, whose bytes hold the stored
            // drawing commands.
            const int64_t blobIndex = geometry[QStringLiteral("commandsBlob")].toInt();
            const QByteArray commands =
                (*message)[QStringLiteral("blobs")].elements()[size_t(blobIndex)][QStringLiteral("bytes")].bytes();
            std::optional<QPainterPath> path = FigImport::commandsPath(commands);
            QVERIFY(path);
            // Only an "ODD" rule is set here; otherwise the path keeps the rule commandsPath gave
            // it.
            if (geometry[QStringLiteral("windingRule")].enumName() == QLatin1String("ODD"))
                path->setFillRule(Qt::OddEvenFill);
            stored.append(*path);
        }

        const Result<Document> document = FigReader().read(bytes);
        const Layer* mapped = findLayer(document->pages[0].layers, layer);
        QVERIFY(mapped);
        // Both sets are drawn at 4x into images of the same size, so pixel (x, y) means the same
        // place in each.
        const QImage a = rasterise(outlines(*mapped), mapped->frame.size(), 4);
        const QImage b = rasterise(stored, mapped->frame.size(), 4);
        int differing = 0, covered = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                // A pixel counts as differing when the two grey levels are more than half the
                // range apart. covered counts the pixels inside the stored outline.
                const int pa = qGray(a.pixel(x, y)), pb = qGray(b.pixel(x, y));
                covered += pb > 127;
                differing += qAbs(pa - pb) > 127;
            }
        }
        // At least 100 covered pixels, so the stored outline is not near empty and the 1% ratio
        // below means something.
        QVERIFY(covered > 100);
        // At most 1% of the covered pixels may differ. For example, 20000 covered pixels allow 200
        // differing ones.
        QVERIFY2(differing <= covered / 100, qPrintable(QStringLiteral("%1 of %2").arg(differing).arg(covered)));
    }

    void syntheticTree()
    {
        FigFileWriter writer(ownSchema());
        writer.add({1, QStringLiteral("CANVAS"), QStringLiteral("Only"), 0});
        FigNode board{2, QStringLiteral("FRAME"), QStringLiteral("Board"), 1};
        board.size = QSizeF(100, 80);
        board.transform = QTransform::fromTranslate(10, 20);
        board.fill = QColor(0, 0, 255);
        writer.add(board);
        // Siblings listed out of order: positions decide, bottom first.
        FigNode top{3, QStringLiteral("ROUNDED_RECTANGLE"), QStringLiteral("Top"), 2, 1, QStringLiteral("~")};
        // Mirrored and turned: x' = -x, then 90° on the page.
        top.transform = QTransform(0, -1, -1, 0, 50, 50);
        // The matrix's determinant, 0·0 − (−1)(−1) = −1, marks a mirror, which the test expects as
        // flippedHorizontally.
        writer.add(top);
        // "!" comes before "~" in character order, matching Bottom first and Top second despite
        // the order they were added.
        writer.add({4, QStringLiteral("ELLIPSE"), QStringLiteral("Bottom"), 2, 1, QStringLiteral("!")});
        // The STICKY node is left out and named in a note, leaving two children under the frame.
        writer.add({5, QStringLiteral("STICKY"), QStringLiteral("Note"), 2, 1, QStringLiteral("#")});
        FigReader reader;
        const Result<Document> document = reader.read(synthetic(writer));
        QVERIFY2(document.ok(), document.ok() ? "" : qPrintable(document.error().message));
        const Layer& frame = document->pages[0].layers[0];
        QVERIFY(frame.isArtboard);
        // The frame's blue fill becomes its artboard colour.
        QCOMPARE(frame.artboardColor->hex(), QStringLiteral("#0000ff"));
        QCOMPARE(frame.frame, QRectF(10, 20, 100, 80));
        QCOMPARE(frame.children().size(), 2);
        QCOMPARE(frame.children()[0].name, QStringLiteral("Bottom"));
        const Layer& mirrored = frame.children()[1];
        QVERIFY(mirrored.flippedHorizontally);
        const QTransform ours = Compose::transform(mirrored);
        // Mapping three points, instead of comparing matrices, accepts any split into rotation and
        // flip that reproduces the file's matrix.
        const QTransform file(0, -1, -1, 0, 50, 50);
        for (const QPointF p : {QPointF(0, 0), QPointF(10, 0), QPointF(3, 7)})
            QVERIFY(QLineF(ours.map(p), file.map(p)).length() < 1e-6);
        QVERIFY(reader.notes().contains(QStringLiteral("Layers of an unsupported kind (STICKY) were left out.")));
    }

    void hostileTrees_data()
    {
        QTest::addColumn<int>("shape");
        QTest::newRow("parent loop") << 0;
        QTest::newRow("instance of itself") << 1;
        QTest::newRow("nesting past the cap") << 2;
    }
    void hostileTrees()
    {
        QFETCH(int, shape);
        FigFileWriter writer(ownSchema());
        writer.add({1, QStringLiteral("CANVAS"), QStringLiteral("Page"), 0});
        // A and B name each other as parent, so neither reaches the canvas; only Kept, placed
        // under the page, appears.
        if (shape == 0) {
            writer.add({2, QStringLiteral("FRAME"), QStringLiteral("A"), 3});
            writer.add({3, QStringLiteral("FRAME"), QStringLiteral("B"), 2});
            writer.add({4, QStringLiteral("FRAME"), QStringLiteral("Kept"), 1});
        } else if (shape == 1) {
            // The instance points at the symbol that contains it, so expanding it would recurse
            // into itself.
            writer.add({2, QStringLiteral("SYMBOL"), QStringLiteral("Kept"), 1});
            FigNode instance{3, QStringLiteral("INSTANCE"), QStringLiteral("Loop"), 2};
            instance.symbol = 2;
            writer.add(instance);
        } else {
            writer.add({2, QStringLiteral("FRAME"), QStringLiteral("Kept"), 1});
            // Adds 297 frames, each the child of the one before, starting under Kept.
            for (uint32_t i = 3; i < 300; ++i)
                writer.add({i, QStringLiteral("FRAME"), QStringLiteral("Deep"), i - 1});
        }
        FigReader reader;
        const Result<Document> document = reader.read(synthetic(writer));
        QVERIFY2(document.ok(), document.ok() ? "" : qPrintable(document.error().message));
        QCOMPARE(document->pages[0].layers.size(), 1);
        QCOMPARE(document->pages[0].layers[0].name, QStringLiteral("Kept"));
        // The loop case need not produce exactly one note; the other two must produce exactly one.
        if (shape != 0)
            QCOMPARE(reader.notes().size(), 1);
    }

    void refusals_data()
    {
        // Every row must be refused with a non-empty message.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("outside"); // the outside file the row is made of, if any
        QTest::newRow("empty") << QByteArray() << QString();
        // The PNG signature followed by filler, 24 bytes in all.
        QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1a\n0000000000000000", 24) << QString();
        QByteArray ownJam = smallDesign();
        // Overwrites the first eight bytes, the header, with "fig-jam." on an otherwise valid
        // file.
        ownJam.replace(0, 8, "fig-jam.");
        QTest::newRow("whiteboard file") << ownJam << QString();
        const QByteArray ownCut = smallDesign();
        // Keeps only the first half of a valid file.
        QTest::newRow("truncated") << ownCut.left(ownCut.size() / 2) << QString();
        // The lambda is invoked at once. Its file has a single node naming parent 1 and no canvas,
        // so there is no page.
        QTest::newRow("no pages") << [] {
            FigFileWriter writer(ownSchema());
            writer.add({2, QStringLiteral("FRAME"), QStringLiteral("Orphan"), 1});
            return synthetic(writer);
        }() << QString();
        // Built even when the fixture cannot be read; refusals() skips these rows through the
        // outside column.
        QByteArray jam = fixture(QStringLiteral("shapes_party.fig"));
        jam.replace(0, 8, "fig-jam.");
        QTest::newRow("whiteboard file, outside") << jam << QStringLiteral("fixtures/fig/shapes_party.fig");
        const QByteArray cut = fixture(QStringLiteral("corners.fig"));
        QTest::newRow("truncated, outside") << cut.left(cut.size() / 2) << QStringLiteral("fixtures/fig/corners.fig");
    }
    void refusals()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, outside);
        // The skip runs in the test function, so the synthetic rows still run.
        if (!outside.isEmpty())
            TQ_SKIP_WITHOUT_SHARED(outside);
        FigReader reader;
        const Result<Document> document = reader.read(bytes);
        QVERIFY(!document.ok());
        QVERIFY(!document.error().message.isEmpty());
        // A refused read leaves no images behind.
        QVERIFY(reader.images().isEmpty());
    }

    void nonLocalUrlIsRefused()
    {
        // Only local-file URLs are read; an https URL must fail.
        QVERIFY(!FigReader().read(QUrl(QStringLiteral("https://example.com/a.fig"))).ok());
    }
};

TQ_TEST_CORE_MAIN(TestFigReader)
#include "tst_figreader.moc"
