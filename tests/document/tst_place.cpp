/*
 * Checks how DocumentStore places outside content: encoded pictures and SVG drawings passed in
 * directly, chosen in an open dialog, dropped as files or raw bytes, or requested through
 * placeImageFromAPI with an optional board, position and size. Helpers build solid-colour
 * pictures, a one-page document whose 100 × 100 square makes new content centre on (50, 50), and
 * artboards; placed() reads back the layer the last placement selected. Each test checks the
 * resulting frame, name, parent, stored bytes, status text, beeps and undo entry, and refusals are
 * checked to leave page, source, status and history as they were. File reads finish on a thread
 * pool, so those tests poll with waitUntil, and cleanup clears any open hooks a test installed.
 */
#include "tests/support/TestSupport.h"

#include "core/source/DocumentSource.h"
#include "core/source/PictureKey.h"
#include "core/source/TavelquillFile.h"
#include "document/DocumentStore.h"
#include "tests/document/StoreFixtures.h"
#include "tests/files/DialogDriver.h"
#include "tests/files/FileFixtures.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUndoStack>

using filefixtures::BeepCounter;
using filefixtures::FakeChooser;
using storefixtures::group;
using storefixtures::rect;

namespace {

// Encodes the image into memory in the given format, giving tests real file bytes without touching
// disk.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A solid-colour picture of the given size; BMP output is uncompressed, so two BMPs of one size
// have equal lengths and differ only in content.
QByteArray picture(int width, int height, const char* format = "PNG", QColor color = Qt::red)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return encoded(image, format);
}

// A page holding one rectangle at (0, 0, 100, 100): new content centres on (50, 50).
Document square(QList<Layer> extra = {})
{
    // Extra layers are appended after the square on the same page.
    Page page(QStringLiteral("Page 1"));
    page.layers.append(rect(QStringLiteral("square"), QRectF(0, 0, 100, 100)));
    for (const Layer& layer : extra)
        page.layers.append(layer);
    Document document;
    document.pages.append(page);
    return document;
}

// An empty group built with group(name, {}, true) and given a frame; the tests select it and name
// it as an artboard.
Layer board(const QString& name, const QRectF& frame)
{
    Layer layer = group(name, {}, true);
    layer.frame = frame;
    return layer;
}

// The layer the last placement selected.
Layer placed(const DocumentStore& store)
{
    // A default Layer comes back when nothing is selected or there is no page, so a missing
    // placement fails the comparisons instead of crashing.
    const std::optional<QString> id = store.selectedLayerID();
    return id && store.page() ? store.page()->layer(*id).value_or(Layer()) : Layer();
}

QString writeFile(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes)
{
    // The path is returned even if the file could not be opened, leaving the failure to show up
    // when the code under test reads it.
    const QString path = folder.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

QByteArray svg(const QByteArray& body, const QByteArray& size = "width=\"400\" height=\"400\"")
{
    // Wraps the body in an svg root in the SVG namespace; the default size attributes make a 400 ×
    // 400 canvas.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + size + ">" + body + "</svg>";
}

} // namespace

class TestPlace : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs after every test: droppedDocumentsOpen installs a hook capturing a local list by
    // reference, which would dangle if it stayed installed.
    void cleanup() { DocumentStore::setOpenHooks({}); }

    void naturalSizeCentresOnTheContent_data()
    {
        QTest::addColumn<QSize>("pixels");
        QTest::addColumn<QSizeF>("size");
        // The longer side is brought down to 800 with the ratio kept: 4000 × 2000 scales by 0.2 to
        // 800 × 400 and 500 × 1000 by 0.8 to 400 × 800; 300 × 200 is under that and stays.
        QTest::newRow("wide, shrunk") << QSize(4000, 2000) << QSizeF(800, 400);
        QTest::newRow("tall, shrunk") << QSize(500, 1000) << QSizeF(400, 800);
        QTest::newRow("small, kept") << QSize(300, 200) << QSizeF(300, 200);
    }

    void naturalSizeCentresOnTheContent()
    {
        QFETCH(QSize, pixels);
        QFETCH(QSizeF, size);
        DocumentStore store;
        store.adopt(square(), {});
        const QByteArray bytes = picture(pixels.width(), pixels.height());
        QVERIFY(store.placeImage(bytes, QStringLiteral("Photo")));
        const Layer layer = placed(store);
        QCOMPARE(layer.name, QStringLiteral("Photo"));
        QVERIFY(layer.kind.isImage());
        // Centred on (50, 50): 800 × 400 gives (-350, -150, 800, 400).
        QCOMPARE(layer.frame, QRectF(QPointF(50 - size.width() / 2, 50 - size.height() / 2), size));
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Place Image"));
        // The source keeps the very bytes given, under the layer's image key.
        QCOMPARE(store.source()->images().value(layer.kind.imageKey), bytes);
        // Centred on the content, it may lie outside the view: the canvas is asked to show it.
        QCOMPARE(store.zoomRequest().intent, ZoomRequest::ZoomIntent::reveal);
        QCOMPARE(store.zoomRequest().area, layer.frame);
    }

    // A page that holds nothing yet centres new content on the view the canvas reports,
    // else on the square (0, 0, 1000, 1000).
    void emptyPageCentresOnTheView_data()
    {
        QTest::addColumn<QRectF>("view");
        QTest::addColumn<QPointF>("centre");
        // The reported view (-300, 200, 800, 600) has its centre at (100, 500); with no view the
        // default square centres at (500, 500).
        QTest::newRow("view reported") << QRectF(-300, 200, 800, 600) << QPointF(100, 500);
        QTest::newRow("no view yet") << QRectF() << QPointF(500, 500);
    }

    void emptyPageCentresOnTheView()
    {
        QFETCH(QRectF, view);
        QFETCH(QPointF, centre);
        Document document;
        document.pages.append(Page(QStringLiteral("Page 1")));
        DocumentStore store;
        store.adopt(document, {});
        store.setVisibleArea(view);
        QVERIFY(store.placeImage(picture(40, 30), QStringLiteral("First")));
        // The 40 × 30 picture keeps its natural size, reaching (20, 15) to each side of the
        // centre.
        QCOMPARE(placed(store).frame, QRectF(centre - QPointF(20, 15), QSizeF(40, 30)));
        // Once the page holds something, new content centres on it again, wherever the view is.
        QVERIFY(store.placeImage(picture(10, 10), QStringLiteral("Second")));
        // The first picture is now the page's content and its centre is the same point, so the
        // second picture lands there too.
        QCOMPARE(placed(store).frame.center(), centre);
    }

    void givenOriginAndSizeWin()
    {
        DocumentStore store;
        store.adopt(square(), {});
        // Origin and size given together override both the centring and the natural size, and an
        // empty name falls back to Image.
        QVERIFY(store.placeImage(picture(30, 20), QString(), QPointF(-5, 7), QSizeF(12, 8)));
        QCOMPARE(placed(store).frame, QRectF(-5, 7, 12, 8));
        QCOMPARE(placed(store).name, QStringLiteral("Image"));
    }

    void fitsIntoTheSelectedArtboard_data()
    {
        QTest::addColumn<QRectF>("boardFrame");
        QTest::addColumn<QRectF>("pageFrame");
        QTest::addColumn<bool>("inBoard");
        // A 1600 × 800 picture fits the 400 × 400 board's width as 400 × 200, centred at y 100
        // inside it: board-relative (0, 100), page (200, 100).
        QTest::newRow("400 x 400 board") << QRectF(200, 0, 400, 400) << QRectF(200, 100, 400, 200) << true;
        // A board one unit wide is not used: the picture keeps its natural 800 × 400 and centres
        // on the content's (50, 50).
        QTest::newRow("1 wide board ignored") << QRectF(0, 0, 1, 100) << QRectF(-350, -150, 800, 400) << false;
    }

    void fitsIntoTheSelectedArtboard()
    {
        QFETCH(QRectF, boardFrame);
        QFETCH(QRectF, pageFrame);
        QFETCH(bool, inBoard);
        DocumentStore store;
        Document document = square();
        // The board replaces the square and a content rect restores the (0, 0, 100, 100) bounds,
        // so the fallback still centres on (50, 50).
        document.pages[0].layers.replace(0, board(QStringLiteral("Board"), boardFrame));
        document.pages[0].layers.append(rect(QStringLiteral("content"), QRectF(0, 0, 100, 100)));
        store.adopt(document, {});
        store.setSelection({QStringLiteral("Board")});
        QVERIFY(store.placeImage(picture(1600, 800), QStringLiteral("Wide")));
        const Layer layer = placed(store);
        const bool adopted = store.page()->parentOf(layer.id) == std::optional<QString>(QStringLiteral("Board"));
        QCOMPARE(adopted, inBoard);
        // A child's frame is relative to its board, so the board's top left is added before
        // comparing with the page frame.
        const QPointF offset = adopted ? boardFrame.topLeft() : QPointF();
        QCOMPARE(layer.frame.translated(offset), pageFrame);
    }

    void keysFollowTheBytes()
    {
        DocumentStore store;
        store.adopt(square(), {});
        // Uncompressed pictures of one size: equal lengths, different contents.
        const QByteArray red = picture(8, 8, "BMP", Qt::red);
        const QByteArray blue = picture(8, 8, "BMP", Qt::blue);
        QCOMPARE(red.size(), blue.size());
        QVERIFY(store.placeImage(red, QStringLiteral("one")));
        const QString first = placed(store).kind.imageKey;
        QVERIFY(store.placeImage(red, QStringLiteral("two")));
        QCOMPARE(placed(store).kind.imageKey, first);
        QVERIFY(store.placeImage(blue, QStringLiteral("three")));
        QVERIFY(placed(store).kind.imageKey != first);
        // The key is what PictureKey::of computes from the bytes: equal bytes share one key and
        // bytes of equal length but other content get another.
        QCOMPARE(first, PictureKey::of(red));
    }

    void refusals()
    {
        // A store that adopted nothing refuses both kinds of placement.
        DocumentStore empty;
        QVERIFY(!empty.placeImage(picture(4, 4), QStringLiteral("x")));
        QVERIFY(!empty.placeSVG(svg("<rect width='4' height='4'/>"), QStringLiteral("x")));

        DocumentStore store;
        store.adopt(square(), {});
        const auto source = store.source();
        QVERIFY(!store.placeImage("not a picture", QStringLiteral("x")));
        store.setStatus(QStringLiteral("before"));
        // Truncated markup, an empty drawing and one holding only a line are all refused.
        for (const QByteArray& bad : {QByteArray("<svg"), svg(""), svg("<line x1='0' y1='5' x2='10' y2='5'/>")})
            QVERIFY2(!store.placeSVG(bad, QStringLiteral("x")), bad.constData());
        // The source handle, the status set before and the empty history show the refusals changed
        // nothing.
        QCOMPARE(store.source(), source);
        QCOMPARE(store.status(), QStringLiteral("before"));
        QVERIFY(!store.canUndo());
    }

    // A source without a page cannot hold the layer: placing says so and adds nothing.
    void noPageNoPlacement()
    {
        DocumentStore store;
        store.adopt(Document(), {});
        // Adopting an empty document still gives a source, but it has no page to hold the layer.
        QVERIFY(store.source());
        const auto source = store.source();
        QVERIFY(!store.placeImage(picture(4, 4), QStringLiteral("x")));
        QVERIFY(!store.placeSVG(svg("<rect width='4' height='4'/>"), QStringLiteral("x")));
        QCOMPARE(store.source(), source);
        // The API call reports the same refusal as a sentence.
        QCOMPARE(store.placeImageFromAPI(picture(4, 4), QStringLiteral("x"), std::nullopt, {}, {}, {}, {}),
                 QStringLiteral("No page."));
    }

    void undoKeepsThePicture()
    {
        DocumentStore store;
        store.adopt(square(), {});
        QVERIFY(store.placeImage(picture(5, 5), QStringLiteral("P")));
        const QString key = placed(store).kind.imageKey;
        // Undo removes the layer, leaving only the square, but the image bytes stay in the source
        // under their key.
        store.undo();
        QCOMPARE(store.page()->layers.size(), 1);
        QVERIFY(store.source()->images().contains(key));
    }

    void insertImageKeepsJpegBytes()
    {
        QTemporaryDir folder;
        const QByteArray jpeg = picture(40, 30, "JPEG");
        const QString path = writeFile(folder, QStringLiteral("holiday.photo.jpg"), jpeg);
        FakeChooser panel;
        DocumentStore store;
        store.adopt(square(), {});
        // The chooser's answer is still empty here, so the first dialog counts as cancelled and
        // nothing is placed.
        store.insertImage(); // cancelled
        QVERIFY(!store.canUndo());
        panel.answer = path;
        // The second call opens the dialog again, which is why two opens are counted.
        store.insertImage();
        // The file is read and decoded on the pool, then placed.
        QVERIFY(tq::test::waitUntil([&] { return store.canUndo(); }));
        QCOMPARE(panel.opens.size(), 2);
        QCOMPARE(panel.opens.first().message, QStringLiteral("Choose an image to place"));
        const Layer layer = placed(store);
        // Only the last extension is dropped from the file name.
        QCOMPARE(layer.name, QStringLiteral("holiday.photo"));
        // The key ends in .png, yet the source holds the JPEG bytes unchanged.
        QVERIFY(layer.kind.imageKey.endsWith(QLatin1String(".png")));
        QCOMPARE(store.source()->images().value(layer.kind.imageKey), jpeg);
        QCOMPARE(layer.frame.size(), QSizeF(40, 30));
    }

    void insertImageReportsAnUnreadableFile()
    {
        QTemporaryDir folder;
        FakeChooser panel;
        panel.answer = writeFile(folder, QStringLiteral("broken.png"), "no pixels here");
        BeepCounter beeps;
        DocumentStore store;
        store.adopt(square(), {});
        store.insertImage();
        // The failure also comes back from the pool, so the status is polled for; one beep
        // accompanies it.
        QVERIFY(tq::test::waitUntil([&] { return store.status() == QStringLiteral("Can't place broken.png"); }));
        QCOMPARE(beeps.count, 1);
        QVERIFY(!store.canUndo());
    }

    // Image… in the toolbar's "+" menu with an SVG drawing places its shapes, as a drop does, and the real
    // dialog starts in the document's folder.
    void insertImagePlacesSvgAsShapes()
    {
        QTemporaryDir folder;
        const QString path = writeFile(folder, QStringLiteral("badge.SVG"),
                                       svg("<rect width='40' height='40'/><circle cx='100' cy='100' r='20'/>"));
        const QString documentPath = folder.filePath(QStringLiteral("poster.lq"));
        QFile document(documentPath);
        QVERIFY(document.open(QIODevice::WriteOnly));
        // A real document on disk gives the store a file location, the folder the dialog is
        // expected to start in.
        document.write(TavelquillFile::write(square(), {}).value());
        document.close();
        DocumentStore store;
        store.open(QUrl::fromLocalFile(documentPath));
        // Opening is asynchronous: wait until a page exists and loading has finished before
        // inserting.
        QVERIFY(tq::test::waitUntil([&] { return store.page() && !store.isLoading(); }));

        dialogdriver::Seen seen;
        // The next real dialog is answered with the SVG path and records the folder it was shown
        // with.
        dialogdriver::answerNextDialog(path, &seen);
        store.insertImage();
        QVERIFY(seen.shown);
        QCOMPARE(seen.folder, QFileInfo(folder.path()).absoluteFilePath());
        const Layer layer = placed(store);
        QCOMPARE(layer.name, QStringLiteral("badge"));
        // The two shapes become one group named after the file without its extension, despite the
        // upper-case .SVG ending.
        QCOMPARE(layer.kind.type, LayerKind::Type::Group);
        QCOMPARE(layer.children().size(), 2);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Paste SVG"));
        QCOMPARE(store.status(), QStringLiteral("Pasted 2 shapes"));
    }

    void svgShapes_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("children");
        QTest::addColumn<QString>("status");
        // Several shapes give a group carrying the name passed in.
        QTest::newRow("three shapes") << QByteArray("<rect x='0' y='0' width='10' height='10'/>"
                                                    "<rect x='20' y='0' width='10' height='10'/>"
                                                    "<circle cx='100' cy='100' r='10'/>")
                                      << "Logo" << 3 << "Pasted 3 shapes";
        // A single shape is placed by itself, not wrapped, and takes its own id as its name;
        // without an id it takes the name passed in.
        QTest::newRow("circle with its own name") << QByteArray("<circle id='dot' cx='50' cy='50' r='40'/>") << "dot" << 0
                                                  << "Pasted 1 shape";
        QTest::newRow("nameless circle") << QByteArray("<circle cx='50' cy='50' r='40'/>") << "Logo" << 0
                                         << "Pasted 1 shape";
        // Wrappers holding a single group are unwrapped down to the inner group, which takes its
        // id as its name; the status counts that group as one shape.
        QTest::newRow("wrapper of a group") << QByteArray("<g id='outer'><g id='inner'><rect width='80' height='80'/>"
                                                          "<rect x='100' width='80' height='80'/></g></g>")
                                            << "inner" << 2 << "Pasted 1 shape";
    }

    void svgShapes()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, name);
        QFETCH(int, children);
        QFETCH(QString, status);
        DocumentStore store;
        store.adopt(square(), {});
        QVERIFY(store.placeSVG(svg(body), QStringLiteral("Logo")));
        const Layer layer = placed(store);
        QCOMPARE(layer.name, name);
        QCOMPARE(layer.children().size(), children);
        QCOMPARE(store.status(), status);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Paste SVG"));
        // Whatever the shapes, the placed frame is centred on the square at (50, 50).
        QCOMPARE(layer.frame.center(), QPointF(50, 50));
        QCOMPARE(store.zoomRequest().intent, ZoomRequest::ZoomIntent::reveal);
        QCOMPARE(store.zoomRequest().area, layer.frame);
    }

    // Several shapes become one group carrying exactly the name given, an empty one too;
    // the placing callers give the file's base name.
    void svgGroupCarriesTheGivenName()
    {
        DocumentStore store;
        store.adopt(square(), {});
        const QByteArray two = svg("<rect width='10' height='10'/><rect x='20' width='10' height='10'/>");
        // An empty name stays empty rather than falling back to a default.
        QVERIFY(store.placeSVG(two, QString()));
        QCOMPARE(placed(store).children().size(), 2);
        QCOMPARE(placed(store).name, QString());

        QTemporaryDir folder;
        // A dropped file gives the group its base name, space included.
        store.acceptDropped(QUrl::fromLocalFile(writeFile(folder, QStringLiteral("two marks.svg"), two)));
        QCOMPARE(placed(store).name, QStringLiteral("two marks"));
    }

    void svgKeepsThePlacesOfItsShapes()
    {
        DocumentStore store;
        store.adopt(square(), {});
        // The shapes' union runs from (100, 100) to (300, 200), 200 × 100, which centred on (50,
        // 50) starts at (-50, 0); each child keeps its offset from the union's corner, so (250,
        // 180) becomes (150, 80).
        QVERIFY(store.placeSVG(svg("<rect x='100' y='100' width='100' height='50'/><rect x='250' y='180' width='50' height='20'/>"),
                               QStringLiteral("Pair")));
        const Layer layer = placed(store);
        QCOMPARE(layer.frame, QRectF(-50, 0, 200, 100));
        QCOMPARE(layer.children().at(0).frame, QRectF(0, 0, 100, 50));
        QCOMPARE(layer.children().at(1).frame, QRectF(150, 80, 50, 20));
    }

    void smallSvgIsEnlarged_data()
    {
        QTest::addColumn<QSizeF>("content");
        QTest::addColumn<QSizeF>("size");
        // 16 × 8 is scaled by 12.5 to 200 × 100 and 8 × 16 to 100 × 200, the ratio kept; 64 × 10
        // keeps its size.
        QTest::newRow("16 x 8") << QSizeF(16, 8) << QSizeF(200, 100);
        QTest::newRow("8 x 16") << QSizeF(8, 16) << QSizeF(100, 200);
        QTest::newRow("64 x 10") << QSizeF(64, 10) << QSizeF(64, 10);
    }

    void smallSvgIsEnlarged()
    {
        QFETCH(QSizeF, content);
        QFETCH(QSizeF, size);
        DocumentStore store;
        store.adopt(square(), {});
        // The rect's offset (3, 4) does not enter the placed size.
        const QByteArray body = QStringLiteral("<rect x='3' y='4' width='%1' height='%2'/>")
                                    .arg(content.width())
                                    .arg(content.height())
                                    .toUtf8();
        QVERIFY(store.placeSVG(svg(body), QStringLiteral("Tiny")));
        QCOMPARE(placed(store).frame.size(), size);
    }

    void svgFitsIntoTheSelectedArtboard()
    {
        DocumentStore store;
        Document document = square();
        document.pages[0].layers.replace(0, board(QStringLiteral("Board"), QRectF(0, 0, 100, 100)));
        store.adopt(document, {});
        store.setSelection({QStringLiteral("Board")});
        // 400 × 200 fits the 100 × 100 board's width as 100 × 50, centred vertically at y 25
        // inside it.
        QVERIFY(store.placeSVG(svg("<rect width='400' height='200'/>"), QStringLiteral("Wide")));
        const Layer layer = placed(store);
        QCOMPARE(store.page()->parentOf(layer.id), std::optional<QString>(QStringLiteral("Board")));
        QCOMPARE(layer.frame, QRectF(0, 25, 100, 50));
    }

    void svgBringsItsPictures()
    {
        DocumentStore store;
        store.adopt(square(), {});
        const QByteArray png = picture(2, 2);
        // A picture embedded as a base64 data URL; once placed, the layer refers to one image key
        // and the source holds that key.
        const QByteArray body = "<image width='20' height='20' href='data:image/png;base64," + png.toBase64() + "'/>";
        QVERIFY(store.placeSVG(svg(body), QStringLiteral("Pic")));
        const QStringList refs = placed(store).imageRefs();
        QCOMPARE(refs.size(), 1);
        QVERIFY(store.source()->images().contains(refs.first()));
    }

    void droppedFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("layerName");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("beeps");
        const QByteArray two = svg("<rect width='10' height='10'/><rect x='20' width='10' height='10'/>");
        // Shapes.SVG still reads as SVG despite the case, and the group takes the base name
        // Shapes.
        QTest::newRow("upper-case SVG") << "Shapes.SVG" << two << "Shapes" << "Pasted 2 shapes" << 0;
        // A placed picture sets no status and rings no bell.
        QTest::newRow("picture") << "cat.png" << picture(20, 10) << "cat" << QString() << 0;
        // Unsupported files are refused with a status naming the file and one beep, and add no
        // layer.
        QTest::newRow("plain text") << "notes.txt" << QByteArray("hello") << QString() << "Can't place notes.txt" << 1;
        QTest::newRow("figma file") << "design.fig" << QByteArray("fig-kiwi") << QString() << "Can't place design.fig" << 1;
    }

    void droppedFiles()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, layerName);
        QFETCH(QString, status);
        QFETCH(int, beeps);
        QTemporaryDir folder;
        BeepCounter rung;
        DocumentStore store;
        store.adopt(square(), {});
        store.setStatus(QString());
        store.acceptDropped(QUrl::fromLocalFile(writeFile(folder, file, bytes)));
        // Pictures are read and decoded on the pool, then placed or refused.
        const qsizetype layers = layerName.isEmpty() ? 1 : 2;
        // All three conditions are polled together because page, status and beep are updated only
        // after the pool's work finishes.
        QVERIFY(tq::test::waitUntil([&] { return store.page()->layers.size() == layers && store.status() == status && rung.count == beeps; }));
        QCOMPARE(store.status(), status);
        QCOMPARE(rung.count, beeps);
        QCOMPARE(store.page()->layers.size(), layers);
        if (!layerName.isEmpty())
            QCOMPARE(placed(store).name, layerName);
    }

    // A dropped picture file is read and decoded on the file reads' pool: with every thread
    // of Qt's global pool held (the raster engine's pieces of the window's fills run there),
    // it is still placed.
    void aDroppedPictureIsReadBesideABusyQtPool()
    {
        QTemporaryDir folder;
        const QString file = writeFile(folder, QStringLiteral("cat.png"), picture(20, 10));
        // Keeps the global pool's threads occupied for the whole test; the drop must still
        // complete.
        tq::test::PoolHold busy(*QThreadPool::globalInstance());
        DocumentStore store;
        store.adopt(square(), {});
        store.acceptDropped(QUrl::fromLocalFile(file));
        QVERIFY(tq::test::waitUntil([&] { return store.page()->layers.size() == 2; }));
        QCOMPARE(placed(store).name, QStringLiteral("cat"));
    }

    void droppedDocumentsOpen_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("vacant");
        // Rows pair document files and unreadable SVGs with a window that holds work or is vacant.
        QTest::newRow("sketch, busy window") << "board.sketch" << false;
        QTest::newRow("sketch, vacant window") << "board.sketch" << true;
        QTest::newRow("own document, busy window") << "Drawing.LQ" << false;
        QTest::newRow("unreadable SVG, busy window") << "broken.svg" << false;
        QTest::newRow("unreadable SVG, vacant window") << "broken.svg" << true;
    }

    void droppedDocumentsOpen()
    {
        QFETCH(QString, file);
        QFETCH(bool, vacant);
        QTemporaryDir folder;
        // Every file holds the same unreadable bytes, so only the extension and the window's state
        // decide the route.
        const QUrl url = QUrl::fromLocalFile(writeFile(folder, file, "<not a drawing"));
        QList<QUrl> elsewhere;
        // Only the second hook is set, and it records each URL sent to open elsewhere.
        DocumentStore::setOpenHooks({{}, [&](const QUrl& u) { elsewhere.append(u); }, {}, {}});
        DocumentStore store;
        store.adopt(square(), {});
        // Adding a layer makes the window count as busy.
        if (!vacant)
            store.addLayer(rect(QStringLiteral("more")), QStringLiteral("Add"));
        QCOMPARE(store.isVacant(), vacant);
        store.acceptDropped(url);
        QCOMPARE(elsewhere, vacant ? QList<QUrl>() : QList<QUrl>{url});
        // A vacant store loads the file itself, so it is loading right after the drop, and a busy
        // one is not.
        QCOMPARE(store.isLoading(), vacant);
        // Waits for that load to end so the temporary folder is not removed while the file is
        // read.
        QVERIFY(tq::test::waitUntil([&] { return !store.isLoading(); }));
    }

    void droppedPictureData_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<QString>("layerName");
        // No name or an empty one gives Dropped image; a file name loses its extension.
        QTest::newRow("no name") << picture(6, 4, "JPEG") << std::optional<QString>() << "Dropped image";
        QTest::newRow("empty name") << picture(6, 4) << std::optional<QString>(QString()) << "Dropped image";
        QTest::newRow("file name") << picture(6, 4, "BMP") << std::optional<QString>(QStringLiteral("scan.bmp")) << "scan";
    }

    void droppedPictureData()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(std::optional<QString>, name);
        QFETCH(QString, layerName);
        DocumentStore store;
        store.adopt(square(), {});
        // Raw dropped bytes are placed without waiting, unlike dropped files.
        store.acceptDroppedImage(bytes, name);
        const Layer layer = placed(store);
        QCOMPARE(layer.name, layerName);
        const QByteArray stored = store.source()->images().value(layer.kind.imageKey);
        // Whatever the input format, the stored bytes start with the PNG signature and decode at
        // the original 6 × 4.
        QVERIFY(stored.startsWith("\x89PNG"));
        QCOMPARE(QImage::fromData(stored).size(), QSize(6, 4));
    }

    void droppedGarbageIsRefused()
    {
        BeepCounter beeps;
        DocumentStore store;
        store.adopt(square(), {});
        store.acceptDroppedImage("garbage", QStringLiteral("x.png"));
        // Undecodable bytes are refused at once with a status and one beep, leaving only the
        // square.
        QCOMPARE(store.status(), QStringLiteral("That image couldn't be read"));
        QCOMPARE(beeps.count, 1);
        QCOMPARE(store.page()->layers.size(), 1);
    }

    void agentPlacement_data()
    {
        using Value = std::optional<double>;
        QTest::addColumn<QSize>("pixels");
        QTest::addColumn<std::optional<QString>>("boardName");
        QTest::addColumn<Value>("x");
        QTest::addColumn<Value>("y");
        QTest::addColumn<Value>("width");
        QTest::addColumn<Value>("height");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<QString>("parent");
        const std::optional<QString> none;
        // Width alone: 400 × 200 at width 100 gives height 50, centred on (50, 50) at (0, 25).
        QTest::newRow("width only") << QSize(400, 200) << none << Value() << Value() << Value(100) << Value()
                                    << "Placed “Logo” (100×50)." << QRectF(0, 25, 100, 50) << QString();
        // Height alone: 20.9 × 2 gives width 41.8; the sentence shows whole numbers cut down to 41
        // × 20 while the frame keeps the exact sizes at the given (1, 2).
        QTest::newRow("height only") << QSize(400, 200) << none << Value(1) << Value(2) << Value() << Value(20.9)
                                     << "Placed “Logo” (41×20)." << QRectF(1, 2, 41.8, 20.9) << QString();
        // An empty board name counts as none: the natural 800 × 400 centres on (50, 50).
        QTest::newRow("natural") << QSize(2000, 1000) << std::optional<QString>(QString()) << Value() << Value()
                                 << Value() << Value() << "Placed “Logo” (800×400)." << QRectF(-350, -150, 800, 400)
                                 << QString();
        // 2000 × 1000 placed in the 1000 × 600 board Wide becomes 600 × 300, centred inside at
        // (200, 150); the parent is reported by id.
        QTest::newRow("board fit") << QSize(2000, 1000) << std::optional<QString>(QStringLiteral("Wide")) << Value()
                                   << Value() << Value() << Value() << "Placed “Logo” (600×300) in “Wide”."
                                   << QRectF(200, 150, 600, 300) << "wide";
        // WIDE has no exact match and finds Wide ignoring case; the given values are taken as the
        // frame inside that board.
        QTest::newRow("board by case") << QSize(10, 10) << std::optional<QString>(QStringLiteral("WIDE")) << Value(5)
                                       << Value(6) << Value(7) << Value(8) << "Placed “Logo” (7×8) in “WIDE”."
                                       << QRectF(5, 6, 7, 8) << "wide";
        // An exact name wins over a case-insensitive one: wide picks the board with id lower, and
        // 10 × 10 centres in its 100 × 100 at (45, 45).
        QTest::newRow("exact name first") << QSize(10, 10) << std::optional<QString>(QStringLiteral("wide"))
                                          << Value() << Value() << Value() << Value() << "Placed “Logo” (10×10) in “wide”."
                                          << QRectF(45, 45, 10, 10) << "lower";
        // An unknown name is refused with a list of the page's board names.
        QTest::newRow("no such board") << QSize(10, 10) << std::optional<QString>(QStringLiteral("Tall")) << Value()
                                       << Value() << Value() << Value()
                                       << "No artboard named “Tall”. Artboards here: Wide, wide" << QRectF() << QString();
        QTest::newRow("not finite") << QSize(10, 10) << none << Value() << Value() << Value(qInf()) << Value()
                                    << "x, y, width and height must be finite numbers." << QRectF() << QString();
        // A size that is not above zero is refused, never flipped or placed invisible.
        const QString notPositive = QStringLiteral("width and height must be positive numbers.");
        QTest::newRow("negative width") << QSize(300, 200) << none << Value() << Value() << Value(-50) << Value()
                                        << notPositive << QRectF() << QString();
        QTest::newRow("zero by zero") << QSize(300, 200) << none << Value(10) << Value(10) << Value(0) << Value(0)
                                      << notPositive << QRectF() << QString();
        // Even with an existing board named, a negative height is refused.
        QTest::newRow("negative height") << QSize(300, 200) << std::optional<QString>(QStringLiteral("Wide")) << Value()
                                         << Value() << Value(30) << Value(-1) << notPositive << QRectF() << QString();
        // Sizes that make a layer under a unit, or one past what a page holds, are refused,
        // naming the number and why.
        QTest::newRow("width rounding to nothing") << QSize(10, 20000) << none << Value() << Value() << Value()
                                                   << Value(1e-322)
                                                   << "height 9.88131e-323 is too small: a side must be at least 1."
                                                   << QRectF() << QString();
        // A height under 1 is refused naming the number; the previous row's 1e-322 is printed as
        // the double actually stores it.
        QTest::newRow("height of almost nothing") << QSize(10, 10) << none << Value() << Value() << Value()
                                                  << Value(1e-300) << "height 1e-300 is too small: a side must be at least 1."
                                                  << QRectF() << QString();
        QTest::newRow("width past the double's reach")
            << QSize(10, 10) << none << Value() << Value() << Value(1e308) << Value()
            << "width 1e+308 is too large: a side must be at most 10000000, the page’s limit." << QRectF() << QString();
        // 0.999 is just under the one-unit minimum.
        QTest::newRow("under a unit") << QSize(10, 10) << none << Value() << Value() << Value(0.999) << Value(5)
                                      << "width 0.999 is too small: a side must be at least 1." << QRectF() << QString();
        // From the ratio, width 20 of a 400 × 10 picture gives height 20 × 10 / 400 = 0.5, under
        // the minimum, and the sentence explains how to avoid it.
        QTest::newRow("height under a unit by the ratio")
            << QSize(400, 10) << none << Value() << Value() << Value(20) << Value()
            << "At width 20 the height would be 0.5 (the picture is 400×10), and a side must be at least 1: give a "
               "larger width, or the height as well."
            << QRectF() << QString();
        // One past 10000000 is refused as over the page's limit.
        QTest::newRow("past the page's limit")
            << QSize(10, 10) << none << Value() << Value() << Value(1e7 + 1) << Value(2)
            << "width 10000001 is too large: a side must be at most 10000000, the page’s limit." << QRectF() << QString();
        QTest::newRow("height past the limit") << QSize(10, 20) << none << Value() << Value() << Value() << Value(1.5e7)
                                               << "height 15000000 is too large: a side must be at most 10000000, the "
                                                  "page’s limit."
                                               << QRectF() << QString();
        // Height 6000000 of a 20 × 10 picture needs width 12000000, over the limit.
        QTest::newRow("width past the limit by the ratio")
            << QSize(20, 10) << none << Value() << Value() << Value() << Value(6e6)
            << "At height 6000000 the width would be 12000000 (the picture is 20×10), and a side must be at most "
               "10000000, the page’s limit: give a smaller height, or the width as well."
            << QRectF() << QString();
        // Exactly 1 is accepted: the minimum is inclusive.
        QTest::newRow("one unit") << QSize(10, 10) << none << Value(0) << Value(0) << Value(1) << Value()
                                  << "Placed “Logo” (1×1)." << QRectF(0, 0, 1, 1) << QString();
        // Places beyond what a page holds are placed at its limit, and the sentence says so.
        QTest::newRow("huge") << QSize(10, 10) << none << Value(-1e12) << Value(3) << Value(1e7) << Value(2)
                              << "Placed “Logo” (10000000×2). x -1000000000000 is past the page’s limit: placed at x "
                                 "-10000000."
                              << QRectF(-1e7, 3, 1e7, 2) << QString();
    }

    void agentPlacement()
    {
        QFETCH(QSize, pixels);
        QFETCH(std::optional<QString>, boardName);
        QFETCH(std::optional<double>, x);
        QFETCH(std::optional<double>, y);
        QFETCH(std::optional<double>, width);
        QFETCH(std::optional<double>, height);
        QFETCH(QString, sentence);
        QFETCH(QRectF, frame);
        QFETCH(QString, parent);
        // The boards lie about the square, so new content still centres on (50, 50).
        Layer wide = board(QStringLiteral("Wide"), QRectF(-450, -250, 1000, 600));
        // Ids differ from names so the rows can tell which board was picked: id wide is named
        // Wide, id lower is named wide.
        wide.id = QStringLiteral("wide");
        Layer lower = board(QStringLiteral("wide"), QRectF(0, 0, 100, 100));
        lower.id = QStringLiteral("lower");
        DocumentStore store;
        store.adopt(square({wide, lower}), {});
        const qsizetype before = store.page()->layers.size();
        const QString said = store.placeImageFromAPI(picture(pixels.width(), pixels.height()), QStringLiteral("Logo"),
                                                     boardName, x, y, width, height);
        QCOMPARE(said, sentence);
        // A null expected frame marks a refusal row.
        if (frame.isNull()) {
            // A refusal adds nothing: the page keeps its layers and the history stays empty.
            QCOMPARE(store.page()->layers.size(), before);
            // The board with id wide gained no child either.
            QCOMPARE(store.page()->find(QStringLiteral("wide"))->children().size(), 0);
            QVERIFY(!store.undoManager().canUndo());
            QVERIFY(!store.isDirty());
            return;
        }
        const Layer layer = placed(store);
        QCOMPARE(layer.frame, frame);
        QCOMPARE(store.page()->parentOf(layer.id).value_or(QString()), parent);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Place Image"));
        // The placed layer alone becomes the selection.
        QCOMPARE(store.selection(), QSet<QString>{layer.id});
    }

    void agentRefusals()
    {
        // A store with no document gives its own sentence.
        DocumentStore none;
        QCOMPARE(none.placeImageFromAPI(picture(2, 2), QString(), std::nullopt, {}, {}, {}, {}),
                 QStringLiteral("No document open."));
        DocumentStore store;
        store.adopt(square(), {});
        QCOMPARE(store.placeImageFromAPI("nope", QString(), std::nullopt, {}, {}, {}, {}),
                 QStringLiteral("That file isn't a readable image."));
        // With no boards on the page, the list of names reads none.
        QCOMPARE(store.placeImageFromAPI(picture(2, 2), QString(), QStringLiteral("Any"), {}, {}, {}, {}),
                 QStringLiteral("No artboard named “Any”. Artboards here: none"));
        // x and y of 0 without a size place the 2 × 2 picture at its natural size.
        QCOMPARE(store.placeImageFromAPI(picture(2, 2), QString(), std::nullopt, 0, 0, {}, {}),
                 QStringLiteral("Placed “Image” (2×2)."));
    }
};

TQ_TEST_MAIN(TestPlace)
#include "tst_place.moc"
