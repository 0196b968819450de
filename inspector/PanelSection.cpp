/*
 * Builds the frame that every inspector section shares, and the small widgets the sections are
 * made from. A section stacks an optional divider above a top-aligned column of rows. Subclasses
 * add widgets to rows(), or to grids made by grid(), in the order they call them. Edits go through
 * editLayer to the panel's DocumentStore as one named edit of the layer id the section holds at
 * that moment, so after a rebind later commits go to the new layer.
 */
#include "inspector/PanelSection.h"

#include "document/DocumentStore.h"
#include "inspector/InspectorStyle.h"
#include "inspector/NumberField.h"
#include "inspector/PropertiesPanel.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QToolButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace InspectorStyle;

// The outer column has no margins or spacing, so only the divider and its 18 px gap sit above
// m_rows.
PanelSection::PanelSection(PropertiesPanel& panel, const QString& layerID, bool divider)
    : m_panel(panel), m_id(layerID)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    if (divider) {
        outer->addWidget(InspectorStyle::divider(this));
        outer->addSpacing(18);
    }
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(8);
    m_rows->setAlignment(Qt::AlignTop);
    outer->addLayout(m_rows);
}

DocumentStore& PanelSection::store() const { return m_panel.store(); }

// Each call appends a new grid below what is already in the rows, so the order of calls sets the
// vertical order.
QGridLayout* PanelSection::grid()
{
    auto* layout = new QGridLayout;
    layout->setHorizontalSpacing(12);
    layout->setVerticalSpacing(7);
    layout->setContentsMargins(0, 0, 0, 0);
    m_rows->addLayout(layout);
    return layout;
}

void PanelSection::editLayer(const QString& actionName, const std::function<void(Layer&)>& change)
{
    // m_id is read when the edit runs, not when the control was wired, so fields wired once keep
    // working after rebind.
    store().edit({m_id}, actionName, std::nullopt, change);
}

NumberField* PanelSection::editable(const QString& label, const QString& suffix, std::function<void(Layer&, double)> apply)
{
    auto* field = new NumberField(label, suffix, this);
    // label and apply are captured by value, so the field outlives the arguments. A commit on the
    // "Bright" field becomes the step "Change Bright".
    connect(field, &NumberField::committed, this, [this, label, apply](double value) {
        editLayer(QStringLiteral("Change ") + label, [&apply, value](Layer& layer) { apply(layer, value); });
    });
    return field;
}

namespace PanelParts {

QWidget* hbox(QWidget* parent, int spacing, QHBoxLayout** layout)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    // The layout out-parameter is optional; callers that only need the box pass null.
    if (layout)
        *layout = row;
    return box;
}

QWidget* row(const QString& label, QLabel** value, QWidget* parent)
{
    QHBoxLayout* layout = nullptr;
    QWidget* box = hbox(parent, 6, &layout);
    layout->addWidget(InspectorStyle::label(label, Text::callout, Tone::secondary, box));
    layout->addStretch(1);
    // The value label starts empty; callers fill it through the `value` out-parameter.
    QLabel* shown = InspectorStyle::label(QString(), Text::callout, Tone::primary, box);
    layout->addWidget(shown);
    if (value)
        *value = shown;
    return box;
}

QWidget* segmented(QWidget* parent, QButtonGroup* group, const QStringList& titles, const QStringList& names,
                   const QStringList& symbols)
{
    QHBoxLayout* layout = nullptr;
    QWidget* box = PanelParts::hbox(parent, 0, &layout);
    group->setExclusive(true);
    for (int i = 0; i < titles.size(); ++i) {
        auto* button = new QToolButton(box);
        // QStringList::value gives an empty string past the end, so a symbols list shorter than
        // titles leaves the trailing segments as text buttons.
        if (symbols.value(i).isEmpty()) {
            button->setText(titles[i]);
        } else {
            setIcon(button, symbols[i], Tone::secondary);
            button->setIconSize(QSize(14, 14));
            button->setToolTip(titles[i]);
            button->setAccessibleName(titles[i]);
        }
        button->setObjectName(names.value(i));
        button->setCheckable(true);
        button->setFont(font(Text::callout));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setToolButtonStyle(symbols.value(i).isEmpty() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
        // The button id is its index in `titles`, and idClicked handlers use it to index their own
        // tables.
        group->addButton(button, i);
        layout->addWidget(button);
    }
    return box;
}

} // namespace PanelParts
