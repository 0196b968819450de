/*
 * Builds the several-layer-kind-aware view for one layer: the constructor lays out a top-aligned
 * column with only the header, and the sections are made lazily, one per Slot, the first time they
 * apply. refresh() updates the header from the layer, then walks the slots in enum order, asking
 * applies() for each one, creating a missing section through place(), refreshing the wanted ones
 * and hiding the rest. Sections are never destroyed, so m_sections keeps every section made so
 * far. rebind() and prepare() work over that same array, and place() uses it to keep the column in
 * slot order whatever order the sections were made in.
 */
#include "inspector/LayerContent.h"

#include "app/PaletteSymbols.h"
#include "core/geometry/Corners.h"
#include "document/DocumentStore.h"
#include "inspector/ExportSection.h"
#include "inspector/GeometrySection.h"
#include "inspector/InspectorStyle.h"
#include "inspector/PaintSections.h"
#include "inspector/PanelSection.h"
#include "inspector/PictureSections.h"
#include "inspector/ShapeSections.h"
#include "inspector/TextSections.h"
#include "inspector/PropertiesPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace InspectorStyle;

LayerContent::LayerContent(PropertiesPanel& panel, const QString& layerID, QWidget* parent)
    : QWidget(parent), m_panel(panel), m_id(layerID)
{
    setObjectName(QStringLiteral("layerContent"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(14, 14, 14, 14);
    m_column->setSpacing(18);
    m_column->setAlignment(Qt::AlignTop);

    QHBoxLayout* header = nullptr;
    QWidget* headerBox = PanelParts::hbox(this, 8, &header);
    headerBox->setObjectName(QStringLiteral("layerHeader"));
    m_symbol = new QLabel(headerBox);
    m_symbol->setFixedSize(18, 18);
    header->addWidget(m_symbol);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    m_name = elidedLabel(Text::headline, Tone::primary, headerBox);
    m_name->setObjectName(QStringLiteral("selected-layer"));
    m_kind = label(QString(), Text::caption, Tone::secondary, headerBox);
    m_kind->setObjectName(QStringLiteral("layerKind"));
    names->addWidget(m_name);
    names->addWidget(m_kind);
    header->addLayout(names, 1);
    m_hidden = new QLabel(headerBox);
    m_hidden->setObjectName(QStringLiteral("hiddenMark"));
    m_hidden->setToolTip(QStringLiteral("Hidden"));
    // The symbols are registered before the first pixmap is asked for. The call is idempotent, so
    // other views calling it too is harmless.
    registerSymbols();
    // The hidden mark is drawn once, in the tertiary tone at 16 px; refresh() only toggles whether
    // it shows.
    m_hidden->setPixmap(Palette::symbol(QStringLiteral("eye.slash"), color(this, Tone::tertiary), 16, devicePixelRatioF()));
    header->addWidget(m_hidden);
    m_column->addWidget(headerBox);
}

// Groups split on isArtboard and paths split on closed, so one type can give two names. A type
// value outside the switch falls through to an empty string.
QString LayerContent::kindName(const Layer& layer)
{
    switch (layer.kind.type) {
    case LayerKind::Type::Group: return layer.isArtboard ? QStringLiteral("Artboard") : QStringLiteral("Group");
    case LayerKind::Type::ShapeGroup: return QStringLiteral("Combined Shape");
    case LayerKind::Type::Path: return layer.kind.path.closed ? QStringLiteral("Path") : QStringLiteral("Open Path");
    case LayerKind::Type::Text: return QStringLiteral("Text");
    case LayerKind::Type::Image: return QStringLiteral("Image");
    }
    return QString();
}

QString LayerContent::kindSymbol(const Layer& layer)
{
    switch (layer.kind.type) {
    case LayerKind::Type::Group: return layer.isArtboard ? QStringLiteral("rectangle.dashed") : QStringLiteral("folder");
    case LayerKind::Type::ShapeGroup: return QStringLiteral("square.on.circle");
    case LayerKind::Type::Path: return QStringLiteral("scribble");
    case LayerKind::Type::Text: return QStringLiteral("textformat");
    case LayerKind::Type::Image: return QStringLiteral("photo");
    }
    return QString();
}

// paints is worked out once for the fill and border slots. Artboards never get them. Shape groups,
// paths and text always do, and other kinds get them only when they already carry a fill or
// border, e.g. an image with one fill shows Fills but an image with none does not.
bool LayerContent::applies(Slot slot, const Layer& layer) const
{
    const LayerKind& kind = layer.kind;
    const bool paints = !layer.isArtboard
        && (kind.isShapeGroup() || kind.isPath() || kind.isText() || !layer.fills.isEmpty() || !layer.borders.isEmpty());
    switch (slot) {
    case Slot::geometry:
    case Slot::exportSettings: return true;
    // Corners shows only for paths that Corners::roundableCorners counts at least one roundable
    // corner on.
    case Slot::corners: return kind.isPath() && Corners::roundableCorners(kind.path) > 0;
    case Slot::autoShape: return !layer.autoShape.isNone();
    case Slot::fills:
    case Slot::borders: return paints;
    case Slot::image:
    case Slot::brush:
    case Slot::eraser: return kind.isImage();
    case Slot::shadows: return !layer.isArtboard;
    case Slot::text: return kind.isText();
    // This slot ignores the layer and follows the store, so it can change with no change to the
    // layer.
    case Slot::pointType: return m_panel.store().editingPoint().has_value();
    case Slot::combined: return kind.isShapeGroup();
    // count is the array size, not a section, and falls through to false.
    case Slot::count: break;
    }
    return false;
}

// Each section is bound to the panel and to m_id as it stands now, which is why rebind() updates
// m_id before sections made later are built. count gives null.
PanelSection* LayerContent::make(Slot slot)
{
    switch (slot) {
    case Slot::geometry: return new GeometrySection(m_panel, m_id);
    case Slot::exportSettings: return new ExportSection(m_panel, m_id);
    case Slot::corners: return new CornersSection(m_panel, m_id);
    case Slot::autoShape: return new AutoShapeSection(m_panel, m_id);
    case Slot::combined: return new CombinedSection(m_panel, m_id);
    case Slot::fills: return new FillsSection(m_panel, m_id);
    case Slot::borders: return new BordersSection(m_panel, m_id);
    case Slot::shadows: return new ShadowsSection(m_panel, m_id);
    case Slot::image: return new ImageSection(m_panel, m_id);
    case Slot::brush: return new BrushSection(m_panel, m_id);
    case Slot::eraser: return new EraserSection(m_panel, m_id);
    case Slot::text: return new TextSection(m_panel, m_id);
    case Slot::pointType: return new PointTypeSection(m_panel, m_id);
    case Slot::count: break;
    }
    return nullptr;
}

// The new section is stored before the null check, so a null result simply leaves the slot empty.
// Its column index is 1 for the header plus one for each made section of a lower slot, hidden ones
// included since they still sit in the layout. For example, placing fills (slot 3) when geometry
// and autoShape exist gives 1 + 2 = 3, just after them.
PanelSection* LayerContent::place(Slot slot)
{
    PanelSection*& made = m_sections[size_t(slot)];
    made = make(slot);
    if (!made)
        return nullptr;
    int position = 1; // after the header
    for (int before = 0; before < int(slot); ++before)
        position += m_sections[size_t(before)] ? 1 : 0;
    m_column->insertWidget(position, made);
    return made;
}

// Only empty slots are filled, so sections already made keep their visibility. The new ones start
// hidden until a refresh() finds they apply.
void LayerContent::prepare()
{
    for (int i = 0; i < int(Slot::count); ++i) {
        if (!m_sections[size_t(i)]) {
            if (PanelSection* made = place(Slot(i)))
                made->hide();
        }
    }
    // Styles and fonts are taken in now, not when the view first shows.
    ensurePolished();
}

// m_id is set first so that sections made later by place() bind to the new layer; the loop reaches
// only the sections already made.
void LayerContent::rebind(const QString& layerID)
{
    m_id = layerID;
    for (PanelSection* made : m_sections) {
        if (made)
            made->rebind(layerID);
    }
}

// A slot never made counts as not shown.
bool LayerContent::shows(Slot slot) const
{
    const PanelSection* made = section(slot);
    return made && !made->isHidden();
}

// m_shownSymbol starts empty, so the first refresh always draws the symbol; after that the pixmap
// is redrawn only when the kind symbol changes. An unnamed layer shows its kind on both lines,
// e.g. "Text" and "Text".
void LayerContent::refresh(const Layer& layer)
{
    const QString symbol = kindSymbol(layer);
    if (symbol != m_shownSymbol) {
        m_shownSymbol = symbol;
        m_symbol->setPixmap(Palette::symbol(symbol, color(this, Tone::secondary), 18, devicePixelRatioF()));
    }
    const QString kind = kindName(layer);
    m_name->setFullText(layer.name.isEmpty() ? kind : layer.name);
    m_kind->setText(kind);
    m_hidden->setVisible(!layer.visible);

    // A section that stops applying is hidden without a refresh and so keeps its old values. When
    // it applies again, it is refreshed before setVisible shows it.
    for (int i = 0; i < int(Slot::count); ++i) {
        const Slot slot = Slot(i);
        const bool wanted = applies(slot, layer);
        PanelSection* made = m_sections[size_t(i)];
        if (wanted && !made)
            made = place(slot);
        if (!made)
            continue;
        if (wanted)
            made->refresh(layer);
        made->setVisible(wanted);
    }
}
