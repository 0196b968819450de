/*
 * Builds three inspector sections for shape layers: corner radius and style, star or polygon
 * settings, and a combined shape's facts with a flatten button. Each constructor lays out its
 * widgets and connects their commit or click signals straight to a DocumentStore edit on the
 * section's layer id. Each refresh copies a Layer back into the widgets and writes nothing to the
 * store. The radius edit reads the points selected on the canvas when it commits, so one field
 * sets either those corners or the whole shape.
 */
#include "inspector/ShapeSections.h"

#include "canvas/Cursors.h"
#include "core/geometry/Corners.h"
#include "document/DocumentStore.h"
#include "inspector/InspectorStyle.h"
#include "inspector/NumberField.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace InspectorStyle;

namespace {

// An empty, wrapping caption whose text refresh fills in later; the object name lets it be found
// by name, and the default empty name leaves it unnamed.
QLabel* note(QWidget* parent, Tone tone, const QString& name = {})
{
    QLabel* result = label(QString(), Text::caption, tone, parent);
    result->setWordWrap(true);
    result->setObjectName(name);
    return result;
}

// SourceIn keeps each pixel's alpha from the glyph and takes its colour from the fill, so the
// shape stays and only its colour becomes tintColor; the premultiplied ARGB copy gives the painter
// an alpha channel to compose against.
QIcon glyph(CornerStyle style, const QColor& tintColor)
{
    QImage image = CornerGlyph::image(style).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), tintColor);
    painter.end();
    return QIcon(QPixmap::fromImage(image));
}

// The word brings its own leading space: plural(1, " corner") gives "1 corner", plural(3, "
// corner") gives "3 corners", and 0 gives "0 corners".
QString plural(int count, const QString& word) { return QString::number(count) + word + (count == 1 ? QString() : QStringLiteral("s")); }

} // namespace

// --- Corners

CornersSection::CornersSection(PropertiesPanel& panel, const QString& id) : PanelSection(panel, id)
{
    rows()->addWidget(sectionTitle(QStringLiteral("Corners"), this));
    m_radius = new NumberField(QStringLiteral("Radius"), {}, this);
    // The selected points are read at commit time, not at refresh, so a radius typed after picking
    // points on the canvas goes to those points; with none picked the set is empty, which the
    // scope note presents as setting the whole shape.
    connect(m_radius, &NumberField::committed, this,
            [this](double value) { store().setCornerRadius(value, layerID(), store().selectedPoints()); });
    m_style = new MenuButton(this);
    m_style->setObjectName(QStringLiteral("cornerStyle"));
    m_style->setFont(InspectorStyle::font(Text::callout));
    // The glyphs are tinted once, here, with the primary tone; items follow allCornerStyles'
    // order, which refresh relies on by putting Rounded at index 0 and any other style at 1.
    const QColor ink = color(this, Tone::primary);
    for (CornerStyle style : allCornerStyles)
        m_style->addItem(glyph(style, ink), style == CornerStyle::Rounded ? QStringLiteral("Rounded") : QStringLiteral("Smooth"));
    connect(m_style, &QComboBox::activated, this, [this](int index) {
        // Clamping keeps an index outside the two items, such as -1, from reading past
        // allCornerStyles.
        const CornerStyle chosen = allCornerStyles[size_t(std::clamp(index, 0, 1))];
        // Picking the style already shown makes no edit, so it adds no undo step.
        if (chosen != m_shownStyle)
            store().setCornerStyle(layerID(), chosen);
    });
    QGridLayout* line = grid();
    line->addWidget(m_radius, 0, 0);
    line->addWidget(m_style, 0, 1);
    line->setColumnStretch(0, 1);
    line->setColumnStretch(1, 1);
    m_scope = note(this, Tone::secondary, QStringLiteral("corner-scope"));
    m_styleNote = note(this, Tone::secondary, QStringLiteral("cornerStyleNote"));
    m_roundable = note(this, Tone::tertiary, QStringLiteral("roundableNote"));
    rows()->addWidget(m_scope);
    rows()->addWidget(m_styleNote);
    rows()->addWidget(m_roundable);
}

void CornersSection::refresh(const Layer& layer)
{
    const QSet<int> points = store().selectedPoints();
    m_radius->setValue(DocumentStore::cornerRadiusShown(layer, points));
    m_shownStyle = layer.cornerStyle;
    m_style->setCurrentIndex(layer.cornerStyle == CornerStyle::Rounded ? 0 : 1);
    // The style menu is enabled only when some corner is rounded, either by the shape's radius or
    // by any per-point radius above 0; with every radius at 0 there is no curve for the style to
    // shape.
    const bool rounded = layer.cornerRadius > 0
        || std::any_of(layer.pointRadii.cbegin(), layer.pointRadii.cend(), [](double r) { return r > 0; });
    m_style->setEnabled(rounded);

    QString scope;
    // Selected points win over mixed corners: with 2 points selected the note reads "Setting 2
    // selected corners. Click off the points to set the whole shape."; an empty text hides the
    // label.
    if (!points.isEmpty())
        scope = QStringLiteral("Setting ") + plural(int(points.size()), QStringLiteral(" selected corner"))
            + QStringLiteral(". Click off the points to set the whole shape.");
    else if (layer.hasMixedCorners())
        scope = QStringLiteral("Corners differ. Typing here sets them all to one value.");
    m_scope->setText(scope);
    m_scope->setVisible(!scope.isEmpty());
    m_styleNote->setText(layer.cornerStyle == CornerStyle::Smooth ? QStringLiteral("Eases into the corner, like an app icon.")
                                                                   : QStringLiteral("A circular arc."));
    // Only path layers are counted; other kinds give 0. With 5 points and 3 roundable corners the
    // note reads "3 corners to round — the rest are already curved."; with 3 of 3, or no point
    // count at all, it stays hidden.
    const int roundable = layer.kind.isPath() ? Corners::roundableCorners(layer.kind.path) : 0;
    const std::optional<int> count = layer.pointCount();
    const bool someCurved = count && *count > roundable;
    m_roundable->setText(someCurved ? plural(roundable, QStringLiteral(" corner")) + QStringLiteral(" to round — the rest are already curved.")
                                    : QString());
    m_roundable->setVisible(someCurved);
}

// --- Star or Polygon

AutoShapeSection::AutoShapeSection(PropertiesPanel& panel, const QString& id) : PanelSection(panel, id)
{
    m_title = sectionTitle(QStringLiteral("Star"), this);
    rows()->addWidget(m_title);
    m_points = new NumberField(QStringLiteral("Points"), {}, this);
    m_sides = new NumberField(QStringLiteral("Sides"), {}, this);
    m_inner = new NumberField(QStringLiteral("Inner"), QStringLiteral("%"), this);
    // Both count fields commit through sidesFor and pass no inner ratio, so each commit changes
    // only the count.
    for (NumberField* field : {m_points, m_sides}) {
        connect(field, &NumberField::committed, this,
                [this](double value) { store().setAutoShape(layerID(), sidesFor(value), std::nullopt); });
    }
    connect(m_inner, &NumberField::committed, this,
            [this](double value) { store().setAutoShape(layerID(), std::nullopt, value / 100); });
    QGridLayout* line = grid();
    line->addWidget(m_points, 0, 0);
    // Points and Sides share one grid cell; refresh shows only the field that matches the kind.
    line->addWidget(m_sides, 0, 0);
    line->addWidget(m_inner, 0, 1);
    line->setColumnStretch(0, 1);
    line->setColumnStretch(1, 1);
    m_help = note(this, Tone::secondary);
    rows()->addWidget(m_help);
}

int AutoShapeSection::sidesFor(double value)
{
    // NaN clamps to nothing, so it is handled first; for other values, 7.9 truncates to 7 and any
    // value beyond either bound becomes that bound.
    if (std::isnan(value))
        return AutoShape::minimumSides;
    // Clamped before it becomes an integer, so no number is too large to convert.
    return int(std::trunc(std::clamp(value, double(AutoShape::minimumSides), double(AutoShape::maximumSides))));
}

void AutoShapeSection::refresh(const Layer& layer)
{
    // One section serves both kinds, so each refresh sets the title, the visible count field and
    // the help text from the kind; a polygon hides the inner ratio.
    const bool star = layer.autoShape.kind == AutoShape::Kind::Star;
    m_title->setText((star ? QStringLiteral("Star") : QStringLiteral("Polygon")).toUpper());
    m_points->setVisible(star);
    m_sides->setVisible(!star);
    m_inner->setVisible(star);
    (star ? m_points : m_sides)->setValue(layer.autoShape.sides);
    m_inner->setValue(layer.autoShape.innerRatio * 100);
    m_help->setText(star ? QStringLiteral("How many spikes, and how deep they cut.") : QStringLiteral("How many sides."));
}

// --- Combined Shape

CombinedSection::CombinedSection(PropertiesPanel& panel, const QString& id) : PanelSection(panel, id)
{
    rows()->addWidget(sectionTitle(QStringLiteral("Combined Shape"), this));
    // PanelParts::row hands back its value label through the pointer; refresh fills the two
    // labels.
    rows()->addWidget(PanelParts::row(QStringLiteral("Shapes"), &m_shapes, this));
    rows()->addWidget(PanelParts::row(QStringLiteral("Winding"), &m_winding, this));
    m_shapes->setObjectName(QStringLiteral("shapeCount"));
    m_winding->setObjectName(QStringLiteral("winding"));
    auto* flatten = new QPushButton(QStringLiteral("Flatten to One Path"), this);
    flatten->setObjectName(QStringLiteral("flattenButton"));
    flatten->setFont(InspectorStyle::font(Text::callout));
    flatten->setToolTip(QStringLiteral("Replace the group with the single path it draws. The parts are lost."));
    connect(flatten, &QPushButton::clicked, this, [this] {
        // The layer is selected alone first, so flattenSelection acts on exactly this layer,
        // whatever else the selection held.
        const QString id = layerID();
        store().setSelection({id});
        store().flattenSelection();
    });
    rows()->addWidget(flatten, 0, Qt::AlignLeft);
}

void CombinedSection::refresh(const Layer& layer)
{
    // Counts the layer's direct children only.
    m_shapes->setText(QString::number(layer.kind.children.size()));
    m_winding->setText(layer.kind.windingRule == WindingRule::EvenOdd ? QStringLiteral("Even-odd") : QStringLiteral("Non-zero"));
}
