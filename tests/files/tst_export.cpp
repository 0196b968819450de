/*
 * Tests exporting from a DocumentStore: the current page, every page into a folder, the selection
 * at a scale, and artboards, as SVG, PNG or JPG. Each test builds a small page with the helpers
 * below, hands it to the store through show, then calls one export method. A FakeChooser answers
 * the save or folder panel with a preset path and records what each panel was asked for, while one
 * test drives the real dialog through dialogdriver. Page exports finish in the background, so
 * those tests poll with waitUntil before reading files; the selection and artboard tests check
 * status and files right after the call.
 */
#include "core/formats/svg/SVGReader.h"
#include "core/source/DocumentSource.h"
#include "document/DocumentStore.h"
#include "tests/document/StoreFixtures.h"
#include "platform/Defaults.h"
#include "tests/files/DialogDriver.h"
#include "tests/files/FileFixtures.h"
#include "tests/support/TestSupport.h"

#include <QImage>
#include <QPainterPath>
#include <QRegularExpression>

using namespace filefixtures;
using namespace storefixtures;

namespace {

// Adds one opaque solid fill whose red channel is 0.8, which is 204 of 255: the red value the
// picture tests read back inside the shape.
Layer filled(Layer layer)
{
    layer.fills.append(Fill{Paint::solid(Color{0.8, 0.1, 0.1, 1}), 1});
    return layer;
}

// The ellipse is drawn from the origin at the frame's size, so the frame alone places it; the id
// doubles as the name. With frame 0,0,100,100 the circle has diameter 100, which leaves pixel
// (2,2) outside it.
Layer oval(const QString& id, const QRectF& frame)
{
    QPainterPath outline;
    outline.addEllipse(QRectF(QPointF(0, 0), frame.size()));
    Layer layer(LayerKind::makePath(VectorPath::fromPainterPath(outline)), id);
    layer.name = id;
    layer.frame = frame;
    return filled(layer);
}

// The artboard tests count layers built this way as artboards; the group is made with true as its
// third argument and the frame is set afterwards.
Layer board(const QString& name, const QRectF& frame, LayerList children = {})
{
    Layer layer = group(name, std::move(children), true);
    layer.frame = frame;
    return layer;
}

// Wraps the page in a fresh one-page document for the store to adopt, then selects the given ids;
// an empty set leaves nothing selected, which exportSelected answers with no panel at all.
void show(DocumentStore& store, const Page& page, const QSet<QString>& selection = {})
{
    Document document;
    document.pages.append(page);
    store.adopt(document, {});
    store.setSelection(selection);
}

// Only files, sorted by name, so comparing with a QStringList does not depend on directory order
// and ignores subfolders.
QStringList filesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }

} // namespace

// Export of pages, the selection and artboards, with the dialogs answered by the test.
class TestExport : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    // Paths lie in this test's own temporary folder, which init replaces before every test
    // function.
    QString path(const QString& name) const { return m_dir->filePath(name); }

    // The viewBox holds the stroked square's 0…200 and at most its stroke width more.
    static void checkFramesTheStroke(const QByteArray& svg)
    {
        // Captures the four numbers of the first viewBox attribute, allowing a minus sign and
        // decimals in each.
        static const QRegularExpression box(QStringLiteral("viewBox=\"([-0-9.]+) ([-0-9.]+) ([-0-9.]+) ([-0-9.]+)\""));
        const QRegularExpressionMatch found = box.match(QString::fromUtf8(svg));
        QVERIFY(found.hasMatch());
        const QRectF frame(found.captured(1).toDouble(), found.captured(2).toDouble(), found.captured(3).toDouble(),
                           found.captured(4).toDouble());
        // The frame must hold the whole stroked square, and, on the next line, fit inside it grown
        // by 2 on each side; a viewBox of -1 -1 202 202 passes both.
        QVERIFY2(frame.contains(QRectF(0, 0, 200, 200)), qPrintable(found.captured(0)));
        QVERIFY2(QRectF(-2, -2, 204, 204).contains(frame), qPrintable(found.captured(0)));
    }

private Q_SLOTS:
    // Qt calls init before each test function, so resetting the pointer deletes the previous
    // folder and its files.
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }

    // The rows show that slugify lowercases, turns each run of other characters into one hyphen,
    // trims hyphens at the ends, keeps letters of any script, even outside the basic plane, and
    // falls back to "page" when nothing is left; "Logo / Dark (new)" gives "logo-dark-new".
    void slugs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("slug");
        QTest::newRow("words") << "Page 1" << "page-1";
        QTest::newRow("symbols between") << "Logo / Dark (new)" << "logo-dark-new";
        QTest::newRow("accent") << "Café" << "café";
        QTest::newRow("asterisks") << "***" << "page";
        QTest::newRow("empty") << "" << "page";
        QTest::newRow("spaces") << "   " << "page";
        QTest::newRow("hyphens") << "--a--b--" << "a-b";
        QTest::newRow("other scripts") << "Ωμέγα 東京" << "ωμέγα-東京";
        QTest::newRow("beyond the basic plane") << "𝒜 1" << "𝒜-1";
    }

    void slugs()
    {
        QFETCH(QString, name);
        QFETCH(QString, slug);
        QCOMPARE(DocumentStore::slugify(name), slug);
    }

    // The proposed name is the page's slug plus .svg, while the chooser answers with a different
    // name, chosen.svg, which is where the file must appear.
    void currentPageAsSvg()
    {
        FakeChooser chooser;
        chooser.answer = path(QStringLiteral("chosen.svg"));
        DocumentStore store;
        Page page(QStringLiteral("Cover Art"));
        page.layers.append(filled(rect(QStringLiteral("box"), QRectF(10, 10, 40, 20))));
        show(store, page);
        store.exportCurrentPage();
        QCOMPARE(chooser.saves.size(), 1);
        QCOMPARE(chooser.saves[0].proposedName, QStringLiteral("cover-art.svg"));
        QCOMPARE(chooser.saves[0].message, QStringLiteral("Export “Cover Art” as SVG"));
        // Written in the background: the window goes on meanwhile and says so.
        QCOMPARE(store.status(), QStringLiteral("Exporting chosen.svg…"));
        QVERIFY(store.isLoading());
        // A change made meanwhile is not in the file: it holds the page as it was exported.
        store.setSelection({QStringLiteral("box")});
        store.deleteSelection();
        // QVERIFY fails the test if waitUntil returns without the status ever reaching the
        // finished text.
        QVERIFY(tq::test::waitUntil([&] { return store.status() == QStringLiteral("Exported chosen.svg"); }));
        QVERIFY(!store.isLoading());
        const auto read = SVGReader().read(readAll(*chooser.answer));
        QVERIFY(read.ok());
        // One layer proves the deletion above came too late to reach the file.
        QCOMPARE(read->document.pages.first().layerCount(), 1);
    }

    // One item through the real save dialog: a name typed without an extension gets the
    // format's.
    void typedNameGetsTheFormatsExtension_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("written");
        QTest::newRow("svg") << int(DocumentStore::ExportFormat::svg) << QStringLiteral("logo.svg");
        QTest::newRow("png") << int(DocumentStore::ExportFormat::png) << QStringLiteral("logo.png");
        QTest::newRow("jpg") << int(DocumentStore::ExportFormat::jpg) << QStringLiteral("logo.jpg");
    }

    void typedNameGetsTheFormatsExtension()
    {
        QFETCH(int, format);
        QFETCH(QString, written);
        DocumentStore store;
        Page page(QStringLiteral("Page 1"));
        page.layers.append(filled(rect(QStringLiteral("mark"), QRectF(10, 10, 40, 20))));
        show(store, page, {QStringLiteral("mark")});
        // Points the dialog's starting folder at this test's folder, so the bare name typed below
        // is saved there.
        Defaults::standard().set(QString::fromLatin1(FileChooser::lastFolderKey), m_dir->path());
        dialogdriver::Seen seen;
        // The next dialog is answered with "logo", and seen records that it appeared.
        dialogdriver::answerNextDialog(QStringLiteral("logo"), &seen);
        store.exportSelected(DocumentStore::ExportFormat(format), 1);
        QVERIFY(seen.shown);
        QCOMPARE(filesIn(m_dir->path()), QStringList{written});
        // The status names the format from the written extension: "logo.png" gives "Exported 1
        // PNG".
        QCOMPARE(store.status(), QStringLiteral("Exported 1 ") + written.section(QLatin1Char('.'), 1).toUpper());
    }

    // Page exports are framed by what the page draws, as the picture exports are: a stroke
    // on the edge stays whole (the frame may keep the renderer's allowance for mitred
    // corners, never more than the stroke's width).
    void pageExportsFrameStrokes()
    {
        // The 198-wide square at 1,1 with a border of thickness 2 is the stroked square whose
        // outer edge checkFramesTheStroke expects at 0 and 200.
        Layer ring = filled(rect(QStringLiteral("ring"), QRectF(1, 1, 198, 198)));
        Border border;
        border.thickness = 2;
        ring.borders = {border};
        Page page(QStringLiteral("Edge"));
        page.layers.append(ring);
        DocumentStore store;
        show(store, page);
        // The framing is what is checked here; the dialogs have tests of their own.
        FakeChooser chooser;
        chooser.answer = path(QStringLiteral("edge.svg"));
        store.exportCurrentPage();
        // Files are written whole (atomically), so one that exists is complete.
        QVERIFY(tq::test::waitUntil([&] { return QFile::exists(*chooser.answer); }));
        checkFramesTheStroke(readAll(*chooser.answer));

        // The second half runs the all-pages export into a separate folder; its file is named by
        // the page index, padded to three digits, then the slug.
        QTemporaryDir all;
        chooser.answer = all.path();
        store.exportAllPages();
        const QString first = QDir(all.path()).filePath(QStringLiteral("000-edge.svg"));
        QVERIFY2(tq::test::waitUntil([&] { return QFile::exists(first); }), qPrintable(store.status()));
        checkFramesTheStroke(readAll(first));
    }

    void currentPageWriteFailure()
    {
        FakeChooser chooser;
        // The parent folders do not exist, so the write fails, which shows up only once loading
        // ends.
        chooser.answer = path(QStringLiteral("missing/folder/page.svg"));
        DocumentStore store;
        show(store, Page(QStringLiteral("P")));
        store.exportCurrentPage();
        QVERIFY(tq::test::waitUntil([&] { return !store.isLoading(); }));
        QVERIFY2(store.status().startsWith(QStringLiteral("Export failed: ")), qPrintable(store.status()));
    }

    // No answer is set on the chooser, so every panel it shows counts as cancelled.
    void cancelledPanelsWriteNothing()
    {
        FakeChooser chooser;
        BeepCounter beeps;
        DocumentStore store;
        show(store, Page(QStringLiteral("P")), {});
        const QString status = store.status();
        store.exportCurrentPage();
        store.exportAllPages();
        store.exportArtboards(DocumentStore::ExportFormat::svg, 1);
        // With no artboards the store reports this and beeps once instead of showing a panel.
        QCOMPARE(store.status(), QStringLiteral("This page has no artboards"));
        QCOMPARE(beeps.count, 1);
        // Restoring the status lets the last check show that the cancelled panels left it
        // unchanged.
        store.setStatus(status);
        store.exportSelected(DocumentStore::ExportFormat::svg, 1); // nothing selected: no panel
        // One save panel came from the current page and one folder panel from all pages; the
        // artboard and selection exports showed none.
        QCOMPARE(chooser.saves.size(), 1);
        QCOMPARE(chooser.folders.size(), 1);
        QCOMPARE(store.status(), status);
    }

    // Page 2 is damaged and skipped, but each file keeps its page's index as prefix, so the
    // numbers leave a gap at 002, two pages both named "Cover" don't clash, and the unnamed page
    // becomes "page".
    void allPagesNumberedWithGaps()
    {
        FakeChooser chooser;
        chooser.answer = m_dir->path();
        Document document = pages(4);
        document.pages[0].name = QStringLiteral("Cover");
        document.pages[1].name = QStringLiteral("Cover");
        document.pages[2].name = QStringLiteral("Broken");
        document.pages[3].name = QString();
        DocumentStore store;
        store.setSource(DocumentSource::lqData(withDamagedPage(document, 2)).value());
        store.exportAllPages();
        QCOMPARE(chooser.folders.size(), 1);
        QCOMPARE(chooser.folders[0].message, QStringLiteral("Export all 4 pages as SVG"));
        QCOMPARE(chooser.folders[0].prompt, QStringLiteral("Export Here"));
        QVERIFY(store.isLoading());
        // The running status counts all 4 pages; the finished one counts only the 3 written.
        QCOMPARE(store.status(), QStringLiteral("Exporting 4 pages…"));
        QVERIFY(tq::test::waitUntil([&] { return !store.isLoading(); }));
        QCOMPARE(store.status(), QStringLiteral("Exported 3 SVGs"));
        QCOMPARE(filesIn(m_dir->path()),
                 (QStringList{QStringLiteral("000-cover.svg"), QStringLiteral("001-cover.svg"), QStringLiteral("003-page.svg")}));
    }

    void selectionNames_data()
    {
        QTest::addColumn<DocumentStore::ExportFormat>("format");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("name");
        // SVG names ignore the scale; raster names gain "@Nx" only when the scale is not 1.
        QTest::newRow("svg ignores the scale") << DocumentStore::ExportFormat::svg << 2.0 << "logo-mark.svg";
        QTest::newRow("png 1x") << DocumentStore::ExportFormat::png << 1.0 << "logo-mark.png";
        QTest::newRow("png 2x") << DocumentStore::ExportFormat::png << 2.0 << "logo-mark@2x.png";
        QTest::newRow("jpg 3x") << DocumentStore::ExportFormat::jpg << 3.0 << "logo-mark@3x.jpg";
    }

    void selectionNames()
    {
        QFETCH(DocumentStore::ExportFormat, format);
        QFETCH(double, scale);
        QFETCH(QString, name);
        FakeChooser chooser;
        DocumentStore store;
        Page page(QStringLiteral("P"));
        Layer logo = filled(rect(QStringLiteral("logo"), QRectF(0, 0, 30, 20)));
        // The slug comes from the layer's name, not its id, giving logo-mark.
        logo.name = QStringLiteral("Logo Mark");
        page.layers.append(logo);
        show(store, page, {QStringLiteral("logo")});
        store.exportSelected(format, scale);
        QCOMPARE(chooser.saves.size(), 1);
        QCOMPARE(chooser.saves[0].proposedName, name);
        QCOMPARE(chooser.saves[0].nameLabel, QStringLiteral("Export As:"));
        QCOMPARE(chooser.saves[0].prompt, QStringLiteral("Export"));
        QCOMPARE(chooser.saves[0].message,
                 QStringLiteral("Export selection as ") + DocumentStore::rawValue(format).toUpper());
    }

    void twiceTheSizeAt2x()
    {
        FakeChooser chooser;
        chooser.answer = path(QStringLiteral("logo.png"));
        DocumentStore store;
        Page page(QStringLiteral("P"));
        page.layers.append(filled(rect(QStringLiteral("logo"), QRectF(5, 5, 30, 20))));
        show(store, page, {QStringLiteral("logo")});
        // The 30 by 20 selection at scale 2 becomes a 60 by 40 image; its 5,5 offset does not
        // shift the picture, and pixel (30,20) lies inside the fill, red 204.
        store.exportSelected(DocumentStore::ExportFormat::png, 2);
        QCOMPARE(store.status(), QStringLiteral("Exported 1 PNG"));
        const QImage image = QImage::fromData(readAll(*chooser.answer), "PNG");
        QCOMPARE(image.size(), QSize(60, 40));
        QCOMPARE(image.pixelColor(30, 20).red(), 204);
    }

    void transparencyPerFormat_data()
    {
        QTest::addColumn<DocumentStore::ExportFormat>("format");
        QTest::addColumn<QColor>("corner");
        QTest::newRow("png keeps transparency") << DocumentStore::ExportFormat::png << QColor(0, 0, 0, 0);
        QTest::newRow("jpg lies on white") << DocumentStore::ExportFormat::jpg << QColor(255, 255, 255);
    }

    void transparencyPerFormat()
    {
        QFETCH(DocumentStore::ExportFormat, format);
        QFETCH(QColor, corner);
        FakeChooser chooser;
        chooser.answer = path(QStringLiteral("ring.") + DocumentStore::rawValue(format));
        DocumentStore store;
        Page page(QStringLiteral("P"));
        page.layers.append(oval(QStringLiteral("ring"), QRectF(0, 0, 100, 100)));
        show(store, page, {QStringLiteral("ring")});
        store.exportSelected(format, 1);
        QImage image = QImage::fromData(readAll(*chooser.answer));
        QVERIFY(!image.isNull());
        image = image.convertToFormat(QImage::Format_ARGB32);
        const QColor got = image.pixelColor(2, 2);
        // Pixel (2,2) lies outside the circle: a PNG leaves it transparent, a JPG paints it white;
        // the tolerance of 3 allows for compression.
        QVERIFY2(qAbs(got.alpha() - corner.alpha()) <= 3 && (corner.alpha() == 0 || qAbs(got.red() - 255) <= 3),
                 qPrintable(got.name(QColor::HexArgb)));
        // The centre of the circle keeps the fill's red of 204, within 4.
        QVERIFY(qAbs(image.pixelColor(50, 50).red() - 204) <= 4);
    }

    // Three artboards are found, one of them inside a group rotated by 30, and both boards named
    // Hero map to hero.svg, so three exports leave two files.
    void artboardsIntoAFolder()
    {
        FakeChooser chooser;
        chooser.answer = m_dir->path();
        DocumentStore store;
        Page page(QStringLiteral("P"));
        page.layers.append(board(QStringLiteral("Hero"), QRectF(0, 0, 50, 50)));
        page.layers.append(board(QStringLiteral("Hero"), QRectF(100, 0, 50, 50)));
        Layer turned = group(QStringLiteral("turned"), {board(QStringLiteral("Side"), QRectF(0, 0, 40, 40))});
        turned.frame = QRectF(300, 0, 40, 40);
        turned.rotation = 30;
        page.layers.append(turned);
        show(store, page);
        store.exportArtboards(DocumentStore::ExportFormat::svg, 1);
        QCOMPARE(chooser.folders.size(), 1);
        QCOMPARE(chooser.folders[0].message, QStringLiteral("Export 3 artboards as SVG"));
        QCOMPARE(store.status(), QStringLiteral("Exported 3 SVGs · 1 had a rotated parent and may be offset"));
        QCOMPARE(filesIn(m_dir->path()), (QStringList{QStringLiteral("hero.svg"), QStringLiteral("side.svg")}));
    }

    // With exactly one artboard the export asks through the save panel, proposing that board's
    // slug, instead of asking for a folder.
    void oneArtboardThroughTheSavePanel()
    {
        FakeChooser chooser;
        DocumentStore store;
        Page page(QStringLiteral("P"));
        page.layers.append(board(QStringLiteral("Only"), QRectF(0, 0, 50, 50)));
        show(store, page);
        store.exportArtboards(DocumentStore::ExportFormat::svg, 1);
        QCOMPARE(chooser.saves.size(), 1);
        QCOMPARE(chooser.saves[0].message, QStringLiteral("Export artboards as SVG"));
        QCOMPARE(chooser.saves[0].proposedName, QStringLiteral("only.svg"));
    }

    void nothingWrittenCountsZero()
    {
        FakeChooser chooser;
        // The folder does not exist, so neither selected layer can be written, and the status
        // reports a count of 0 rather than a failure message.
        chooser.answer = path(QStringLiteral("no/such/folder"));
        DocumentStore store;
        Page page(QStringLiteral("P"));
        page.layers.append(filled(rect(QStringLiteral("a"))));
        page.layers.append(filled(rect(QStringLiteral("b"))));
        show(store, page, {QStringLiteral("a"), QStringLiteral("b")});
        store.exportSelected(DocumentStore::ExportFormat::svg, 1);
        QCOMPARE(store.status(), QStringLiteral("Exported 0 SVGs"));
    }
};

TQ_TEST_MAIN(TestExport)
#include "tst_export.moc"
