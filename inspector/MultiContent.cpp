/*
 * Builds the view shown for a selection of several layers and turns its edits into store changes.
 * The constructor lays out a header, the align row, a grid of six number fields and two colour
 * groups, fill and border. Number commits go through multiEditable and colour picks through
 * applyFill or applyBorderColor; all of them reach the store through editSelected, which raises
 * m_committing around the edit. show() takes the values already worked out in a Common, sets the
 * fields, and shows either the agreeing colour field or the "Mixed" row. Number fields edit the
 * ids in m_ids, which showFor swaps, while the colour edits read the store's current selection.
 */
#include "inspector/MultiContent.h"

#include "app/PaletteSymbols.h"
#include "core/Workers.h"
#include "document/DocumentStore.h"
#include "inspector/ColorField.h"
#include "inspector/ColorPopover.h"
#include "inspector/GeometrySection.h"
#include "inspector/InspectorStyle.h"
#include "inspector/NumberField.h"
#include "inspector/PanelSection.h"
#include "inspector/PropertiesPanel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>

using namespace InspectorStyle;

namespace {

// The two columns stretch alike, so the constructor's i / 2, i % 2 placement gives three even
// rows: X and Y, W and H, Opacity and Angle.
QGridLayout* fieldGrid()
{
    auto* layout = new QGridLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(12);
    layout->setVerticalSpacing(7);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
    return layout;
}

// NaN becomes 1 and anything below 1 is raised to 1. The old side is floored at 0.001 so the ratio
// never divides by zero. For example, with the ratio locked, a 100 × 50 frame given width 200 gets
// height 200 / 100 × 50 = 100; unlocked, it stays 50 high.
void resizeSide(Layer& layer, double value, bool width)
{
    const QSizeF old = layer.frame.size();
    const double side = std::isnan(value) ? 1 : std::max(value, 1.0);
    const double oldSide = std::max(width ? old.width() : old.height(), 0.001);
    const double otherOld = width ? old.height() : old.width();
    const double other = layer.lockRatio ? side / oldSide * otherOld : otherOld;
    layer.resize(width ? QSizeF(side, other) : QSizeF(other, side));
}

} // namespace

// std::to_chars with no precision writes the shortest text that reads back to the same value, e.g.
// an alpha of 0.5 gives "0.5".
QString MultiContent::agreementKey(const Color& color)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, color.alpha);
    return color.hex() + QLatin1Char('/') + QString::fromLatin1(text, int(result.ptr - text));
}

// The ids arrive by value, so sorting leaves the caller's list alone, and the same set gives the
// same key in any order. The length before each id keeps sets apart, e.g. {"ab"} gives "p:2.ab"
// while {"a", "b"} gives "p:1.a1.b".
QString MultiContent::coalescingKey(const QString& prefix, QStringList ids)
{
    std::sort(ids.begin(), ids.end());
    QString key = prefix;
    for (const QString& id : ids)
        key += QString::number(id.size()) + QLatin1Char('.') + id;
    return key;
}

void MultiContent::showFor(const QSet<QString>& ids)
{
    // The ids served before (the last large selection, kept while the view was aside) are
    // let go on the pool when this view held the last of them: taking thousands apart
    // reaches each id's string, which no cache holds (3 ms of an Ungroup of 60,000).
    QSet<QString> former = std::exchange(m_ids, ids);
    // isDetached means no other copy shares the set, so dropping it here would free every string.
    // A shared or small set is simply dropped on this thread.
    if (former.size() >= letGoAsideFrom && former.isDetached()) {
        Workers::letGoOn(Workers::Pool::panels, std::move(former));
    }
}

MultiContent::MultiContent(PropertiesPanel& panel, const QSet<QString>& ids, QWidget* parent)
    : QWidget(parent), m_panel(panel), m_store(panel.store()), m_ids(ids)
{
    setObjectName(QStringLiteral("multiContent"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(18);
    column->setAlignment(Qt::AlignTop);

    QHBoxLayout* header = nullptr;
    QWidget* headerBox = PanelParts::hbox(this, 8, &header);
    auto* symbol = new QLabel(headerBox);
    registerSymbols();
    symbol->setPixmap(Palette::symbol(QStringLiteral("square.on.square"), color(this, Tone::secondary), 18, devicePixelRatioF()));
    header->addWidget(symbol);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    m_count = label(QString(), Text::headline, Tone::primary, headerBox);
    m_count->setObjectName(QStringLiteral("selected-layer"));
    m_caption = elidedLabel(Text::caption, Tone::secondary, headerBox);
    names->addWidget(m_count);
    names->addWidget(m_caption);
    header->addLayout(names, 1);
    column->addWidget(headerBox);
    column->addWidget(divider(this));

    m_alignRow = new AlignRow(m_store, this);
    column->addWidget(m_alignRow);

    auto* geometry = new QVBoxLayout;
    geometry->setSpacing(8);
    geometry->addWidget(sectionTitle(QStringLiteral("Position & Size"), this));
    QGridLayout* fields = fieldGrid();
    // The order here must match the values array in show(), which sets the fields by index.
    // Opacity is typed in percent and stored as a fraction clamped to 0…1, with NaN giving 0.
    // Angle keeps the sign of fmod, so 370 gives 10 and -450 gives -90.
    m_fields = {
        multiEditable(QStringLiteral("X"), {}, [](Layer& l, double v) { l.frame.moveLeft(v); }),
        multiEditable(QStringLiteral("Y"), {}, [](Layer& l, double v) { l.frame.moveTop(v); }),
        multiEditable(QStringLiteral("W"), {}, [](Layer& l, double v) { resizeSide(l, v, true); }),
        multiEditable(QStringLiteral("H"), {}, [](Layer& l, double v) { resizeSide(l, v, false); }),
        multiEditable(QStringLiteral("Opacity"), QStringLiteral("%"),
                      [](Layer& l, double v) { l.opacity = std::isnan(v) ? 0 : std::clamp(v / 100, 0.0, 1.0); }),
        multiEditable(QStringLiteral("Angle"), QStringLiteral("°"), [](Layer& l, double v) { l.rotation = std::fmod(v, 360.0); }),
    };
    for (int i = 0; i < m_fields.size(); ++i)
        fields->addWidget(m_fields[i], i / 2, i % 2);
    geometry->addLayout(fields);
    column->addLayout(geometry);

    // Each colour group carries its own divider, so hiding a group hides its rule too.
    m_fillGroup = colorRow(true);
    column->addWidget(m_fillGroup);
    m_borderGroup = colorRow(false);
    column->addWidget(m_borderGroup);
}

// Both the ColorField, used when the layers agree, and the "Mixed" row with its swatch are built
// up front. show() makes exactly one of the pair visible, and both report through the same apply
// lambda.
QWidget* MultiContent::colorRow(bool fill)
{
    auto* group = new QWidget(this);
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(divider(group));
    column->addSpacing(18);
    auto* rows = new QVBoxLayout;
    rows->setSpacing(8);
    rows->addWidget(sectionTitle(fill ? QStringLiteral("Fill") : QStringLiteral("Border"), group));
    auto* field = new ColorField(Color::black(), true, group);
    field->setObjectName(fill ? QStringLiteral("multiFillColor") : QStringLiteral("multiBorderColor"));
    QHBoxLayout* mixedLayout = nullptr;
    QWidget* mixed = PanelParts::hbox(group, 8, &mixedLayout);
    mixed->setObjectName(fill ? QStringLiteral("multiFillMixed") : QStringLiteral("multiBorderMixed"));
    auto* swatch = new ColorPopoverButton(Color::black(), true, mixed);
    mixedLayout->addWidget(swatch);
    QLabel* word = label(QStringLiteral("Mixed"), Text::body, Tone::tertiary, mixed);
    word->setFont(monospaced(Text::body));
    mixedLayout->addWidget(word);
    mixedLayout->addStretch(1);
    const auto apply = [this, fill](const Color& color) { fill ? applyFill(color) : applyBorderColor(color); };
    connect(field, &ColorField::colorChanged, this, apply);
    connect(swatch, &ColorPopoverButton::colorPicked, this, apply);
    rows->addWidget(field);
    rows->addWidget(mixed);
    if (fill) {
        m_fillField = field;
        m_fillMixed = mixed;
        m_fillSwatch = swatch;
    } else {
        m_borderField = field;
        m_borderMixed = mixed;
        m_borderSwatch = swatch;
        QGridLayout* widthGrid = fieldGrid();
        // Only the first border's thickness changes; NaN and negatives become 0, and layers
        // without borders are left as they are.
        m_borderWidth = multiEditable(QStringLiteral("Width"), {}, [](Layer& l, double v) {
            if (!l.borders.isEmpty())
                l.borders.first().thickness = std::isnan(v) ? 0 : std::max(v, 0.0);
        });
        widthGrid->addWidget(m_borderWidth, 0, 0);
        rows->addLayout(widthGrid);
    }
    column->addLayout(rows);
    return group;
}

// The field's label is also the undo name, e.g. "Change X". Each commit passes no coalescing key,
// so every commit is its own step, and it acts on the ids the view serves, sorted.
NumberField* MultiContent::multiEditable(const QString& label, const QString& suffix,
                                         std::function<void(Layer&, double)> apply)
{
    auto* field = new NumberField(label, suffix, this);
    connect(field, &NumberField::committed, this, [this, label, apply](double value) {
        // Listed and sorted only when a value is committed, not every time the view is made.
        QStringList ids = m_ids.values();
        std::sort(ids.begin(), ids.end());
        editSelected(ids, QStringLiteral("Change ") + label, std::nullopt,
                     [&apply, value](Layer& layer) { apply(layer, value); });
    });
    return field;
}

// The flag stays set only across the store call; committing() lets the panel tell a change this
// view made from one made elsewhere.
void MultiContent::editSelected(const QStringList& ids, const QString& name, const std::optional<QString>& coalescing,
                                const std::function<void(Layer&)>& change)
{
    // The panel shows what a change of its own stored before the field shows it again.
    m_committing = true;
    m_store.edit(ids, name, coalescing, change);
    m_committing = false;
}

// Layers without fills, or whose first fill is a gradient, are left unchanged. Picks on the same
// set of ids share one coalescing key.
void MultiContent::applyFill(const Color& color)
{
    const QStringList ids = m_store.selection().values();
    editSelected(ids, QStringLiteral("Change Fill"), coalescingKey(QStringLiteral("multiFill:"), ids), [color](Layer& layer) {
        if (!layer.fills.isEmpty() && !layer.fills.first().paint.isGradient())
            layer.fills.first().paint = Paint::solid(color);
    });
}

// Only the first border's colour changes; layers without borders are left as they are.
void MultiContent::applyBorderColor(const Color& color)
{
    const QStringList ids = m_store.selection().values();
    editSelected(ids, QStringLiteral("Change Border"), coalescingKey(QStringLiteral("multiBorder:"), ids),
                 [color](Layer& layer) {
                     if (!layer.borders.isEmpty())
                         layer.borders.first().color = color;
                 });
}

// The caption is empty when there is no page name. The fill and border colours go to both the
// field and the swatch, so whichever of the two shows is current.
void MultiContent::show(const Common& shown, qsizetype count, const std::optional<QString>& pageName)
{
    m_count->setText(QString::number(count) + QStringLiteral(" layers"));
    m_caption->setFullText(pageName ? QStringLiteral("on ") + *pageName : QString());
    m_alignRow->refresh(true);
    const std::optional<double> values[] = {shown.x, shown.y, shown.w, shown.h, shown.opacity, shown.angle};
    for (int i = 0; i < m_fields.size(); ++i)
        m_fields[i]->setValue(values[i]);
    m_fillGroup->setVisible(shown.fillGroup);
    m_fillField->setVisible(shown.fillAgrees);
    m_fillMixed->setVisible(!shown.fillAgrees);
    m_fillField->setColor(shown.fillColor);
    m_fillSwatch->setColor(shown.fillColor);
    m_borderGroup->setVisible(shown.borderGroup);
    m_borderField->setVisible(shown.borderAgrees);
    m_borderMixed->setVisible(!shown.borderAgrees);
    m_borderField->setColor(shown.borderColor);
    m_borderSwatch->setColor(shown.borderColor);
    m_borderWidth->setValue(shown.borderWidth);
}
