/*
 * Builds the Export section: a segmented SVG/PNG/JPG picker, a scale menu, an export button and a
 * caption. The chosen format and scale are kept on the panel, not here. Each click writes the new
 * value to the panel and then calls showChoices, which reads both values back to set the checked
 * button, the scale menu and the caption. refresh records whether the layer is an artboard and
 * titles the button, then calls showChoices.
 */
#include "inspector/ExportSection.h"

#include "inspector/InspectorStyle.h"
#include "inspector/PropertiesPanel.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace InspectorStyle;

namespace {

// The click handler and showChoices both index this array by button id. Its order must therefore
// match the order of the titles handed to the picker.
constexpr ExportFormat formats[] = {ExportFormat::svg, ExportFormat::png,
                                                    ExportFormat::jpg};

} // namespace

ExportSection::ExportSection(PropertiesPanel& panel, const QString& layerID) : PanelSection(panel, layerID)
{
    rows()->addWidget(sectionTitle(QStringLiteral("Export"), this));
    QHBoxLayout* line = nullptr;
    QWidget* choices = PanelParts::hbox(this, 8, &line);
    m_formats = new QButtonGroup(this);
    QStringList titles;
    QStringList names;
    for (ExportFormat format : formats) {
        titles << extensionOf(format).toUpper();
        names << QStringLiteral("exportFormat-") + extensionOf(format);
    }
    QWidget* formatPicker = PanelParts::segmented(choices, m_formats, titles, names);
    formatPicker->setMaximumWidth(150);
    line->addWidget(formatPicker, 1);
    connect(m_formats, &QButtonGroup::idClicked, this, [this](int id) {
        // The clicked id indexes `formats` directly. showChoices then re-reads the panel, so the
        // checked button and the raster-only controls follow what the panel accepted.
        this->panel().setExportFormat(formats[id]);
        showChoices();
    });
    m_scale = new MenuButton(choices);
    m_scale->setObjectName(QStringLiteral("exportScale"));
    m_scale->setFont(InspectorStyle::font(Text::callout));
    m_scale->addItems({QStringLiteral("1x"), QStringLiteral("2x"), QStringLiteral("3x")});
    m_scale->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(m_scale, &QComboBox::activated, this, [this](int index) {
        // Menu index 0..2 becomes scale 1..3. For example, picking "2x" (index 1) stores 2.
        this->panel().setExportScale(index + 1);
        showChoices();
    });
    line->addWidget(m_scale);
    line->addStretch(1);
    rows()->addWidget(choices);

    m_button = new QPushButton(this);
    m_button->setObjectName(QStringLiteral("exportButton"));
    m_button->setFont(InspectorStyle::font(Text::callout));
    connect(m_button, &QPushButton::clicked, this, [this] { this->panel().exportSelection(); });
    rows()->addWidget(m_button);
    m_caption = label(QString(), Text::caption, Tone::secondary, this);
    m_caption->setObjectName(QStringLiteral("exportCaption"));
    rows()->addWidget(m_caption);
}

// The artboard test comes before the kind, so an artboard is always called "Artboard" whatever its
// kind. A type outside the switch falls through to "Layer".
QString ExportSection::kindWord(const Layer& layer)
{
    if (layer.isArtboard)
        return QStringLiteral("Artboard");
    switch (layer.kind.type) {
    case LayerKind::Type::Group: return QStringLiteral("Group");
    case LayerKind::Type::ShapeGroup: return QStringLiteral("Combined Shape");
    case LayerKind::Type::Path: return layer.kind.path.closed ? QStringLiteral("Path") : QStringLiteral("Open Path");
    case LayerKind::Type::Text: return QStringLiteral("Text");
    case LayerKind::Type::Image: return QStringLiteral("Image");
    }
    return QStringLiteral("Layer");
}

void ExportSection::showChoices()
{
    const ExportFormat format = panel().exportFormat();
    const double scale = panel().exportScale();
    // 3 is the length of `formats`.
    for (int i = 0; i < 3; ++i)
        m_formats->button(i)->setChecked(formats[i] == format);
    // SVG is scale-free, so the scale menu and the size caption only show for PNG and JPG.
    const bool raster = format != ExportFormat::svg;
    m_scale->setVisible(raster);
    // Maps the stored scale to a menu index with clamping. A scale of 2.0 selects index 1, and 7
    // selects index 2 ("3x").
    m_scale->setCurrentIndex(std::clamp(int(scale) - 1, 0, 2));
    m_caption->setVisible(raster);
    // m_artboard is the value the last refresh stored. Before any refresh it is false, so the
    // caption reads "layer".
    m_caption->setText(QStringLiteral("Sized to this ") + (m_artboard ? QStringLiteral("artboard") : QStringLiteral("layer"))
                       + QStringLiteral(", at ") + QString::number(qint64(scale)) + QStringLiteral("x."));
}

void ExportSection::refresh(const Layer& layer)
{
    // Stored before showChoices because the caption reads it.
    m_artboard = layer.isArtboard;
    m_button->setText(QStringLiteral("Export ") + kindWord(layer) + QStringLiteral("…"));
    showChoices();
}
