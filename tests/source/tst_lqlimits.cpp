/*
 * Checks that each write limit in TavelquillFile::Limits matches what the reader accepts, for both
 * the file writer and SnapshotEncoder. LimitsScope swaps in process-wide limits for one test.
 * measured derives a single limit from a file already written under the usual limits, optionally
 * one below. writeWith runs either writer and returns one byte array. Further tests check group
 * nesting depth, the snapshot encoder's hand-off to the whole writer, and that streaming page
 * decoding (decodePageText) agrees with parsing the whole JSON, including on thousands of randomly
 * damaged texts.
 */
#include "tests/support/TestSupport.h"

#include "tests/source/ModelSamples.h"

#include "core/source/DocumentSource.h"
#include "core/source/ModelJson.h"
#include "core/source/PictureKey.h"
#include "core/source/SnapshotEncoder.h"
#include "core/source/TavelquillFile.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

// Every document a writer accepts reads back, and a document past a bound is refused by
// the writer with the reason, for both writers (the file writer of Save and the recovery
// snapshot encoder). The bounds are lowered to the measured size of a small document, so
// that "at" and "just past" each bound cost kilobytes, not gigabytes.
namespace {

// Sets the bounds for one test and puts the usual ones back.
class LimitsScope {
public:
    // The limits are global, so the destructor restores them even when a QVERIFY returns early. It
    // restores the defaults rather than the earlier limits, so scopes should not be nested.
    explicit LimitsScope(const TavelquillFile::Limits& limits) { TavelquillFile::setLimits(limits); }
    ~LimitsScope() { TavelquillFile::setLimits(TavelquillFile::Limits{}); }
};

// Always a fixed 6 by 4 image, so the preview entry is the same in every write of the sample.
QImage tinyPreview(const Page&, const PictureTable&, double)
{
    QImage image(6, 4, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    return image;
}

TavelquillFile::Options options()
{
    TavelquillFile::Options options;
    options.renderPreview = tinyPreview;
    return options;
}

// "file" goes straight to TavelquillFile::write; any other name goes through SnapshotEncoder over
// an eager source. The snapshot pieces are joined in order, so both paths yield one byte array,
// and an error from either is returned unchanged.
Result<QByteArray> writeWith(const QString& writer, const Document& document, const PictureTable& images)
{
    if (writer == QLatin1String("file"))
        return TavelquillFile::write(document, images, options());
    SnapshotEncoder encoder;
    const Result<QList<QByteArray>> pieces = encoder.encode(*DocumentSource::eager(document, images), options());
    if (!pieces)
        return pieces.error();
    QByteArray bytes;
    for (const QByteArray& piece : *pieces)
        bytes += piece;
    return bytes;
}

QByteArray picture(int side, QColor color)
{
    // Noise, so that sizes differ from picture to picture.
    QImage image(side, side, QImage::Format_ARGB32);
    // A linear congruential sequence seeded from the colour, so each colour gives its own
    // repeatable noise. OR-ing 0xFF000000 makes every pixel opaque. Noise barely compresses, so
    // the PNG's size grows with `side`.
    quint32 state = quint32(color.rgb());
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            state = state * 1664525u + 1013904223u;
            image.setPixel(x, y, state | 0xFF000000u);
        }
    }
    return tq::test::encodedImage(image, "PNG");
}

// A small document that reaches every bound somewhere: three pages (one with many small
// layers and nested groups) and two pictures placed on the first page.
struct Sample {
    Document document;
    PictureTable images;
};

Sample sample()
{
    Sample made;
    // Three pages of 40 layers, plus two 24 by 24 picture layers on the first page, each with its
    // own picture.
    made.document = samples::documentOf(3, 40);
    for (const QColor color : {QColor(Qt::red), QColor(Qt::blue)}) {
        const QByteArray png = picture(24, color);
        const QString key = PictureKey::of(png);
        made.images.insert(key, png);
        Layer layer(LayerKind::makeImage(key));
        layer.frame = {0, 0, 24, 24};
        made.document.pages[0].layers.append(layer);
    }
    return made;
}

// The bounds set exactly to what the written file holds, one of them one below when past.
TavelquillFile::Limits measured(const QString& bound, const QByteArray& file, const Sample& sample, bool past)
{
    // `file` is the output written under the usual limits. Every limit not named by `bound` keeps
    // its value from Limits{}.
    const auto zip = ZipReader::open(file);
    TavelquillFile::Limits limits;
    const qint64 less = past ? 1 : 0;
    if (bound == QLatin1String("pages")) {
        // For example, three pages give a limit of 3 at the bound and 2 past it.
        limits.pages = int(sample.document.pages.size() - less);
    } else if (bound == QLatin1String("page entry")) {
        qint64 largest = 0;
        for (const Page& page : sample.document.pages)
            largest = std::max<qint64>(largest, (*zip)->read(TavelquillFile::pageEntryName(page.id), 1 << 30)->size());
        limits.pageEntrySize = largest - less;
    } else if (bound == QLatin1String("document entry")) {
        limits.documentEntrySize = (*zip)->read(TavelquillFile::documentEntryName(), 1 << 30)->size() - less;
    } else if (bound == QLatin1String("pictures")) {
        qint64 total = 0;
        for (const QByteArray& bytes : sample.images)
            total += bytes.size();
        // Counts raw picture bytes, not their size inside the archive.
        limits.picturesSize = total - less;
    } else if (bound == QLatin1String("entries")) {
        // The count of archive entries. The expected reader message says 7 for the sample.
        limits.entries = (*zip)->names().size() - less;
    } else if (bound == QLatin1String("file")) {
        limits.fileSize = file.size() - less;
    }
    return limits;
}

bool samePictures(const PictureTable& a, const PictureTable& b) { return a == b; }

// The document with a picture layer for each of the pictures on its first page (writers
// store only the pictures a page shows).
Document showing(Document document, const PictureTable& images)
{
    // Keeps the page's layers and appends one image layer per picture, named by the running layer
    // count.
    std::vector<Layer> layers(document.pages[0].layers.begin(), document.pages[0].layers.end());
    for (auto it = images.cbegin(); it != images.cend(); ++it)
        layers.push_back(Layer(LayerKind::makeImage(it.key()), QStringLiteral("Picture %1").arg(layers.size())));
    document.pages[0].layers = LayerList(std::move(layers));
    return document;
}

} // namespace

class TestLqLimits : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void boundsHoldWhatIsWritten_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("bound");
        QTest::addColumn<bool>("past");
        QTest::addColumn<QString>("reason");       // part of the writer's message when past
        QTest::addColumn<QString>("readerReason"); // part of the reader's
        struct Bound {
            QString name;
            QString reason;
            QString readerReason;
        };
        // The messages assume the sample: 3 pages and 2 pictures. When past, the entries limit
        // leaves room for only 1 picture.
        const QList<Bound> bounds{
            {QStringLiteral("pages"), QStringLiteral("The document has 3 pages, and a Tavelquill document holds at most 2."),
                QStringLiteral("The document is damaged: it lists too many pages.")},
            {QStringLiteral("page entry"), QStringLiteral("is too large to save: its layers take"),
                QStringLiteral(".json\" is too large.")},
            {QStringLiteral("document entry"), QStringLiteral("The list of pages is too large to save"),
                QStringLiteral("The document's list of pages is too large to open.")},
            {QStringLiteral("pictures"), QStringLiteral("The document's pictures are too large to save"),
                QStringLiteral("The document's pictures are too large to open.")},
            {QStringLiteral("entries"), QStringLiteral("The document has too many pictures to save: 2, and a document "
                                                       "with 3 pages holds at most 1."),
                QStringLiteral("The archive holds too many entries (7).")},
            {QStringLiteral("file"), QStringLiteral("The document is too large to save: its file would take"),
                QStringLiteral("is too large to open.")},
        };
        // Each bound gets an "at" row and a "past" row for each writer, 24 rows in all.
        for (const QString writer : {QStringLiteral("file"), QStringLiteral("snapshot")}) {
            for (const Bound& bound : bounds) {
                QTest::addRow("%s %s at", qPrintable(writer), qPrintable(bound.name))
                    << writer << bound.name << false << bound.reason << bound.readerReason;
                QTest::addRow("%s %s past", qPrintable(writer), qPrintable(bound.name))
                    << writer << bound.name << true << bound.reason << bound.readerReason;
            }
        }
    }

    // At a bound the file is written and reads back whole within the same bounds; just
    // past it the writer refuses with the reason, and the reader refuses the file the
    // usual bounds let through.
    void boundsHoldWhatIsWritten()
    {
        QFETCH(QString, writer);
        QFETCH(QString, bound);
        QFETCH(bool, past);
        QFETCH(QString, reason);
        QFETCH(QString, readerReason);
        const Sample made = sample();
        // The file from the usual limits goes to disk before the limits are lowered. The reader
        // later opens it under those lowered limits.
        const Result<QByteArray> usual = writeWith(writer, made.document, made.images);
        QVERIFY2(usual.ok(), usual.ok() ? "" : qPrintable(usual.error().message));
        const QString path = m_dir.filePath(QStringLiteral("%1 %2 %3.lq").arg(writer, bound).arg(past));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(*usual) == usual->size());
        file.close();

        const LimitsScope scope(measured(bound, *usual, made, past));
        const Result<QByteArray> bytes = writeWith(writer, made.document, made.images);
        // Past the bound, the writer refuses with its reason, and the reader refuses the earlier
        // file under the same lowered limits.
        if (past) {
            QVERIFY(!bytes.ok());
            QVERIFY2(bytes.error().message.contains(reason), qPrintable(bytes.error().message));
            const auto refused = TavelquillFile::readFile(path);
            QVERIFY(!refused.ok());
            QVERIFY2(refused.error().message.contains(readerReason), qPrintable(refused.error().message));
            return;
        }
        QVERIFY2(bytes.ok(), bytes.ok() ? "" : qPrintable(bytes.error().message));
        // At the bound, the writer produces exactly the bytes it produced under the usual limits.
        QCOMPARE(bytes->size(), usual->size());
        const auto contents = TavelquillFile::readFile(path);
        QVERIFY2(contents.ok(), contents.ok() ? "" : qPrintable(contents.error().message));
        QVERIFY(contents->document == made.document);
        QVERIFY(samePictures(contents->images, made.images));
    }

    void pageMessageNamesThePageAndSizes()
    {
        Document document;
        document.pages = {samples::pageOf(400, QStringLiteral("Crowded"))};
        TavelquillFile::Limits limits;
        // 32 << 10 is 32,768 bytes. The message states it as 32 KB, and 400 layers exceed it.
        limits.pageEntrySize = 32 << 10;
        const LimitsScope scope(limits);
        for (const QString writer : {QStringLiteral("file"), QStringLiteral("snapshot")}) {
            const Result<QByteArray> bytes = writeWith(writer, document, {});
            QVERIFY(!bytes.ok());
            // The page is named inside curly quotes, followed by its measured size.
            QVERIFY2(bytes.error().message.startsWith(QStringLiteral("The page “Crowded” is too large to save: its layers "
                                                                     "take ")),
                qPrintable(bytes.error().message));
            QVERIFY2(bytes.error().message.contains(QStringLiteral("and a page holds at most 32 KB.")),
                qPrintable(bytes.error().message));
        }
    }

    void groupsNestAsDeepAsTheReaderReads_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<int>("groups");
        QTest::addColumn<bool>("fits");
        // The most groups a page may nest. Together with the leaf, that is maxLayerDepth levels.
        const int deepest = ModelJson::maxLayerDepth - 1;
        for (const QString writer : {QStringLiteral("file"), QStringLiteral("snapshot")}) {
            // 256 groups must always fit, whatever the depth limit is.
            QTest::addRow("%s deepest import", qPrintable(writer)) << writer << 256 << true;
            QTest::addRow("%s at", qPrintable(writer)) << writer << deepest << true;
            QTest::addRow("%s past", qPrintable(writer)) << writer << deepest + 1 << false;
        }
    }

    void groupsNestAsDeepAsTheReaderReads()
    {
        QFETCH(QString, writer);
        QFETCH(int, groups);
        QFETCH(bool, fits);
        Layer layer = samples::rectangle(QStringLiteral("Leaf"), {0, 0, 5, 5});
        for (int i = 0; i < groups; ++i) {
            Layer group(LayerKind::makeGroup({layer}));
            group.name = QStringLiteral("Group %1").arg(i);
            group.frame = {0, 0, 5, 5};
            layer = group;
        }
        Document document;
        document.pages = {Page(QStringLiteral("Deep"))};
        document.pages[0].layers = {layer};
        // layerDepth counts the leaf, so it is one more than the number of groups.
        QCOMPARE(ModelJson::layerDepth(document.pages[0].layers), groups + 1);
        const Result<QByteArray> bytes = writeWith(writer, document, {});
        if (!fits) {
            QVERIFY(!bytes.ok());
            QCOMPARE(bytes.error().message, QStringLiteral("The page “Deep” has groups nested %1 deep, and a page holds "
                                                           "groups nested at most %2 deep.").arg(groups).arg(groups - 1));
            return;
        }
        QVERIFY2(bytes.ok(), bytes.ok() ? "" : qPrintable(bytes.error().message));
        const auto contents = TavelquillFile::read(*bytes);
        QVERIFY2(contents.ok(), contents.ok() ? "" : qPrintable(contents.error().message));
        QVERIFY(contents->document == document);
    }

    // A picture larger than the others together may take the whole budget; the budget
    // holds for all pictures, not for each.
    void onePictureMayTakeTheWholeBudget()
    {
        const QByteArray big = picture(64, Qt::green);
        const QByteArray small = picture(8, Qt::yellow);
        const PictureTable images{{PictureKey::of(big), big}, {PictureKey::of(small), small}};
        const Document document = showing(samples::documentOf(1, 1), images);
        TavelquillFile::Limits limits;
        // The budget is exactly the sum of both pictures. The big one alone takes most of it, yet
        // writing succeeds because the limit covers the total, not each picture.
        limits.picturesSize = big.size() + small.size();
        const LimitsScope scope(limits);
        const Result<QByteArray> bytes = TavelquillFile::write(document, images, options());
        QVERIFY(bytes.ok());
        const auto contents = TavelquillFile::read(*bytes);
        QVERIFY2(contents.ok(), contents.ok() ? "" : qPrintable(contents.error().message));
        QCOMPARE(contents->images, images);
    }

    // A snapshot past a bound of the file fails for good; one that only its own frame
    // cannot hold (more than 65,535 entries) is left to the whole-document writer, whose
    // file reads back.
    void snapshotLeavesOnlyItsFrameToTheWholeWriter()
    {
        SnapshotEncoder encoder;
        {
            TavelquillFile::Limits limits;
            // A 100-byte page limit fails any real page. That is a limit of the file itself, so
            // lastNeedsWholeWriter stays false.
            limits.pageEntrySize = 100;
            const LimitsScope scope(limits);
            QVERIFY(!encoder.encode(*DocumentSource::eager(samples::documentOf(1, 5)), {}).ok());
            QVERIFY(!encoder.lastNeedsWholeWriter());
        }
        PictureTable images;
        // 65,540 tiny pictures, each under its own key, exceed the 65,535 entries a snapshot frame
        // can hold.
        for (int i = 0; i < 65540; ++i) {
            const QByteArray bytes = QByteArray::number(i);
            images.insert(PictureKey::of(bytes), bytes);
        }
        const Document document = showing(samples::documentOf(1, 1), images);
        QVERIFY(!encoder.encode(*DocumentSource::eager(document, images), {}).ok());
        // The encoder reports this failure as one the whole writer can handle.
        QVERIFY(encoder.lastNeedsWholeWriter());
        const Result<QByteArray> whole = TavelquillFile::write(document, images);
        QVERIFY(whole.ok());
        const auto contents = TavelquillFile::read(*whole);
        QVERIFY2(contents.ok(), contents.ok() ? "" : qPrintable(contents.error().message));
        QCOMPARE(contents->images.size(), images.size());
        // The flag reflects only the most recent encode. A later success clears it.
        QVERIFY(encoder.encode(*DocumentSource::eager(document, {}), {}).ok());
        QVERIFY(!encoder.lastNeedsWholeWriter());
    }

    void pageTextReadsAsTheWholePage_data()
    {
        QTest::addColumn<QByteArray>("text");
        Page page = samples::pageOf(30, QStringLiteral("Page \"[1]\" {a}, \\ b"));
        Layer tricky = samples::rectangle(QStringLiteral("quote \" ] } [ { , \\"), {1, 2, 3, 4});
        page.layers.append(tricky);
        // The writer's compact page text. The next row is the same page indented, so whitespace
        // handling is covered.
        const QByteArray ours = ModelJson::pageText(page);
        const QByteArray spaced = QJsonDocument(ModelJson::encodePage(page)).toJson(QJsonDocument::Indented);
        QTest::newRow("as written") << ours;
        QTest::newRow("spaced") << spaced;
        QTest::newRow("layers first") << QByteArray("{\"layers\":" + ModelJson::layersText(page.layers) + ",\"id\":\"P\",\"name\":\"N\"}");
        QTest::newRow("no layers") << QByteArray("{\"id\":\"P\",\"name\":\"N\",\"layers\":[]}");
        QTest::newRow("layers missing") << QByteArray("{\"id\":\"P\",\"name\":\"N\"}");
        // A repeated key: the streaming reader must choose the same "layers" value that
        // QJsonDocument keeps.
        QTest::newRow("layers twice") << QByteArray("{\"id\":\"P\",\"name\":\"N\",\"layers\":[],\"layers\":[{\"id\":\"a\"}]}");
        QTest::newRow("escaped key") << QByteArray("{\"id\":\"P\",\"name\":\"N\",\"l\\u0061yers\":[{\"id\":\"a\"}]}");
        QTest::newRow("escaped and plain key")
            << QByteArray("{\"id\":\"P\",\"name\":\"N\",\"layers\":[{\"id\":\"a\"}],\"l\\u0061yers\":[{\"id\":\"b\",\"frame\":\"x\"}]}");
        // Inserts a comma just before the last two bytes of the written text.
        QTest::newRow("trailing comma") << QByteArray(ours).insert(ours.size() - 2, ',');
        QTest::newRow("comma first") << QByteArray("{\"id\":\"P\",\"name\":\"N\",\"layers\":[,{\"id\":\"a\"}]}");
        QTest::newRow("no comma") << QByteArray("{\"id\":\"P\",\"name\":\"N\",\"layers\":[{\"id\":\"a\"} {\"id\":\"b\"}]}");
        QTest::newRow("cut short") << ours.left(ours.size() / 2);
        QTest::newRow("open string") << QByteArray("{\"id\":\"P\",\"name\":\"N\",\"layers\":[{\"id\":\"a}]}");
        QTest::newRow("scalar layer") << QByteArray("{\"id\":\"P\",\"name\":\"N\",\"layers\":[5]}");
        QTest::newRow("null layer") << QByteArray("{\"id\":\"P\",\"name\":\"N\",\"layers\":[null]}");
        QTest::newRow("bad layer") << QByteArray("{\"id\":\"P\",\"name\":\"N\",\"layers\":[{\"id\":\"a\",\"frame\":\"x\"}]}");
        QTest::newRow("layers an object") << QByteArray("{\"id\":\"P\",\"name\":\"N\",\"layers\":{}}");
        // Extra bytes after a complete page must fail, as they do in a whole parse.
        QTest::newRow("text after") << ours + "x";
        // A top-level array reaches decodePage as an array, which must fail in the same way in
        // both readers.
        QTest::newRow("page a list") << QByteArray("[{\"id\":\"P\"}]");
        QTest::newRow("too deep") << QByteArray("{\"id\":\"P\",\"name\":\"N\",\"layers\":" + QByteArray(3000, '[')
                                                + QByteArray(3000, ']') + "}");
    }

    // Read layer by layer, a page's text gives the page (or the failure) that parsing it
    // whole gives.
    void pageTextReadsAsTheWholePage()
    {
        QFETCH(QByteArray, text);
        QJsonParseError error;
        const QJsonDocument whole = QJsonDocument::fromJson(text, &error);
        const bool wholeIsJson = error.error == QJsonParseError::NoError;
        // When the text is not JSON, the expected result is a failure with a placeholder message.
        const Result<Page> expected = wholeIsJson
            ? ModelJson::decodePage(whole.isObject() ? QJsonValue(whole.object()) : QJsonValue(whole.array()))
            : Result<Page>(Failure{QStringLiteral("not valid JSON")});
        bool validJson = true;
        const Result<Page> page = ModelJson::decodePageText(text, validJson);
        QCOMPARE(page.ok(), expected.ok());
        if (!page.ok()) {
            // Messages are compared only when decodePageText reports the text as valid JSON.
            // Otherwise the expected message is only a placeholder.
            if (validJson)
                QCOMPARE(page.error().message, expected.error().message);
            return;
        }
        QCOMPARE(page->id, expected->id);
        QCOMPARE(page->name, expected->name);
        QVERIFY(page->layers == expected->layers);
    }

    // Damaged texts made by small edits of a page (bytes dropped, doubled, replaced by the
    // characters that shape JSON) read layer by layer as they read whole: the same success
    // or failure, the same page.
    void damagedPageTextReadsAsWhole()
    {
        Page page = samples::pageOf(12, QStringLiteral("Edited"));
        page.layers.append(samples::rectangle(QStringLiteral("a \" ] \\ b"), {0, 0, 1, 1}));
        const QByteArray text = ModelJson::pageText(page);
        // The characters that shape JSON, plus a space, a digit and the "n" of null, so
        // replacements tend to break the syntax rather than only the values.
        const QByteArray shapes = "{}[]\",:\\ 0n";
        quint32 state = 12345;
        // Seeded with 12345, so every run makes the same 3000 edits. Shifting right by 8 drops the
        // low bits, which repeat on short cycles in this kind of generator.
        const auto next = [&](quint32 below) {
            state = state * 1664525u + 1013904223u;
            return (state >> 8) % below;
        };
        int agreedFailures = 0;
        for (int round = 0; round < 3000; ++round) {
            QByteArray edited = text;
            // One to three edits per round. Each one removes a byte, doubles it, or replaces it
            // with one of the shaping characters.
            for (int edits = 1 + int(next(3)); edits > 0; --edits) {
                const qsizetype at = qsizetype(next(quint32(edited.size())));
                switch (next(3)) {
                case 0: edited.remove(at, 1); break;
                case 1: edited.insert(at, edited[at]); break;
                default: edited[at] = shapes[qsizetype(next(quint32(shapes.size())))]; break;
                }
            }
            QJsonParseError error;
            const QJsonDocument whole = QJsonDocument::fromJson(edited, &error);
            const Result<Page> expected = error.error == QJsonParseError::NoError
                ? ModelJson::decodePage(whole.isObject() ? QJsonValue(whole.object()) : QJsonValue(whole.array()))
                : Result<Page>(Failure{QString()});
            bool validJson = true;
            const Result<Page> read = ModelJson::decodePageText(edited, validJson);
            QVERIFY2(read.ok() == expected.ok(), edited.constData());
            if (!read.ok()) {
                ++agreedFailures;
                continue;
            }
            QCOMPARE(read->name, expected->name);
            QCOMPARE(read->layerCount(), expected->layerCount());
        }
        // More than a third of the 3000 rounds must fail, so the edits really reach the syntax.
        QVERIFY(agreedFailures > 1000);
    }

    void pageTextRenewsRepeatedIDs()
    {
        bool validJson = true;
        // The second "a" sits inside a group's children. Repeated ids are renewed across the whole
        // tree, not only among siblings.
        const Result<Page> page = ModelJson::decodePageText(
            "{\"id\":\"P\",\"name\":\"N\",\"layers\":[{\"id\":\"a\"},{\"id\":\"g\",\"kind\":{\"type\":0,"
            "\"children\":[{\"id\":\"a\"}]}}]}",
            validJson);
        QVERIFY(page.ok());
        QCOMPARE(page->layers.at(0).id, QStringLiteral("a"));
        QCOMPARE(page->layers.at(1).id, QStringLiteral("g"));
        const QString renewed = page->layers.at(1).kind.children.at(0).id;
        QVERIFY(!renewed.isEmpty() && renewed != QStringLiteral("a"));
    }

    void copiedLayersNestNoDeeperThanAPasteReads()
    {
        Layer layer = samples::rectangle(QStringLiteral("Leaf"), {0, 0, 5, 5});
        // maxLayerDepth - 1 groups plus the leaf make exactly maxLayerDepth levels, which the
        // clipboard must still accept.
        for (int i = 0; i < ModelJson::maxLayerDepth - 1; ++i)
            layer = Layer(LayerKind::makeGroup({layer}));
        const auto fits = TavelquillFile::encodeClipboard({layer}, {});
        QVERIFY(fits.ok());
        QVERIFY(TavelquillFile::decodeClipboard(*fits).has_value());
        // One more group makes it too deep. The encoder refuses with a fixed message rather than
        // writing a clipboard that would not decode.
        const auto past = TavelquillFile::encodeClipboard({Layer(LayerKind::makeGroup({layer}))}, {});
        QVERIFY(!past.ok());
        QCOMPARE(past.error().message, QStringLiteral("The copied layers are nested too deeply for the clipboard."));
    }
};

TQ_TEST_CORE_MAIN(TestLqLimits)
#include "tst_lqlimits.moc"
