/*
 * Tests font lookup, substitution and text layout against the installed DejaVu and Liberation
 * fonts. FontService::shared() is checked for name lookups, the order of a family's faces,
 * substitution of unknown names and matches by metric twins. Faces supplies the choice lists and
 * labels used to pick fonts, and TextOutline lays out TextRun values made by run(), reporting
 * substitutions, heights, widths and where text sits on an arc. The service is the same shared
 * object across calls, so the substitute picked for a missing family is the one that later
 * resolves and layouts within a test get.
 */
#include "core/render/fonts/Faces.h"
#include "core/model/Page.h"
#include "core/render/fonts/FontService.h"
#include "core/render/fonts/MissingFonts.h"
#include "core/render/text/TextOutline.h"
#include "tests/support/TestSupport.h"

#include <QtConcurrent>

// Runs against the fonts of fonts-dejavu-core and fonts-liberation2, which the
// build installs; results are measured, not hard-coded.
class TestFonts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lookUpByPostScriptName();
    void facesOfFamilyPutRegularFirst();
    void missingFontIsSubstitutedAndReported();
    void metricTwinsAreMatches_data();
    void metricTwinsAreMatches();
    void defaultFontOfNewTextIsNotReported();
    void substitutionsStayWithTheirCall();
    void familiesIncludingUnknownName();
    void membersOfUnknownFamilyFallBack();
    void faceLabels();
    void memberMatching_data();
    void memberMatching();
    void textGrowsTallerAsWidthShrinks();
    void lineSpacingAddsBetweenLines();
    void alignmentPlacesLines_data();
    void alignmentPlacesLines();
    void kernWidensText();
    void glyphOutlinesHaveInk();
    void arcTextSitsOnTheCircle();
    void flippedArcReadsAlongTheBottom();
    void fittedFrameForArc();
};

namespace {

// The default run is 20-point LiberationSans, the face most measurements here use.
TextRun run(const QString& text, const QString& font = QStringLiteral("LiberationSans"), double size = 20)
{
    TextRun result;
    result.string = text;
    result.fontName = font;
    result.size = size;
    return result;
}

} // namespace

void TestFonts::lookUpByPostScriptName()
{
    // An exact PostScript name gives the face's family, style and font file.
    const auto face = FontService::shared().face(QStringLiteral("LiberationSans-Bold"));
    QVERIFY(face);
    QCOMPARE(face->family, QStringLiteral("Liberation Sans"));
    QCOMPARE(face->style, QStringLiteral("Bold"));
    QVERIFY(QFile::exists(face->file));
    QVERIFY(FontService::shared().families().contains(QStringLiteral("DejaVu Sans")));
    // A lower-case family name is folded to the installed spelling.
    QCOMPARE(FontService::shared().familyOf(QStringLiteral("liberation sans")), QStringLiteral("Liberation Sans"));
    // Any case finds the face, an exact name first.
    const auto anyCase = FontService::shared().face(QStringLiteral("liberationsans-BOLD"));
    QVERIFY(anyCase);
    QCOMPARE(anyCase->postScriptName, QStringLiteral("LiberationSans-Bold"));
    // A longer name or a bare family prefix finds nothing: a name has to match whole.
    QVERIFY(!FontService::shared().face(QStringLiteral("LiberationSans-Boldest")));
    QVERIFY(!FontService::shared().familyOf(QStringLiteral("Liberation")));
}

void TestFonts::facesOfFamilyPutRegularFirst()
{
    const QList<FontFace> faces = FontService::shared().faces(QStringLiteral("Liberation Serif"));
    // The four Liberation Serif faces come back with the regular one first.
    QCOMPARE(faces.size(), 4);
    QCOMPARE(faces.first().postScriptName, QStringLiteral("LiberationSerif"));
    // An unknown family gives an empty list.
    QVERIFY(FontService::shared().faces(QStringLiteral("No Such Family")).isEmpty());
}

void TestFonts::missingFontIsSubstitutedAndReported()
{
    // No machine has this family, and fontconfig knows no metric twin for it.
    const auto match = FontService::shared().resolve(QStringLiteral("QuillwortGrotesque-Bold"));
    // resolve still returns a face for a font nobody has, marked as substituted.
    QVERIFY(match);
    QVERIFY(match->substituted);
    QVERIFY(!match->face.postScriptName.isEmpty());
    // The substitute for a family is matched once: other styles of it and later
    // reads get the same face.
    for (const QString& name : {QStringLiteral("QuillwortGrotesque"), QStringLiteral("QuillwortGrotesque-Bold")}) {
        // Both the plain name and the Bold name of the missing family get the face picked first.
        const auto again = FontService::shared().resolve(name);
        QVERIFY(again && again->substituted);
        QCOMPARE(again->face, match->face);
    }
    // A real family without a metric twin is a substitution too.
    const auto neue = FontService::shared().resolve(QStringLiteral("Helvetica Neue"));
    QVERIFY(neue && neue->substituted);

    // The layout of the missing font records one substitution: the requested name as given and the
    // substitute's PostScript name, and the text still has outlines.
    const TextLayout laidOut =
        TextOutline::layout(run(QStringLiteral("Hello"), QStringLiteral("QuillwortGrotesque-Bold")), 0);
    QCOMPARE(laidOut.substitutions.size(), 1);
    QCOMPARE(laidOut.substitutions.first().requested, QStringLiteral("QuillwortGrotesque-Bold"));
    QCOMPARE(laidOut.substitutions.first().used, match->face.postScriptName);
    QVERIFY(!laidOut.isEmpty());

    // An installed name, by PostScript name or family, substitutes nothing.
    QVERIFY(TextOutline::layout(run(QStringLiteral("Hello")), 0).substitutions.isEmpty());
    // A family name works as well as a PostScript name.
    QVERIFY(TextOutline::layout(run(QStringLiteral("Hi"), QStringLiteral("DejaVu Sans")), 0).substitutions.isEmpty());
}

void TestFonts::metricTwinsAreMatches_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("drawnWith");
    QTest::newRow("Helvetica") << "Helvetica" << "LiberationSans";
    QTest::newRow("Helvetica bold") << "Helvetica-Bold" << "LiberationSans-Bold";
    QTest::newRow("Helvetica bold oblique") << "Helvetica-BoldOblique" << "LiberationSans-BoldItalic";
    QTest::newRow("Arial bold, PostScript name") << "Arial-BoldMT" << "LiberationSans-Bold";
    QTest::newRow("Times roman") << "Times-Roman" << "LiberationSerif";
    QTest::newRow("Times italic") << "Times-Italic" << "LiberationSerif-Italic";
    QTest::newRow("Courier") << "Courier" << "LiberationMono";
}

// The standard PostScript and office fonts missing here are drawn by their metric
// twins (same advance widths, so the same line breaks): a match, not a substitution.
void TestFonts::metricTwinsAreMatches()
{
    QFETCH(QString, name);
    QFETCH(QString, drawnWith);
    // When the named font is really installed it resolves to itself, and the twin check has
    // nothing to test.
    if (FontService::shared().familyOf(name) || FontService::shared().face(name))
        QSKIP("the font itself is installed here");
    const auto match = FontService::shared().resolve(name);
    QVERIFY(match);
    // A twin counts as a match, not a substitution.
    QVERIFY(!match->substituted);
    QCOMPARE(match->face.postScriptName, drawnWith);
    const TextLayout laidOut = TextOutline::layout(run(QStringLiteral("Hello"), name), 0);
    // Layout reports nothing either, so missing-font lists stay empty for these names.
    QVERIFY(laidOut.substitutions.isEmpty());
    QVERIFY(!laidOut.isEmpty());
}

// A new text gets the default font; a page of it reports no missing font, while a
// text in a font nobody has still does.
void TestFonts::defaultFontOfNewTextIsNotReported()
{
    Page page(QStringLiteral("Page 1"));
    // Only the string is set, so the run keeps its default font, which MissingFonts must not list.
    TextRun plain;
    plain.string = QStringLiteral("Text");
    page.layers.append(Layer(LayerKind::makeText(plain), QStringLiteral("a")));
    QVERIFY(MissingFonts::of(page).isEmpty());
    page.layers.append(Layer(LayerKind::makeText(run(QStringLiteral("b"), QStringLiteral("QuillwortGrotesque"))),
                             QStringLiteral("b")));
    // Only layer "b" is listed; the default-font layer adds nothing.
    const QList<FontSubstitution> missing = MissingFonts::of(page);
    QCOMPARE(missing.size(), 1);
    QCOMPARE(missing.first().requested, QStringLiteral("QuillwortGrotesque"));
}

void TestFonts::substitutionsStayWithTheirCall()
{
    // Concurrent layouts of missing and installed fonts never see each other's record.
    QList<int> indexes;
    for (int i = 0; i < 40; ++i)
        indexes.append(i);
    // Odd indices each use a different missing family so every call has its own substitution; even
    // ones use an installed face. blockingMapped runs the calls on QtConcurrent's thread pool and
    // returns results in index order.
    const QList<int> counts = QtConcurrent::blockingMapped(indexes, [](int i) {
        const QString font = i % 2 ? QStringLiteral("Missing Font %1").arg(i) : QStringLiteral("DejaVuSans");
        return int(TextOutline::layout(run(QStringLiteral("abc"), font), 0).substitutions.size());
    });
    // Each count must be i % 2, 1 for a missing font and 0 for an installed one; a record leaking
    // from another thread would show as a wrong count.
    for (int i = 0; i < counts.size(); ++i)
        QCOMPARE(counts[i], i % 2);
}

void TestFonts::familiesIncludingUnknownName()
{
    // Naming an installed family gives exactly the installed list.
    const QList<Faces::Choice>& installed = Faces::installed();
    QVERIFY(!installed.isEmpty());
    QCOMPARE(Faces::families(QStringLiteral("DejaVu Sans")), installed);

    // An unknown family is added as one extra choice, and the list stays ordered by label: no
    // entry sorts before the one ahead of it.
    const QList<Faces::Choice> extended = Faces::families(QStringLiteral("Zz Unknown"));
    QCOMPARE(extended.size(), installed.size() + 1);
    for (qsizetype i = 1; i < extended.size(); ++i)
        QVERIFY(!(extended[i].label < extended[i - 1].label));
    const auto extra = std::find_if(extended.begin(), extended.end(),
                                    [](const Faces::Choice& c) { return c.value == QLatin1String("Zz Unknown"); });
    QVERIFY(extra != extended.end());
    // The added family has no preview.
    QVERIFY(!extra->preview);
}

void TestFonts::membersOfUnknownFamilyFallBack()
{
    // For an unknown family the only choice is the fallback passed in, labelled "Regular".
    const QList<Faces::Choice> members = Faces::members(QStringLiteral("Nope Sans"), QStringLiteral("NopeSans-Bold"));
    QCOMPARE(members.size(), 1);
    QCOMPARE(members.first().value, QStringLiteral("NopeSans-Bold"));
    QCOMPARE(members.first().label, QStringLiteral("Regular"));
    // The fallback is the caller's, every time.
    QCOMPARE(Faces::members(QStringLiteral("Nope Sans"), QStringLiteral("Other")).first().value, QStringLiteral("Other"));

    // A known family with an empty fallback lists its four faces; the first one's preview is its
    // own value.
    const QList<Faces::Choice> mono = Faces::members(QStringLiteral("Liberation Mono"), QString());
    QCOMPARE(mono.size(), 4);
    QCOMPARE(mono.first().preview, std::optional<QString>(mono.first().value));
}

void TestFonts::faceLabels()
{
    // An unknown PostScript name gets the label "Regular", and its family is the name itself.
    QCOMPARE(Faces::face(QStringLiteral("LiberationSans-BoldItalic")), QStringLiteral("Bold Italic"));
    QCOMPARE(Faces::face(QStringLiteral("NotAFont-Heavy")), QStringLiteral("Regular"));
    QCOMPARE(Faces::family(QStringLiteral("DejaVuSerif-Bold")), QStringLiteral("DejaVu Serif"));
    QCOMPARE(Faces::family(QStringLiteral("NotAFont-Heavy")), QStringLiteral("NotAFont-Heavy"));
}

void TestFonts::memberMatching_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("expected");
    QTest::newRow("same label, other case") << "bold italic" << "Liberation Serif" << "LiberationSerif-BoldItalic";
    QTest::newRow("missing label gives Regular") << "Condensed" << "Liberation Sans" << "LiberationSans";
    QTest::newRow("no Regular gives first face") << "Heavy" << "DejaVu Sans Mono" << "DejaVuSansMono";
    QTest::newRow("unknown family gives itself") << "Bold" << "Nope Family" << "Nope Family";
}

void TestFonts::memberMatching()
{
    QFETCH(QString, label);
    QFETCH(QString, family);
    QFETCH(QString, expected);
    // member always returns a value in these rows, even for an unknown family.
    QCOMPARE(Faces::member(label, family), std::optional<QString>(expected));
}

void TestFonts::textGrowsTallerAsWidthShrinks()
{
    const TextRun text = run(QStringLiteral("The quick brown fox jumps over the lazy dog again and again"));
    // At 2000 the sentence fits one line; at 200 and 80 it wraps into more lines.
    const auto wide = TextOutline::naturalHeight(text, 2000);
    const auto medium = TextOutline::naturalHeight(text, 200);
    const auto narrow = TextOutline::naturalHeight(text, 80);
    QVERIFY(wide && medium && narrow);
    QVERIFY(*wide > 15 && *wide < 40); // one line of 20-point type
    // More than two and a half single-line heights means at least three lines.
    QVERIFY(*medium > *wide * 2.5);
    QVERIFY(*narrow > *medium);
}

void TestFonts::lineSpacingAddsBetweenLines()
{
    TextRun text = run(QStringLiteral("one\ntwo\nthree"));
    const double plain = *TextOutline::naturalHeight(text, 0);
    text.lineSpacing = 10;
    // Three lines have two gaps between them, so a spacing of 10 adds 20.
    QCOMPARE(*TextOutline::naturalHeight(text, 0), plain + 20);
    text.lineSpacing = -10; // never closer than the font's line height
    QCOMPARE(*TextOutline::naturalHeight(text, 0), plain);
}

void TestFonts::alignmentPlacesLines_data()
{
    QTest::addColumn<int>("alignment");
    QTest::addColumn<double>("expectedMid");
    QTest::newRow("left") << 0 << 0.0;
    QTest::newRow("natural counts as left") << 4 << 0.0;
    QTest::newRow("right") << 1 << 1.0;
    QTest::newRow("centre") << 2 << 0.5;
}

void TestFonts::alignmentPlacesLines()
{
    QFETCH(int, alignment);
    QFETCH(double, expectedMid);
    TextRun text = run(QStringLiteral("ab"));
    text.alignment = alignment;
    // A 400-wide box leaves wide slack, so the 0.03 tolerance below is a few units.
    const double width = 400;
    const QRectF ink = TextOutline::layout(text, width).outline().boundingRect();
    const double slack = width - ink.width();
    // Where the ink sits in the free space: 0 at the left, 1 at the right.
    QVERIFY(qAbs((ink.left() - 0) / slack - expectedMid) < 0.03);
}

void TestFonts::kernWidensText()
{
    TextRun text = run(QStringLiteral("kerning"));
    const double plain = TextOutline::naturalWidth(text);
    // "kerning" has seven letters: 3 per letter adds 21, 3 per gap between letters adds 18, and
    // the 3.5 tolerance admits both.
    text.kern = 3;
    QVERIFY(qAbs(TextOutline::naturalWidth(text) - (plain + 3 * 7)) < 3.5);
    // A negative kern narrows the text.
    text.kern = -1;
    QVERIFY(TextOutline::naturalWidth(text) < plain);
}

void TestFonts::glyphOutlinesHaveInk()
{
    const TextLayout laidOut = TextOutline::layout(run(QStringLiteral("I"), QStringLiteral("DejaVuSans"), 100), 0);
    const QRectF ink = laidOut.outline().boundingRect();
    // A capital I of 100-point DejaVu Sans is about 73 units tall and stands on the baseline.
    QVERIFY(qAbs(ink.height() - 72.9) < 2);
    // The bottom of the I's ink lies on the first baseline; the outline containing the ink's
    // centre shows the glyph is filled, not just an outline of edges.
    QVERIFY(qAbs(ink.bottom() - laidOut.firstBaseline) < 0.5);
    QVERIFY(laidOut.outline().contains(ink.center()));
    QCOMPARE(laidOut.glyphCount, 1);
}

void TestFonts::arcTextSitsOnTheCircle()
{
    TextRun text = run(QStringLiteral("ARC TEXT"), QStringLiteral("DejaVuSans"), 12);
    // Radius 100, angle 0, not flipped, in a 260-square frame whose centre is (130, 130).
    text.arc = TextArc{100, 0, false};
    const QSizeF frame(260, 260);
    const TextLayout laidOut = TextOutline::layout(text, 0, frame);
    const QRectF ink = laidOut.outline().boundingRect();
    const QPointF centre(130, 130);
    // Letters sit on top of the circle, between radius 100 and 100 + cap height.
    QVERIFY(qAbs(ink.center().x() - centre.x()) < 3);
    // The bottom of the ink lies between y 29 and y 50, that is 80 to 101 above the centre, on the
    // top of the circle.
    QVERIFY(ink.bottom() > centre.y() - 100 - 1 && ink.bottom() < centre.y() - 80);
    QVERIFY(ink.top() > centre.y() - 100 - 12);
    // Turned 90 degrees clockwise, they sit on the right.
    text.arc->angle = 90;
    const QRectF turned = TextOutline::layout(text, 0, frame).outline().boundingRect();
    QVERIFY(qAbs(turned.center().y() - centre.y()) < 3);
    QVERIFY(turned.left() > centre.x() + 90);
}

void TestFonts::flippedArcReadsAlongTheBottom()
{
    TextRun text = run(QStringLiteral("AB"), QStringLiteral("DejaVuSans"), 20);
    // Flipped, the text runs along the bottom: with centre (100, 100), radius 80 and 20-point
    // type, the ink lies between y 160 and y 181.
    text.arc = TextArc{80, 0, true};
    const TextLayout laidOut = TextOutline::layout(text, 0, QSizeF(200, 200));
    const QRectF ink = laidOut.outline().boundingRect();
    QVERIFY(ink.top() > 100 + 80 - 20);
    QVERIFY(ink.bottom() < 100 + 80 + 1);
    // "A" comes first, on the left: the left half holds the A's apex region.
    TextRun onlyA = text;
    // In "A " only the A has ink, so the centre of the ink shows where the A sits: left of x 100.
    onlyA.string = QStringLiteral("A ");
    QVERIFY(TextOutline::layout(onlyA, 0, QSizeF(200, 200)).outline().boundingRect().center().x() < 100);
}

void TestFonts::fittedFrameForArc()
{
    TextRun text = run(QStringLiteral("Round"));
    // A 200 by 40 frame with an arc of radius 50 is fitted around that circle.
    text.arc = TextArc{50, 0, false};
    const QRectF frame(100, 100, 200, 40);
    const QRectF fitted = TextOutline::fittedFrame(text, frame);
    QCOMPARE(fitted.center(), frame.center());
    QCOMPARE(fitted.width(), fitted.height());
    // The fitted square keeps the centre, and its side is the 100 diameter plus 15 to 30 on each
    // side for the glyphs.
    QVERIFY(fitted.width() > 100 + 2 * 15 && fitted.width() < 100 + 2 * 30);

    // With the arc removed, fitting the square frame gives a straight frame on the same centre,
    // wider than the text and exactly as tall as the text laid out at that width.
    text.arc.reset();
    const QRectF straight = TextOutline::fittedFrame(text, fitted);
    QCOMPARE(straight.center(), frame.center());
    QVERIFY(straight.width() > TextOutline::naturalWidth(text));
    QCOMPARE(*TextOutline::naturalHeight(text, straight.width()), straight.height());
}

TQ_TEST_MAIN(TestFonts)
#include "tst_fonts.moc"
