/*
 * Each test builds a one-text document, reads it back and checks the single resulting layer's
 * frame. The Sketch file is a zip written with ZipWriter; the Figma file is an archive written by
 * FigFileWriter over the shared test schema. The text uses a font that is not installed, and data
 * rows pair each format's resize mode and alignment with the edge its frame must keep. checkFrame
 * compares that edge with storedFrame; for texts that grow, it also checks that the frame widened
 * and that the text no longer wraps, using TextOutline::naturalHeight. initTestCase first proves
 * that the stored width does make the text wrap, so no row can pass only because the text already
 * fit.
 */
#include "tests/support/TestSupport.h"

#include "core/formats/fig/FigArchive.h"
#include "core/formats/fig/FigReader.h"
#include "core/formats/sketch/SketchReader.h"
#include "core/render/text/TextOutline.h"
#include "core/source/ZipArchive.h"
#include "tests/formats/FigFileWriter.h"
#include "tests/formats/FigSchema.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Texts that size themselves to their content keep to one line when another font stands in
// for theirs, in the Sketch and Figma readers alike; texts of a fixed size keep their frame.

namespace {

// A font no machine has: its texts are drawn in a substitute, wider than the stored frame.
const QString absentFont = QStringLiteral("QuillwortGrotesque-Medium");
// This frame has left 100, top 50, right 126 (100 + 26) and centre x 113, the numbers checkFrame
// compares against.
const QRectF storedFrame(100, 50, 26, 19);

// A single attribute run covers the whole string (location 0, length its size) and names one font
// at size 16, the same size initTestCase measures with. Only the keys these tests need are
// written; no meta.json is included.
QByteArray sketchFile(const QString& string, int behaviour, int alignment, const QString& font)
{
    const QJsonObject attributes{
        {QStringLiteral("MSAttributedStringFontAttribute"),
         QJsonObject{{QStringLiteral("attributes"), QJsonObject{{QStringLiteral("name"), font}, {QStringLiteral("size"), 16}}}}},
        {QStringLiteral("paragraphStyle"), QJsonObject{{QStringLiteral("alignment"), alignment}}}};
    const QJsonObject text{
        {QStringLiteral("_class"), QStringLiteral("text")},
        {QStringLiteral("name"), string},
        {QStringLiteral("textBehaviour"), behaviour},
        {QStringLiteral("frame"), QJsonObject{{QStringLiteral("x"), storedFrame.x()}, {QStringLiteral("y"), storedFrame.y()},
                                              {QStringLiteral("width"), storedFrame.width()},
                                              {QStringLiteral("height"), storedFrame.height()}}},
        {QStringLiteral("attributedString"),
         QJsonObject{{QStringLiteral("string"), string},
                     {QStringLiteral("attributes"), QJsonArray{QJsonObject{{QStringLiteral("location"), 0},
                                                                           {QStringLiteral("length"), string.size()},
                                                                           {QStringLiteral("attributes"), attributes}}}}}}};
    const QJsonObject page{{QStringLiteral("_class"), QStringLiteral("page")}, {QStringLiteral("layers"), QJsonArray{text}}};
    // The page reference "pages/P" matches the entry written as pages/P.json.
    const QJsonObject document{{QStringLiteral("pages"), QJsonArray{QJsonObject{{QStringLiteral("_ref"), QStringLiteral("pages/P")}}}}};
    ZipWriter writer;
    writer.add(QStringLiteral("document.json"), QJsonDocument(document).toJson(), true);
    writer.add(QStringLiteral("pages/P.json"), QJsonDocument(page).toJson(), true);
    return writer.finish().valueOr(QByteArray());
}

// A schema that fails to decode yields empty bytes; the read then fails, onlyLayer returns null
// and QVERIFY(layer) fails the row. Family and style are stored separately, and figText expects
// the layer's fontName to be absentFont's single spelling.
QByteArray figFile(const QString& string, const QString& autoResize, const QString& alignment)
{
    const Result<KiwiSchema> schema = KiwiSchema::decode(tq::test::figSchemaBytes());
    if (!schema)
        return {};
    tq::test::FigFileWriter writer(*schema);
    writer.add({1, QStringLiteral("CANVAS"), QStringLiteral("Page"), 0});
    tq::test::FigNode text{2, QStringLiteral("TEXT"), string, 1};
    text.size = storedFrame.size();
    // The position travels in a translation transform, while the size is set on its own.
    text.transform = QTransform::fromTranslate(storedFrame.x(), storedFrame.y());
    text.characters = string;
    text.fontFamily = QStringLiteral("Quillwort Grotesque");
    text.fontStyle = QStringLiteral("Medium");
    text.autoResize = autoResize;
    text.alignHorizontal = alignment;
    writer.add(text);
    return tq::test::figArchive(tq::test::figSchemaBytes(), writer.message());
}

// Returns null unless the read succeeded with exactly one page holding exactly one layer, so
// callers can QVERIFY the pointer before dereferencing it.
const Layer* onlyLayer(const Result<Document>& document)
{
    if (!document || document->pages.size() != 1 || document->pages[0].layers.size() != 1)
        return nullptr;
    return &document->pages[0].layers[0];
}

// The text stays on one line when laid out at its frame's width.
bool fitsOnOneLine(const Layer& layer)
{
    const TextRun& run = layer.kind.text;
    // The height at width 0 is the reference initTestCase also uses. If the text wraps at the
    // frame's width, it gains lines and the two heights differ.
    return TextOutline::naturalHeight(run, layer.frame.width()) == TextOutline::naturalHeight(run, 0);
}

} // namespace

class TestAutoWidthText : public QObject {
    Q_OBJECT
private:
    // Which edge the frame keeps: 'l' its left, 'r' its right, 'c' its centre; 's' all of it.
    static void checkFrame(const Layer& layer, char kept)
    {
        const QRectF& frame = layer.frame;
        // The top edge must hold in every case, because only the width changes.
        QCOMPARE(frame.top(), storedFrame.top());
        switch (kept) {
        // Left is 100, right is 126 and centre is 113, all taken from storedFrame. Any other
        // character falls to the default, which demands the whole frame unchanged and returns
        // before the growth checks.
        case 'l': QCOMPARE(frame.left(), 100.0); break;
        case 'r': QCOMPARE(frame.right(), 126.0); break;
        case 'c': QCOMPARE(frame.center().x(), 113.0); break;
        default: QCOMPARE(frame, storedFrame); return;
        }
        // The actual width is printed when the check fails.
        QVERIFY2(frame.width() > storedFrame.width(), qPrintable(QString::number(frame.width())));
        QVERIFY(fitsOnOneLine(layer));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The stored width is too narrow for the stand-in font: as stored, the text wraps.
        TextRun run;
        run.string = QStringLiteral("Left");
        run.fontName = absentFont;
        run.size = 16;
        // A nonzero height shows the substitute font lays the text out at all. The differing
        // heights show it wraps at the stored width of 26.
        QVERIFY(TextOutline::naturalHeight(run, 0));
        QVERIFY(TextOutline::naturalHeight(run, storedFrame.width()) != TextOutline::naturalHeight(run, 0));
    }

    // The rows pair textBehaviour 0, 1 and 2 with alignment 0, 1 and 2. Only behaviour 0 moves an
    // edge. The "fixed size" row uses alignment 2 to show that centring does not move a fixed
    // frame.
    void sketchText_data()
    {
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<int>("alignment");
        QTest::addColumn<char>("kept");
        QTest::newRow("flexible width, left") << 0 << 0 << 'l';
        QTest::newRow("flexible width, right") << 0 << 1 << 'r';
        QTest::newRow("flexible width, centred") << 0 << 2 << 'c';
        QTest::newRow("fixed width") << 1 << 0 << 's';
        QTest::newRow("fixed size") << 2 << 2 << 's';
    }

    void sketchText()
    {
        QFETCH(int, behaviour);
        QFETCH(int, alignment);
        QFETCH(char, kept);
        SketchReader reader;
        // The text is "Left", the same string initTestCase measured.
        const Result<Document> document = reader.read(sketchFile(QStringLiteral("Left"), behaviour, alignment, absentFont));
        const Layer* layer = onlyLayer(document);
        QVERIFY(layer);
        QCOMPARE(layer->kind.text.string, QStringLiteral("Left"));
        checkFrame(*layer, kept);
    }

    void figText_data()
    {
        QTest::addColumn<QString>("autoResize");
        QTest::addColumn<QString>("alignment");
        QTest::addColumn<char>("kept");
        // Only WIDTH_AND_HEIGHT lets the frame widen. HEIGHT and NONE keep the stored frame
        // whatever the alignment.
        QTest::newRow("auto width, left") << QStringLiteral("WIDTH_AND_HEIGHT") << QStringLiteral("LEFT") << 'l';
        QTest::newRow("auto width, right") << QStringLiteral("WIDTH_AND_HEIGHT") << QStringLiteral("RIGHT") << 'r';
        QTest::newRow("auto width, centred") << QStringLiteral("WIDTH_AND_HEIGHT") << QStringLiteral("CENTER") << 'c';
        QTest::newRow("auto height") << QStringLiteral("HEIGHT") << QStringLiteral("LEFT") << 's';
        QTest::newRow("fixed") << QStringLiteral("NONE") << QStringLiteral("CENTER") << 's';
    }

    void figText()
    {
        QFETCH(QString, autoResize);
        QFETCH(QString, alignment);
        QFETCH(char, kept);
        FigReader reader;
        const Result<Document> document = reader.read(figFile(QStringLiteral("Left"), autoResize, alignment));
        const Layer* layer = onlyLayer(document);
        QVERIFY(layer);
        // The family and style written apart in figFile must come back as this one name.
        QCOMPARE(layer->kind.text.fontName, QStringLiteral("QuillwortGrotesque-Medium"));
        checkFrame(*layer, kept);
    }

    // Like the other readers, the Sketch reader reports each font it replaced once; an
    // installed face is not reported.
    void sketchListsReplacedFonts()
    {
        // The same reader reads twice. After the second read, with a font the test takes as
        // installed, the list must be empty, so it reflects only the latest read.
        SketchReader reader;
        QVERIFY(reader.read(sketchFile(QStringLiteral("Left"), 0, 0, absentFont)).ok());
        QCOMPARE(reader.missingFonts().size(), 1);
        QCOMPARE(reader.missingFonts()[0].requested, absentFont);
        QVERIFY(!reader.missingFonts()[0].used.isEmpty());
        QVERIFY(reader.read(sketchFile(QStringLiteral("Left"), 0, 0, QStringLiteral("DejaVuSans"))).ok());
        QVERIFY(reader.missingFonts().isEmpty());
    }
};

TQ_TEST_MAIN(TestAutoWidthText)
#include "tst_autowidthtext.moc"
