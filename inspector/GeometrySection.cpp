/*
 * Builds the Position & Size section and its align row. refresh stores the layer and computes the
 * box the fields show, then fills every control from them. Each field edit runs a lambda that maps
 * the typed value back onto the layer through editLayer. X, Y, W and H read the stored m_shown
 * box, so the frame moves or scales by the same amount as the shown box. Boolean, artboard colour
 * and alignment changes go straight to the DocumentStore. holdsMask caches its answer for large
 * groups to avoid rescanning their children.
 */
#include "inspector/GeometrySection.h"

#include "core/boolean/CombinedShape.h"
#include "core/geometry/Compose.h"
#include "document/DocumentStore.h"
#include "inspector/ColorField.h"
#include "inspector/InspectorStyle.h"
#include "inspector/NumberField.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace InspectorStyle;

namespace {

// symbol is the icon name. edge and word are both passed to DocumentStore::align. word also builds
// the object name and the tooltip.
struct AlignChoice {
    const char* symbol;
    AlignEdge edge;
    const char* word;
};

// The first three entries are horizontal and the last three vertical. The row inserts its divider
// before index 3, and AlignRow::refresh indexes this array by button position.
constexpr AlignChoice alignChoices[] = {
    {"align.horizontal.left", AlignEdge::Left, "Left"},
    {"align.horizontal.center", AlignEdge::HorizontalCenter, "Center"},
    {"align.horizontal.right", AlignEdge::Right, "Right"},
    {"align.vertical.top", AlignEdge::Top, "Top"},
    {"align.vertical.center", AlignEdge::VerticalMiddle, "Middle"},
    {"align.vertical.bottom", AlignEdge::Bottom, "Bottom"},
};

// NaN becomes the low bound. For example, a NaN opacity becomes 0.
double clampOr(double value, double low, double high)
{
    return std::isnan(value) ? low : std::clamp(value, low, high);
}

QCheckBox* checkbox(const QString& title, QWidget* parent)
{
    auto* box = new QCheckBox(title, parent);
    box->setFont(InspectorStyle::font(Text::callout));
    return box;
}

} // namespace

// --- Align row

AlignRow::AlignRow(DocumentStore& store, QWidget* parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("alignRow"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    m_group = new QWidget(this);
    auto* group = new QHBoxLayout(m_group);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(1);
    int index = 0;
    for (const AlignChoice& choice : alignChoices) {
        // Puts a 1 px rule before the fourth button, splitting horizontal from vertical alignment.
        if (index++ == 3) {
            auto* rule = new QWidget(m_group);
            rule->setFixedSize(1, 14);
            rule->setAutoFillBackground(true);
            QPalette palette = rule->palette();
            palette.setColor(QPalette::Window, color(this, Tone::tertiary));
            rule->setPalette(palette);
            group->addSpacing(3);
            group->addWidget(rule);
            group->addSpacing(3);
        }
        QToolButton* button = iconButton(QString::fromLatin1(choice.symbol), QString(), m_group);
        button->setObjectName(QStringLiteral("align-") + QString::fromLatin1(choice.word));
        const AlignEdge edge = choice.edge;
        const QString word = QString::fromLatin1(choice.word);
        connect(button, &QToolButton::clicked, this, [this, edge, word] { m_store.align(edge, word); });
        group->addWidget(button);
        m_align.append(button);
    }
    // refresh casts this widget's graphics effect to QGraphicsOpacityEffect, so the effect
    // installed here must stay.
    m_group->setGraphicsEffect(new QGraphicsOpacityEffect(m_group));
    layout->addWidget(m_group);
    layout->addStretch(1);
    QToolButton* flipH = iconButton(QStringLiteral("arrow.left.and.right.righttriangle.left.righttriangle.right"),
                                    QStringLiteral("Flip Horizontal"), this);
    flipH->setObjectName(QStringLiteral("flipHorizontal"));
    connect(flipH, &QToolButton::clicked, this, [this] { m_store.flipSelection(true); });
    QToolButton* flipV = iconButton(QStringLiteral("arrow.up.and.down.righttriangle.up.righttriangle.down"),
                                    QStringLiteral("Flip Vertical"), this);
    flipV->setObjectName(QStringLiteral("flipVertical"));
    connect(flipV, &QToolButton::clicked, this, [this] { m_store.flipSelection(false); });
    layout->addWidget(flipH);
    layout->addWidget(flipV);
}

void AlignRow::refresh(bool alignEnabled)
{
    m_group->setEnabled(alignEnabled);
    static_cast<QGraphicsOpacityEffect*>(m_group->graphicsEffect())->setOpacity(alignEnabled ? 1.0 : 0.35);
    // With more than one path point selected, the tooltips read, for example, "Align Points Left".
    const bool points = m_store.selectedPoints().size() > 1;
    for (int i = 0; i < m_align.size(); ++i) {
        const QString help = QStringLiteral("Align ") + (points ? QStringLiteral("Points ") : QString())
            + QString::fromLatin1(alignChoices[i].word);
        m_align[i]->setToolTip(help);
        m_align[i]->setAccessibleName(help);
    }
}

// --- Position & Size

namespace {

// Where a frame side lands when its shown side is typed as `typed`. A drawn box that comes
// back off the frame by a rounding error only is the frame: the number is taken as typed
// (270 stays 270, not 270.00000000000006, in the file too).
double placedSide(double side, double shown, double typed)
{
    // The offset is the gap between the frame and the drawn box. With frame x 10, shown x 12 and
    // typed 50, the result is 48. With side 270.00000000000006, shown 270 and typed 270, the
    // offset is within tolerance, so the result is 270.
    const double offset = side - shown;
    // The tolerance is relative: 1e-9 times the largest of 1 and the two magnitudes.
    const bool same = std::abs(offset) <= 1e-9 * std::max({1.0, std::abs(side), std::abs(shown)});
    return same ? typed : typed + offset;
}

} // namespace

GeometrySection::GeometrySection(PropertiesPanel& panel, const QString& layerID) : PanelSection(panel, layerID)
{
    rows()->addWidget(sectionTitle(QStringLiteral("Position & Size"), this));
    m_alignRow = new AlignRow(store(), this);
    rows()->addWidget(m_alignRow);

    // X and Y move the frame so the shown box, not the frame, lands at the typed position.
    m_x = editable(QStringLiteral("X"), {}, [this](Layer& l, double v) { l.frame.moveLeft(placedSide(l.frame.x(), m_shown.x(), v)); });
    m_y = editable(QStringLiteral("Y"), {}, [this](Layer& l, double v) { l.frame.moveTop(placedSide(l.frame.y(), m_shown.y(), v)); });
    m_w = editable(QStringLiteral("W"), {}, [this](Layer& l, double v) { resize(l, v, true); });
    m_h = editable(QStringLiteral("H"), {}, [this](Layer& l, double v) { resize(l, v, false); });
    m_opacity = editable(QStringLiteral("Opacity"), QStringLiteral("%"),
                         [](Layer& l, double v) { l.opacity = clampOr(v / 100, 0, 1); });
    // fmod keeps the sign: 370 becomes 10 and -370 becomes -10.
    m_angle = editable(QStringLiteral("Angle"), QStringLiteral("°"), [](Layer& l, double v) { l.rotation = std::fmod(v, 360.0); });
    // Skews are clamped to ±85 degrees, and NaN becomes -85.
    m_skewX = editable(QStringLiteral("Skew X"), QStringLiteral("°"), [](Layer& l, double v) { l.skewX = clampOr(v, -85, 85); });
    m_skewY = editable(QStringLiteral("Skew Y"), QStringLiteral("°"), [](Layer& l, double v) { l.skewY = clampOr(v, -85, 85); });
    m_lock = iconButton(QStringLiteral("lock.open"), QString(), this);
    m_lock->setObjectName(QStringLiteral("ratioLock"));
    connect(m_lock, &QToolButton::clicked, this, [this] {
        // The undo title comes from m_layer, the state the last refresh stored.
        editLayer(m_layer.lockRatio ? QStringLiteral("Unlock Ratio") : QStringLiteral("Lock Ratio"),
                  [](Layer& l) { l.lockRatio = !l.lockRatio; });
    });

    QGridLayout* fields = grid();
    fields->addWidget(m_x, 0, 0);
    fields->addWidget(m_y, 0, 1);
    fields->addWidget(m_w, 1, 0);
    fields->addWidget(m_h, 1, 1);
    fields->addWidget(m_lock, 1, 2);
    fields->addWidget(m_opacity, 2, 0);
    fields->addWidget(m_angle, 2, 1);
    fields->addWidget(m_skewX, 3, 0);
    fields->addWidget(m_skewY, 3, 1);
    fields->setColumnStretch(0, 1);
    fields->setColumnStretch(1, 1);

    m_visible = checkbox(QStringLiteral("Visible"), this);
    m_visible->setObjectName(QStringLiteral("visibleToggle"));
    m_visible->setContentsMargins(0, 2, 0, 0);
    connect(m_visible, &QCheckBox::clicked, this, [this](bool on) {
        // Records no edit when the box already matches the layer.
        if (on != m_layer.visible)
            editLayer(on ? QStringLiteral("Show Layer") : QStringLiteral("Hide Layer"), [on](Layer& l) { l.visible = on; });
    });
    rows()->addWidget(m_visible);
    m_flipped = label(QString(), Text::caption, Tone::secondary, this);
    m_flipped->setObjectName(QStringLiteral("flippedNote"));
    rows()->addWidget(m_flipped);

    QHBoxLayout* booleanLayout = nullptr;
    m_booleanRow = PanelParts::hbox(this, 8, &booleanLayout);
    booleanLayout->addWidget(label(QStringLiteral("Boolean"), Text::callout, Tone::primary, m_booleanRow));
    m_boolean = new MenuButton(m_booleanRow);
    m_boolean->setObjectName(QStringLiteral("booleanPicker"));
    m_boolean->setFont(InspectorStyle::font(Text::callout));
    for (const char* name : {"None", "Union", "Subtract", "Intersect", "Difference"})
        m_boolean->addItem(QString::fromLatin1(name));
    connect(m_boolean, &QComboBox::activated, this, [this](int index) {
        // Menu positions 0..4 index allBooleanOps, so the item order must match that array.
        // refresh selects the item by the operation's integer value. A pick that equals the
        // operation already in effect is ignored.
        const BooleanOp op = allBooleanOps[size_t(std::clamp(index, 0, 4))];
        if (op != joiningOperation(m_layer))
            store().setBooleanOp(this->layerID(), op);
    });
    booleanLayout->addWidget(m_boolean, 1);
    rows()->addWidget(m_booleanRow);

    QLabel* maskValue = nullptr;
    m_maskRow = PanelParts::row(QStringLiteral("Mask"), &maskValue, this);
    maskValue->setText(QStringLiteral("Clips layers above"));
    rows()->addWidget(m_maskRow);
    buildArtboard();
}

void GeometrySection::buildArtboard()
{
    m_artboard = new QWidget(this);
    auto* column = new QVBoxLayout(m_artboard);
    column->setContentsMargins(0, 2, 0, 0);
    column->setSpacing(8);
    column->addWidget(divider(m_artboard));
    column->addSpacing(2);
    column->addWidget(sectionTitle(QStringLiteral("Artboard"), m_artboard));
    // Starts white. refresh sets the artboard's own colour, or white when it has none.
    m_boardColor = new ColorField(Color::white(), true, m_artboard);
    m_boardColor->setObjectName(QStringLiteral("artboardColor"));
    connect(m_boardColor, &ColorField::colorChanged, this,
            [this](const Color& color) { store().setArtboardBackground(layerID(), color); });
    column->addWidget(m_boardColor);
    m_includeFill = checkbox(QStringLiteral("Include fill in export"), m_artboard);
    m_includeFill->setObjectName(QStringLiteral("includeFill"));
    connect(m_includeFill, &QCheckBox::clicked, this, [this](bool on) {
        if (on != m_layer.includeFillInExport)
            editLayer(on ? QStringLiteral("Include Artboard Fill") : QStringLiteral("Exclude Artboard Fill"),
                      [on](Layer& l) { l.includeFillInExport = on; });
    });
    column->addWidget(m_includeFill);
    rows()->addWidget(m_artboard);
}

// This public form scans the children every call, with no cache.
QRectF GeometrySection::shownBounds(const Layer& layer) { return shownBounds(layer, layer.containsClippingMask()); }

bool GeometrySection::holdsMask(const Layer& layer)
{
    const LayerList& children = layer.kind.children;
    // Groups under 256 children are scanned directly, and any kept list is released.
    if (children.size() < maskAnswerKeptFrom) {
        m_maskLookedIn = LayerList(); // the layers of a page left behind are not held on to
        return layer.containsClippingMask();
    }
    // When the children share storage with the list last scanned, the earlier answer is reused.
    // Any other list is scanned and becomes the kept one.
    if (!m_maskLookedIn.sharesStorageWith(children)) {
        m_maskLookedIn = children;
        m_maskFound = layer.containsClippingMask();
    }
    return m_maskFound;
}

QRectF GeometrySection::shownBounds(const Layer& layer, bool holdsMask)
{
    // With a mask, the visible area is measured in the layer's parent space using an identity
    // outer transform.
    if (holdsMask)
        return Compose::visibleBounds(layer, QTransform());
    // A shape that does not fill its frame (a polygon, a star, a combined shape whose
    // operation cuts it down) shows the box the canvas draws round it while it stands
    // straight; turned or skewed, its frame.
    if (layer.rotation == 0 && layer.skewX == 0 && layer.skewY == 0) {
        // Maps the layer's resolved path through its own transform. A flat result, such as a
        // horizontal line with zero height, falls back to the frame.
        if (const std::optional<QPainterPath> path = Compose::resolvedPath(layer)) {
            const QRectF drawn = Compose::transform(layer).map(*path).boundingRect();
            if (drawn.width() > 0 && drawn.height() > 0)
                return drawn;
        }
    }
    return layer.frame;
}

BooleanOp GeometrySection::joiningOperation(const Layer& layer) const
{
    const std::optional<Page>& page = store().page();
    const std::optional<QString> parent = page ? page->parentOf(layer.id) : std::nullopt;
    const Layer* shape = parent ? page->find(*parent) : nullptr;
    // When the parent is a combined shape, the shape decides the member's operation. With no page,
    // no parent or another parent kind, the layer's own booleanOp is used.
    return shape && shape->kind.isShapeGroup() ? CombinedShape::operationFor(*shape, layer) : layer.booleanOp;
}

bool GeometrySection::isInsideCombinedShape(const Layer& layer) const
{
    const std::optional<Page>& page = store().page();
    if (!page)
        return false;
    // Walks every ancestor id, so a combined shape at any depth counts.
    for (const QString& id : page->ancestors(layer.id)) {
        const Layer* ancestor = page->find(id);
        if (ancestor && ancestor->kind.isShapeGroup())
            return true;
    }
    return false;
}

void GeometrySection::resize(Layer& layer, double value, bool width) const
{
    const QSizeF old = layer.frame.size();
    const double oldSide = width ? old.width() : old.height();
    const double otherSide = width ? old.height() : old.width();
    const double shownSide = width ? m_shown.width() : m_shown.height();
    // NaN and values below 1 become 1.
    const double wanted = std::isnan(value) ? 1 : std::max(value, 1.0);
    // The shown box scales with the frame: the frame's side changes by the same factor.
    const double side = shownSide == oldSide ? wanted : wanted / std::max(shownSide, 0.001) * oldSide;
    // With the ratio locked, the other side follows the same factor: 100×50 resized to width 200
    // gives height 100.
    const double other = layer.lockRatio ? side / std::max(oldSide, 0.001) * otherSide : otherSide;
    layer.resize(width ? QSizeF(side, other) : QSizeF(other, side));
}

void GeometrySection::refresh(const Layer& layer)
{
    m_layer = layer;
    // Both values are stored before the fields are set, because the field editors read m_shown and
    // m_layer.
    m_shown = shownBounds(layer, holdsMask(layer));
    // Alignment is enabled with two or more selected points, or when any ancestor of the layer is
    // an artboard.
    bool alignEnabled = store().selectedPoints().size() >= 2;
    if (!alignEnabled && store().page()) {
        for (const QString& id : store().page()->ancestors(layer.id)) {
            const Layer* ancestor = store().page()->find(id);
            if (ancestor && ancestor->isArtboard) {
                alignEnabled = true;
                break;
            }
        }
    }
    m_alignRow->refresh(alignEnabled);
    m_x->setValue(m_shown.x());
    m_y->setValue(m_shown.y());
    m_w->setValue(m_shown.width());
    m_h->setValue(m_shown.height());
    m_opacity->setValue(layer.opacity * 100);
    m_angle->setValue(layer.rotation);
    m_skewX->setValue(layer.skewX);
    m_skewY->setValue(layer.skewY);
    // Skew fields are hidden for artboards and images.
    const bool skews = !layer.isArtboard && !layer.kind.isImage();
    m_skewX->setVisible(skews);
    m_skewY->setVisible(skews);

    // Text layers get no ratio lock.
    m_lock->setVisible(!layer.kind.isText());
    setIcon(m_lock, layer.lockRatio ? QStringLiteral("lock.fill") : QStringLiteral("lock.open"), Tone::secondary, layer.lockRatio);
    m_lock->setToolTip(layer.lockRatio ? QStringLiteral("Unlock aspect ratio") : QStringLiteral("Lock aspect ratio"));

    m_visible->setChecked(layer.visible);
    QStringList flips;
    if (layer.flippedHorizontally)
        flips << QStringLiteral("Flipped horizontally");
    if (layer.flippedVertically)
        flips << QStringLiteral("Flipped vertically");
    m_flipped->setText(flips.join(QStringLiteral(" · ")));
    m_flipped->setVisible(!flips.isEmpty());

    // The picker shows for a layer with its own operation, or for any layer inside a combined
    // shape.
    const bool showsBoolean = layer.booleanOp != BooleanOp::None || isInsideCombinedShape(layer);
    m_booleanRow->setVisible(showsBoolean);
    m_boolean->setCurrentIndex(int(joiningOperation(layer)));
    m_maskRow->setVisible(layer.isMask);

    m_artboard->setVisible(layer.isArtboard);
    if (layer.isArtboard) {
        m_boardColor->setColor(layer.artboardColor.value_or(Color::white()));
        m_includeFill->setChecked(layer.includeFillInExport);
        // "Include fill" can only be ticked when the artboard has a background colour.
        m_includeFill->setEnabled(layer.artboardColor.has_value());
    }
}
