/*
 * Tests how the Sketch reader expands symbol instances into layers with children built from their
 * masters' layers. Page JSON is assembled as text by small builders for frames, rectangles, text,
 * masters, instances, groups and overrides, zipped with a document.json that names one page, and
 * read; named() and strings() then look up top-level layers and collect their text. The tests
 * cover resizing by constraints when an instance is drawn at another size, overrides by ID path
 * and by the older dictionary, foreign symbols and shared styles, master backgrounds, and the
 * limits on cycles, depth and layer count, checked through the reader's notes().
 */
#include "core/formats/sketch/SketchReader.h"
#include "core/source/PictureKey.h"
#include "core/source/ZipArchive.h"
#include "tests/support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString frame(double x, double y, double w, double h)
{
    // Returns a JSON member, not an object, so callers splice it between other members with a
    // comma.
    return QStringLiteral(R"("frame": {"x": %1, "y": %2, "width": %3, "height": %4})").arg(x).arg(y).arg(w).arg(h);
}

QString rect(const QString& id, double x, double y, double w, double h, int constraint = 63)
{
    // The four corners are in unit coordinates, scaled by the frame. The constraint defaults to
    // 63, every bit set, which the tests treat as nothing fixed; clearing a bit fixes one side or
    // dimension, as the rows of resizedByConstraints_data use them: 1 right, 2 width, 4 left, 8
    // bottom, 16 height, 32 top.
    return QStringLiteral(R"({"_class": "rectangle", "do_objectID": "%1", "name": "%1", "resizingConstraint": %2, %3,
        "points": [{"point": "{0, 0}"}, {"point": "{1, 0}"}, {"point": "{1, 1}"}, {"point": "{0, 1}"}]})")
        .arg(id).arg(constraint).arg(frame(x, y, w, h));
}

QString textLayer(const QString& id, const QString& string)
{
    // One attribute run covers the whole string; the string goes into the JSON unescaped, so
    // callers pass text without quotes or backslashes.
    return QStringLiteral(R"({"_class": "text", "do_objectID": "%1", "name": "%1", "textBehaviour": 2, %2,
        "attributedString": {"string": "%3", "attributes": [{"location": 0, "length": %4, "attributes": {}}]}})")
        .arg(id, frame(0, 0, 100, 20), string).arg(string.size());
}

QString master(const QString& symbolID, const QString& layers, double w = 100, double h = 100)
{
    // The master sits at x 1000 and is named "Master " plus its symbol ID, so named() tells it
    // apart from its instances; w and h set its size, 100 × 100 by default.
    return QStringLiteral(R"({"_class": "symbolMaster", "symbolID": "%1", "name": "Master %1", %2, "layers": [%3]})")
        .arg(symbolID, frame(1000, 0, w, h), layers);
}

QString instance(const QString& id, const QString& symbolID, double w = 100, double h = 100, const QString& overrides = {})
{
    // The instance sits at (10, 20) at the given size; overrides is a comma-separated list of
    // override() entries, empty by default.
    return QStringLiteral(R"({"_class": "symbolInstance", "do_objectID": "%1", "name": "%1", "symbolID": "%2", %3,
        "overrideValues": [%4]})").arg(id, symbolID, frame(10, 20, w, h), overrides);
}

QString group(const QString& id, double x, double y, double w, double h, int constraint, const QString& layers)
{
    // The constraint is explicit because the nesting tests rely on how each group resizes.
    return QStringLiteral(R"({"_class": "group", "do_objectID": "%1", "name": "%1", "resizingConstraint": %2, %3, "layers": [%4]})")
        .arg(id).arg(constraint).arg(frame(x, y, w, h), layers);
}

// The same instance at another place with a resizing constraint of its own.
QString constrained(QString instanceJson, int constraint)
{
    // Adds the constraint right after the class member, the one place every instance() string has
    // the same text.
    return instanceJson.replace(QStringLiteral(R"("_class": "symbolInstance")"),
                                QStringLiteral(R"("_class": "symbolInstance", "resizingConstraint": %1)").arg(constraint));
}

QString override(const QString& name, const QString& value)
{
    // The name is a slash-separated path of object IDs, then an underscore and the property, as in
    // "N1/T_stringValue"; value is raw JSON.
    return QStringLiteral(R"({"_class": "overrideValue", "overrideName": "%1", "value": %2})").arg(name, value);
}

// `documentFields` are further fields of document.json, each followed by a comma.
QByteArray archive(const QString& pageLayers, const QString& documentFields = {},
                   const QList<std::pair<QString, QByteArray>>& extra = {})
{
    // documentFields go in front of "pages", hence the trailing comma each must carry.
    const QByteArray document = QStringLiteral(R"({"_class": "document", %1 "pages": [{"_ref": "pages/P"}]})")
                                    .arg(documentFields).toUtf8();
    ZipWriter writer;
    writer.add(QStringLiteral("document.json"), document, true);
    // Stored as "pages/P.json" to match the "pages/P" reference in document.json.
    writer.add(QStringLiteral("pages/P.json"), QStringLiteral(R"({"name": "Page", "layers": [%1]})").arg(pageLayers).toUtf8(), true);
    for (const auto& [name, bytes] : extra)
        writer.add(name, bytes, true);
    return writer.finish().valueOr(QByteArray());
}

// The top-level layer with that name.
const Layer* named(const Document& document, const QString& name)
{
    // Searches only the top level and returns the first match, or nullptr.
    for (const Layer& layer : document.pages.first().layers)
        if (layer.name == name)
            return &layer;
    return nullptr;
}

QStringList strings(const Layer& layer)
{
    // Collects text strings depth first, parent before children, in layer order.
    QStringList out;
    if (layer.kind.isText())
        out.append(layer.kind.text.string);
    for (const Layer& child : layer.kind.children)
        out += strings(child);
    return out;
}

int nesting(const Layer& layer)
{
    // Counts levels including the layer itself, so a layer without children gives 1.
    int deepest = 0;
    for (const Layer& child : layer.kind.children)
        deepest = std::max(deepest, nesting(child));
    return deepest + 1;
}

} // namespace

class TestSketchSymbols : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The fixture has an artboard and an instance whose label is overridden; the instance must
    // become a non-artboard layer with children at its own frame, show only the overridden text,
    // and leave no note about symbols.
    void fixtureShowsMasterAndOverriddenLabel()
    {
        TQ_SKIP_WITHOUT_SHARED(QStringLiteral("fixtures/sketch/reference-59/symbol-overrides.sketch"));
        SketchReader reader;
        const auto document = reader.read(tq::test::sharedPath(QStringLiteral("fixtures/sketch/reference-59/symbol-overrides.sketch")));
        QVERIFY2(document.ok(), document.ok() ? "" : qPrintable(document.error().message));
        const LayerList& layers = document->pages.first().layers;
        QCOMPARE(layers.size(), 2);
        QVERIFY(layers.at(0).isArtboard);
        QCOMPARE(strings(layers.at(0)), QStringList{QStringLiteral("Label")});
        const Layer& instance = layers.at(1);
        QCOMPARE(instance.name, QStringLiteral("MySymbol"));
        QVERIFY(instance.kind.hasChildren());
        QVERIFY(!instance.isArtboard);
        QCOMPARE(instance.frame, QRectF(200, 0, 200, 200));
        QCOMPARE(strings(instance), QStringList{QStringLiteral("Custom label")});
        QVERIFY(reader.notes().filter(QStringLiteral("Symbol")).isEmpty());
    }

    // The master's shape shows up as the instance's only child at (75, 75), and the shape's own
    // child sits at the origin of the shape's coordinates.
    void fixtureInstanceDrawsTheMastersShape()
    {
        TQ_SKIP_WITHOUT_SHARED(QStringLiteral("fixtures/sketch/reference-59/symbols.sketch"));
        SketchReader reader;
        const auto document = reader.read(tq::test::sharedPath(QStringLiteral("fixtures/sketch/reference-59/symbols.sketch")));
        QVERIFY(document.ok());
        const Layer& instance = document->pages.first().layers.at(1);
        QCOMPARE(instance.kind.children.size(), 1);
        const Layer& shape = instance.kind.children.at(0);
        QCOMPARE(shape.frame, QRectF(75, 75, 50, 50));
        QCOMPARE(shape.kind.children.at(0).frame, QRectF(0, 0, 50, 50));
    }

    void resizedByConstraints_data()
    {
        QTest::addColumn<int>("constraint");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QRectF>("expected");
        // Master 100 × 100, child at (10, 10) sized 80 × 40.
        QTest::newRow("nothing fixed scales") << 63 << QSizeF(200, 50) << QRectF(20, 5, 160, 20);
        // Margins of 10 kept on both sides of 200 leave a width of 180.
        QTest::newRow("left and right fixed stretch") << 63 - 4 - 1 << QSizeF(200, 100) << QRectF(10, 10, 180, 40);
        // Right margin 10 and width 80 kept: x = 200 − 10 − 80 = 110.
        QTest::newRow("right and width fixed move") << 63 - 2 - 1 << QSizeF(200, 100) << QRectF(110, 10, 80, 40);
        // Top 10 and height 40 kept, so the taller instance changes nothing.
        QTest::newRow("top and height fixed stay") << 63 - 32 - 16 << QSizeF(100, 300) << QRectF(10, 10, 80, 40);
        // The bottom margin of 50 stays; the other 140 of 190 is shared by top and height in their
        // old ratio 10 : 40, giving 28 and 112.
        QTest::newRow("bottom fixed") << 63 - 8 << QSizeF(100, 190) << QRectF(10, 28, 80, 112);
        // The centre at 30 of 100 moves to 60 of 200 and the height 40 stays: y = 60 − 20 = 40.
        QTest::newRow("height fixed keeps the centre") << 63 - 16 << QSizeF(100, 200) << QRectF(10, 40, 80, 40);
    }

    void resizedByConstraints()
    {
        QFETCH(int, constraint);
        QFETCH(QSizeF, size);
        QFETCH(QRectF, expected);
        const QString page = master(QStringLiteral("M"), rect(QStringLiteral("R"), 10, 10, 80, 40, constraint)) + QLatin1Char(',')
            + instance(QStringLiteral("I"), QStringLiteral("M"), size.width(), size.height());
        SketchReader reader;
        const auto document = reader.read(archive(page));
        QVERIFY(document.ok());
        const Layer* group = named(*document, QStringLiteral("I"));
        QVERIFY(group);
        // The instance's layer takes the instance's size, not the master's.
        QCOMPARE(group->frame.size(), size);
        const Layer& child = group->kind.children.at(0);
        QCOMPARE(child.frame, expected);
        // The path follows its frame.
        QCOMPARE(child.kind.path.points.at(2).anchor, QPointF(expected.width(), expected.height()));
    }

    // Overrides reach into nested instances by ID path: N1/T changes the text inside N1, N1/B
    // swaps N1's bitmap for images/two.png, and N2_symbolID makes N2 draw the master Other, so
    // N2's text comes from Other.
    void nestedOverridesByPath()
    {
        // Not real PNG data; the test only compares the key computed from these bytes.
        const QByteArray png("picture two");
        const QString bitmap = QStringLiteral(R"({"_class": "bitmap", "do_objectID": "B", "name": "B", %1,
            "image": {"_ref": "images/one.png"}})").arg(frame(0, 0, 10, 10));
        const QString page = master(QStringLiteral("Inner"), textLayer(QStringLiteral("T"), QStringLiteral("Inner text")) + QLatin1Char(',') + bitmap)
            + QLatin1Char(',') + master(QStringLiteral("Other"), textLayer(QStringLiteral("U"), QStringLiteral("Swapped in")))
            + QLatin1Char(',') + master(QStringLiteral("Outer"), instance(QStringLiteral("N1"), QStringLiteral("Inner")) + QLatin1Char(',')
                                         + instance(QStringLiteral("N2"), QStringLiteral("Inner")))
            + QLatin1Char(',')
            + instance(QStringLiteral("Top"), QStringLiteral("Outer"), 100, 100,
                       override(QStringLiteral("N1/T_stringValue"), QStringLiteral(R"("Deep")")) + QLatin1Char(',')
                           + override(QStringLiteral("N1/B_image"), QStringLiteral(R"({"_ref": "images/two.png"})")) + QLatin1Char(',')
                           + override(QStringLiteral("N2_symbolID"), QStringLiteral(R"("Other")")));
        SketchReader reader;
        const auto document = reader.read(archive(page, {}, {{QStringLiteral("images/one.png"), "picture one"},
                                                             {QStringLiteral("images/two.png"), png}}));
        QVERIFY(document.ok());
        const Layer* top = named(*document, QStringLiteral("Top"));
        QVERIFY(top);
        // Text in order: N1's overridden T, then N2's text from the swapped-in master.
        QCOMPARE(strings(*top), (QStringList{QStringLiteral("Deep"), QStringLiteral("Swapped in")}));
        const Layer& first = top->kind.children.at(0);
        QCOMPARE(first.name, QStringLiteral("N1"));
        // B is N1's second child, after T; its key is the one PictureKey gives the overriding
        // bytes.
        QCOMPARE(first.kind.children.at(1).kind.imageKey, PictureKey::of(png));
        QCOMPARE(top->kind.children.at(1).name, QStringLiteral("N2"));
        // The master itself is untouched.
        QCOMPARE(strings(*named(*document, QStringLiteral("Master Inner"))), QStringList{QStringLiteral("Inner text")});
    }

    // A master kept in document.json's foreignSymbols, wrapped as symbolMaster, resolves an
    // instance on the page just as a local master would.
    void foreignSymbolFromTheDocument()
    {
        const QString foreign = QStringLiteral(R"({"_class": "MSImmutableForeignSymbol", "symbolMaster": %1})")
                                    .arg(master(QStringLiteral("Lib"), textLayer(QStringLiteral("T"), QStringLiteral("From the library"))));
        SketchReader reader;
        const auto document = reader.read(archive(instance(QStringLiteral("I"), QStringLiteral("Lib")),
                                                  QStringLiteral(R"("foreignSymbols": [%1],)").arg(foreign)));
        QVERIFY(document.ok());
        QCOMPARE(strings(*named(*document, QStringLiteral("I"))), QStringList{QStringLiteral("From the library")});
    }

    // Shared styles come from the document: layer styles, text styles and the local copies of
    // foreign layer styles, found by the sharedStyleID each layer carries. An unknown ID leaves
    // the layer without fills, and a layerStyle override styles the instance's copy of R while the
    // master's R keeps none.
    void sharedStyles()
    {
        const QString styles = QStringLiteral(R"(
            "layerStyles": {"objects": [{"do_objectID": "Green", "value": {"fills": [{"fillType": 0, "color": {"green": 1, "alpha": 1}}]}}]},
            "layerTextStyles": {"objects": [{"do_objectID": "Big", "value": {"textStyle": {"encodedAttributes": {
                "MSAttributedStringFontAttribute": {"attributes": {"name": "Helvetica", "size": 30}},
                "MSAttributedStringColorAttribute": {"red": 0, "green": 0, "blue": 1, "alpha": 1}}}}}]},
            "foreignLayerStyles": [{"localSharedStyle": {"do_objectID": "Gray", "value": {"fills": [{"fillType": 0,
                "color": {"red": 0.5, "green": 0.5, "blue": 0.5, "alpha": 1}}]}}}],)");
        // Puts sharedStyleID in front of every "_class" member; each layer string passed here has
        // exactly one.
        auto withStyle = [](QString layer, const QString& id) {
            return layer.replace(QStringLiteral(R"("_class": )"), QStringLiteral(R"("sharedStyleID": "%1", "_class": )").arg(id));
        };
        const QString page = withStyle(rect(QStringLiteral("Styled"), 0, 0, 10, 10), QStringLiteral("Green")) + QLatin1Char(',')
            + withStyle(rect(QStringLiteral("Foreign"), 0, 0, 10, 10), QStringLiteral("Gray")) + QLatin1Char(',')
            + withStyle(rect(QStringLiteral("Unknown"), 0, 0, 10, 10), QStringLiteral("Nowhere")) + QLatin1Char(',')
            + withStyle(textLayer(QStringLiteral("Title"), QStringLiteral("Hello")), QStringLiteral("Big")) + QLatin1Char(',')
            + master(QStringLiteral("M"), rect(QStringLiteral("R"), 0, 0, 10, 10)) + QLatin1Char(',')
            + instance(QStringLiteral("I"), QStringLiteral("M"), 100, 100, override(QStringLiteral("R_layerStyle"), QStringLiteral(R"("Green")")));
        SketchReader reader;
        const auto document = reader.read(archive(page, styles));
        QVERIFY(document.ok());
        const Color green{0, 1, 0, 1};
        QCOMPARE(named(*document, QStringLiteral("Styled"))->fills.size(), 1);
        QVERIFY(named(*document, QStringLiteral("Styled"))->fills.first().paint.color.matches(green));
        QVERIFY(named(*document, QStringLiteral("Foreign"))->fills.first().paint.color.matches(Color{0.5, 0.5, 0.5, 1}));
        QVERIFY(named(*document, QStringLiteral("Unknown"))->fills.isEmpty());
        const Layer* title = named(*document, QStringLiteral("Title"));
        // Font size and colour come from the text style's encoded attributes, and the colour shows
        // up as the text layer's fill.
        QCOMPARE(title->kind.text.size, 30.0);
        QCOMPARE(title->kind.text.string, QStringLiteral("Hello"));
        QVERIFY(title->fills.first().paint.color.matches(Color{0, 0, 1, 1}));
        QVERIFY(named(*document, QStringLiteral("I"))->kind.children.at(0).fills.first().paint.color.matches(green));
        QVERIFY(named(*document, QStringLiteral("Master M"))->kind.children.at(0).fills.isEmpty());
    }

    void nestedLayersFollowTheirConstraints_data()
    {
        // Master 100 × 100 drawn 200 wide. The container keeps its left and right
        // margins (it stretches to 200); inside it, R (80 × 40 at 10, 10) keeps its
        // right margin and its width, so it moves right by 100 instead of stretching.
        const int stretchesAcross = 63 - 4 - 1 - 32 - 16;
        // Only bottom (8) and left (4) stay flexible, giving 12, so the right margin and the width
        // hold.
        const int keepsRightAndWidth = 63 - 2 - 1 - 32 - 16;
        const QString inner = rect(QStringLiteral("R"), 10, 10, 80, 40, keepsRightAndWidth);
        QTest::addColumn<QString>("page");
        // The container is a plain group inside the master.
        QTest::newRow("group") << master(QStringLiteral("M"), group(QStringLiteral("G"), 0, 0, 100, 100, stretchesAcross, inner));
        // The container is an instance of Inner, moved to the origin and given the stretching
        // constraint, so layers inside a nested symbol must follow their constraints too.
        QTest::newRow("nested instance")
            << master(QStringLiteral("Inner"), inner) + QLatin1Char(',')
                   + master(QStringLiteral("M"), constrained(instance(QStringLiteral("G"), QStringLiteral("Inner")), stretchesAcross)
                                                      .replace(frame(10, 20, 100, 100), frame(0, 0, 100, 100)));
        // Two stretching groups, so the constraints apply at each level on the way down.
        QTest::newRow("group in a group")
            << master(QStringLiteral("M"), group(QStringLiteral("Outer"), 0, 0, 100, 100, stretchesAcross,
                                                 group(QStringLiteral("G"), 0, 0, 100, 100, stretchesAcross, inner)));
    }

    // Each row builds the master M, and an instance of it 200 wide is added here. The test walks
    // down first children until G and expects G stretched to 200 × 100 and R moved to x = 200 − 10
    // − 80 = 110 with its size, and so its path, unchanged.
    void nestedLayersFollowTheirConstraints()
    {
        QFETCH(QString, page);
        SketchReader reader;
        const auto document = reader.read(archive(page + QLatin1Char(',') + instance(QStringLiteral("I"), QStringLiteral("M"), 200, 100)));
        QVERIFY(document.ok());
        const Layer* top = named(*document, QStringLiteral("I"));
        QVERIFY(top);
        const Layer* container = &top->kind.children.at(0);
        while (container->name != QStringLiteral("G"))
            container = &container->kind.children.at(0);
        QCOMPARE(container->frame, QRectF(0, 0, 200, 100));
        const Layer& shape = container->kind.children.at(0);
        QCOMPARE(shape.name, QStringLiteral("R"));
        QCOMPARE(shape.frame, QRectF(110, 10, 80, 40));
        QCOMPARE(shape.kind.path.points.at(2).anchor, QPointF(80, 40));
    }

    void masterBackgroundInInstances_data()
    {
        // The background is drawn only when hasBackgroundColor and
        // includeBackgroundColorInInstance are both true, whether written as booleans or as 1; a
        // missing include flag counts as false.
        QTest::addColumn<QString>("fields");
        QTest::addColumn<bool>("drawn");
        const QString colour = QStringLiteral(R"("backgroundColor": {"red": 1, "green": 0.5, "blue": 0, "alpha": 1},)");
        QTest::newRow("included") << colour + QStringLiteral(R"("hasBackgroundColor": true, "includeBackgroundColorInInstance": true,)") << true;
        QTest::newRow("written as numbers") << colour + QStringLiteral(R"("hasBackgroundColor": 1, "includeBackgroundColorInInstance": 1,)") << true;
        QTest::newRow("not included") << colour + QStringLiteral(R"("hasBackgroundColor": true, "includeBackgroundColorInInstance": false,)") << false;
        QTest::newRow("no background") << colour + QStringLiteral(R"("hasBackgroundColor": false, "includeBackgroundColorInInstance": true,)") << false;
        QTest::newRow("unsaid") << colour + QStringLiteral(R"("hasBackgroundColor": true,)") << false;
    }

    void masterBackgroundInInstances()
    {
        QFETCH(QString, fields);
        QFETCH(bool, drawn);
        QString withBackground = master(QStringLiteral("M"), rect(QStringLiteral("R"), 10, 10, 20, 20));
        // Splices the fields into the master's JSON just before its symbolID member.
        withBackground.replace(QStringLiteral(R"("symbolID")"), fields + QStringLiteral(R"( "symbolID")"));
        SketchReader reader;
        const auto document = reader.read(archive(withBackground + QLatin1Char(',') + instance(QStringLiteral("I"), QStringLiteral("M"), 300, 150)));
        QVERIFY(document.ok());
        const Layer* top = named(*document, QStringLiteral("I"));
        QVERIFY(top);
        // The background is one extra child below the master's layers.
        QCOMPARE(top->kind.children.size(), drawn ? 2 : 1);
        QCOMPARE(top->kind.children.last().name, QStringLiteral("R"));
        if (!drawn)
            return;
        const Layer& background = top->kind.children.first(); // bottom-most
        // It covers the instance's own 300 × 150, not the master's 100 × 100, and carries only the
        // fill.
        QCOMPARE(background.frame, QRectF(0, 0, 300, 150));
        QVERIFY(background.kind.isPath());
        QCOMPARE(background.kind.path.bounds(), QRectF(0, 0, 300, 150));
        QCOMPARE(background.fills.size(), 1);
        QVERIFY(background.fills.first().paint.color.matches(Color{1, 0.5, 0, 1}));
        QVERIFY(background.borders.isEmpty());
    }

    void olderOverrideDictionary_data()
    {
        // The older form of overrides: a dictionary keyed by object ID where a string replaces
        // text, an object with _ref replaces a picture, an object holding symbolID swaps the
        // master, and nested keys reach into nested instances. The second row wraps the same
        // dictionary under the key "0" and must give the same result.
        QTest::addColumn<QString>("dictionary");
        const QString entries = QStringLiteral(R"({"N1": {"T": "Deep", "B": {"_class": "MSJSONOriginalDataReference", "_ref": "images/two.png"}},
            "N2": {"symbolID": "Other"}, "T0": "Top text"})");
        QTest::newRow("keyed by id") << entries;
        QTest::newRow("wrapped in 0") << QStringLiteral(R"({"0": %1})").arg(entries);
    }

    void olderOverrideDictionary()
    {
        QFETCH(QString, dictionary);
        const QByteArray png("picture two");
        const QString bitmap = QStringLiteral(R"({"_class": "bitmap", "do_objectID": "B", "name": "B", %1,
            "image": {"_ref": "images/one.png"}})").arg(frame(0, 0, 10, 10));
        QString top = instance(QStringLiteral("Top"), QStringLiteral("Outer"));
        // The dictionary goes next to an empty overrideValues list, so only the dictionary
        // applies.
        top.replace(QStringLiteral(R"("overrideValues")"), QStringLiteral(R"("overrides": %1, "overrideValues")").arg(dictionary));
        const QString page = master(QStringLiteral("Inner"), textLayer(QStringLiteral("T"), QStringLiteral("Inner text")) + QLatin1Char(',') + bitmap)
            + QLatin1Char(',') + master(QStringLiteral("Other"), textLayer(QStringLiteral("U"), QStringLiteral("Swapped in")))
            + QLatin1Char(',') + master(QStringLiteral("Outer"), textLayer(QStringLiteral("T0"), QStringLiteral("Outer text")) + QLatin1Char(',')
                                         + instance(QStringLiteral("N1"), QStringLiteral("Inner")) + QLatin1Char(',')
                                         + instance(QStringLiteral("N2"), QStringLiteral("Inner")))
            + QLatin1Char(',') + top;
        SketchReader reader;
        const auto document = reader.read(archive(page, {}, {{QStringLiteral("images/one.png"), "picture one"},
                                                             {QStringLiteral("images/two.png"), png}}));
        QVERIFY(document.ok());
        const Layer* made = named(*document, QStringLiteral("Top"));
        QVERIFY(made);
        // T0 comes first as the Outer master's first layer, then N1's overridden text, then the
        // text of N2's swapped-in master.
        QCOMPARE(strings(*made), (QStringList{QStringLiteral("Top text"), QStringLiteral("Deep"), QStringLiteral("Swapped in")}));
        // Top's children are T0, N1 and N2; N1's second child is the bitmap B.
        QCOMPARE(made->kind.children.at(1).kind.children.at(1).kind.imageKey, PictureKey::of(png));
    }

    void overrideValuesWinOverTheDictionary()
    {
        // Both forms name the same layer T, and the overrideValues entry must decide.
        QString top = instance(QStringLiteral("I"), QStringLiteral("M"), 100, 100,
                               override(QStringLiteral("T_stringValue"), QStringLiteral(R"("From the list")")));
        top.replace(QStringLiteral(R"("overrideValues")"), QStringLiteral(R"("overrides": {"T": "From the dictionary"}, "overrideValues")"));
        SketchReader reader;
        const auto document = reader.read(archive(master(QStringLiteral("M"), textLayer(QStringLiteral("T"), QStringLiteral("Own"))) + QLatin1Char(',') + top));
        QVERIFY(document.ok());
        QCOMPARE(strings(*named(*document, QStringLiteral("I"))), QStringList{QStringLiteral("From the list")});
    }

    void cyclesAreRefused()
    {
        const QString page = master(QStringLiteral("A"), instance(QStringLiteral("toB"), QStringLiteral("B"))) + QLatin1Char(',')
            + master(QStringLiteral("B"), rect(QStringLiteral("R"), 0, 0, 10, 10) + QLatin1Char(',') + instance(QStringLiteral("toA"), QStringLiteral("A")))
            + QLatin1Char(',') + instance(QStringLiteral("I"), QStringLiteral("A"));
        SketchReader reader;
        const auto document = reader.read(archive(page));
        QVERIFY(document.ok());
        const Layer* top = named(*document, QStringLiteral("I"));
        QVERIFY(top);
        // I → A → toB (B) → R, and the way back to A is refused.
        QCOMPARE(top->kind.children.size(), 1);
        const Layer& toB = top->kind.children.at(0);
        QCOMPARE(toB.kind.children.size(), 1);
        QCOMPARE(toB.kind.children.at(0).name, QStringLiteral("R"));
        QVERIFY(reader.notes().contains(QStringLiteral("Symbol instances that contain themselves were left out")));
    }

    void hostileDepthIsBounded_data()
    {
        // With one instance per master the chain meets the nesting limit; with two per master the
        // layers double at each level, about two billion within 32 levels, so the layer count
        // limit must act first, with its own note.
        QTest::addColumn<int>("fanOut");
        QTest::addColumn<QString>("noted");
        QTest::newRow("a long chain") << 1 << QStringLiteral("Symbol instances nested too deeply were left out");
        QTest::newRow("a doubling chain") << 2 << QStringLiteral("The file has too many layers; the rest were left out");
    }

    void hostileDepthIsBounded()
    {
        QFETCH(int, fanOut);
        QFETCH(QString, noted);
        // The instance first, then a chain of 300 symbols each holding instances of the next.
        QStringList layers{instance(QStringLiteral("Top"), QStringLiteral("S0"))};
        // Master S299 ends the chain with a rectangle; every earlier master holds fanOut instances
        // of the next.
        for (int i = 0; i < 300; ++i) {
            QStringList inside;
            for (int j = 0; j < fanOut; ++j)
                inside.append(instance(QStringLiteral("in%1").arg(j), QStringLiteral("S%1").arg(i + 1)));
            layers.append(master(QStringLiteral("S%1").arg(i), i == 299 ? rect(QStringLiteral("R"), 0, 0, 1, 1) : inside.join(QLatin1Char(','))));
        }
        SketchReader reader;
        const auto document = reader.read(archive(layers.join(QLatin1Char(','))));
        QVERIFY(document.ok());
        const Layer* top = named(*document, QStringLiteral("Top"));
        QVERIFY(top);
        // At most 32 instances one inside the other, the outermost counted: the 33rd is left out.
        QCOMPARE(nesting(*top), 32);
        // The page stays within half a million layers whichever limit fires.
        QVERIFY(document->pages.first().layerCount() <= 500000);
        // On failure the message lists every note joined by "|".
        QVERIFY2(reader.notes().contains(noted), qPrintable(reader.notes().join(QLatin1Char('|'))));
    }

    void missingSymbolIsNoted()
    {
        // An instance of an unknown symbol is dropped, leaving R as the only layer and exactly one
        // note.
        SketchReader reader;
        const auto document = reader.read(archive(rect(QStringLiteral("R"), 0, 0, 5, 5) + QLatin1Char(',') + instance(QStringLiteral("I"), QStringLiteral("Nowhere"))));
        QVERIFY(document.ok());
        QCOMPARE(document->pages.first().layers.size(), 1);
        QCOMPARE(reader.notes(), QStringList{QStringLiteral("Symbol instances whose symbol is not in the file were left out")});
    }
};

TQ_TEST_CORE_MAIN(TestSketchSymbols)
#include "tst_sketchsymbols.moc"
