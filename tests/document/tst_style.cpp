/*
 * Tests the style commands of DocumentStore on a one-page fixture. It checks that each command
 * records one undo step under its name, and that keyed colour edits merge into one step per part
 * and index. It checks that out-of-range indexes and the wrong layer kinds record nothing. It also
 * checks how border dashes, corner radii, auto-shape sides and ratios, and text frame height are
 * clamped, rescaled or refitted. Each test builds a fresh Fixture, drives the store through its
 * public setters, and reads results back through the page's layer lookup and the undo stack's
 * count and top name.
 */
#include "core/render/text/TextOutline.h"
#include "document/DocumentStore.h"
#include "tests/document/StoreFixtures.h"
#include "tests/support/TestSupport.h"

#include <QUndoStack>

#include <cmath>
#include <limits>

using namespace storefixtures;

namespace {

// Id of the rectangle that every Fixture puts first on its page; most tests address it.
const QString L = QStringLiteral("L");
const Color red{1, 0, 0, 1};
const Color blue{0, 0, 1, 1};
// Quiet NaN for rows where a setter must turn a non-number into a usable value; in
// cornerRadiusShown's data it instead marks that no radius is shown.
const double noNumber = std::numeric_limits<double>::quiet_NaN();

// Places the text layer at 10, 10 with the given width and a height of 20; editTextRefitsTheHeight
// relies on origin and width staying put while only the height changes.
Layer textLayer(const QString& id, const QString& text, double width)
{
    TextRun run;
    run.string = text;
    Layer layer(LayerKind::makeText(run), id);
    layer.name = id;
    layer.frame = QRectF(10, 10, width, 20);
    return layer;
}

// The star's path is generated for a 40 by 40 box that matches its frame, so autoShapeClamps can
// compare the stored path with autoShape.path over that same rect.
Layer star(const QString& id)
{
    AutoShape shape;
    shape.kind = AutoShape::Kind::Star;
    Layer layer(LayerKind::makePath(shape.path(QRectF(0, 0, 40, 40))), id);
    layer.autoShape = shape;
    layer.name = id;
    layer.frame = QRectF(0, 0, 40, 40);
    return layer;
}

// A store holding one page with a red-filled, black-bordered rectangle "L" and the layers given.
struct Fixture {
    DocumentStore store;

    // Adopts the document with an empty picture map; the undo stack starts empty and the store
    // starts clean, which wrongPartsLeaveTheLayer counts on.
    explicit Fixture(const QList<Layer>& more = {})
    {
        Document document;
        Page page(QStringLiteral("P"));
        Layer shape = rect(L, QRectF(0, 0, 50, 50));
        // Two solid fills, red at index 0 and blue at index 1, so a second fill can be addressed
        // and removing index 0 leaves only the blue one.
        shape.fills = {Fill{Paint::solid(red), 1}, Fill{Paint::solid(blue), 1}};
        // One default border, so border index 0 is valid.
        shape.borders = {Border{}};
        page.layers.append(shape);
        for (const Layer& layer : more)
            page.layers.append(layer);
        document.pages.append(page);
        store.adopt(document, {});
    }

    // Dereferences the lookup without a check, so id must name a layer on the current page.
    const Layer& layer(const QString& id = L) const { return *store.page()->find(id); }
    // Number of steps on the store's undo stack; keyed edits that merge add one step for several
    // calls.
    int steps() const { return store.undoManager().count(); }
    // Name of the step that an undo would revert next.
    QString undoName() const { return store.undoManager().undoText(); }
};

} // namespace

// The style commands: what each does to the layer, its undo name and how colour drags coalesce.
class TestStyle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // One row per command with the step name the undo stack must show; each key must also appear
    // in the command table in undoNames.
    void undoNames_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("undoName");
        const char* rows[][2] = {
            {"addFill", "Add Fill"}, {"removeFill", "Remove Fill"}, {"setFillColor", "Change Fill"},
            {"gradientOn", "Gradient Fill"}, {"gradientOff", "Solid Fill"}, {"stopColor", "Change Gradient"},
            {"direction", "Gradient Direction"}, {"reverse", "Reverse Gradient"}, {"addBorder", "Add Border"},
            {"removeBorder", "Remove Border"}, {"borderColor", "Change Border"},
            {"borderWidth", "Change Border Width"}, {"borderDash", "Change Border Style"},
            {"borderPosition", "Change Border Position"}, {"addShadow", "Add Shadow"},
            {"removeShadow", "Remove Shadow"}, {"editShadow", "Change Blur"},
            {"cornerStyle", "Change Corner Style"}, {"cornerRadius", "Corner Radius"},
            {"autoShape", "Change Shape"}, {"booleanOp", "Change Boolean"},
            {"artboard", "Change Artboard Color"}, {"editText", "Edit Text"},
        };
        for (const auto& row : rows)
            QTest::newRow(row[0]) << QString::fromLatin1(row[0]) << QString::fromLatin1(row[1]);
    }

    void undoNames()
    {
        QFETCH(QString, command);
        QFETCH(QString, undoName);
        // A star and a text layer join L, so setAutoShape and editText each have a layer of the
        // kind they change.
        Fixture f({star(QStringLiteral("S")), textLayer(QStringLiteral("T"), QStringLiteral("Hi"), 100)});
        DocumentStore& s = f.store;
        // Each command gets a layer it changes (a command that changes nothing records nothing).
        const QStringList needGradient{"gradientOff", "stopColor", "direction", "reverse"};
        // These commands only change a gradient fill, so fill 0 is made one first, as a setup step
        // counted before `before` is read.
        if (needGradient.contains(command))
            s.setFillIsGradient(L, 0, true);
        // Removing or editing a shadow needs one at index 0, and L starts with none.
        if (command == QLatin1String("removeShadow") || command == QLatin1String("editShadow"))
            s.addShadow(L);
        // Steps recorded by the setup above are left out by counting from here.
        const int before = f.steps();
        const QHash<QString, std::function<void()>> commands{
            {"addFill", [&] { s.addFill(L); }},
            {"removeFill", [&] { s.removeFill(L, 0); }},
            {"setFillColor", [&] { s.setFillColor(L, 0, blue); }},
            {"gradientOn", [&] { s.setFillIsGradient(L, 0, true); }},
            {"gradientOff", [&] { s.setFillIsGradient(L, 0, false); }},
            {"stopColor", [&] { s.setGradientStopColor(L, 0, 0, blue); }},
            {"direction", [&] { s.setGradientDirection(L, 0, GradientDirection::Horizontal); }},
            {"reverse", [&] { s.reverseGradient(L, 0); }},
            {"addBorder", [&] { s.addBorder(L); }},
            {"removeBorder", [&] { s.removeBorder(L, 0); }},
            {"borderColor", [&] { s.setBorderColor(L, 0, red); }},
            {"borderWidth", [&] { s.setBorderThickness(L, 0, 3); }},
            {"borderDash", [&] { s.setBorderDash(L, 0, DocumentStore::BorderDash::dashed); }},
            {"borderPosition", [&] { s.setBorderPosition(L, 0, BorderPosition::Inside); }},
            {"addShadow", [&] { s.addShadow(L); }},
            {"removeShadow", [&] { s.removeShadow(L, 0); }},
            {"editShadow", [&] { s.editShadow(L, 0, QStringLiteral("Change Blur"), std::nullopt, [](Shadow& sh) { sh.blur = 2; }); }},
            {"cornerStyle", [&] { s.setCornerStyle(L, CornerStyle::Smooth); }},
            {"cornerRadius", [&] { s.setCornerRadius(4, L, {}); }},
            {"autoShape", [&] { s.setAutoShape(QStringLiteral("S"), 6, std::nullopt); }},
            {"booleanOp", [&] { s.setBooleanOp(L, BooleanOp::Union); }},
            {"artboard", [&] { s.setArtboardBackground(L, red); }},
            {"editText", [&] { s.editText(QStringLiteral("T"), QStringLiteral("Edit Text"), std::nullopt, [](TextRun& r) { r.size = 3; }); }},
        };
        // A data row missing from the table would make value() return an empty std::function, and
        // calling that would throw.
        QVERIFY(commands.contains(command));
        commands.value(command)();
        // Exactly one step, named after the command, and the document now dirty.
        QCOMPARE(f.steps(), before + 1);
        QCOMPARE(f.undoName(), undoName);
        QVERIFY(f.store.isDirty());

        // An unknown layer id is ignored: no step is added.
        s.addFill(QStringLiteral("no such layer"));
        QCOMPARE(f.steps(), before + 1);
    }

    void colourDragsCoalescePerPart_data()
    {
        QTest::addColumn<QString>("part");
        QTest::newRow("fill") << "fill";
        QTest::newRow("gradient stop") << "grad";
        QTest::newRow("border") << "border";
        QTest::newRow("artboard") << "artboard";
    }

    void colourDragsCoalescePerPart()
    {
        QFETCH(QString, part);
        // Layer B gives the artboard case a second target, because the artboard colour has no
        // index; in change(), index 1 means layer B.
        Fixture f({rect(QStringLiteral("B"))});
        // Both fills become gradients, so the gradient-stop case has a stop 0 on fills 0 and 1.
        f.store.setFillIsGradient(L, 0, true);
        f.store.setFillIsGradient(L, 1, true);
        f.store.addBorder(L); // no key: ends any run
        // Counting starts after the setup steps, which addBorder's unkeyed step has closed off.
        const int start = f.steps();
        const auto change = [&](int index, const Color& color) {
            if (part == QLatin1String("fill"))
                f.store.setFillColor(L, index, color);
            else if (part == QLatin1String("grad"))
                f.store.setGradientStopColor(L, index, 0, color);
            else if (part == QLatin1String("border"))
                f.store.setBorderColor(L, index, color);
            else
                f.store.setArtboardBackground(index == 0 ? L : QStringLiteral("B"), color);
        };
        const Layer before = f.layer();
        // Two changes to the same part and index merge, so the count rises by one only.
        change(0, Color{0.1, 0.1, 0.1, 1});
        change(0, Color{0.2, 0.2, 0.2, 1});
        QCOMPARE(f.steps(), start + 1);
        // A change to index 1 is a new step, and it ends the first run; the next change to index 0
        // therefore opens a third step instead of joining the first.
        change(1, Color{0, 1, 0, 1});
        change(0, Color{0.3, 0.3, 0.3, 1});
        QCOMPARE(f.steps(), start + 3);

        // Undoing the last two steps leaves the merged first step applied, so L still differs; one
        // more undo restores it exactly.
        f.store.undo();
        f.store.undo();
        QVERIFY(f.layer() != before);
        f.store.undo();
        QCOMPARE(f.layer(), before);
    }

    void fillKinds()
    {
        Fixture f;
        // A solid fill turned gradient becomes a vertical fade of its colour, red here.
        f.store.setFillIsGradient(L, 0, true);
        const Paint gradient = f.layer().fills.at(0).paint;
        QVERIFY(gradient.isGradient());
        QCOMPARE(gradient.gradient, Gradient::fade(red, GradientDirection::Vertical));

        // Horizontal runs from the middle of the left edge, 0, 0.5, to the middle of the right
        // edge, 1, 0.5, in unit coordinates.
        f.store.setGradientDirection(L, 0, GradientDirection::Horizontal);
        QCOMPARE(f.layer().fills.at(0).paint.gradient.start, QPointF(0, 0.5));
        QCOMPARE(f.layer().fills.at(0).paint.gradient.end, QPointF(1, 0.5));

        // Turning the red fade back to solid gives solid red again at opacity 1.
        f.store.setFillIsGradient(L, 0, false);
        QCOMPARE(f.layer().fills.at(0).paint, Paint::solid(red));
        QCOMPARE(f.layer().fills.at(0).opacity, 1.0);

        f.store.setFillIsGradient(L, 0, true);
        // With every stop cleared there is no stop colour left, and turning solid yields mid grey
        // 0.5, 0.5, 0.5.
        f.store.editGradient(L, 0, QStringLiteral("Clear"), [](Gradient& g) { g.stops.clear(); });
        f.store.setFillIsGradient(L, 0, false);
        QCOMPARE(f.layer().fills.at(0).paint, Paint::solid(Color{0.5, 0.5, 0.5, 1}));

        // Setting a colour on a gradient fill replaces it with a solid fill of that colour.
        f.store.setFillIsGradient(L, 1, true);
        f.store.setFillColor(L, 1, red);
        QCOMPARE(f.layer().fills.at(1).paint, Paint::solid(red));

        // A new fill is appended after the others as solid mid grey at opacity 1.
        f.store.addFill(L);
        QCOMPARE(f.layer().fills.last(), (Fill{Paint::solid(Color{0.5, 0.5, 0.5, 1}), 1}));
    }

    // Each row aims a command at a part the layer does not have.
    void wrongPartsLeaveTheLayer_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("fill index") << "fill";
        QTest::newRow("stop on a solid fill") << "stop";
        QTest::newRow("gradient edit on a solid fill") << "reverse";
        QTest::newRow("border index") << "border";
        QTest::newRow("shadow index") << "shadow";
        QTest::newRow("shape without auto shape") << "shape";
        QTest::newRow("text on a shape") << "text";
        QTest::newRow("point radii on a text layer") << "radii";
    }

    void wrongPartsLeaveTheLayer()
    {
        QFETCH(QString, command);
        // Text layer T gives the radii case a layer that is not a path; every other case targets
        // rectangle L.
        Fixture f({textLayer(QStringLiteral("T"), QStringLiteral("Hello"), 200)});
        const QString id = command == QLatin1String("radii") ? QStringLiteral("T") : L;
        const Layer before = f.layer(id);
        // L has fills 0 and 1 only, so fill 2 is out of range; fill 0 is solid, so stop and
        // reverse find no gradient; border -1 is negative; L has no shadows, no auto shape and no
        // text.
        if (command == QLatin1String("fill"))
            f.store.removeFill(L, 2);
        else if (command == QLatin1String("stop"))
            f.store.setGradientStopColor(L, 0, 0, blue);
        else if (command == QLatin1String("reverse"))
            f.store.reverseGradient(L, 0);
        else if (command == QLatin1String("border"))
            f.store.setBorderThickness(L, -1, 4);
        else if (command == QLatin1String("shadow"))
            f.store.editShadow(L, 0, QStringLiteral("Change Blur"), std::nullopt, [](Shadow& s) { s.blur = 1; });
        else if (command == QLatin1String("shape"))
            f.store.setAutoShape(L, 8, 0.3);
        else if (command == QLatin1String("text"))
            f.store.editText(L, QStringLiteral("Edit Text"), std::nullopt, [](TextRun& r) { r.string = QStringLiteral("x"); });
        else
            f.store.setCornerRadius(5, id, {0});
        // Compared with the copy taken before the call, since the lookup reads the live page.
        QCOMPARE(f.layer(id), before);
        // Nothing changed, so nothing is recorded and the document stays clean.
        QCOMPARE(f.steps(), 0);
        QVERIFY(!f.store.isDirty());
    }

    void borderWidthKeepsTheDash_data()
    {
        // Each row sets a border's width and dash directly, then a new width through the store;
        // thickness and dash are what the border must hold afterwards.
        QTest::addColumn<double>("oldWidth");
        QTest::addColumn<QList<double>>("oldDash");
        QTest::addColumn<double>("newWidth");
        QTest::addColumn<double>("thickness");
        QTest::addColumn<QList<double>>("dash");
        // Dotted at 2 is {2, 3.5}, and width 4 doubles both to {4, 7}. Dashed {6, 4} at 2 becomes
        // {1.5, 1} at 0.2, the pattern dashPatterns gives for dashed at width 0. An empty dash
        // stays empty at any width, and negative or NaN widths are stored as 0.
        QTest::newRow("dotted 2 to 4") << 2.0 << QList<double>{2, 3.5} << 4.0 << 4.0 << QList<double>{4, 7};
        QTest::newRow("dashed 2 to 0.2") << 2.0 << QList<double>{6, 4} << 0.2 << 0.2 << QList<double>{1.5, 1};
        QTest::newRow("thin dotted to 2") << 0.2 << QList<double>{0.5, 0.875} << 2.0 << 2.0 << QList<double>{2, 3.5};
        QTest::newRow("solid stays solid") << 1.0 << QList<double>{} << 6.0 << 6.0 << QList<double>{};
        QTest::newRow("negative is 0") << 2.0 << QList<double>{6, 4} << -3.0 << 0.0 << QList<double>{1.5, 1};
        QTest::newRow("no number is 0") << 2.0 << QList<double>{} << noNumber << 0.0 << QList<double>{};
    }

    void borderWidthKeepsTheDash()
    {
        QFETCH(double, oldWidth);
        QFETCH(QList<double>, oldDash);
        QFETCH(double, newWidth);
        QFETCH(double, thickness);
        QFETCH(QList<double>, dash);
        Fixture f;
        // The setup edit writes width and dash without going through setBorderThickness, so the
        // starting state is exactly the row's.
        f.store.edit({L}, QStringLiteral("Setup"), std::nullopt, [&](Layer& layer) {
            layer.borders[0].thickness = oldWidth;
            layer.borders[0].dash = oldDash;
        });
        f.store.setBorderThickness(L, 0, newWidth);
        QCOMPARE(f.layer().borders.at(0).thickness, thickness);
        QCOMPARE(f.layer().borders.at(0).dash, dash);
    }

    void dashPatterns_data()
    {
        // Each style's dash at a width: dashed at 2 is {6, 4} and at 0 is {1.5, 1}; dotted at 2 is
        // {2, 3.5} and at NaN is {0.5, 0.875}.
        QTest::addColumn<QString>("raw");
        QTest::addColumn<double>("width");
        QTest::addColumn<QList<double>>("dash");
        QTest::newRow("solid") << "solid" << 3.0 << QList<double>{};
        QTest::newRow("dashed") << "dashed" << 2.0 << QList<double>{6, 4};
        QTest::newRow("dashed width 0") << "dashed" << 0.0 << QList<double>{1.5, 1};
        QTest::newRow("dotted") << "dotted" << 2.0 << QList<double>{2, 3.5};
        QTest::newRow("dotted no number") << "dotted" << noNumber << QList<double>{0.5, 0.875};
    }

    void dashPatterns()
    {
        QFETCH(QString, raw);
        QFETCH(double, width);
        QFETCH(QList<double>, dash);
        const std::optional<DocumentStore::BorderDash> style = DocumentStore::borderDashFromRaw(raw);
        QVERIFY(style);
        QCOMPARE(DocumentStore::rawValue(*style), raw);
        QCOMPARE(DocumentStore::pattern(*style, width), dash);

        Fixture f;
        // Only a finite width is written to the border; setBorderDash must then give the same
        // pattern that pattern() returned for it.
        if (std::isfinite(width)) {
            f.store.edit({L}, QStringLiteral("Setup"), std::nullopt, [&](Layer& l) { l.borders[0].thickness = width; });
            f.store.setBorderDash(L, 0, *style);
            QCOMPARE(f.layer().borders.at(0).dash, dash);
        }
    }

    void dashStyleList()
    {
        QCOMPARE(DocumentStore::allBorderDashes(),
                 (QList<DocumentStore::BorderDash>{DocumentStore::BorderDash::solid, DocumentStore::BorderDash::dashed,
                                                   DocumentStore::BorderDash::dotted}));
        // Raw names are matched with case, so "Dotted" is not "dotted".
        QVERIFY(!DocumentStore::borderDashFromRaw(QStringLiteral("Dotted")));
    }

    void bordersAndShadowsAppendDefaults()
    {
        Fixture f;
        f.store.addBorder(L);
        // A new border is black, 1 wide, centred on the edge, with an empty dash, that is solid.
        QCOMPARE(f.layer().borders.last(), (Border{Color::black(), 1, BorderPosition::Center, {}}));
        f.store.addShadow(L);
        // A new shadow is black at alpha 0.25, with 0, 4, 8 and 0 in Shadow's remaining fields.
        QCOMPARE(f.layer().shadows.last(), (Shadow{Color{0, 0, 0, 0.25}, 0, 4, 8, 0}));
        const QString key = QStringLiteral("shadow:L:0");
        // Both colour edits share one key and merge: border, shadow and one colour step make 3.
        f.store.editShadow(L, 0, QStringLiteral("Change Shadow Color"), key, [](Shadow& s) { s.color = red; });
        f.store.editShadow(L, 0, QStringLiteral("Change Shadow Color"), key, [](Shadow& s) { s.color = blue; });
        QCOMPARE(f.steps(), 3);
        QCOMPARE(f.layer().shadows.last().color, blue);
        f.store.removeShadow(L, 0);
        QVERIFY(f.layer().shadows.isEmpty());
    }

    void cornerRadius()
    {
        Fixture f;
        f.store.edit({L}, QStringLiteral("Setup"), std::nullopt, [](Layer& l) { l.pointRadii = {3, -1, 2}; });
        // A negative radius for the whole shape is stored as 0, and a whole-shape setting with no
        // points clears every per-point radius.
        f.store.setCornerRadius(-3, L, {});
        QCOMPARE(f.layer().cornerRadius, 0.0);
        QVERIFY(f.layer().pointRadii.isEmpty());

        // A rectangle path of five points: entry 1 gets the radius, 7 is outside.
        f.store.edit({L}, QStringLiteral("Setup"), std::nullopt, [](Layer& l) {
            VectorPath path;
            for (const QPointF& p : {QPointF(0, 0), QPointF(25, 0), QPointF(50, 0), QPointF(50, 50), QPointF(0, 50)})
                path.points.append(VectorPoint::corner(p));
            path.closed = true;
            l.kind = LayerKind::makePath(path);
            l.pointRadii = {2};
            l.cornerRadius = 6;
        });
        // Five points, so per-point indexes run from 0 to 4.
        QCOMPARE(f.layer().pointCount(), 5);
        // The per-point list is padded to the point count with -1, point 1 gets 9, and point 7,
        // past the last point, is ignored; naming points leaves the layer's own radius at 6.
        f.store.setCornerRadius(9, L, {1, 7});
        QCOMPARE(f.layer().pointRadii, (QList<double>{2, 9, -1, -1, -1}));
        QCOMPARE(f.layer().cornerRadius, 6.0);

        // Seven entries on a five-point path: setting point 0 to NaN stores 0 there and cuts the
        // list to five entries.
        f.store.edit({L}, QStringLiteral("Setup"), std::nullopt, [](Layer& l) { l.pointRadii = {1, 1, 1, 1, 1, 1, 1}; });
        f.store.setCornerRadius(noNumber, L, {0});
        QCOMPARE(f.layer().pointRadii, (QList<double>{0, 1, 1, 1, 1}));
    }

    void cornerRadiusShown_data()
    {
        // The layer radius is 6 in every row; a -1 in radii is a point that follows the layer
        // radius.
        QTest::addColumn<QList<double>>("radii");
        QTest::addColumn<QList<int>>("points");
        QTest::addColumn<double>("shown"); // NaN: none shown
        // With no points named, no per-point radii shows the layer's 6, but one corner at 2 beside
        // corners at 6 shows nothing. With points named, only those count: 2 and 2 shows 2, 6 and
        // a -1 showing 6 shows 6, and 2 against 6 shows nothing.
        QTest::newRow("whole shape") << QList<double>{} << QList<int>{} << 6.0;
        QTest::newRow("mixed corners") << QList<double>{2, -1, -1, -1} << QList<int>{} << noNumber;
        QTest::newRow("points agree") << QList<double>{2, 2, -1, -1} << QList<int>{0, 1} << 2.0;
        QTest::newRow("own and layer radius agree") << QList<double>{6, -1, -1, -1} << QList<int>{0, 2} << 6.0;
        QTest::newRow("points differ") << QList<double>{2, -1, -1, -1} << QList<int>{0, 2} << noNumber;
    }

    void cornerRadiusShown()
    {
        QFETCH(QList<double>, radii);
        QFETCH(QList<int>, points);
        QFETCH(double, shown);
        // cornerRadiusShown is static, so it reads a bare layer that no store holds.
        Layer layer = rect(L);
        layer.cornerRadius = 6;
        layer.pointRadii = radii;
        const std::optional<double> result
            = DocumentStore::cornerRadiusShown(layer, QSet<int>(points.begin(), points.end()));
        QCOMPARE(result.has_value(), !std::isnan(shown));
        if (result)
            QCOMPARE(*result, shown);
    }

    void autoShapeClamps_data()
    {
        QTest::addColumn<int>("sides");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<int>("storedSides");
        QTest::addColumn<double>("storedRatio");
        // By these rows, 2 sides become 3, 100 become 60, a ratio of 0.99 becomes 0.95 and NaN
        // becomes 0.05. Sides 0 or a negative ratio mean that argument is left out, and the star
        // keeps 5 sides or ratio 0.5.
        QTest::newRow("2 sides") << 2 << -1.0 << 3 << 0.5;
        QTest::newRow("100 sides") << 100 << -1.0 << 60 << 0.5;
        QTest::newRow("ratio 0.99") << 0 << 0.99 << 5 << 0.95;
        QTest::newRow("ratio no number") << 0 << noNumber << 5 << 0.05;
        QTest::newRow("both in range") << 7 << 0.3 << 7 << 0.3;
    }

    void autoShapeClamps()
    {
        QFETCH(int, sides);
        QFETCH(double, ratio);
        QFETCH(int, storedSides);
        QFETCH(double, storedRatio);
        Fixture f({star(QStringLiteral("S"))});
        // Turns the row's placeholder values into absent optionals.
        const std::optional<int> givenSides = sides > 0 ? std::optional<int>(sides) : std::nullopt;
        // NaN fails ratio >= 0, so it is passed on explicitly to reach the store's handling of it.
        const std::optional<double> givenRatio = ratio >= 0 || std::isnan(ratio) ? std::optional<double>(ratio) : std::nullopt;
        f.store.setAutoShape(QStringLiteral("S"), givenSides, givenRatio);
        const Layer& shape = f.layer(QStringLiteral("S"));
        QCOMPARE(shape.autoShape.sides, storedSides);
        QCOMPARE(shape.autoShape.innerRatio, storedRatio);
        QVERIFY(shape.kind.isPath());
        QVERIFY(shape.kind.path.closed);
        // Two points for each stored side, so the clamped count decides the path.
        QCOMPARE(shape.kind.path.pointCount(), 2 * storedSides);
        // The path is regenerated from the clamped values over the star's 40 by 40 box.
        QCOMPARE(shape.kind.path, shape.autoShape.path(QRectF(0, 0, 40, 40)));
    }

    void simpleSetters()
    {
        Fixture f;
        // Several setters run before any check; each must leave the others' results in place.
        f.store.setBooleanOp(L, BooleanOp::Subtract);
        f.store.setCornerStyle(L, CornerStyle::Smooth);
        f.store.setBorderPosition(L, 0, BorderPosition::Outside);
        // A plain rectangle starts with no artboard colour.
        QVERIFY(!f.layer().artboardColor);
        f.store.setArtboardBackground(L, blue);
        QCOMPARE(f.layer().booleanOp, BooleanOp::Subtract);
        QCOMPARE(f.layer().cornerStyle, CornerStyle::Smooth);
        QCOMPARE(f.layer().borders.at(0).position, BorderPosition::Outside);
        QCOMPARE(f.layer().artboardColor, std::optional<Color>(blue));
        f.store.removeBorder(L, 0);
        // Removing fill 0 shifts the blue fill to index 0.
        f.store.removeFill(L, 0);
        QVERIFY(f.layer().borders.isEmpty());
        QCOMPARE(f.layer().fills, (QList<Fill>{Fill{Paint::solid(blue), 1}}));
    }

    void editTextRefitsTheHeight()
    {
        const QString id = QStringLiteral("T");
        Fixture f({textLayer(id, QStringLiteral("Hello"), 120)});
        const QString longer = QStringLiteral("Hello there, a line long enough to wrap several times in this frame");
        // Longer text at width 120 wraps, so the frame's height is refitted to
        // TextOutline::naturalHeight of the run at that width while origin and width stay.
        f.store.editText(id, QStringLiteral("Edit Text"), std::nullopt, [&](TextRun& run) { run.string = longer; });
        TextRun expected = f.layer(id).kind.text;
        QCOMPARE(expected.string, longer);
        const std::optional<double> natural = TextOutline::naturalHeight(expected, 120);
        QVERIFY(natural && *natural > 60);
        QCOMPARE(f.layer(id).frame, QRectF(10, 10, 120, *natural));

        // Type so small that it is at most a unit high keeps the frame.
        f.store.editText(id, QStringLiteral("Change Size"), std::nullopt, [](TextRun& run) {
            run.string = QStringLiteral("a");
            run.size = 0.2;
        });
        // The run's size still changes and the step takes the name passed to editText, but the
        // frame keeps the refitted height.
        QCOMPARE(f.layer(id).kind.text.size, 0.2);
        QCOMPARE(f.layer(id).frame.height(), *natural);
        QCOMPARE(f.undoName(), QStringLiteral("Change Size"));
    }
};

TQ_TEST_MAIN(TestStyle)
#include "tst_style.moc"
