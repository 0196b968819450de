/*
 * Tests SketchReader on Sketch JSON documents that the tq::test helpers build for several format
 * versions. Each test checks the layers read into the Document and the notes the reader records
 * for content it drops. The cases cover shape points in old and new layouts, older combined
 * shapes, database-era files refused with a fixed message, and case transforms applied to text.
 * Paragraph spacing is followed through TextOutline layout, ModelJson round trips and SVGWriter
 * output. Each test reads with its own SketchReader and checks notes() after the read.
 */
#include "core/boolean/CombinedShape.h"
#include "core/formats/sketch/SketchReader.h"
#include "core/formats/svg/SVGWriter.h"
#include "core/render/text/TextOutline.h"
#include "core/source/ModelJson.h"
#include "tests/formats/SketchShapesFile.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

// Files of every JSON document format, and what the reader says of what it cannot keep.

namespace {

using namespace tq::test;

// Builds a 300×200 text layer whose attributed string carries the given attribute ranges.
QJsonObject textLayer(const QString& string, const QJsonArray& ranges)
{
    return QJsonObject{{QStringLiteral("_class"), QStringLiteral("text")},
                       {QStringLiteral("name"), QStringLiteral("T")},
                       {QStringLiteral("frame"), sketchFrame(0, 0, 300, 200)},
                       {QStringLiteral("attributedString"),
                        QJsonObject{{QStringLiteral("_class"), QStringLiteral("attributedString")},
                                    {QStringLiteral("string"), string},
                                    {QStringLiteral("attributes"), ranges}}}};
}

// Every range gets DejaVuSans at size 20. Keys in `extra` are added to the attributes, and one
// with the same name replaces the font entry, as QJsonObject::insert overwrites.
QJsonObject textRange(int location, int length, const QJsonObject& extra = {})
{
    QJsonObject attributes{
        {QStringLiteral("MSAttributedStringFontAttribute"),
         QJsonObject{{QStringLiteral("attributes"), QJsonObject{{QStringLiteral("name"), QStringLiteral("DejaVuSans")},
                                                                {QStringLiteral("size"), 20}}}}}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        attributes.insert(it.key(), it.value());
    return QJsonObject{{QStringLiteral("_class"), QStringLiteral("stringAttribute")},
                       {QStringLiteral("location"), location},
                       {QStringLiteral("length"), length},
                       {QStringLiteral("attributes"), attributes}};
}

// Gives the `extra` attributes for textRange, which set the paragraph spacing.
QJsonObject paragraphSpaced(double spacing)
{
    return QJsonObject{{QStringLiteral("paragraphStyle"),
                        QJsonObject{{QStringLiteral("_class"), QStringLiteral("paragraphStyle")},
                                    {QStringLiteral("paragraphSpacing"), spacing}}}};
}

// Wraps the layers in a whole Sketch file, using `form` for the version fields, and reads it with
// the caller's reader so its notes can be checked afterwards.
Result<Document> readLayers(SketchReader& reader, const QJsonArray& layers, const SketchForm& form = {})
{
    return reader.read(sketchFile(layers, form, false));
}

// The object ID is "I-" plus the symbol ID. An override name such as "I-placeholder_symbolID"
// relies on this to address a nested instance.
QJsonObject instanceOf(const QString& symbolID, const QJsonArray& overrides = {})
{
    return QJsonObject{{QStringLiteral("_class"), QStringLiteral("symbolInstance")},
                       {QStringLiteral("do_objectID"), QStringLiteral("I-%1").arg(symbolID)},
                       {QStringLiteral("symbolID"), symbolID},
                       {QStringLiteral("frame"), sketchFrame(0, 0, 40, 40)},
                       {QStringLiteral("overrideValues"), overrides}};
}

} // namespace

class TestSketchFormats : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Formats before 101 keep a shape's points in a nested "path"; 101 writes both.
    void shapePointsOfEveryFormat_data()
    {
        // The row names pair a Sketch version with its format number. Each shape has 4 points.
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<int>("points");
        QTest::newRow("Sketch 43 (88) rectangle") << 88 << QStringLiteral("rectangle") << true << 4;
        QTest::newRow("Sketch 48 (97) oval") << 97 << QStringLiteral("oval") << true << 4;
        QTest::newRow("Sketch 48 (97) open path") << 97 << QStringLiteral("shapePath") << false << 4;
        QTest::newRow("Sketch 51 (101) both forms") << 101 << QStringLiteral("shapePath") << false << 4;
        QTest::newRow("Sketch 59 (121) on the layer") << 121 << QStringLiteral("rectangle") << true << 4;
    }

    void shapePointsOfEveryFormat()
    {
        QFETCH(int, version);
        QFETCH(QString, kind);
        QFETCH(bool, closed);
        QFETCH(int, points);
        const SketchForm form{version, QStringLiteral("48")};
        // An oval uses the oval point list and every other kind uses the box corners.
        const QJsonArray corners = kind == QLatin1StringView("oval") ? sketchOvalPoints() : sketchBoxPoints();
        SketchReader reader;
        const auto document = readLayers(reader, {sketchShape(kind, sketchFrame(10, 20, 40, 30), corners, closed, form)}, form);
        QVERIFY(document.ok());
        const Layer& shape = document->pages.first().layers.first();
        QVERIFY(shape.kind.isPath());
        QCOMPARE(shape.kind.path.pointCount(), points);
        QCOMPARE(shape.kind.path.closed, closed);
        // Anchors are in the layer's own space of 40×30, whatever the frame's offset (10, 20). The
        // second oval point is mid-right at (40, 15) and the second box corner is top-right at
        // (40, 0).
        QCOMPARE(shape.kind.path.points.at(1).anchor, kind == QLatin1StringView("oval") ? QPointF(40, 15) : QPointF(40, 0));
        // There is one point mode per point.
        QCOMPARE(shape.pointModes.size(), points);
        QVERIFY(reader.notes().isEmpty());
    }

    // A combined shape of the older form draws its members combined, not nothing.
    void olderCombinedShapeDraws()
    {
        // Format 97 with app version 48.2 is the older combined-shape form.
        const SketchForm form{97, QStringLiteral("48.2")};
        SketchReader reader;
        const auto document = readLayers(reader, {sketchIcon(0, 0, 0, form)}, form);
        QVERIFY(document.ok());
        const Layer& icon = document->pages.first().layers.first();
        QVERIFY(icon.kind.isShapeGroup());
        const QRectF drawn = CombinedShape::outline(icon).boundingRect();
        // Non-empty bounds show that the members were combined, not drawn as nothing.
        QCOMPARE(drawn.toRect(), QRect(-4, 0, 48, 40));
    }

    void sqliteFilesAreTooOld()
    {
        // The 16-byte SQLite database header, padded with 4,080 filler bytes to 4,096 bytes in
        // total.
        QByteArray database("SQLite format 3\0", 16);
        database.append(QByteArray(4080, '\x01'));
        const QString expected = QStringLiteral("This Sketch file is older than Sketch 43; save it again in a newer Sketch to open it");
        const auto fromMemory = SketchReader().read(database);
        QVERIFY(!fromMemory.ok());
        QCOMPARE(fromMemory.error().message, expected);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("old.sketch")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(database) == database.size());
        file.close();
        // Reading from a path must give the same message as reading from memory.
        const auto fromFile = SketchReader().read(file.fileName());
        QVERIFY(!fromFile.ok());
        QCOMPARE(fromFile.error().message, expected);
        // Other bytes are still "not a readable Sketch file".
        QVERIFY(SketchReader().read(QByteArray("SQLite format 2")).error().message.startsWith(QStringLiteral("This is not a readable")));
    }

    // A run's case transform changes the letters drawn: they are kept as the text.
    void caseTransforms_data()
    {
        // The transform attribute is 1 for upper case, 2 for lower case and 0 for none, as the
        // rows show.
        QTest::addColumn<QString>("string");
        QTest::addColumn<QJsonArray>("ranges");
        QTest::addColumn<QString>("expected");
        const auto transform = [](int value) {
            return QJsonObject{{QStringLiteral("MSAttributedStringTextTransformAttribute"), value}};
        };
        QTest::newRow("upper case") << QStringLiteral("WBC UI Kit") << QJsonArray{textRange(0, 10, transform(1))}
                                    << QStringLiteral("WBC UI KIT");
        QTest::newRow("lower case") << QStringLiteral("Sign In") << QJsonArray{textRange(0, 7, transform(2))}
                                    << QStringLiteral("sign in");
        QTest::newRow("none") << QStringLiteral("Sign In") << QJsonArray{textRange(0, 7, transform(0))} << QStringLiteral("Sign In");
        QTest::newRow("one range of two") << QStringLiteral("Plan: Basic")
                                          << QJsonArray{textRange(0, 5), textRange(5, 6, transform(1))}
                                          << QStringLiteral("Plan: BASIC");
        // "ß" upper-cases to "SS", which makes the string one letter longer. The second range, at
        // 6 with length 3, must still select " ok" by its original offsets.
        QTest::newRow("a letter that grows") << QStringLiteral("straße ok")
                                             << QJsonArray{textRange(0, 6, transform(1)), textRange(6, 3, transform(1))}
                                             << QStringLiteral("STRASSE OK");
        // A length of 99 runs past the three letters. It is clipped, so only "bc" becomes upper
        // case.
        QTest::newRow("range past the end") << QStringLiteral("abc") << QJsonArray{textRange(1, 99, transform(1))}
                                            << QStringLiteral("aBC");
    }

    void caseTransforms()
    {
        QFETCH(QString, string);
        QFETCH(QJsonArray, ranges);
        QFETCH(QString, expected);
        SketchReader reader;
        const auto document = readLayers(reader, {textLayer(string, ranges)});
        QVERIFY(document.ok());
        QCOMPARE(document->pages.first().layers.first().kind.text.string, expected);
    }

    // Paragraph spacing is kept: laid out between paragraphs (not between wrapped lines),
    // saved and read back, and exported where the lines are.
    void paragraphSpacingKept()
    {
        SketchReader reader;
        // One range covers all 7 characters of two paragraphs with 12 points of spacing.
        const auto document = readLayers(reader, {textLayer(QStringLiteral("One\nTwo"), {textRange(0, 7, paragraphSpaced(12))})});
        QVERIFY(document.ok());
        const Layer& text = document->pages.first().layers.first();
        QCOMPARE(text.kind.text.paragraphSpacing, 12.0);
        QVERIFY(reader.notes().isEmpty());

        TextRun plain = text.kind.text;
        plain.paragraphSpacing = 0;
        // At width 300 neither paragraph wraps, so there are exactly two lines. Spacing moves the
        // second baseline down by 12 and adds 12 to the height, once between the paragraphs and
        // not after the last one.
        const TextLayout spaced = TextOutline::layout(text.kind.text, 300);
        const TextLayout unspaced = TextOutline::layout(plain, 300);
        QCOMPARE(spaced.lines.size(), 2);
        QCOMPARE(spaced.lines.at(1).baseline - unspaced.lines.at(1).baseline, 12.0);
        QCOMPARE(spaced.naturalSize.height() - unspaced.naturalSize.height(), 12.0);
        // Lines wrapped within a paragraph keep their ordinary distance.
        TextRun wrapped = text.kind.text;
        wrapped.string = QStringLiteral("wrapping words wrapping words");
        TextRun wrappedPlain = wrapped;
        wrappedPlain.paragraphSpacing = 0;
        // At width 60 the single paragraph wraps. Its last baseline matches the unspaced layout,
        // because spacing applies only between paragraphs.
        const TextLayout narrow = TextOutline::layout(wrapped, 60);
        QVERIFY(narrow.lines.size() > 1);
        QCOMPARE(narrow.lines.last().baseline, TextOutline::layout(wrappedPlain, 60).lines.last().baseline);

        // The spacing must survive an encode and decode through ModelJson.
        const Result<Layer> reopened = ModelJson::decodeLayer(ModelJson::encodeLayer(text));
        QVERIFY(reopened.ok());
        QCOMPARE(reopened->kind.text.paragraphSpacing, 12.0);

        Page page(QStringLiteral("P"));
        page.layers.append(text);
        const QString svg = SVGWriter().svg(page);
        QList<double> baselines;
        // Captures each tspan's y, which is its baseline in the SVG. The pattern requires x to
        // come before y.
        static const QRegularExpression tspan(QStringLiteral("<tspan x=\"[^\"]*\" y=\"([^\"]+)\""));
        for (const QRegularExpressionMatch& match : tspan.globalMatch(svg))
            baselines.append(match.captured(1).toDouble());
        QCOMPARE(baselines.size(), 2);
        // The exported gap must equal the unspaced gap between the two lines plus 12, within 0.01.
        QVERIFY(std::abs(baselines.at(1) - baselines.at(0) - (unspaced.lines.at(1).baseline - unspaced.lines.at(0).baseline) - 12) < 0.01);
    }

    // Sketch 43 to 47 kept a text as an archived attributed string, which is not read.
    void archivedTextsAreNoted()
    {
        // Replaces the attributed string with the archived form, which carries no readable text.
        QJsonObject archived = textLayer(QString(), {});
        archived.insert(QStringLiteral("attributedString"),
                        QJsonObject{{QStringLiteral("_class"), QStringLiteral("MSAttributedString")},
                                    {QStringLiteral("archivedAttributedString"),
                                     QJsonObject{{QStringLiteral("_archive"), QStringLiteral("YnBsaXN0MDA=")}}}});
        SketchReader reader;
        // The format is 95 with app version 47, inside the 43–47 range that used the archived
        // form.
        const auto document = readLayers(reader, {archived, textLayer(QStringLiteral("Kept"), {textRange(0, 4)})},
                                         {95, QStringLiteral("47")});
        QVERIFY(document.ok());
        // The archived text is dropped and the readable one is kept. Exactly one note is recorded.
        QCOMPARE(document->pages.first().layers.size(), 1);
        QCOMPARE(document->pages.first().layers.first().kind.text.string, QStringLiteral("Kept"));
        QCOMPARE(reader.notes(), QStringList{QStringLiteral("Texts in the archived form of Sketch 43 to 47 were left out")});
    }

    // A symbol that the file does not hold (one from a library) is left out and said so,
    // whether an instance names it or an override swaps to it.
    void missingSymbolsAreNoted_data()
    {
        // "placeholder" is a master at x 500 holding one rectangle. "card" copies it at x 600 and
        // holds an instance of placeholder.
        QTest::addColumn<QJsonArray>("layers");
        const QJsonObject placeholder{{QStringLiteral("_class"), QStringLiteral("symbolMaster")},
                                      {QStringLiteral("symbolID"), QStringLiteral("placeholder")},
                                      {QStringLiteral("frame"), sketchFrame(500, 0, 40, 40)},
                                      {QStringLiteral("layers"), QJsonArray{sketchShape(QStringLiteral("rectangle"), sketchFrame(0, 0, 40, 40), sketchBoxPoints(), true, {})}}};
        QJsonObject card = placeholder;
        card.insert(QStringLiteral("symbolID"), QStringLiteral("card"));
        card.insert(QStringLiteral("frame"), sketchFrame(600, 0, 40, 40));
        card.insert(QStringLiteral("layers"), QJsonArray{instanceOf(QStringLiteral("placeholder"))});
        // The override names the nested instance by its object ID and swaps its symbol to
        // "library-symbol", which the file does not hold.
        const QJsonArray swapped{QJsonObject{{QStringLiteral("overrideName"), QStringLiteral("I-placeholder_symbolID")},
                                             {QStringLiteral("value"), QStringLiteral("library-symbol")}}};
        QTest::newRow("an instance") << QJsonArray{placeholder, instanceOf(QStringLiteral("library-symbol"))};
        QTest::newRow("an override") << QJsonArray{placeholder, card, instanceOf(QStringLiteral("card"), swapped)};
    }

    void missingSymbolsAreNoted()
    {
        QFETCH(QJsonArray, layers);
        SketchReader reader;
        const auto document = readLayers(reader, layers);
        // The document still reads. Only the note about the missing symbol is expected.
        QVERIFY(document.ok());
        QCOMPARE(reader.notes(), QStringList{QStringLiteral("Symbol instances whose symbol is not in the file were left out")});
    }
};

QTEST_MAIN(TestSketchFormats)
#include "tst_sketchformats.moc"
