/*
 * Checks the Sketch reader against stored fixtures and against small archives built in memory. The
 * helpers write JSON for a document with one page reference and a page of layers, zip it, and each
 * test hands the bytes or a fixture path to SketchReader::read. Tests then inspect the returned
 * document's pages and layers, and the reader's notes() and images(), which are read only after
 * read() has run. Other tests expect read() to fail with a message on malformed or oversized
 * input, or to drop layers with a note when a limit is reached.
 */
#include "core/formats/sketch/SketchReader.h"
#include "core/formats/svg/SvgPathData.h"
#include "core/source/ZipArchive.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Zips the entries in the given order; if finishing fails the result is an empty byte array, so a
// test built on it fails at read() rather than here.
QByteArray archive(const QList<std::pair<QString, QByteArray>>& entries)
{
    ZipWriter writer;
    for (const auto& [name, bytes] : entries)
        writer.add(name, bytes, true);
    return writer.finish().valueOr(QByteArray());
}

// Serialises compactly, as the stored entries need no layout.
QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The reader resolves the page reference "pages/P" to the entry "pages/P.json", which is the name
// every test here gives its page.
QByteArray documentJson()
{
    return json(QJsonObject{{QStringLiteral("_class"), QStringLiteral("document")},
                            {QStringLiteral("pages"), QJsonArray{QJsonObject{{QStringLiteral("_ref"), QStringLiteral("pages/P")}}}}});
}

// A rectangle in the form the reader must accept leniently: the frame's y is the string "6", the
// horizontal flip is the number 1 rather than a boolean, and the corners are in unit coordinates
// that the reader scales by the frame, so (1, 1) becomes (40, 20). Its one fill is a colour fill
// (fillType 0) with red 1 and alpha 1; the absent green and blue read as 0, as pictureFills
// checks.
QJsonObject rectangleJson(const QString& name)
{
    // Each corner has both control points on the point itself and cornerRadius 0, so the edges
    // between corners stay straight.
    auto point = [](const char* p) {
        return QJsonObject{{QStringLiteral("_class"), QStringLiteral("curvePoint")}, {QStringLiteral("point"), QString::fromLatin1(p)},
                           {QStringLiteral("curveFrom"), QString::fromLatin1(p)}, {QStringLiteral("curveTo"), QString::fromLatin1(p)},
                           {QStringLiteral("curveMode"), 1}, {QStringLiteral("cornerRadius"), 0}};
    };
    return QJsonObject{
        {QStringLiteral("_class"), QStringLiteral("rectangle")},
        {QStringLiteral("name"), name},
        {QStringLiteral("isFlippedHorizontal"), 1},
        {QStringLiteral("frame"), QJsonObject{{QStringLiteral("x"), 5}, {QStringLiteral("y"), QStringLiteral("6")},
                                              {QStringLiteral("width"), 40}, {QStringLiteral("height"), 20}}},
        {QStringLiteral("points"), QJsonArray{point("{0, 0}"), point("{1, 0}"), point("{1, 1}"), point("{0, 1}")}},
        {QStringLiteral("style"), QJsonObject{{QStringLiteral("fills"),
            QJsonArray{QJsonObject{{QStringLiteral("fillType"), 0},
                                   {QStringLiteral("color"), QJsonObject{{QStringLiteral("red"), 1}, {QStringLiteral("alpha"), 1}}}}}}}},
    };
}

} // namespace

class TestSketchReader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void shapeFromKnownPathData()
    {
        TQ_SKIP_WITHOUT_SHARED(QStringLiteral("fixtures/sketch/sketch59-shape-paths.sketch"));
        SketchReader reader;
        const auto document = reader.read(tq::test::sharedPath(QStringLiteral("fixtures/sketch/sketch59-shape-paths.sketch")));
        // On failure the reader's own error message is shown.
        QVERIFY2(document.ok(), document.ok() ? "" : qPrintable(document.error().message));
        QCOMPARE(document->pages.size(), 1);
        QCOMPARE(document->pages.first().name, QStringLiteral("Page 1"));
        const Layer& path = document->pages.first().layers.first();
        QVERIFY(path.kind.isPath());
        QVERIFY(!path.kind.path.closed);
        QCOMPARE(path.frame, QRectF(0, 0, 200, 250));
        QVERIFY(path.fills.first().paint.color.matches(Color{0, 1, 0, 1}));
        // The shape was drawn from this path data; its outline must match it exactly.
        const QPainterPath expected = svg::parsePathData("M0 125 Q50 -125 100 125 T200 125", 100).toPainterPath();
        const QPainterPath actual = path.kind.path.toPainterPath().translated(path.frame.topLeft());
        // Compares 41 samples along both outlines, at t = 0, 0.025, …, 1, after moving the
        // reader's frame-relative path by the frame's top-left.
        for (int i = 0; i <= 40; ++i) {
            const double t = i / 40.0;
            // A sample more than 0.001 apart fails and prints its t.
            QVERIFY2(QLineF(expected.pointAtPercent(t), actual.pointAtPercent(t)).length() < 1e-3, qPrintable(QString::number(t)));
        }
    }

    // The artboard holds a group rotated by -10 degrees; the rectangle inside keeps its four
    // points, its fill colour and its inside border.
    void rotatedRectangleInArtboard()
    {
        TQ_SKIP_WITHOUT_SHARED(QStringLiteral("fixtures/sketch/sketch94-rect-rotated.sketch"));
        SketchReader reader;
        const auto document = reader.read(tq::test::sharedPath(QStringLiteral("fixtures/sketch/sketch94-rect-rotated.sketch")));
        QVERIFY(document.ok());
        const Layer& board = document->pages.first().layers.first();
        QVERIFY(board.isArtboard);
        QCOMPARE(board.frame, QRectF(304, 267, 800, 570));
        const Layer& group = board.children().first();
        QVERIFY(group.kind.isGroup());
        QCOMPARE(group.rotation, -10.0);
        const Layer& rect = group.children().first();
        QCOMPARE(rect.name, QStringLiteral("Rectangle"));
        QCOMPARE(rect.kind.path.pointCount(), 4);
        QCOMPARE(rect.fills.first().paint.color.hex(), QStringLiteral("#d8d8d8"));
        QCOMPARE(rect.borders.first().position, BorderPosition::Inside);
    }

    // Unknown, incomplete or non-object entries in the layer list must not fail the read: the
    // symbol instance names no symbol and is dropped with one note, and the bare number 42 is
    // skipped without any note, since notes() must hold exactly one entry.
    void lenientFields()
    {
        const QJsonObject page{{QStringLiteral("name"), QStringLiteral("Mine")},
                               {QStringLiteral("layers"), QJsonArray{rectangleJson(QStringLiteral("R")), QJsonObject{{QStringLiteral("_class"), QStringLiteral("symbolInstance")}}, 42}}};
        SketchReader reader;
        const auto document = reader.read(archive({{QStringLiteral("document.json"), documentJson()}, {QStringLiteral("pages/P.json"), json(page)}}));
        QVERIFY(document.ok());
        const Layer& rect = document->pages.first().layers.first();
        QCOMPARE(rect.frame, QRectF(5, 6, 40, 20));
        QVERIFY(rect.flippedHorizontally);
        // The third corner (1, 1) scaled by the 40 × 20 frame.
        QCOMPARE(rect.kind.path.points.at(2).anchor, QPointF(40, 20));
        QCOMPARE(reader.notes(), QStringList{QStringLiteral("Symbol instances whose symbol is not in the file were left out")});
    }

    // Each row must make read() fail with a message.
    void badArchives_data()
    {
        QTest::addColumn<QByteArray>("data");
        // Starts with the zip local-header signature but has no valid entry after it.
        QTest::newRow("not a zip") << QByteArray("PK\x03\x04 not really");
        QTest::newRow("no document") << archive({{QStringLiteral("meta.json"), "{}"}});
        QTest::newRow("broken json") << archive({{QStringLiteral("document.json"), "{\"pages\": ["}});
        QTest::newRow("no pages") << archive({{QStringLiteral("document.json"), "{}"}});
        // 64 MiB of spaces compresses to a tiny entry; with the 4 MiB JSON limit set in
        // badArchives, inflating it must be refused.
        QTest::newRow("zip bomb") << archive({{QStringLiteral("document.json"), QByteArray(64 * 1024 * 1024, ' ')}});
        // A page with 5000 groups each nested in the one before; the brackets balance, so only the
        // depth makes it unreadable.
        QByteArray deep = "{\"layers\":[";
        for (int i = 0; i < 5000; ++i)
            deep += "{\"_class\":\"group\",\"layers\":[";
        for (int i = 0; i < 5000; ++i)
            deep += "]}";
        deep += "]}";
        QTest::newRow("deep nesting") << archive({{QStringLiteral("document.json"), documentJson()}, {QStringLiteral("pages/P.json"), deep}});
    }

    void badArchives()
    {
        QFETCH(QByteArray, data);
        SketchArchive::Limits limits;
        // Lowered so the zip-bomb row exceeds it; the other rows fail for their own reasons.
        limits.maxJsonBytes = 4 * 1024 * 1024;
        SketchReader reader(limits);
        const auto document = reader.read(data);
        QVERIFY(!document.ok());
        QVERIFY(!document.error().message.isEmpty());
    }

    // One bitmap refers to a stored picture, the other to a path that climbs out of images/ to
    // document.json; only the first layer survives, and its imageKey maps to the exact stored
    // bytes in images().
    void picturesAreCollected()
    {
        const QByteArray png = QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
        const QJsonObject bitmap{{QStringLiteral("_class"), QStringLiteral("bitmap")},
                                 {QStringLiteral("image"), QJsonObject{{QStringLiteral("_ref"), QStringLiteral("images/abc.png")}}},
                                 {QStringLiteral("frame"), QJsonObject{{QStringLiteral("width"), 10}, {QStringLiteral("height"), 10}}}};
        const QJsonObject escape{{QStringLiteral("_class"), QStringLiteral("bitmap")},
                                 {QStringLiteral("image"), QJsonObject{{QStringLiteral("_ref"), QStringLiteral("images/../document.json")}}}};
        const QJsonObject page{{QStringLiteral("layers"), QJsonArray{bitmap, escape}}};
        SketchReader reader;
        const auto document = reader.read(archive({{QStringLiteral("document.json"), documentJson()},
                                                   {QStringLiteral("pages/P.json"), json(page)},
                                                   {QStringLiteral("images/abc.png"), png}}));
        QVERIFY(document.ok());
        QCOMPARE(document->pages.first().layers.size(), 1);
        const QString key = document->pages.first().layers.first().kind.imageKey;
        QCOMPARE(reader.images().value(key), png);
    }

    // The pictures of a document share one budget (as stored, they stay in memory): twelve
    // pictures that each inflate far (zeros) bring those that fit, and the layers of the rest
    // are left out with a note that names the budget, not as unreadable pictures.
    void picturesShareOneBudget()
    {
        QList<std::pair<QString, QByteArray>> entries{{QStringLiteral("document.json"), documentJson()}};
        QJsonArray layers;
        // Each picture is 300 KiB of zeros plus its index: under a 1 MiB budget three fit (900 KiB
        // and a few bytes) and a fourth would reach 1200 KiB.
        for (int i = 0; i < 12; ++i) {
            const QString entry = QStringLiteral("images/p%1.png").arg(i);
            // Different bytes each, so that no two pictures share a key.
            entries.append({entry, QByteArray(300 * 1024, '\0') + QByteArray::number(i)});
            layers.append(QJsonObject{{QStringLiteral("_class"), QStringLiteral("bitmap")},
                {QStringLiteral("name"), QStringLiteral("B%1").arg(i)},
                {QStringLiteral("image"), QJsonObject{{QStringLiteral("_ref"), entry}}},
                {QStringLiteral("frame"), QJsonObject{{QStringLiteral("width"), 10}, {QStringLiteral("height"), 10}}}});
        }
        entries.append({QStringLiteral("pages/P.json"), json(QJsonObject{{QStringLiteral("layers"), layers}})});
        const QByteArray file = archive(entries);
        // Confirms the zeros compressed, so the budget is reached by inflated size, not by the
        // archive's size.
        QVERIFY(file.size() < 64 * 1024);

        SketchArchive::Limits limits;
        limits.maxPicturesBytes = 1024 * 1024;
        SketchReader reader(limits);
        const auto document = reader.read(file);
        QVERIFY(document.ok());
        // Only the three pictures that fit keep their layers; the other nine are dropped.
        QCOMPARE(document->pages.first().layers.size(), 3);
        QCOMPARE(reader.images().size(), 3);
        QCOMPARE(reader.notes(), QStringList{QStringLiteral("Pictures beyond the 1 MB a document's pictures may take were left out")});

        // With the default budget all twelve come in, without a note.
        SketchReader whole;
        const auto all = whole.read(file);
        QVERIFY(all.ok());
        QCOMPARE(all->pages.first().layers.size(), 12);
        QVERIFY(whole.notes().isEmpty());
    }

    void pictureFills_data()
    {
        QTest::addColumn<int>("patternFillType");
        QTest::addColumn<bool>("withColour");
        QTest::addColumn<QRectF>("pictureFrame");
        QTest::addColumn<QRectF>("crop");
        // A 20 × 40 picture on a 40 × 20 rectangle.
        QTest::newRow("fit") << 3 << true << QRectF(15, 0, 10, 20) << QRectF(0, 0, 1, 1);
        // Fill (1) scales by max(2, 0.5) = 2 to 40 × 80 and keeps the middle 20 of 80 rows: crop
        // top 30/80 = 0.375, height 20/80 = 0.25.
        QTest::newRow("fill") << 1 << true << QRectF(0, 0, 40, 20) << QRectF(0, 0.375, 1, 0.25);
        // Stretch (2) covers the whole rectangle uncropped.
        QTest::newRow("stretch") << 2 << true << QRectF(0, 0, 40, 20) << QRectF(0, 0, 1, 1);
        // With no colour fill the rectangle itself becomes the picture, so its frame stays in page
        // coordinates at (5, 6).
        QTest::newRow("stretch, picture only") << 2 << false << QRectF(5, 6, 40, 20) << QRectF(0, 0, 1, 1);
    }

    // Adds a picture fill (fillType 4) after the rectangle's colour fill, or alone. With a colour
    // fill the test expects a group at the rectangle's frame holding a mask path that carries the
    // colour and then the picture, both in the group's coordinates, with the horizontal flip on
    // the outer layer only; without one, the rectangle itself becomes the image layer.
    void pictureFills()
    {
        QFETCH(int, patternFillType);
        QFETCH(bool, withColour);
        QFETCH(QRectF, pictureFrame);
        QFETCH(QRectF, crop);
        // A real 20 × 40 PNG, so the fills can be sized from the picture's own dimensions.
        QImage image(20, 40, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, "PNG"));
        QJsonObject rect = rectangleJson(QStringLiteral("Photo"));
        QJsonObject style = rect.value(QStringLiteral("style")).toObject();
        QJsonArray fills = withColour ? style.value(QStringLiteral("fills")).toArray() : QJsonArray();
        fills.append(QJsonObject{{QStringLiteral("fillType"), 4}, {QStringLiteral("patternFillType"), patternFillType},
                                 {QStringLiteral("image"), QJsonObject{{QStringLiteral("_ref"), QStringLiteral("images/p.png")}}}});
        style.insert(QStringLiteral("fills"), fills);
        rect.insert(QStringLiteral("style"), style);
        SketchReader reader;
        const auto document = reader.read(archive({{QStringLiteral("document.json"), documentJson()},
                                                   {QStringLiteral("pages/P.json"), json(QJsonObject{{QStringLiteral("layers"), QJsonArray{rect}}})},
                                                   {QStringLiteral("images/p.png"), png}}));
        QVERIFY(document.ok());
        const Layer& made = document->pages.first().layers.first();
        QCOMPARE(made.name, QStringLiteral("Photo"));
        QVERIFY(made.flippedHorizontally);
        const Layer* picture = &made;
        if (withColour) {
            QVERIFY(made.kind.isGroup());
            QCOMPARE(made.frame, QRectF(5, 6, 40, 20));
            QCOMPARE(made.kind.children.size(), 2);
            const Layer& mask = made.kind.children.at(0);
            QVERIFY(mask.isMask);
            QVERIFY(mask.kind.isPath());
            QVERIFY(!mask.flippedHorizontally);
            QCOMPARE(mask.frame, QRectF(0, 0, 40, 20));
            QCOMPARE(mask.fills.size(), 1);
            QVERIFY(mask.fills.first().paint.color.matches(Color{1, 0, 0, 1}));
            picture = &made.kind.children.at(1);
        }
        QVERIFY(picture->kind.isImage());
        QCOMPARE(reader.images().value(picture->kind.imageKey), png);
        QCOMPARE(picture->frame, pictureFrame);
        // An absent crop means the whole picture, compared here as the unit rectangle.
        QCOMPARE(picture->crop.value_or(QRectF(0, 0, 1, 1)), crop);
    }
};

TQ_TEST_CORE_MAIN(TestSketchReader)
#include "tst_sketchreader.moc"
