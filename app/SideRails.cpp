/*
 * Holds helpers shared by both rails: a builder for the section header row, a styler for rail
 * lists, and a recursive search for a layer by id through a layer tree.
 */
#include "app/SideRails.h"

#include <QAbstractScrollArea>
#include <QHBoxLayout>
#include <QLabel>

QWidget* railHeader(const QString& title, const QString& help, QWidget* leading, QWidget* accessory, QWidget* parent)
{
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 10, 12, 6);
    row->setSpacing(6);
    if (leading)
        row->addWidget(leading, 0, Qt::AlignVCenter);
    auto* label = new QLabel(title, header);
    // This object name lets callers find the title with findChild. RightRail does this to set the
    // chat title's tooltip.
    label->setObjectName(QStringLiteral("railTitle"));
    QFont font = label->font();
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setToolTip(help);
    row->addWidget(label, 0, Qt::AlignVCenter);
    row->addStretch(1);
    if (accessory)
        row->addWidget(accessory, 0, Qt::AlignVCenter);
    return header;
}

void styleRailList(QAbstractScrollArea* list)
{
    QPalette colours = list->palette();
    // Base is the colour a list paints under its items; setting it to Window makes the list blend
    // into the rail behind it.
    colours.setColor(QPalette::Base, colours.color(QPalette::Window));
    list->setPalette(colours);
    list->setFrameShape(QFrame::NoFrame);
    list->setContentsMargins(6, 0, 6, 0);
}

namespace LayerLookup {

std::optional<Layer> find(const QString& id, const LayerList& layers)
{
    for (const Layer& layer : layers) {
        if (layer.id == id)
            return layer;
        // The search only descends into kinds that have children, and it returns the first match.
        // A duplicate id found later in the tree is never reached.
        if (layer.kind.hasChildren()) {
            if (auto found = find(id, layer.children()))
                return found;
        }
    }
    return std::nullopt;
}

} // namespace LayerLookup
