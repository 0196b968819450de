#include "tests/support/TestSupport.h"

#include "tests/source/ModelSamples.h"

#include "core/source/DocumentSource.h"
#include "core/source/PictureKey.h"
#include "core/source/SnapshotEncoder.h"
#include "core/source/TavelquillFile.h"

#include <QRegularExpression>
#include <QTest>

#include <functional>

namespace {

QByteArray joined(const QList<QByteArray>& pieces)
{
    QByteArray bytes;
    for (const QByteArray& piece : pieces)
        bytes += piece;
    return bytes;
}

// The snapshot's bytes, failing the test when the encoder refuses.
QByteArray encodeOrFail(SnapshotEncoder& encoder, const DocumentSource& source, TavelquillFile::Options options = {})
{
    options.embedPreview = options.embedPreview && bool(options.renderPreview);
    const Result<QList<QByteArray>> pieces = encoder.encode(source, options);
    if (!pieces) {
        qWarning() << pieces.error().message;
        return {};
    }
    return joined(*pieces);
}

// One page's entry as stored in the archive (still deflated).
QByteArray storedPageEntry(const QByteArray& archive, const QString& pageID)
{
    const auto zip = ZipReader::open(archive);
    if (!zip)
        return {};
    const auto entry = (*zip)->readStored(TavelquillFile::pageEntryName(pageID), 1 << 28);
    return entry ? entry->bytes : QByteArray();
}

Document readBack(const QByteArray& bytes)
{
    const auto contents = TavelquillFile::read(bytes);
    return contents ? contents->document : Document{};
}

QImage smallPreview(const Page& page, const PictureTable&, double)
{
    QImage image(8, 6, QImage::Format_ARGB32);
    image.fill(QColor::fromHsv(int(page.layerCount() * 7 % 360), 200, 200));
    return image;
}

using Edit = std::function<void(Page&)>;

} // namespace

Q_DECLARE_METATYPE(Edit)

// Recovery snapshots encode only what changed since the last one, and read back exactly.
class TestSnapshotEncoder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstSnapshotReadsLikeASave()
    {
        const QByteArray png = tq::test::solidPng(4, 3, Qt::red);
        const PictureTable images{{PictureKey::of(png), png}};
        Document document = samples::documentOf(2, 150);
        Page first(QStringLiteral("Every field"));
        first.layers = {samples::everyFieldLayer(), samples::rectangle(QStringLiteral("R"), {1, 2, 3, 4}),
            Layer(LayerKind::makeImage(PictureKey::of(png)), QStringLiteral("picture"))};
        document.pages.prepend(first);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Repaired unusable geometry on “Every field”")));
        const auto source = DocumentSource::eager(document, images, 1);
        TavelquillFile::Options options;
        options.coverPage = 1;
        options.renderPreview = smallPreview;
        SnapshotEncoder encoder;
        const QByteArray bytes = encodeOrFail(encoder, *source, options);
        const auto contents = TavelquillFile::read(bytes);
        QVERIFY2(contents.ok(), contents.ok() ? "" : qPrintable(contents.error().message));
        // The source holds its pages settled (the perturbed opacity past 1 is repaired): the
        // snapshot reads back exactly what the source holds.
        QVERIFY(contents->document == source->fullDocument());
        QVERIFY(contents->document.pages.size() == document.pages.size());
        QCOMPARE(contents->images, images);
        QCOMPARE(contents->coverPage, 1);
        const auto zip = ZipReader::open(bytes);
        QVERIFY(zip.ok());
        const QImage preview = QImage::fromData((*zip)->read(TavelquillFile::previewEntryName(), 1 << 20).value());
        QCOMPARE(preview.size(), QSize(8, 6));
        QCOMPARE(encoder.lastCounts().pagesEncoded, 3);
        QVERIFY(encoder.lastCounts().previewDrawn);
    }

    void editsReadBackExactly_data()
    {
        QTest::addColumn<int>("layers");
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<int>("runsEncoded");
        const auto move = [](int at) { return Edit([at](Page& page) { page.layers[at].frame.moveLeft(999); }); };
        // 150 layers a page: runs [0, 64), [64, 128) and [128, 150).
        QTest::newRow("move one layer") << 150 << move(130) << 1;
        QTest::newRow("first layer of a run") << 150 << move(64) << 1;
        QTest::newRow("last layer of a run") << 150 << move(63) << 1;
        QTest::newRow("last layer of the middle run") << 150 << move(127) << 1;
        QTest::newRow("top-most layer") << 150 << move(149) << 1;
        QTest::newRow("bottom-most layer") << 150 << move(0) << 1;
        QTest::newRow("only layer of a page") << 1 << move(0) << 1;
        QTest::newRow("top-most layer of a full run") << 128 << move(127) << 1;
        QTest::newRow("remove the top-most layer") << 150 << Edit([](Page& page) { page.layers.removeAt(149); }) << 1;
        QTest::newRow("insert at the bottom") << 150 << Edit([](Page& page) {
            page.layers.insert(0, samples::rectangle(QStringLiteral("New"), {5, 5, 5, 5}));
        }) << 1;
        QTest::newRow("insert in the middle") << 150 << Edit([](Page& page) {
            page.layers.insert(70, samples::rectangle(QStringLiteral("New"), {5, 5, 5, 5}));
        }) << 2; // the changed run and the one layer it pushed past its end
        QTest::newRow("remove one") << 150 << Edit([](Page& page) { page.layers.removeAt(3); }) << 1;
        QTest::newRow("remove all") << 150 << Edit([](Page& page) { page.layers.clear(); }) << 0;
        QTest::newRow("change inside a group") << 150 << Edit([](Page& page) {
            page.layers[9].kind.children[0].name = QStringLiteral("Renamed child");
        }) << 1;
        QTest::newRow("change inside the top-most group") << 150 << Edit([](Page& page) {
            page.layers[149].kind.children[0].name = QStringLiteral("Renamed child");
        }) << 1;
        QTest::newRow("reverse the order") << 150 << Edit([](Page& page) {
            QList<int> order;
            for (int i = page.layers.size() - 1; i >= 0; --i)
                order.append(i);
            page.layers.reorder(order);
        }) << 3;
        QTest::newRow("rename the page") << 150 << Edit([](Page& page) { page.name = QStringLiteral("Renamed"); }) << 0;
    }

    // An edit on one page encodes only the changed run of that page; the other pages'
    // stored bytes are reused as they were, and the snapshot reads back as the document.
    void editsReadBackExactly()
    {
        QFETCH(int, layers);
        QFETCH(Edit, edit);
        QFETCH(int, runsEncoded);
        const Document document = samples::documentOf(3, layers);
        const auto source = DocumentSource::eager(document);
        SnapshotEncoder encoder;
        const QByteArray before = encodeOrFail(encoder, *source);
        QCOMPARE(readBack(before), document);

        Page changed = *source->page(1);
        edit(changed);
        QVERIFY(source->replacePage(changed, 1));
        const QByteArray after = encodeOrFail(encoder, *source);
        const Document expected = source->fullDocument();
        QCOMPARE(readBack(after), expected);
        QCOMPARE(expected.pages[1], changed);

        const SnapshotEncoder::Counts counts = encoder.lastCounts();
        QCOMPARE(counts.pagesReused, 2);
        QCOMPARE(counts.pagesEncoded, 1);
        QCOMPARE(counts.runsEncoded, runsEncoded);
        for (int page : {0, 2}) {
            const QString id = document.pages[page].id;
            QVERIFY(!storedPageEntry(after, id).isEmpty());
            QCOMPARE(storedPageEntry(after, id), storedPageEntry(before, id));
        }
        // A third snapshot with nothing changed encodes nothing and reads back the same.
        const QByteArray again = encodeOrFail(encoder, *source);
        QCOMPARE(encoder.lastCounts().runsEncoded, 0);
        QCOMPARE(encoder.lastCounts().pagesReused, 3);
        QCOMPARE(readBack(again), expected);
    }

    // Pages still as they are in the file the document came from are copied from it
    // without being decoded; so is the preview of an unchanged cover page.
    void pagesFromTheFileAreCopiedWithoutDecoding()
    {
        const Document document = samples::documentOf(3, 40);
        TavelquillFile::Options options;
        options.coverPage = 2;
        options.renderPreview = smallPreview;
        const QByteArray file = TavelquillFile::write(document, {}, options).value();
        const auto source = DocumentSource::lqData(file).value();
        SnapshotEncoder encoder;
        const QByteArray copied = encodeOrFail(encoder, *source, options);
        QCOMPARE(encoder.lastCounts().pagesCopied, 3);
        QVERIFY(!encoder.lastCounts().previewDrawn);
        for (int i = 0; i < 3; ++i) {
            QVERIFY(!source->isLoaded(i));
            QCOMPARE(storedPageEntry(copied, document.pages[i].id), storedPageEntry(file, document.pages[i].id));
        }
        QCOMPARE(readBack(copied), document);

        // The cover page changed: it alone is encoded, and its preview drawn again.
        Page cover = *source->page(2);
        cover.layers.removeAt(0);
        QVERIFY(source->replacePage(cover, 2));
        const QByteArray edited = encodeOrFail(encoder, *source, options);
        QCOMPARE(encoder.lastCounts().pagesCopied, 2);
        QCOMPARE(encoder.lastCounts().pagesEncoded, 1);
        QVERIFY(encoder.lastCounts().previewDrawn);
        QVERIFY(!source->isLoaded(0));
        QCOMPARE(readBack(edited), source->fullDocument());
    }

    // Pictures keep their bytes; a picture added later is in the next snapshot once a page
    // shows it, and leaves it again with the last layer that showed it.
    void picturesFollowThePages()
    {
        const QByteArray red = tq::test::solidPng(4, 3, Qt::red);
        const QByteArray blue = tq::test::solidPng(5, 2, Qt::blue);
        Document document = samples::documentOf(1, 5);
        document.pages[0].layers.append(Layer(LayerKind::makeImage(PictureKey::of(red)), QStringLiteral("red")));
        const auto source = DocumentSource::eager(document, {{PictureKey::of(red), red}});
        SnapshotEncoder encoder;
        QCOMPARE(TavelquillFile::read(encodeOrFail(encoder, *source))->images.size(), 1);
        const auto grown = source->adding(blue, PictureKey::of(blue));
        QCOMPARE(TavelquillFile::read(encodeOrFail(encoder, *grown))->images.keys(), QStringList{PictureKey::of(red)});

        Page page = *grown->page(0);
        page.layers.append(Layer(LayerKind::makeImage(PictureKey::of(blue)), QStringLiteral("blue")));
        QVERIFY(grown->replacePage(page, 0));
        auto contents = TavelquillFile::read(encodeOrFail(encoder, *grown));
        QVERIFY(contents.ok());
        QCOMPARE(contents->images, (PictureTable{{PictureKey::of(red), red}, {PictureKey::of(blue), blue}}));
        QCOMPARE(encoder.lastCounts().runsReused, 1); // the run showing red, reused, still counts it

        page.layers.removeAt(page.layers.size() - 1);
        QVERIFY(grown->replacePage(page, 0));
        contents = TavelquillFile::read(encodeOrFail(encoder, *grown));
        QVERIFY(contents.ok());
        QCOMPARE(contents->images, (PictureTable{{PictureKey::of(red), red}}));
    }

    // Pictures shown by pages copied unchanged from the file the document was read from
    // stay in the snapshot, however the page's text spells their keys; pictures the file
    // held that no page shows are left out.
    void picturesOfPagesCopiedFromTheFileStay()
    {
        const QByteArray red = tq::test::solidPng(4, 3, Qt::red);
        const QByteArray green = tq::test::solidPng(3, 3, Qt::green);
        const QByteArray blue = tq::test::solidPng(5, 2, Qt::blue);
        Document document = samples::documentOf(3, 4);
        document.pages[1].layers.append(Layer(LayerKind::makeImage(PictureKey::of(red)), QStringLiteral("red")));
        document.pages[2].layers.append(Layer(LayerKind::makeImage(PictureKey::of(green)), QStringLiteral("green")));
        const PictureTable shown{{PictureKey::of(red), red}, {PictureKey::of(green), green}};
        const auto written = ZipReader::open(TavelquillFile::write(document, shown).value()).value();
        // As another writer might have made it: the third page spells its key with an
        // escaped slash, and the file holds a picture no page shows.
        ZipWriter zip;
        for (const QString& name : written->names()) {
            QByteArray bytes = written->read(name, 1 << 24).value();
            if (name == TavelquillFile::pageEntryName(document.pages[2].id))
                bytes.replace("\"images/", "\"images\\/");
            zip.add(name, bytes, !name.startsWith(QStringLiteral("images/")));
        }
        zip.add(PictureKey::of(blue), blue, false);
        const QByteArray file = zip.finish().value();
        const auto source = DocumentSource::lqData(file).value();
        QCOMPARE(source->images().size(), 3);

        SnapshotEncoder encoder;
        const QByteArray snapshot = encodeOrFail(encoder, *source);
        QCOMPARE(encoder.lastCounts().pagesCopied, 3);
        for (int i = 0; i < 3; ++i)
            QVERIFY(!source->isLoaded(i));
        const auto contents = TavelquillFile::read(snapshot);
        QVERIFY(contents.ok());
        QCOMPARE(contents->images, shown);
        QCOMPARE(contents->document, document);
        // The keys found are kept for the next snapshot.
        QCOMPARE(TavelquillFile::read(encodeOrFail(encoder, *source))->images, shown);
    }
};

TQ_TEST_MAIN(TestSnapshotEncoder)
#include "tst_snapshotencoder.moc"
