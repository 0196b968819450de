/*
 * Tests the inspector's paint sections: fills, gradients, borders, shadows, corner radii, star and
 * polygon options, and combined shapes. Each test builds one or more layers, loads them into a
 * `Host` fixture, selects them and then works the section's own widgets, or emits their
 * `activated` signals directly. Helpers find a widget by object name under one `LayerContent` slot
 * and count only widgets visible within that section, so hidden rows never match. Each test then
 * checks the layer data held in the store, the number of undo steps and the name of the latest
 * step.
 */
#include "inspector/ColorField.h"
#include "inspector/ColorPopover.h"
#include "inspector/LayerContent.h"
#include "inspector/NumberField.h"
#include "inspector/PaintSections.h"
#include "inspector/ShapeSections.h"
#include "tests/inspector/PanelFixtures.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QToolButton>

using namespace panelfixtures;
using Slot = LayerContent::Slot;

namespace {

// Opaque red, with components on a 0–1 scale; mid-grey 0.5 shows as #808080 further down.
const Color red{1, 0, 0, 1};

// Builds a 40×40 rectangle and replaces its fills with the given list. An empty list gives a layer
// with no fills, which the fills section shows as its empty state.
Layer withFills(const QString& id, QList<Fill> fills)
{
    Layer layer = rect(id, QRectF(0, 0, 40, 40));
    layer.fills = std::move(fills);
    return layer;
}

// Builds one fill at opacity 1 whose gradient runs from start to end. It adds one red stop per
// position, in the order given and without sorting, so {0, 0.5, 1} gives three stops with 0.5 in
// the middle.
Fill gradientFill(QPointF start, QPointF end, QList<double> positions, Gradient::Kind kind = Gradient::Kind::Linear)
{
    Gradient gradient;
    gradient.kind = kind;
    gradient.start = start;
    gradient.end = end;
    for (double p : positions)
        gradient.stops.append(Gradient::Stop{p, red});
    return Fill{Paint::ofGradient(gradient), 1};
}

// Builds a path layer from the auto shape's outline in a 40×40 box and keeps the AutoShape on the
// layer so the auto-shape section can edit it. Sides starts at 8, which is why star rows that only
// touch Inner still expect 8 sides.
Layer autoShape(const QString& id, AutoShape::Kind kind)
{
    AutoShape shape;
    shape.kind = kind;
    shape.sides = 8;
    Layer layer(LayerKind::makePath(shape.path(QRectF(0, 0, 40, 40))), id);
    layer.autoShape = shape;
    // The frame matches the box the path was built in.
    layer.frame = QRectF(0, 0, 40, 40);
    return layer;
}

// Returns the section widget for a slot, or null when the panel currently has no layer content.
QWidget* section(const Host& host, Slot slot)
{
    LayerContent* content = host.panel->layerContent();
    return content ? reinterpret_cast<QWidget*>(content->section(slot)) : nullptr;
}

// Returns the index-th widget of type T with this object name under the slot's section, counting
// only widgets visible relative to that section. QList::value gives nullptr when the index is out
// of range, so an absent or hidden control comes back as null. For example, index 1 of "stopColor"
// is the second visible stop colour field.
template <typename T> T* inside(const Host& host, Slot slot, const QString& name, int index = 0)
{
    QWidget* where = section(host, slot);
    if (!where)
        return nullptr;
    QList<T*> found;
    for (T* widget : where->findChildren<T*>(name)) {
        // isVisibleTo measures against the section rather than the screen, so this still works
        // while widgets are laid out but not shown.
        if (widget->isVisibleTo(where))
            found.append(widget);
    }
    return found.value(index);
}

// Number fields are named "field-" plus their label, so "Width" finds the widget named
// "field-Width".
QLineEdit* fieldIn(const Host& host, Slot slot, const QString& label, int index = 0)
{
    return inside<QLineEdit>(host, slot, QStringLiteral("field-") + label, index);
}

// Opens a swatch's picker and drags through three colours in it.
void dragColours(ColorField* field)
{
    // A QVERIFY failure returns only from this helper, but the test is already recorded as failed.
    QVERIFY(field);
    ColorPopoverButton* swatch = field->swatch();
    QTest::mouseClick(swatch, Qt::LeftButton);
    // The pane exists only after the swatch has been clicked, so the loop waits for it before
    // setting any colour.
    QVERIFY(tq::test::waitUntil([swatch] { return swatch->pane() != nullptr; }));
    // Three colour changes in one open picker make a single drag. Callers check that each drag
    // adds exactly one undo step.
    for (double sat : {0.2, 0.5, 0.8})
        swatch->pane()->setSatBri(sat, 0.7);
    // Closes the picker so the next part's drag starts fresh.
    swatch->setOpen(false);
}

} // namespace

// Corners, star and polygon options, combined shapes, fills, gradients, borders and
// shadows, driven through their controls against a real store.
class PaintSectionsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Adding a fill to an empty list gives one solid grey (0.5, 0.5, 0.5) fill at opacity 1. The
    // hex field shows #808080 because 0.5 × 255 rounds to 128, which is 0x80. The empty-state
    // label disappears once the fill exists.
    void addFillGivesGrey()
    {
        Host host({withFills(QStringLiteral("r"), {})});
        host.select({QStringLiteral("r")});
        QVERIFY(inside<QLabel>(host, Slot::fills, QStringLiteral("empty-Fill")));
        QTest::mouseClick(inside<QToolButton>(host, Slot::fills, QStringLiteral("add-Fill")), Qt::LeftButton);
        QCOMPARE(host.layer(QStringLiteral("r")).fills, (QList<Fill>{Fill{Paint::solid(Color{0.5, 0.5, 0.5, 1}), 1}}));
        QCOMPARE(host.undoName(), QStringLiteral("Add Fill"));
        QVERIFY(!inside<QLabel>(host, Slot::fills, QStringLiteral("empty-Fill")));
        QCOMPARE(inside<ColorField>(host, Slot::fills, QStringLiteral("fillColor"))->hexField()->text(), QStringLiteral("#808080"));
    }

    // Switches a solid red fill to Gradient, which gives a vertical fade from red with the
    // vertical direction button checked, and then back to Solid, which gives plain red. The test
    // expects exactly two undo steps.
    void solidToGradientAndBack()
    {
        Host host({withFills(QStringLiteral("r"), {Fill{Paint::solid(red), 1}})});
        host.select({QStringLiteral("r")});
        auto* type = inside<QComboBox>(host, Slot::fills, QStringLiteral("fillType"));
        // Emits activated for the type already shown (Solid) without changing the index. Picking
        // the current type must record nothing.
        type->activated(0);
        QCOMPARE(host.steps(), 0);
        // Sets the index before emitting activated, so the combo shows the choice the way a real
        // pick would.
        type->setCurrentIndex(1);
        type->activated(1);
        QCOMPARE(host.undoName(), QStringLiteral("Gradient Fill"));
        const Fill fill = host.layer(QStringLiteral("r")).fills.first();
        QCOMPARE(fill.paint.gradient, Gradient::fade(red, GradientDirection::Vertical));
        QVERIFY(inside<QAbstractButton>(host, Slot::fills, QStringLiteral("direction-vertical"))->isChecked());
        // Fetched again after the edit instead of reusing the earlier pointer.
        type = inside<QComboBox>(host, Slot::fills, QStringLiteral("fillType"));
        type->setCurrentIndex(0);
        type->activated(0);
        QCOMPARE(host.undoName(), QStringLiteral("Solid Fill"));
        QCOMPARE(host.layer(QStringLiteral("r")).fills.first().paint, Paint::solid(red));
        QCOMPARE(host.steps(), 2);
    }

    // A gradient from (0,0) to (1,1) is neither horizontal nor vertical, so neither direction
    // button is checked. Clicking vertical gives a centred vertical axis from (0.5, 0) to (0.5,
    // 1).
    void diagonalGradientSelectsNoDirection()
    {
        Host host({withFills(QStringLiteral("r"), {gradientFill({0, 0}, {1, 1}, {0, 1})})});
        host.select({QStringLiteral("r")});
        auto* horizontal = inside<QAbstractButton>(host, Slot::fills, QStringLiteral("direction-horizontal"));
        auto* vertical = inside<QAbstractButton>(host, Slot::fills, QStringLiteral("direction-vertical"));
        QVERIFY(!horizontal->isChecked());
        QVERIFY(!vertical->isChecked());
        QTest::mouseClick(vertical, Qt::LeftButton);
        QCOMPARE(host.undoName(), QStringLiteral("Gradient Direction"));
        const Gradient& g = host.layer(QStringLiteral("r")).fills.first().paint.gradient;
        QCOMPARE(g.start, QPointF(0.5, 0));
        QCOMPARE(g.end, QPointF(0.5, 1));
    }

    // A radial gradient shows "Radial" as its kind label and hides the direction buttons, so the
    // lookup returns null. Reversing still works: the stop that was made blue becomes the first
    // stop.
    void radialShowsItsKindAndStillReverses()
    {
        Host host({withFills(QStringLiteral("r"), {gradientFill({0.5, 0.5}, {1, 0.5}, {0, 1}, Gradient::Kind::Radial)})});
        host.select({QStringLiteral("r")});
        QCOMPARE(inside<QLabel>(host, Slot::fills, QStringLiteral("gradientKind"))->text(), QStringLiteral("Radial"));
        QVERIFY(!inside<QAbstractButton>(host, Slot::fills, QStringLiteral("direction-vertical")));
        // Gives one stop a distinct blue so the reversal can be seen in the stop order.
        host.store.setGradientStopColor(QStringLiteral("r"), 0, 1, Color{0, 0, 1, 1});
        QTest::mouseClick(inside<QToolButton>(host, Slot::fills, QStringLiteral("reverseGradient")), Qt::LeftButton);
        QCOMPARE(host.undoName(), QStringLiteral("Reverse Gradient"));
        QCOMPARE(host.layer(QStringLiteral("r")).fills.first().paint.gradient.stops.first().color, (Color{0, 0, 1, 1}));
    }

    // With exactly two stops the labels are Start and End whatever the positions. With more stops,
    // each label is the stop's position as a rounded percentage, in list order and without
    // sorting: 0.25 gives "25%" and 0.125 gives 12.5, shown as "13%".
    void stopLabels()
    {
        Gradient two;
        two.stops = {Gradient::Stop{0.3, red}, Gradient::Stop{0.6, red}};
        QCOMPARE(FillsSection::stopLabel(0, two), QStringLiteral("Start"));
        QCOMPARE(FillsSection::stopLabel(1, two), QStringLiteral("End"));
        Gradient three;
        three.stops = {Gradient::Stop{0.25, red}, Gradient::Stop{0.125, red}, Gradient::Stop{1, red}};
        QCOMPARE(FillsSection::stopLabel(0, three), QStringLiteral("25%"));
        QCOMPARE(FillsSection::stopLabel(1, three), QStringLiteral("13%"));
        QCOMPARE(FillsSection::stopLabel(2, three), QStringLiteral("100%"));

        // In the section, the middle stop (index 1) of a three-stop gradient at 0.5 shows "50%".
        Host host({withFills(QStringLiteral("r"), {gradientFill({0, 0}, {1, 0}, {0, 0.5, 1})})});
        host.select({QStringLiteral("r")});
        QCOMPARE(inside<QLabel>(host, Slot::fills, QStringLiteral("stopLabel"), 1)->text(), QStringLiteral("50%"));
    }

    // One layer carries a solid fill, a gradient fill, a border and a shadow. A colour drag in
    // each part must add exactly one step named after that part, so the count goes 1, 2, 3, 4.
    // Undoing once restores the shadow's default colour, which shows that the whole drag was a
    // single step.
    void colourDragsAreOneStepPerPart()
    {
        Layer layer = withFills(QStringLiteral("r"), {Fill{Paint::solid(red), 1}, gradientFill({0, 0}, {1, 0}, {0, 1})});
        layer.borders = {Border{}};
        layer.shadows = {Shadow{}};
        Host host({layer});
        host.select({QStringLiteral("r")});
        dragColours(inside<ColorField>(host, Slot::fills, QStringLiteral("fillColor")));
        QCOMPARE(host.steps(), 1);
        QCOMPARE(host.undoName(), QStringLiteral("Change Fill"));
        // Index 1 is the gradient's second stop.
        dragColours(inside<ColorField>(host, Slot::fills, QStringLiteral("stopColor"), 1));
        QCOMPARE(host.steps(), 2);
        QCOMPARE(host.undoName(), QStringLiteral("Change Gradient"));
        dragColours(inside<ColorField>(host, Slot::borders, QStringLiteral("borderColor")));
        QCOMPARE(host.steps(), 3);
        QCOMPARE(host.undoName(), QStringLiteral("Change Border"));
        dragColours(inside<ColorField>(host, Slot::shadows, QStringLiteral("shadowColor")));
        QCOMPARE(host.steps(), 4);
        QCOMPARE(host.undoName(), QStringLiteral("Change Shadow Color"));
        host.store.undo();
        QCOMPARE(host.layer(QStringLiteral("r")).shadows.first().color, Shadow{}.color);
    }

    // Data rows are width, style index (0 solid, 1 dashed, 2 dotted) and the expected dash. Dashed
    // at width 2 gives {6, 4}. Dotted at width 2 gives {2, 3.5}. At width 0.2, dotted gives {0.5,
    // 0.875}: in both dotted rows the gap is 1.75 times the dot, and the dot does not drop below
    // 0.5. Solid gives an empty dash.
    void dashStyles_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("style");
        QTest::addColumn<QList<double>>("pattern");
        QTest::newRow("dashed 2") << 2.0 << 1 << QList<double>{6, 4};
        QTest::newRow("dotted 2") << 2.0 << 2 << QList<double>{2, 3.5};
        QTest::newRow("dotted thin") << 0.2 << 2 << QList<double>{0.5, 0.875};
        QTest::newRow("solid") << 2.0 << 0 << QList<double>{};
    }
    // Starts from dash {1, 1} so every row is a real change. The combo is fetched again afterwards
    // to confirm it shows the chosen style.
    void dashStyles()
    {
        QFETCH(double, width);
        QFETCH(int, style);
        QFETCH(QList<double>, pattern);
        Layer layer = rect(QStringLiteral("r"));
        Border border;
        border.thickness = width;
        border.dash = {1, 1};
        layer.borders = {border};
        Host host({layer});
        host.select({QStringLiteral("r")});
        auto* menu = inside<QComboBox>(host, Slot::borders, QStringLiteral("borderStyle"));
        menu->setCurrentIndex(style);
        menu->activated(style);
        QCOMPARE(host.layer(QStringLiteral("r")).borders.first().dash, pattern);
        QCOMPARE(host.undoName(), QStringLiteral("Change Border Style"));
        QCOMPARE(inside<QComboBox>(host, Slot::borders, QStringLiteral("borderStyle"))->currentIndex(), style);
    }

    // A dash of {2, 3.5} at width 2 reads as Dotted. Typing width 4 rescales it to {4, 7} and the
    // style stays Dotted. On the second border, a typed width of -3 clamps to 0 and that border's
    // dash is empty.
    void dottedWidthRescalesDashes()
    {
        Layer layer = rect(QStringLiteral("r"));
        Border border;
        border.thickness = 2;
        border.dash = {2, 3.5};
        layer.borders = {border, Border{}};
        Host host({layer});
        host.select({QStringLiteral("r")});
        host.enter(fieldIn(host, Slot::borders, QStringLiteral("Width")), QStringLiteral("4"));
        QCOMPARE(host.layer(QStringLiteral("r")).borders.first().dash, (QList<double>{4, 7}));
        QCOMPARE(host.undoName(), QStringLiteral("Change Border Width"));
        QCOMPARE(inside<QComboBox>(host, Slot::borders, QStringLiteral("borderStyle"))->currentText(), QStringLiteral("Dotted"));
        host.enter(fieldIn(host, Slot::borders, QStringLiteral("Width"), 1), QStringLiteral("-3"));
        QCOMPARE(host.layer(QStringLiteral("r")).borders.at(1).thickness, 0.0);
        QCOMPARE(host.layer(QStringLiteral("r")).borders.at(1).dash, QList<double>());
    }

    // A new border is black. A new shadow is black at alpha 0.25 with offsetY 4 and blur 8. The
    // polar fields show that straight-down offset as angle 180 and distance 4. Removing the only
    // shadow brings the empty label back.
    void addBorderAndShadow()
    {
        Host host({rect(QStringLiteral("r"))});
        host.select({QStringLiteral("r")});
        QVERIFY(inside<QLabel>(host, Slot::borders, QStringLiteral("empty-Border")));
        QTest::mouseClick(inside<QToolButton>(host, Slot::borders, QStringLiteral("add-Border")), Qt::LeftButton);
        QCOMPARE(host.layer(QStringLiteral("r")).borders.first().color, Color::black());
        QCOMPARE(host.undoName(), QStringLiteral("Add Border"));
        QTest::mouseClick(inside<QToolButton>(host, Slot::shadows, QStringLiteral("add-Shadow")), Qt::LeftButton);
        const Shadow added = host.layer(QStringLiteral("r")).shadows.first();
        QCOMPARE(added.color, (Color{0, 0, 0, 0.25}));
        QCOMPARE(added.offsetY, 4.0);
        QCOMPARE(added.blur, 8.0);
        QCOMPARE(fieldIn(host, Slot::shadows, QStringLiteral("Angle"))->text(), QStringLiteral("180"));
        QCOMPARE(fieldIn(host, Slot::shadows, QStringLiteral("Distance"))->text(), QStringLiteral("4"));
        QTest::mouseClick(inside<QToolButton>(host, Slot::shadows, QStringLiteral("removeShadow")), Qt::LeftButton);
        QCOMPARE(host.undoName(), QStringLiteral("Remove Shadow"));
        QVERIFY(inside<QLabel>(host, Slot::shadows, QStringLiteral("empty-Shadow")));
    }

    // The shadow starts at offset (3, -4), shown as distance 5 and angle 36.9, since atan(3/4) ≈
    // 36.87° measured from straight up. Angle 0 keeps the distance and points up: (0, -5).
    // Distance 10 keeps the angle: (6, -8). A negative blur clamps to 0 and leaves the offset
    // alone.
    void shadowPolarEditing_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QPointF>("offset");
        QTest::newRow("angle up") << "Angle" << "0" << QPointF(0, -5);
        QTest::newRow("distance") << "Distance" << "10" << QPointF(6, -8);
        QTest::newRow("blur floor") << "Blur" << "-5" << QPointF(3, -4);
    }
    void shadowPolarEditing()
    {
        QFETCH(QString, label);
        QFETCH(QString, typed);
        QFETCH(QPointF, offset);
        Layer layer = rect(QStringLiteral("r"));
        Shadow shadow;
        shadow.offsetX = 3;
        shadow.offsetY = -4;
        layer.shadows = {shadow};
        Host host({layer});
        host.select({QStringLiteral("r")});
        QCOMPARE(fieldIn(host, Slot::shadows, QStringLiteral("Angle"))->text(), QStringLiteral("36.9"));
        QCOMPARE(fieldIn(host, Slot::shadows, QStringLiteral("Distance"))->text(), QStringLiteral("5"));
        host.enter(fieldIn(host, Slot::shadows, label), typed);
        const Shadow& now = host.layer(QStringLiteral("r")).shadows.first();
        // Compared with a tolerance because the polar-to-offset conversion goes through
        // trigonometry.
        QVERIFY(qAbs(now.offsetX - offset.x()) < 1e-9);
        QVERIFY(qAbs(now.offsetY - offset.y()) < 1e-9);
        QCOMPARE(host.undoName(), QStringLiteral("Change ") + label);
        if (label == QLatin1String("Blur"))
            QCOMPARE(now.blur, 0.0);
    }

    // Angles are measured from up, with y pointing down: left (-4, 0) is 270 and right (4, 0) is
    // 90. Even a tiny downward offset of (0, 0.0001) reads as 180.
    void shadowAngles()
    {
        QCOMPARE(ShadowsSection::angleOf(-4, 0), 270.0);
        QCOMPARE(ShadowsSection::angleOf(4, 0), 90.0);
        QCOMPARE(ShadowsSection::angleOf(0, 0.0001), 180.0);
    }

    // With points 1 and 3 selected, Radius sets only those corners, and the others stay at -1,
    // giving {-1, 6, -1, 6}. The scope label switches to the singular form for one point. With no
    // point selection and differing corners, the field shows "Mixed". Typing -5 then clamps to 0,
    // sets cornerRadius and clears pointRadii.
    void radiusForSelectedPoints()
    {
        Host host({rect(QStringLiteral("r"))});
        host.select({QStringLiteral("r")});
        host.store.setSelectedPoints({1, 3});
        QCOMPARE(inside<QLabel>(host, Slot::corners, QStringLiteral("corner-scope"))->text(),
                 QStringLiteral("Setting 2 selected corners. Click off the points to set the whole shape."));
        host.enter(fieldIn(host, Slot::corners, QStringLiteral("Radius")), QStringLiteral("6"));
        QCOMPARE(host.layer(QStringLiteral("r")).pointRadii, (QList<double>{-1, 6, -1, 6}));
        QCOMPARE(host.undoName(), QStringLiteral("Corner Radius"));
        host.store.setSelectedPoints({1});
        QCOMPARE(inside<QLabel>(host, Slot::corners, QStringLiteral("corner-scope"))->text(),
                 QStringLiteral("Setting 1 selected corner. Click off the points to set the whole shape."));
        host.store.setSelectedPoints({});
        QCOMPARE(inside<QLabel>(host, Slot::corners, QStringLiteral("corner-scope"))->text(),
                 QStringLiteral("Corners differ. Typing here sets them all to one value."));
        QCOMPARE(fieldIn(host, Slot::corners, QStringLiteral("Radius"))->placeholderText(), QStringLiteral("Mixed"));
        host.enter(fieldIn(host, Slot::corners, QStringLiteral("Radius")), QStringLiteral("-5"));
        QCOMPARE(host.layer(QStringLiteral("r")).cornerRadius, 0.0);
        QVERIFY(host.layer(QStringLiteral("r")).pointRadii.isEmpty());
    }

    // While no corner has a radius above zero the style picker is disabled. Once Radius is 8 it is
    // enabled. Choosing the current style (index 0) adds no step, and index 1 sets Smooth and
    // changes the note text.
    void stylePickerNeedsARadius()
    {
        Layer layer = rect(QStringLiteral("r"));
        layer.pointRadii = {0, -1, 0, -1};
        Host host({layer});
        host.select({QStringLiteral("r")});
        auto* style = inside<QComboBox>(host, Slot::corners, QStringLiteral("cornerStyle"));
        QVERIFY(!style->isEnabled());
        QCOMPARE(inside<QLabel>(host, Slot::corners, QStringLiteral("cornerStyleNote"))->text(), QStringLiteral("A circular arc."));
        host.enter(fieldIn(host, Slot::corners, QStringLiteral("Radius")), QStringLiteral("8"));
        QVERIFY(style->isEnabled());
        const int before = host.steps();
        style->activated(0);
        QCOMPARE(host.steps(), before);
        style->setCurrentIndex(1);
        style->activated(1);
        QCOMPARE(host.layer(QStringLiteral("r")).cornerStyle, CornerStyle::Smooth);
        QCOMPARE(host.undoName(), QStringLiteral("Change Corner Style"));
        QCOMPARE(inside<QLabel>(host, Slot::corners, QStringLiteral("cornerStyleNote"))->text(),
                 QStringLiteral("Eases into the corner, like an app icon."));
    }

    // Points clamps to 3–60 and drops fractions, so 5.9 becomes 5. Even 1e300 lands at 60. Inner
    // is a percentage clamped to 5–95, with or without a "%" sign, and is stored as 0.05–0.95. The
    // field a row does not touch keeps its starting value (8 sides, inner 0.5).
    void starPointsAndInner_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("sides");
        QTest::addColumn<double>("inner");
        QTest::newRow("too few") << "Points" << "2" << 3 << 0.5;
        QTest::newRow("too many") << "Points" << "100" << 60 << 0.5;
        QTest::newRow("fraction") << "Points" << "5.9" << 5 << 0.5;
        QTest::newRow("huge") << "Points" << "1e300" << 60 << 0.5;
        QTest::newRow("shallow") << "Inner" << "2" << 8 << 0.05;
        QTest::newRow("deep") << "Inner" << "99%" << 8 << 0.95;
    }
    void starPointsAndInner()
    {
        QFETCH(QString, label);
        QFETCH(QString, typed);
        QFETCH(int, sides);
        QFETCH(double, inner);
        Host host({autoShape(QStringLiteral("s"), AutoShape::Kind::Star)});
        host.select({QStringLiteral("s")});
        host.enter(fieldIn(host, Slot::autoShape, label), typed);
        QCOMPARE(host.layer(QStringLiteral("s")).autoShape.sides, sides);
        QCOMPARE(host.layer(QStringLiteral("s")).autoShape.innerRatio, inner);
        QCOMPARE(host.undoName(), QStringLiteral("Change Shape"));
    }

    // Inner shows 50 with a "%" unit label drawn inside the line edit's own rect. Points has no
    // child labels at all.
    void starInnerShowsItsPercentSign()
    {
        Host host({autoShape(QStringLiteral("s"), AutoShape::Kind::Star)});
        host.select({QStringLiteral("s")});
        QLineEdit* inner = fieldIn(host, Slot::autoShape, QStringLiteral("Inner"));
        QLineEdit* points = fieldIn(host, Slot::autoShape, QStringLiteral("Points"));
        QVERIFY(inner && points);
        QCOMPARE(inner->text(), QStringLiteral("50"));
        auto* unit = inner->findChild<QLabel*>(QStringLiteral("unit-Inner"));
        QVERIFY(unit);
        QCOMPARE(unit->text(), QStringLiteral("%"));
        QVERIFY(unit->isVisible());
        QVERIFY(inner->rect().contains(unit->geometry()));
        QVERIFY(points->findChildren<QLabel*>().isEmpty());
    }

    // A polygon shows only Sides. Points and Inner are star fields and stay hidden.
    void polygonShowsSides()
    {
        Host host({autoShape(QStringLiteral("p"), AutoShape::Kind::Polygon)});
        host.select({QStringLiteral("p")});
        QVERIFY(fieldIn(host, Slot::autoShape, QStringLiteral("Sides")));
        QVERIFY(!fieldIn(host, Slot::autoShape, QStringLiteral("Points")));
        QVERIFY(!fieldIn(host, Slot::autoShape, QStringLiteral("Inner")));
    }

    // Three overlapping rectangles in one shape group. The combined section reports three shapes
    // and the non-zero winding rule. Flatten is one undo step that leaves a single path layer on
    // the page in place of the group.
    void flattenToOnePath()
    {
        Layer shape(LayerKind::makeShapeGroup({rect(QStringLiteral("m1"), QRectF(0, 0, 10, 10)),
                                               rect(QStringLiteral("m2"), QRectF(5, 5, 10, 10)),
                                               rect(QStringLiteral("m3"), QRectF(10, 0, 10, 10))}),
                    QStringLiteral("cs"));
        // The frame is the union of the three member rectangles: 0–20 across and 0–15 down.
        shape.frame = QRectF(0, 0, 20, 15);
        Host host({shape});
        host.select({QStringLiteral("cs")});
        QCOMPARE(inside<QLabel>(host, Slot::combined, QStringLiteral("shapeCount"))->text(), QStringLiteral("3"));
        QCOMPARE(inside<QLabel>(host, Slot::combined, QStringLiteral("winding"))->text(), QStringLiteral("Non-zero"));
        QTest::mouseClick(inside<QAbstractButton>(host, Slot::combined, QStringLiteral("flattenButton")), Qt::LeftButton);
        QCOMPARE(host.steps(), 1);
        QCOMPARE(host.undoName(), QStringLiteral("Flatten"));
        QCOMPARE(host.store.page()->layers.size(), 1);
        QVERIFY(host.store.page()->layers.first().kind.isPath());
    }
};

// The test class is declared in this .cpp, so its moc output is included below.
TQ_TEST_MAIN(PaintSectionsTest)
#include "tst_paintsections.moc"
