/*
 * Round-trip tests for the native file and the clipboard. Layers go through ModelJson; whole
 * documents with pictures and a cover page go through TavelquillFile::write and read; previews are
 * drawn by a caller-supplied renderer. Further tests cover file-name and suffix rules, and a scan
 * that finds picture keys in raw page text. Pictures are small solid PNGs keyed by PictureKey::of
 * their bytes, so each key follows from the content. Clipboard tests check that only pictures
 * under their own content key survive decoding and that repeated layer ids get new ones.
 */
#include "tests/support/TestSupport.h"

#include "tests/source/ModelSamples.h"

#include "core/source/ModelJson.h"
#include "core/source/PictureKey.h"
#include "core/source/TavelquillFile.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A 4 by 3 PNG of one colour. Different colours give different bytes, and so different picture
// keys.
QByteArray pngBytes(QColor color)
{
    return tq::test::solidPng(4, 3, color);
}

} // namespace

class TestLqFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyFieldRoundTripsThroughJson()
    {
        const Layer layer = samples::everyFieldLayer();
        // A blank layer to compare against. A sample with any single field set must differ from
        // it, so an encoder that dropped a field would break the equality below.
        const Layer blank = Layer(LayerKind{}, QString());
        // Every field really differs from a blank layer, so the round trip checks each one.
        for (int field = 0; field < samples::layerFieldCount(); ++field)
            QVERIFY2(!(samples::withOnlyField(blank, field) == blank), qPrintable(QString::number(field)));
        // Encodes and decodes the sample. The child count check confirms that group children
        // survive, not just top-level fields.
        const auto back = ModelJson::decodeLayer(ModelJson::encodeLayer(layer));
        QVERIFY2(back.ok(), back.ok() ? "" : qPrintable(back.error().message));
        QVERIFY(*back == layer);
        QCOMPARE(back->kind.children.size(), 1);
    }

    void everyFieldRoundTripsThroughFile()
    {
        Document document;
        const QByteArray png = pngBytes(Qt::red);
        const PictureTable images{{PictureKey::of(png), png}};
        Page first(QStringLiteral("First"));
        // The third layer refers to the PNG by key. That reference is what makes the writer store
        // the picture.
        first.layers = {samples::everyFieldLayer(), samples::rectangle(QStringLiteral("R"), {1, 2, 3, 4}),
            Layer(LayerKind::makeImage(PictureKey::of(png)), QStringLiteral("picture"))};
        document.pages = {first, Page(QStringLiteral("Empty"))};
        TavelquillFile::Options options;
        // Index 1 is the "Empty" page, so the cover need not be the first page or one with layers.
        options.coverPage = 1;
        const auto bytes = TavelquillFile::write(document, images, options);
        QVERIFY(bytes.ok());
        const auto contents = TavelquillFile::read(*bytes);
        QVERIFY2(contents.ok(), contents.ok() ? "" : qPrintable(contents.error().message));
        QVERIFY(contents->document == document);
        QCOMPARE(contents->images, images);
        QCOMPARE(contents->coverPage, 1);
        // No origin was written, so none is read back.
        QVERIFY(!contents->origin);
    }

    void previewComesFromTheRenderer()
    {
        Document document;
        document.pages = {Page(QStringLiteral("A")), Page(QStringLiteral("Cover"))};
        TavelquillFile::Options options;
        options.coverPage = 1;
        QString drawn;
        // The renderer records which page it was asked for and returns an image twice as wide as
        // maxSide.
        options.renderPreview = [&](const Page& page, const PictureTable&, double maxSide) {
            drawn = page.name;
            QImage image(int(maxSide) * 2, int(maxSide), QImage::Format_ARGB32);
            image.fill(Qt::blue);
            return image;
        };
        options.previewSize = 64;
        const auto bytes = TavelquillFile::write(document, {}, options);
        QVERIFY(bytes.ok());
        // The cover page set in options is the one rendered.
        QCOMPARE(drawn, QStringLiteral("Cover"));
        const auto zip = ZipReader::open(*bytes);
        QVERIFY(zip.ok());
        const auto preview = (*zip)->read(QStringLiteral("preview.png"), 1 << 20);
        QVERIFY(preview.ok());
        const QImage image = QImage::fromData(*preview, "PNG");
        // Whatever maxSide the writer passes, the stored PNG must be 64 by 32: the renderer's 2:1
        // shape fitted to previewSize.
        QCOMPARE(image.size(), QSize(64, 32));
        // With embedPreview off, the archive has no preview.png at all.
        options.embedPreview = false;
        const auto without = TavelquillFile::write(document, {}, options);
        QVERIFY(!(*ZipReader::open(*without))->contains(QStringLiteral("preview.png")));
    }

    void writesToDiskAndReadsBack()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Drawing.lq"));
        const Document document = samples::documentOf(2, 30);
        const auto bytes = TavelquillFile::write(document, {});
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(*bytes);
        file.close();
        const auto contents = TavelquillFile::readFile(path);
        QVERIFY(contents.ok());
        QVERIFY(contents->document == document);
        // A path that does not exist yields a failure, not empty contents.
        QVERIFY(!TavelquillFile::readFile(dir.filePath(QStringLiteral("missing.lq"))).ok());
    }

    // A name that is not already a native document gets ".lq" appended, even after another suffix.
    // baseName drops whatever the last suffix is, so "photo.jpg" gives "photo". ".lq" alone is not
    // a native name because nothing comes before the suffix, so it normalises to ".lq.lq" while
    // its base stays ".lq".
    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("own");
        QTest::addColumn<QString>("normalised");
        QTest::addColumn<QString>("base");
        QTest::newRow("own") << "Drawing.lq" << true << "Drawing.lq" << "Drawing";
        // Suffix matching ignores case, and the name keeps its own spelling.
        QTest::newRow("upper suffix") << "Drawing.LQ" << true << "Drawing.LQ" << "Drawing";
        QTest::newRow("plain") << "Untitled" << false << "Untitled.lq" << "Untitled";
        QTest::newRow("other suffix") << "photo.jpg" << false << "photo.jpg.lq" << "photo";
        QTest::newRow("dots") << "a.b.lq" << true << "a.b.lq" << "a.b";
        QTest::newRow("only suffix") << ".lq" << false << ".lq.lq" << ".lq";
        QTest::newRow("autosave id") << "3F2A-11.lq" << true << "3F2A-11.lq" << "3F2A-11";
    }

    void names()
    {
        QFETCH(QString, name);
        QFETCH(bool, own);
        QFETCH(QString, normalised);
        QFETCH(QString, base);
        QCOMPARE(TavelquillFile::suffix(), QStringLiteral("lq"));
        QCOMPARE(TavelquillFile::isOwnDocumentName(name), own);
        QCOMPARE(TavelquillFile::normalisedName(name), normalised);
        QCOMPARE(TavelquillFile::baseName(name), base);
    }

    // The decision rests on the last path component's extension, ignoring case, and file URLs are
    // accepted. The "folder named svg" row shows that a directory's suffix does not count.
    void importedFormats_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("imported");
        QTest::newRow("svg") << "/tmp/a.svg" << true;
        QTest::newRow("svg upper") << "/tmp/A.SVG" << true;
        QTest::newRow("sketch") << "/tmp/b.sketch" << true;
        QTest::newRow("fig") << "file:///tmp/c.fig" << true;
        QTest::newRow("native") << "/tmp/d.lq" << false;
        QTest::newRow("picture") << "/tmp/e.png" << false;
        QTest::newRow("folder named svg") << "/tmp/x.svg/f.lq" << false;
    }

    void importedFormats()
    {
        QFETCH(QString, path);
        QFETCH(bool, imported);
        QCOMPARE(TavelquillFile::isImportedFormat(path), imported);
    }

    // A file holds the pictures its pages show, wherever in the tree, and no other: a
    // picture the document keeps only for its undo history never reaches the disk.
    void writeStoresOnlyPicturesThePagesShow()
    {
        const QByteArray shown = pngBytes(Qt::red);
        const QByteArray nested = pngBytes(Qt::green);
        const QByteArray unshown = pngBytes(Qt::blue);
        Page first(QStringLiteral("First"));
        first.layers = {Layer(LayerKind::makeImage(PictureKey::of(shown)), QStringLiteral("a"))};
        Page second(QStringLiteral("Second"));
        // The second picture sits inside a group, so the writer must walk into children to find
        // it.
        second.layers = {Layer(LayerKind::makeGroup(
            {Layer(LayerKind::makeImage(PictureKey::of(nested)), QStringLiteral("b"))}), QStringLiteral("g"))};
        Document document;
        document.pages = {first, second};
        // The blue picture is in the table, but no layer shows it, so it must not be written.
        const PictureTable images{{PictureKey::of(shown), shown}, {PictureKey::of(nested), nested},
            {PictureKey::of(unshown), unshown}};
        const auto contents = TavelquillFile::read(TavelquillFile::write(document, images).value());
        QVERIFY(contents.ok());
        QCOMPARE(contents->images, (PictureTable{{PictureKey::of(shown), shown}, {PictureKey::of(nested), nested}}));
    }

    void pictureKeysInText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("keys");
        const QByteArray layers = "{\"id\":\"p\",\"name\":\"P\",\"layers\":[";
        QTest::newRow("as written") << layers + "{\"kind\":{\"image\":\"images/12-34.png\"}}]}" << QStringList{"images/12-34.png"};
        QTest::newRow("nested and repeated")
            << layers + "{\"kind\":{\"children\":[{\"kind\":{\"image\":\"images/1-2.png\"}},{\"kind\":{\"image\":\"images/1-2.png\"}}]}}]}"
            << QStringList{"images/1-2.png"};
        // JSON lets "/" be written as "\/"; the scan must still yield the plain key.
        QTest::newRow("escaped slash") << layers + "{\"kind\":{\"image\":\"images\\/5-6.png\"}}]}" << QStringList{"images/5-6.png"};
        QTest::newRow("escaped letters") << layers + "{\"kind\":{\"image\":\"\\u0069mages/7-8.png\"}}]}" << QStringList{"images/7-8.png"};
        // The name's text, which follows an escaped quote, contains "images/9-9.png". Only the
        // real image value counts, so the scanner must track string boundaries.
        QTest::newRow("a quote escaped before") << layers + "{\"name\":\"say \\\"images/9-9.png\",\"kind\":{\"image\":\"images/3-4.png\"}}]}"
                                                << QStringList{"images/3-4.png"};
        // Neither string has the shape of a key, so nothing is found.
        QTest::newRow("no key") << layers + "{\"name\":\"images/../x.png\",\"kind\":{\"image\":\"images/x-1.png\"}}]}" << QStringList{};
        // A string left open at the end of the text yields no key.
        QTest::newRow("unterminated") << QByteArray("{\"name\":\"images/1-2.png") << QStringList{};
    }

    // Every picture key a page's text holds is found without decoding it, however the
    // text spells it.
    void pictureKeysInText()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, keys);
        // The result is a set, so repeated keys collapse. It is sorted before the comparison.
        QStringList found = ModelJson::pictureKeysInText(text).values();
        found.sort();
        QCOMPARE(found, keys);
    }

    void clipboardRoundTrip()
    {
        const QByteArray png = pngBytes(Qt::green);
        const QString key = PictureKey::of(png);
        Layer picture(LayerKind::makeImage(key));
        // The frame is set so the picture layer differs from a default one.
        picture.frame = {0, 0, 4, 3};
        const QList<Layer> layers{samples::everyFieldLayer(), picture};
        const auto bytes = TavelquillFile::encodeClipboard(layers, {{key, png}});
        QVERIFY(bytes.ok());
        const auto clipboard = TavelquillFile::decodeClipboard(*bytes);
        QVERIFY(clipboard);
        QCOMPARE(clipboard->layers, layers);
        QCOMPARE(clipboard->images.value(key), png);
    }

    void clipboardDropsPicturesUnderForeignKeys()
    {
        const QByteArray png = pngBytes(Qt::green);
        const QByteArray other = pngBytes(Qt::black);
        // Starts from a real encoded clipboard so that only the images object differs.
        QJsonObject payload = QJsonDocument::fromJson(
            *TavelquillFile::encodeClipboard({samples::rectangle(QStringLiteral("R"), {0, 0, 1, 1})}, {})).object();
        // Only the PNG stored under its own content key should survive. The other two are the
        // right bytes under another picture's key, and a key shaped like a path.
        payload.insert(QStringLiteral("images"),
            QJsonObject{{PictureKey::of(other), QString::fromLatin1(png.toBase64())},
                {PictureKey::of(png), QString::fromLatin1(png.toBase64())},
                {QStringLiteral("images/../../x.png"), QString::fromLatin1(png.toBase64())}});
        const auto clipboard = TavelquillFile::decodeClipboard(QJsonDocument(payload).toJson());
        QVERIFY(clipboard);
        QCOMPARE(clipboard->images.keys(), QStringList{PictureKey::of(png)});
    }

    void clipboardRenewsRepeatedIDs()
    {
        const Layer layer = samples::rectangle(QStringLiteral("R"), {0, 0, 1, 1});
        const auto bytes = TavelquillFile::encodeClipboard({layer, layer}, {});
        const auto clipboard = TavelquillFile::decodeClipboard(*bytes);
        QVERIFY(clipboard);
        QCOMPARE(clipboard->layers.size(), 2);
        // The first copy keeps its id; the second gets a new, non-empty one.
        QCOMPARE(clipboard->layers[0].id, layer.id);
        QVERIFY(clipboard->layers[1].id != layer.id);
        QVERIFY(!clipboard->layers[1].id.isEmpty());
    }
};

TQ_TEST_CORE_MAIN(TestLqFile)
#include "tst_lqfile.moc"
