/*
 * Tests DocumentStore::open end to end. It checks which reader a file reaches, by its name and by
 * its bytes. It checks what the status, url, dirty flag, undo history, recent list and notes
 * become after success. It also checks that refused, hostile, unreadable or damaged files leave
 * the current document in place, with a status that names the reason. Helpers write the inputs to
 * disk, including PNGs streamed row by row and sparse files, so huge inputs cost little. Opening
 * finishes in the background, so each test starts `open` and then polls isLoading or waits on a
 * condition. The readers and open hooks are process-wide; init resets the SVG reader and the hooks
 * before every test.
 */
#include "core/formats/svg/SVGReader.h"
#include "core/render/fonts/FontService.h"
#include "core/source/DocumentSource.h"
#include "core/source/PictureKey.h"
#include "core/source/TavelquillFile.h"
#include "core/source/ZipArchive.h"
#include "document/DocumentStore.h"
#include "document/StoreImport.h"
#include "tests/document/StoreFixtures.h"
#include "tests/formats/FigFileWriter.h"
#include "tests/formats/FigSchema.h"
#include "tests/formats/StreamDeflate.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QtEndian>

#include <atomic>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

using namespace storefixtures;

namespace {

// Encodes a solid red image of `size` into memory in the named Qt image format.
QByteArray encoded(const char* format, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Writes `bytes` to `name` in dir and returns its file URL. It returns an empty URL when the file
// cannot be opened or the write comes up short.
QUrl writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return QUrl::fromLocalFile(path);
}

// A reader that makes a one-page document named after the file and counts its calls.
std::atomic<int> g_readerCalls{0};

Result<DocumentStore::Import> namingReader(const QString& path)
{
    // The counter is atomic because the store may run the reader on another thread.
    ++g_readerCalls;
    // The one page takes the file's complete base name. So "newer.svg" yields a page called
    // "newer", which newerOpenWins uses to tell two opens apart.
    DocumentStore::Import import;
    import.document.pages.append(Page(QFileInfo(path).completeBaseName()));
    import.notes = {QStringLiteral("gradient dropped")};
    return import;
}

// A Sketch file of one page with one rectangle.
QByteArray smallSketch()
{
    // Serialises a JSON object compactly, for entries in the archive.
    const auto json = [](const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); };
    const QJsonObject rectangle{
        {QStringLiteral("_class"), QStringLiteral("rectangle")},
        {QStringLiteral("name"), QStringLiteral("Box")},
        {QStringLiteral("frame"), QJsonObject{{QStringLiteral("x"), 10}, {QStringLiteral("y"), 20},
                                              {QStringLiteral("width"), 40}, {QStringLiteral("height"), 30}}}};
    const QJsonObject page{{QStringLiteral("_class"), QStringLiteral("page")},
                           {QStringLiteral("name"), QStringLiteral("Page 1")},
                           {QStringLiteral("layers"), QJsonArray{rectangle}}};
    // The document refers to its page by "pages/P", which matches the "pages/P.json" entry added
    // below.
    const QJsonObject document{{QStringLiteral("_class"), QStringLiteral("document")},
                               {QStringLiteral("pages"), QJsonArray{QJsonObject{{QStringLiteral("_ref"), QStringLiteral("pages/P")}}}}};
    ZipWriter writer;
    writer.add(QStringLiteral("document.json"), json(document), true);
    writer.add(QStringLiteral("pages/P.json"), json(page), true);
    // If the archive cannot be finished, the result is empty. foreignFilesBecomeUntitled then
    // treats the row as an outside fixture.
    return writer.finish().valueOr(QByteArray());
}

// A Figma file of one page with one rectangle.
QByteArray smallFig()
{
    const Result<KiwiSchema> schema = KiwiSchema::decode(tq::test::figSchemaBytes());
    // A schema that fails to decode also yields empty bytes, with the same effect on the data row.
    if (!schema)
        return {};
    tq::test::FigFileWriter writer(*schema);
    writer.add({1, QStringLiteral("CANVAS"), QStringLiteral("Page 1"), 0});
    tq::test::FigNode box{2, QStringLiteral("RECTANGLE"), QStringLiteral("Box"), 1};
    box.size = QSizeF(40, 30);
    box.fill = QColor(Qt::blue);
    writer.add(box);
    // The archive packs the schema bytes together with the encoded node message.
    return tq::test::figArchive(tq::test::figSchemaBytes(), writer.message());
}

// A PNG of `size` pixels, `depth` bits a channel, `channels` 3 (RGB) or 4 (RGBA), every pixel
// black: written row by row through a streaming deflate, so a picture of 35 megapixels costs
// the test a few megabytes.
QByteArray largePng(QSize size, int channels, int depth = 8)
{
    // The standard eight-byte PNG signature.
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    // Appends one PNG chunk: the big-endian data length, then the type and data, then the zlib
    // CRC-32 of the type and data together.
    const auto chunk = [&out](const char* type, const QByteArray& data) {
        char word[4];
        qToBigEndian<quint32>(quint32(data.size()), word);
        out.append(word, 4);
        const QByteArray typed = QByteArray(type, 4) + data;
        out.append(typed);
        qToBigEndian<quint32>(quint32(::crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))), word);
        out.append(word, 4);
    };
    // IHDR holds the width, the height, the bit depth and the colour type. The three remaining
    // bytes stay zero, for the default compression, filter and interlace.
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(size.width()), header.data());
    qToBigEndian<quint32>(quint32(size.height()), header.data() + 4);
    header[8] = char(depth);
    // PNG colour type 6 is RGBA and 2 is RGB.
    header[9] = char(channels == 4 ? 6 : 2);
    chunk("IHDR", header);
    tq::test::StreamDeflate stream(false, 1, 8);
    // Each row is a zero filter byte followed by zeroed (black) samples. For example, 7000 pixels
    // of RGB at 8 bits give 1 + 7000 × 3 = 21001 bytes, and 8000 pixels of RGBA at 16 bits give 1
    // + 8000 × 8 = 64001 bytes.
    const QByteArray row(1 + size.width() * channels * depth / 8, '\0');
    for (int y = 0; y < size.height(); ++y)
        stream.feed(row);
    // Feeding an empty block with the final flag ends the compressed stream.
    stream.feed(QByteArray(), true);
    const QByteArray compressed = stream.bytes();
    // All of the compressed image data goes into a single IDAT chunk.
    chunk("IDAT", compressed);
    chunk("IEND", QByteArray());
    return out;
}

// A sparse file of `size` bytes that starts with `head`: a huge file that costs no disk.
QUrl sparseFile(const QTemporaryDir& dir, const QString& name, const QByteArray& head, qint64 size)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // resize grows the file past `head` without writing the gap. Any failure returns an empty URL,
    // and the caller skips the test.
    if (!file.open(QIODevice::WriteOnly) || file.write(head) != head.size() || !file.resize(size))
        return {};
    return QUrl::fromLocalFile(path);
}

// A native document of four pages (P0 to P3, three layers each), read lazily.
Result<std::shared_ptr<DocumentSource>> fourPages()
{
    // The fixture's four pages are written to native bytes, and then opened from memory. Either
    // error is passed on to the caller.
    const Result<QByteArray> bytes = TavelquillFile::write(pages(4), {});
    if (!bytes)
        return bytes.error();
    return DocumentSource::lqData(bytes.value());
}

} // namespace

class TestOpen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Clears the SVG reader override, the open hooks and the reader counter, so that no setting
    // leaks from one test into the next.
    void init()
    {
        DocumentStore::setFormatReader(QStringLiteral("svg"), {});
        DocumentStore::setOpenHooks({});
        g_readerCalls = 0;
    }

    void pictureOpensAsUntitledPage()
    {
        QTemporaryDir dir;
        const QByteArray png = encoded("PNG", QSize(30, 20));
        DocumentStore store;
        store.newDocument();
        store.open(writeFile(dir, QStringLiteral("Sunset.png"), png));
        // Opening has begun but not finished. The store is no longer vacant, and the status names
        // the file.
        QVERIFY(store.isLoading());
        QVERIFY(!store.isVacant());
        QCOMPARE(store.status(), QStringLiteral("Opening Sunset.png\u2026"));
        QTRY_VERIFY(!store.isLoading());
        QCOMPARE(store.status(), QStringLiteral("1 page"));
        // An imported picture is not a saved document: it has no url and is marked dirty.
        QVERIFY(store.url().isEmpty());
        QVERIFY(store.isDirty());
        QVERIFY(!store.isVacant());
        QVERIFY(store.page());
        QCOMPARE(store.page()->name, QStringLiteral("Page 1"));
        QCOMPARE(store.page()->layers.size(), 1);
        const Layer& layer = store.page()->layers.first();
        // The picture becomes one layer named after the file's base name, placed at the origin at
        // its pixel size, 30 by 20.
        QCOMPARE(layer.name, QStringLiteral("Sunset"));
        QCOMPARE(layer.frame, QRectF(0, 0, 30, 20));
        // The picture table keeps the original file bytes under the layer's image key.
        QCOMPARE(store.source()->images().value(layer.kind.imageKey), png);
    }

    void jpegBytesKeptUnderPngKey()
    {
        QTemporaryDir dir;
        const QByteArray jpeg = encoded("JPEG", QSize(8, 6));
        DocumentStore store;
        store.newDocument();
        store.open(writeFile(dir, QStringLiteral("photo.jpg"), jpeg));
        QTRY_VERIFY(!store.isLoading());
        const PictureTable images = store.source()->images();
        QCOMPARE(images.size(), 1);
        const QString key = images.begin().key();
        // The key of a JPEG still ends in ".png". It is derived from the bytes by PictureKey::of,
        // and the bytes stay as they are.
        QVERIFY(key.endsWith(QLatin1String(".png")));
        QCOMPARE(key, PictureKey::of(jpeg));
        QCOMPARE(images.value(key), jpeg);
    }

    void nativeNameWithPictureGetsNote()
    {
        QTemporaryDir dir;
        DocumentStore store;
        store.newDocument();
        // PNG bytes under the native suffix still open as a picture. The mismatch is recorded as a
        // note.
        store.open(writeFile(dir, QStringLiteral("drawing.") + TavelquillFile::suffix(), encoded("PNG", QSize(4, 4))));
        QTRY_VERIFY(!store.isLoading());
        // The note counted in the status is the "Import" entry in fontWarnings. That list holds
        // both font replacements and import notes as pairs.
        QCOMPARE(store.status(), QStringLiteral("1 page \u00B7 1 note"));
        QCOMPARE(store.fontWarnings().size(), 1);
        QCOMPARE(store.fontWarnings().first().first, QStringLiteral("Import"));
    }

    // Capital "SVG" goes to the SVG reader alone: native bytes under that name fail
    // with the SVG reader's error even though the native reader could read them.
    // Fonts the text asks for that are not installed are reported after reading every kind
    // of document, and after a page of a native document loads.
    void missingFontsAreReported_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("svg") << QStringLiteral("drawing.svg");
        // The bytes of the .sketch row are not native, so they reach the injected sketch reader.
        // The .lq row is read natively, and its font is reported once the page loads.
        QTest::newRow("sketch (its reader)") << QStringLiteral("drawing.sketch");
        QTest::newRow("native, page loaded") << QStringLiteral("drawing.lq");
    }

    void missingFontsAreReported()
    {
        QFETCH(QString, name);
        const QString missing = QStringLiteral("Nosuch Serifish");
        TextRun run;
        run.string = QStringLiteral("Hello");
        run.fontName = missing;
        Layer text(LayerKind::makeText(run), QStringLiteral("t"));
        text.frame = QRectF(0, 0, 200, 40);
        Document document;
        document.pages.append(Page(QStringLiteral("Page 1")));
        document.pages[0].layers.append(text);
        // The injected reader ignores the path and returns a copy of the one-page document with
        // the missing font.
        DocumentStore::setFormatReader(QStringLiteral("sketch"), [document](const QString&) -> Result<DocumentStore::Import> {
            DocumentStore::Import import;
            import.document = document;
            return import;
        });
        QByteArray bytes;
        if (name.endsWith(QLatin1String(".svg")))
            bytes = "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='40'>"
                    "<text x='0' y='20' font-family='Nosuch Serifish'>Hello</text></svg>";
        else if (name.endsWith(QLatin1String(".lq")))
            bytes = TavelquillFile::write(document, {}).value();
        else
            bytes = "not a native file";
        QTemporaryDir dir;
        DocumentStore store;
        store.newDocument();
        store.open(writeFile(dir, name, bytes));
        // A native page loads after the open itself, so the wait also covers page presence and
        // isPageLoading.
        QVERIFY(tq::test::waitUntil([&] { return !store.isLoading() && store.page() && !store.isPageLoading(); }));
        // Font warnings may arrive later than the page, so they get their own wait.
        QVERIFY(tq::test::waitUntil([&] { return !store.fontWarnings().isEmpty(); }));
        QCOMPARE(store.fontWarnings().size(), 1);
        QCOMPARE(store.fontWarnings().first().first, missing);
        // The replacement is a non-empty face that differs from the name that was asked for.
        QVERIFY(!store.fontWarnings().first().second.isEmpty());
        QVERIFY(store.fontWarnings().first().second != missing);
        // init resets only the SVG reader, so this test resets the sketch reader itself.
        DocumentStore::setFormatReader(QStringLiteral("sketch"), {});
    }

    void capitalSvgUsesSvgReader()
    {
        QTemporaryDir dir;
        DocumentStore store;
        store.newDocument();
        store.open(writeFile(dir, QStringLiteral("X.SVG"),
                             QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\">"
                                               "<rect x=\"5\" y=\"5\" width=\"10\" height=\"10\"/></svg>")));
        QTRY_VERIFY(!store.isLoading());
        QCOMPARE(store.status(), QStringLiteral("1 page"));
        QCOMPARE(store.page()->layers.size(), 1);
        QVERIFY(store.url().isEmpty());
        QVERIFY(store.isDirty());

        const Result<QByteArray> native = TavelquillFile::write(pages(3), {});
        QVERIFY(native);
        // The SVG reader refuses native bytes. Its error message is the status expected from the
        // store when it opens "native.SVG".
        const Result<SVGReader::Result> svg = SVGReader().read(native.value());
        QVERIFY(!svg);
        store.open(writeFile(dir, QStringLiteral("native.SVG"), native.value()));
        QTRY_VERIFY(!store.isLoading());
        QCOMPARE(store.status(), svg.error().message);
        // The failed open keeps the earlier drawing with its one layer.
        QCOMPARE(store.page()->layers.size(), 1);
    }

    // Native bytes under a foreign name are read natively; only a native failure
    // hands the file to the foreign reader.
    void nativeFirstForForeignNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("sketch") << QStringLiteral("native.sketch");
        QTest::newRow("fig") << QStringLiteral("native.fig");
    }

    void nativeFirstForForeignNames()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const Result<QByteArray> native = TavelquillFile::write(pages(3), {});
        QVERIFY(native);
        DocumentStore store;
        store.newDocument();
        store.open(writeFile(dir, name, native.value()));
        QTRY_VERIFY(!store.isLoading());
        // The native reader wins: the three pages come through, and the first page arrives lazily
        // as P0.
        QCOMPARE(store.status(), QStringLiteral("3 pages"));
        QTRY_COMPARE(store.page()->name, QStringLiteral("P0"));
        // Native content under a foreign name is still treated as an import, so it has no url and
        // is marked dirty.
        QVERIFY(store.url().isEmpty());
        QVERIFY(store.isDirty());
    }

    // Real foreign files: read by their reader, noted as recent, then untitled and dirty.
    void foreignFilesBecomeUntitled_data()
    {
        QTest::addColumn<QString>("fixture"); // an outside file, or the name of one written here
        QTest::addColumn<QByteArray>("bytes"); // what the test writes
        QTest::newRow("sketch, written here") << QStringLiteral("small.sketch") << smallSketch();
        QTest::newRow("fig, written here") << QStringLiteral("small.fig") << smallFig();
        QTest::newRow("sketch, outside") << QStringLiteral("fixtures/sketch/sketch94-rect-rotated.sketch") << QByteArray();
        QTest::newRow("fig, outside") << QStringLiteral("fixtures/fig/shapes_party.fig") << QByteArray();
    }

    void foreignFilesBecomeUntitled()
    {
        QFETCH(QString, fixture);
        QFETCH(QByteArray, bytes);
        QTemporaryDir folder;
        QString path = folder.filePath(fixture);
        // Rows without bytes point at a shared outside fixture and are skipped when it is absent.
        // The other rows write their bytes into the temporary folder.
        if (bytes.isEmpty()) {
            TQ_SKIP_WITHOUT_SHARED(fixture);
            path = tq::test::sharedPath(fixture);
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        }
        QList<QUrl> recent;
        // The third hook receives each URL recorded as recent.
        DocumentStore::setOpenHooks({{}, {}, [&recent](const QUrl& url) { recent.append(url); }, {}});
        const QUrl url = QUrl::fromLocalFile(path);
        DocumentStore store;
        store.newDocument();
        store.open(url);
        // The outside fixtures can take longer to read, hence the 20-second limit.
        QTRY_VERIFY_WITH_TIMEOUT(!store.isLoading(), 20000);
        QVERIFY2(store.page() && !store.page()->layers.isEmpty(), qPrintable(store.status()));
        QVERIFY(store.status().contains(QLatin1String(" page")));
        QCOMPARE(recent, QList<QUrl>{url});
        QVERIFY(store.url().isEmpty());
        QVERIFY(store.isDirty());
        // Opening a file leaves no undo history behind.
        QVERIFY(!store.canUndo());
    }

    // An opened Sketch file reports the fonts it replaced, as Figma files do.
    void sketchReportsReplacedFonts()
    {
        TQ_SKIP_WITHOUT_SHARED(QStringLiteral("fixtures/sketch/reference-59/text.sketch"));
        DocumentStore store;
        store.newDocument();
        store.open(QUrl::fromLocalFile(tq::test::sharedPath(QStringLiteral("fixtures/sketch/reference-59/text.sketch"))));
        QTRY_VERIFY_WITH_TIMEOUT(!store.isLoading(), 20000);
        QVERIFY2(store.page(), qPrintable(store.status()));
        // Arial's metric twin Liberation Sans (one of the test fonts) draws "Arial-BoldMT" with
        // the same widths: a match, not reported. "TimesNewRomanPSMT" names no family that
        // fontconfig knows, so it is replaced and reported unless installed.
        QVERIFY(!FontService::shared().faces(QStringLiteral("Liberation Sans")).isEmpty());
        QStringList expected;
        // The expected report depends on the machine: TimesNewRomanPSMT is expected only when
        // FontService finds no face of that name.
        if (!FontService::shared().face(QStringLiteral("TimesNewRomanPSMT")))
            expected.append(QStringLiteral("TimesNewRomanPSMT"));
        QStringList reported;
        // Every reported pair names a non-empty substitute, and the list of asked names must match
        // exactly.
        for (const auto& [asked, used] : store.fontWarnings()) {
            reported.append(asked);
            QVERIFY(!used.isEmpty());
        }
        QCOMPARE(reported, expected);
    }

    void nativeDocumentKeepsUrlAndClearsHistory()
    {
        QTemporaryDir dir;
        const Result<QByteArray> native = TavelquillFile::write(pages(2), {});
        QVERIFY(native);
        QList<QUrl> recent;
        DocumentStore::setOpenHooks({{}, {}, [&recent](const QUrl& url) { recent.append(url); }, {}});
        DocumentStore store;
        store.newDocument();
        // The added layer creates an undo step, which the native open must clear.
        store.addLayer(rect(QStringLiteral("added")), QStringLiteral("Add"));
        QVERIFY(store.canUndo());
        const QUrl url = writeFile(dir, QStringLiteral("doc.") + TavelquillFile::suffix(), native.value());
        store.open(url);
        QTRY_VERIFY(!store.isLoading());
        // The hooks are reset before the checks, so that no later failure leaves them set.
        DocumentStore::setOpenHooks({});
        QCOMPARE(store.url(), url);
        QCOMPARE(recent, QList<QUrl>{url});
        QVERIFY(!store.canUndo());
        // A native document keeps its url, is recorded as recent once, and starts clean.
        QVERIFY(!store.isDirty());
        QCOMPARE(store.status(), QStringLiteral("2 pages"));
    }

    void textFileKeepsCurrentDocument()
    {
        QTemporaryDir dir;
        const QUrl url = writeFile(dir, QStringLiteral("notes.txt"), QByteArrayLiteral("just words"));
        int beeps = 0;
        DocumentStore::setOpenHooks({{}, {}, {}, [&beeps] { ++beeps; }});
        DocumentStore store;
        // The document, the selection and the source are captured so that the test can show the
        // failed open left them unchanged.
        store.adopt(pages(2), {});
        store.setSelection({QStringLiteral("P0-a")});
        const auto source = store.source();
        store.open(url);
        QTRY_VERIFY(!store.isLoading());
        DocumentStore::setOpenHooks({});
        // The expected status is the native reader's own error for the same file. A .txt name
        // therefore falls through to native reading.
        const Result<std::shared_ptr<DocumentSource>> native = DocumentSource::lq(url.toLocalFile());
        QVERIFY(!native);
        QCOMPARE(store.status(), native.error().message);
        // A refused file sounds the fourth hook exactly once.
        QCOMPARE(beeps, 1);
        QCOMPARE(store.source(), source);
        QCOMPARE(store.selection(), QSet<QString>{QStringLiteral("P0-a")});
        QVERIFY(store.isVacant());
    }

    void refusedFilesNameTheReason_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("status");
        // 100000 × 100000 is ten billion pixels, far past the 100-megapixel bound.
        QTest::newRow("picture of 100000 x 100000 pixels")
            << QStringLiteral("huge.png") << tq::test::declaredPng(QSize(100000, 100000))
            << QStringLiteral("This picture is too large to open (100000 × 100000 pixels)");
        // A big-endian length word is placed ahead of a tEXt chunk type and passed as the extra
        // bytes of a declared 64 by 64 PNG.
        QByteArray lying(4, '\0');
        qToBigEndian<quint32>(536870937, lying.data());
        QTest::newRow("PNG with a damaged text chunk")
            << QStringLiteral("damaged.png") << tq::test::declaredPng(QSize(64, 64), lying + "tEXtSoftware")
            << QStringLiteral("This PNG picture is damaged (its chunks claim more data than the file holds)");
        // Within 100 megapixels, but 16 bits a channel need more memory than the decoder may take.
        QTest::newRow("56 megapixels at 16 bits a channel")
            << QStringLiteral("deep.png") << largePng(QSize(8000, 7000), 4, 16)
            << QStringLiteral("This picture is too large to open (8000 \u00D7 7000 pixels)");
        // Rows without bytes are made as a named pipe instead of a file. %1 stands for the file's
        // path.
        QTest::newRow("FIFO") << QStringLiteral("y.svg") << QByteArray()
                              << QStringLiteral("The file \"%1\" cannot be read: it is not a regular file.");
    }

    // The status names why the file was refused, and the window keeps its document.
    void refusedFilesNameTheReason()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, status);
        // The image plugins say so on their own when they refuse to allocate.
        if (name == QLatin1String("deep.png"))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("exceeds the current allocation limit")));
        QTemporaryDir dir;
        QUrl url;
        if (bytes.isEmpty()) {
            url = QUrl::fromLocalFile(dir.filePath(name));
            // mkfifo must succeed, or the row cannot test a non-regular file.
            QCOMPARE(::mkfifo(QFile::encodeName(url.toLocalFile()).constData(), 0600), 0);
        } else {
            url = writeFile(dir, name, bytes);
        }
        int beeps = 0;
        DocumentStore::setOpenHooks({{}, {}, {}, [&beeps] { ++beeps; }});
        DocumentStore store;
        store.adopt(pages(2), {});
        const auto source = store.source();
        store.open(url);
        QTRY_VERIFY(!store.isLoading());
        DocumentStore::setOpenHooks({});
        // Statuses that contain %1 are filled in with the local path before comparing.
        QCOMPARE(store.status(), status.contains(QLatin1String("%1")) ? status.arg(url.toLocalFile()) : status);
        QCOMPARE(beeps, 1);
        // The source pointer is the same object as before, so the window kept its document.
        QCOMPARE(store.source(), source);
    }

    // Hostile files end in a clear status, refused by their size or their first bytes before
    // they are read whole: nothing waits for gigabytes to be read. Sparse files stand for huge
    // ones.
    void hostileFilesEndInAClearStatus_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("status");
        const qint64 mb = qint64(1) << 20;
        const QString notZip = QStringLiteral("This is not a Tavelquill document. The file is not a ZIP archive.");
        const QString tooLarge = QStringLiteral("The file \"%1\" is too large to open.");
        // 1024 MB is far past the 64 MB SVG limit named in the status.
        QTest::newRow("1 GB SVG") << QStringLiteral("huge.svg") << QByteArray("<svg") << 1024 * mb
                                  << QStringLiteral("This SVG is larger than 64 MB");
        // 19 × 1024 × 1048576 = 20401094656 bytes, the size quoted in the expected status.
        QTest::newRow("19 GB Figma file") << QStringLiteral("huge.fig") << QByteArray("fig-kiwi") << 19 * 1024 * mb
                                          << QStringLiteral("The Figma file is too large to open (20401094656 bytes).");
        // Only the first bytes differ from a Figma header. They alone are enough to refuse 200 MB
        // without reading it.
        QTest::newRow("200 MB of noise named .fig") << QStringLiteral("noise.fig") << QByteArray("\x13\x9a\x77\x01noise")
                                                    << 200 * mb << QStringLiteral("This is not a Figma file.");
        // The head is the ZIP local-header signature. The file passes as an archive by its first
        // bytes and is refused by its size.
        QTest::newRow("19 GB native document") << QStringLiteral("huge.lq") << QByteArray("PK\x03\x04") << 19 * 1024 * mb
                                               << tooLarge;
        // An empty head leaves the whole file as zeros, so the archive check refuses it.
        QTest::newRow("1.5 GB native document of zeros") << QStringLiteral("zeros.lq") << QByteArray() << 1536 * mb << notZip;
        QTest::newRow("900 MB Sketch file of zeros")
            << QStringLiteral("zeros.sketch") << QByteArray() << 900 * mb
            << QStringLiteral("This is not a readable Sketch file (The file is not a ZIP archive.)");
        QTest::newRow("1 GB PNG") << QStringLiteral("huge.png") << QByteArray("\x89PNG\r\n\x1a\n") << 1024 * mb << tooLarge;
    }

    void hostileFilesEndInAClearStatus()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, head);
        QFETCH(qint64, size);
        QFETCH(QString, status);
        QTemporaryDir dir;
        const QUrl url = sparseFile(dir, name, head, size);
        // Some file systems cannot hold a sparse file this large, so the row is skipped rather
        // than failed.
        if (url.isEmpty())
            QSKIP("this file system holds no sparse file of that size");
        DocumentStore store;
        store.adopt(pages(2), {});
        const auto source = store.source();
        store.open(url);
        QTRY_VERIFY(!store.isLoading());
        QCOMPARE(store.status(), status.contains(QLatin1String("%1")) ? status.arg(url.toLocalFile()) : status);
        QCOMPARE(store.source(), source);
    }

    // Files that cannot be opened say why: the reason of the system, in words.
    void unreadableFilesNameTheReason_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("status");
        QTest::newRow("symbolic link loop") << QStringLiteral("loop")
                                            << QStringLiteral("The file \"%1\" cannot be read: its symbolic links lead round in a loop.");
        QTest::newRow("no permission") << QStringLiteral("locked")
                                       << QStringLiteral("The file \"%1\" cannot be read: you do not have permission to read it.");
        QTest::newRow("missing") << QStringLiteral("missing") << QStringLiteral("The file \"%1\" cannot be read: it does not exist.");
    }

    void unreadableFilesNameTheReason()
    {
        QFETCH(QString, kind);
        QFETCH(QString, status);
        // All four extensions must give the same message, so the system error is reported
        // whichever reader the name would pick.
        for (const QString& extension : {QStringLiteral("svg"), QStringLiteral("lq"), QStringLiteral("sketch"), QStringLiteral("png")}) {
            QTemporaryDir dir;
            const QString path = dir.filePath(kind + QLatin1Char('.') + extension);
            if (kind == QLatin1String("loop")) {
                // A link that points at itself gives a loop.
                QVERIFY(QFile::link(path, path));
            } else if (kind == QLatin1String("locked")) {
                // Root ignores permission bits, so this row could not fail for the superuser.
                if (::geteuid() == 0)
                    QSKIP("the superuser reads files whatever their permissions");
                QVERIFY(!writeFile(dir, kind + QLatin1Char('.') + extension, QByteArray("<svg/>")).isEmpty());
                // Only the owner's write bit is left set, so reading is refused.
                QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
            }
            DocumentStore store;
            store.newDocument();
            store.open(QUrl::fromLocalFile(path));
            QTRY_VERIFY(!store.isLoading());
            // A missing file is never created, so the store meets a path that does not exist.
            QCOMPARE(store.status(), status.arg(path));
        }
    }

    // Pictures that need more than the image plugins' default allocation limit (128 MB)
    // decoded, within the 100-megapixel bound, open as pictures.
    void largePicturesOpenAsPictures_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("channels");
        // 7000 × 5000 is 35 megapixels and 6000 × 6000 is 36, both under the 100-megapixel bound.
        QTest::newRow("7000 x 5000 RGB PNG") << QSize(7000, 5000) << 3;
        QTest::newRow("6000 x 6000 RGBA PNG") << QSize(6000, 6000) << 4;
    }

    void largePicturesOpenAsPictures()
    {
        QFETCH(QSize, size);
        QFETCH(int, channels);
        QTemporaryDir dir;
        const QUrl url = writeFile(dir, QStringLiteral("photo.png"), largePng(size, channels));
        QVERIFY(!url.isEmpty());
        DocumentStore store;
        store.newDocument();
        store.open(url);
        QTRY_VERIFY_WITH_TIMEOUT(!store.isLoading(), 20000);
        QCOMPARE(store.status(), QStringLiteral("1 page"));
        // The page may arrive after the status, hence the second wait.
        QTRY_VERIFY(store.page().has_value());
        QCOMPARE(store.page()->layers.size(), 1);
        // The layer's frame matches the picture's size in pixels.
        QCOMPARE(store.page()->layers.first().frame.size(), QSizeF(size));
    }

    // A page of a native document whose stored data is damaged shows nothing; the status and
    // a note say why when the page is shown, as an import's notes do.
    void damagedPageIsReportedWhenShown_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::newRow("JSON cut") << QByteArray("{\"id\":\"P1\",\"layers\":[{\"id\":\"a\"");
        // Wraps a leaf in 400 nested groups, deeper than a page may be.
        QByteArray deep = "{\"id\":\"leaf\"}";
        for (int i = 0; i < 400; ++i)
            deep = "{\"id\":\"g" + QByteArray::number(i) + "\",\"kind\":{\"type\":0,\"children\":[" + deep + "]}}";
        QTest::newRow("too deep") << "{\"id\":\"P1\",\"layers\":[" + deep + "]}";
        // "layers" is an object here, not an array.
        QTest::newRow("wrong type") << QByteArray("{\"id\":\"P1\",\"layers\":{\"a\":1}}");
    }

    void damagedPageIsReportedWhenShown()
    {
        QFETCH(QByteArray, page);
        ZipWriter zip;
        // The document declares one page, P1, named Cover with one layer. Only that page's data
        // varies between rows.
        zip.add(QStringLiteral("document.json"),
            "{\"format\":\"com.tavelquill.document\",\"version\":1,\"pages\":[{\"id\":\"P1\",\"name\":\"Cover\",\"layerCount\":1}]}", true);
        zip.add(QStringLiteral("pages/P1.json"), page, true);
        const Result<QByteArray> bytes = zip.finish();
        QVERIFY(bytes);
        const auto archive = TavelquillFile::Archive::open(*bytes);
        QVERIFY(archive);
        // Loading the page directly from the archive gives the error message that the store must
        // show.
        const Result<Page> expected = (*archive)->loadPage(0);
        QVERIFY(!expected);
        QTemporaryDir dir;
        DocumentStore store;
        store.newDocument();
        store.open(writeFile(dir, QStringLiteral("damaged.lq"), *bytes));
        QTRY_VERIFY(!store.isLoading());
        // The message appears only once the page is shown, which happens after loading, so the
        // test waits again.
        QTRY_COMPARE(store.status(), expected.error().message);
        QVERIFY(!store.page().has_value());
        const QPair<QString, QString> note{QStringLiteral("Import"), expected.error().message};
        // The same message is also kept as an "Import" note.
        QVERIFY(store.fontWarnings().contains(note));
    }

    // The newer open wins even when the older one finishes later, and the store stays
    // loading until the newer one is applied.
    void newerOpenWins()
    {
        QTemporaryDir dir;
        QSemaphore release;
        std::atomic<bool> olderDone{false};
        // The reader blocks the newer file until released and marks when the older file is done,
        // so the older file always finishes first.
        DocumentStore::setFormatReader(QStringLiteral("svg"), [&](const QString& path) {
            if (path.endsWith(QLatin1String("newer.svg")))
                release.acquire();
            Result<DocumentStore::Import> read = namingReader(path);
            if (path.endsWith(QLatin1String("older.svg")))
                olderDone = true;
            return read;
        });
        DocumentStore store;
        store.newDocument();
        store.open(writeFile(dir, QStringLiteral("older.svg"), "<svg/>"));
        store.open(writeFile(dir, QStringLiteral("newer.svg"), "<svg/>"));
        // The older read has finished and 50 ms have passed, yet the store is still loading and
        // still shows the new document's "Page 1". The older result was not applied.
        QTRY_VERIFY(olderDone);
        QTest::qWait(50);
        QVERIFY(store.isLoading());
        QCOMPARE(store.page()->name, QStringLiteral("Page 1"));
        release.release();
        QTRY_VERIFY(!store.isLoading());
        // After release, the newer file's page, named by namingReader, is shown.
        QCOMPARE(store.page()->name, QStringLiteral("newer"));
    }

    // Going 2 -> 3 -> 2 before page 3 has loaded: the late page 3 is dropped.
    void stalePageLoadIsDropped()
    {
        const Result<std::shared_ptr<DocumentSource>> source = fourPages();
        QVERIFY(source);
        DocumentStore store;
        store.setSource(source.value());
        store.setPageIndex(2);
        QTRY_COMPARE(store.page()->name, QStringLiteral("P2"));
        // Page 3 is still unread, so the switch to it below has to wait.
        QVERIFY(!source.value()->isLoaded(3));
        const int token = store.pageToken();
        store.setPageIndex(3);
        QVERIFY(store.isPageLoading());
        // Going back to page 2, which is already loaded, ends the wait at once.
        store.setPageIndex(2);
        QVERIFY(!store.isPageLoading());
        // The source finishes page 3 anyway. The short wait lets any late delivery arrive, and
        // page 2 must stay.
        QTRY_VERIFY(source.value()->isLoaded(3));
        QTest::qWait(20);
        QCOMPARE(store.page()->name, QStringLiteral("P2"));
        // The token has moved on by exactly one from the value taken on page 2.
        QCOMPARE(store.pageToken(), token + 1);
    }

    // Select All and the arrows pressed while a file is still being opened into the window:
    // the status says the page is loading, and once it is there everything on it is
    // selected and moved as asked, as one step.
    void selectAllAndArrowsWaitForAnOpeningPage()
    {
        QTemporaryDir dir;
        QSemaphore release;
        // The reader holds the open until released, and then returns a one-page fixture document.
        DocumentStore::setFormatReader(QStringLiteral("svg"), [&](const QString&) -> Result<DocumentStore::Import> {
            release.acquire();
            DocumentStore::Import import;
            import.document = pages(1);
            return import;
        });
        DocumentStore store;
        store.newDocument();
        store.open(writeFile(dir, QStringLiteral("slow.svg"), "<svg/>"));
        QVERIFY(store.isPageArriving());
        // A nudge before any Select All only reports that the page is loading.
        store.nudge(1, 0);
        QCOMPARE(store.status(), QStringLiteral("The page is still loading."));
        store.selectAll();
        QCOMPARE(store.status(),
                 QStringLiteral("The page is still loading: everything on it will be selected once it is there."));
        // Select All is remembered, not applied: the selection stays empty until the page exists.
        QVERIFY(store.selection().isEmpty());
        // These nudges come after the remembered Select All, and are announced as a move still to
        // come.
        store.nudge(1, 0);
        store.nudge(0, 10);
        QCOMPARE(store.status(), QStringLiteral("The page is still loading: the selection will move once it is there."));
        release.release();
        QTRY_VERIFY(!store.isLoading());
        DocumentStore::setFormatReader(QStringLiteral("svg"), {});
        QVERIFY(!store.isPageArriving());
        QCOMPARE(store.selection().size(), 3);
        for (const Layer& layer : store.page()->layers)
            QCOMPARE(layer.frame.topLeft(), QPointF(1, 30));
        // The remembered select and move land as one undo step, and the status returns to the page
        // count.
        QCOMPARE(store.undoManager().count(), 1);
        QCOMPARE(store.status(), QStringLiteral("1 page"));
    }

    // A page read in the background takes the Select All asked for meanwhile, and the
    // status goes back to what it said.
    void selectAllWaitsForALoadingPage()
    {
        const Result<std::shared_ptr<DocumentSource>> source = fourPages();
        QVERIFY(source);
        DocumentStore store;
        store.setSource(source.value());
        // A known status is set first, so the test can show that it returns after the wait.
        store.setStatus(QStringLiteral("4 pages"));
        store.setPageIndex(3);
        QVERIFY(store.isPageLoading());
        store.selectAll();
        QVERIFY(store.status().startsWith(QStringLiteral("The page is still loading")));
        QTRY_COMPARE(store.page()->name, QStringLiteral("P3"));
        QCOMPARE(store.selection().size(), 3);
        // Once P3 arrives, its three layers are selected and the status is restored.
        QCOMPARE(store.status(), QStringLiteral("4 pages"));
    }

    // A Select All waiting for a file that cannot be opened is dropped with it.
    void aFailedOpenForgetsTheSelectAll()
    {
        QTemporaryDir dir;
        DocumentStore store;
        store.newDocument();
        store.open(writeFile(dir, QStringLiteral("broken.svg"), "not a drawing"));
        // This Select All is queued behind an open that will fail.
        store.selectAll();
        QTRY_VERIFY(!store.isLoading());
        QVERIFY(!store.status().startsWith(QStringLiteral("The page is still loading")));
        // Later edits and page switches must not bring back the dropped Select All, so the
        // selection stays empty.
        store.addLayer(rect(QStringLiteral("Later"), QRectF(0, 0, 10, 10)), QStringLiteral("Add"));
        store.setSelection({});
        store.setPageIndex(0);
        QVERIFY(store.selection().isEmpty());
    }

    void adoptKeepsWarningsAndStatus()
    {
        DocumentStore store;
        store.newDocument();
        const QList<QPair<QString, QString>> warnings{{QStringLiteral("Brush Script"), QStringLiteral("Helvetica")}};
        store.setFontWarnings(warnings);
        store.setStatus(QStringLiteral("kept"));
        store.adopt(pages(1), {});
        // adopt keeps both the warning list and the status that were set before it.
        QCOMPARE(store.fontWarnings(), warnings);
        QCOMPARE(store.status(), QStringLiteral("kept"));
        QCOMPARE(store.page()->name, QStringLiteral("P0"));
    }

    void vacancy()
    {
        DocumentStore store;
        store.newDocument();
        QVERIFY(store.isVacant());
        // A new document is vacant until it is dirty or has a url.
        store.setIsDirty(true);
        QVERIFY(!store.isVacant());
        store.newDocument();
        store.setUrl(QUrl::fromLocalFile(QStringLiteral("/nowhere/a.lq")));
        QVERIFY(!store.isVacant());
    }

    void openPanelOpensHereOrElsewhere()
    {
        QTemporaryDir dir;
        const QUrl url = writeFile(dir, QStringLiteral("pic.png"), encoded("PNG", QSize(2, 2)));
        QList<QUrl> elsewhere;
        // The first hook answers the panel with url. The second receives files that are sent to be
        // opened elsewhere.
        DocumentStore::setOpenHooks({[&url](DocumentStore&) { return std::optional<QUrl>(url); },
                                     [&elsewhere](const QUrl& u) { elsewhere.append(u); }, {}, {}});
        DocumentStore store;
        store.newDocument();
        // The store is vacant, so the picture opens in this store.
        store.openPanel();
        QVERIFY(store.isLoading());
        QTRY_VERIFY(!store.isLoading());
        QVERIFY(elsewhere.isEmpty());
        // The imported picture left the store dirty, so it is no longer vacant. The second pick
        // goes to the elsewhere hook, and nothing starts loading.
        store.openPanel();
        DocumentStore::setOpenHooks({});
        QCOMPARE(elsewhere, QList<QUrl>{url});
        QVERIFY(!store.isLoading());
    }
};

TQ_TEST_MAIN(TestOpen)
#include "tst_open.moc"
