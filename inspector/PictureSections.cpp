/*
 * Builds the inspector sections for picture layers: image adjustments with crop, the paint brush,
 * and the eraser. Also builds a push button that fits its title to its width. Each section creates
 * its widgets once and wires them to the DocumentStore, and refresh copies the current layer and
 * store values back into them. Image adjustments are named layer edits through editLayer, while
 * brush and eraser settings go straight to store setters. Fields show percentages while the store
 * keeps fractions, so values are multiplied by 100 on refresh and divided on commit.
 */
#include "inspector/PictureSections.h"

#include "document/DocumentStore.h"
#include "inspector/ColorPopover.h"
#include "inspector/InspectorStyle.h"
#include "inspector/NumberField.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <cmath>

using namespace InspectorStyle;

namespace {

// At least `low`, then at most `high`: a value that is not a number becomes `low`.
double limit(double value, double low, double high) { return std::min(std::max(value, low), high); }

// NaN and negatives give 0 and values above 100 are capped, so 40 gives 0.4 and 150 gives 1.
double percentToUnit(double value) { return std::isnan(value) || value < 0 ? 0 : std::min(value, 100.0) / 100; }

QPushButton* button(const QString& title, Text text, QWidget* parent, const QString& name)
{
    auto* result = new QPushButton(title, parent);
    result->setFont(InspectorStyle::font(text));
    result->setObjectName(name);
    return result;
}

// One eraser pick mode: the store value, the icon name, the segment tooltip, and the instruction
// shown under the fields.
struct PickChoice {
    DocumentStore::PixelPick pick;
    const char* symbol;
    const char* help;
    const char* instruction;
};

// The array index is both the segment's button id and the index refresh reads. refresh finds the
// button and instruction with int(pixelPick()), so this order must follow the enum's numbering.
constexpr PickChoice picks[] = {
    {DocumentStore::PixelPick::brush, "eraser", "Rub it out", "Press E, then paint over the picture."},
    {DocumentStore::PixelPick::box, "square.dashed", "Box", "Drag a box, then Delete."},
    {DocumentStore::PixelPick::oval, "circle.dashed", "Oval", "Drag an oval, then Delete. Shift keeps it round."},
    {DocumentStore::PixelPick::wand, "wand.and.stars", "Same color", "Click a color to select it, then Delete."},
};

} // namespace

// --- Fitting button

FittingButton::FittingButton(QWidget* parent) : QPushButton(parent)
{
    // An ignored horizontal policy lets the layout decide the width instead of the text, and fit
    // then shapes the text to that width.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void FittingButton::setTitle(const QString& title)
{
    m_title = title;
    setToolTip(title);
    setAccessibleName(title);
    // The text is refitted at once, because the width may not change and so no resize would
    // follow.
    fit();
}

void FittingButton::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    fit();
}

void FittingButton::fit()
{
    // 12 px is kept for the button's padding. If the width leaves no room, the full title is set,
    // as the widget is not laid out yet.
    const int room = std::max(0, width() - 12);
    const QFontMetrics metrics = fontMetrics();
    if (room == 0 || metrics.horizontalAdvance(m_title) <= room) {
        setText(m_title);
        return;
    }
    // Too long for one line: two lines at the title's parenthesis, when each fits;
    // only then is the end cut off.
    const qsizetype cut = m_title.indexOf(QStringLiteral(" ("));
    // mid(cut + 1) drops the space, so "Cropping… (Return / Esc)" splits into "Cropping…" and
    // "(Return / Esc)". A title that starts with " (" gives cut 0 and skips the split.
    if (cut > 0) {
        const QString first = m_title.left(cut);
        const QString second = m_title.mid(cut + 1);
        if (metrics.horizontalAdvance(first) <= room && metrics.horizontalAdvance(second) <= room) {
            setText(first + QLatin1Char('\n') + second);
            return;
        }
    }
    // Elision is the last resort, used only when there is no parenthesis or either half is too
    // wide.
    setText(metrics.elidedText(m_title, Qt::ElideRight, room));
}

// --- Image

ImageSection::ImageSection(PropertiesPanel& panel, const QString& id) : PanelSection(panel, id)
{
    rows()->addWidget(sectionTitle(QStringLiteral("Image"), this));
    // The store keeps brightness from -1 to 1 and shows it ×100, so 50 stores 0.5. Contrast and
    // saturation are fractions shown as percents: 150 stores 1.5, clamped to 0.25–4 and 0–2.
    m_bright = editable(QStringLiteral("Bright"), {}, [](Layer& l, double v) { l.brightness = limit(v / 100, -1, 1); });
    m_contrast = editable(QStringLiteral("Contrast"), QStringLiteral("%"), [](Layer& l, double v) { l.contrast = limit(v / 100, 0.25, 4); });
    m_sat = editable(QStringLiteral("Sat"), QStringLiteral("%"), [](Layer& l, double v) { l.saturation = limit(v / 100, 0, 2); });
    m_crop = new FittingButton(this);
    m_crop->setObjectName(QStringLiteral("cropButton"));
    m_crop->setFont(InspectorStyle::font(Text::callout));
    m_crop->setTitle(QStringLiteral("Crop"));
    // A toggle: if this layer is already being cropped the crop ends; otherwise cropping starts on
    // this layer.
    connect(m_crop, &QPushButton::clicked, this, [this] {
        const bool cropping = store().croppingID() == layerID();
        store().setCroppingID(cropping ? std::nullopt : std::optional<QString>(layerID()));
    });
    QGridLayout* fields = grid();
    fields->addWidget(m_bright, 0, 0);
    fields->addWidget(m_contrast, 0, 1);
    fields->addWidget(m_sat, 1, 0);
    fields->addWidget(m_crop, 1, 1);
    fields->setColumnStretch(0, 1);
    fields->setColumnStretch(1, 1);

    QHBoxLayout* line = nullptr;
    QWidget* buttons = PanelParts::hbox(this, 6, &line);
    m_reset = button(QStringLiteral("Reset color"), Text::caption, buttons, QStringLiteral("resetColor"));
    connect(m_reset, &QPushButton::clicked, this, [this] {
        // These neutral values are exactly the ones refresh compares against to hide "Reset
        // color".
        editLayer(QStringLiteral("Reset Adjustments"), [](Layer& l) {
            l.brightness = 0;
            l.contrast = 1;
            l.saturation = 1;
        });
    });
    m_removeCrop = button(QStringLiteral("Remove crop"), Text::caption, buttons, QStringLiteral("removeCrop"));
    connect(m_removeCrop, &QPushButton::clicked, this, [this] { store().removeCrop(layerID()); });
    line->addWidget(m_reset);
    line->addWidget(m_removeCrop);
    line->addStretch(1);
    rows()->addWidget(buttons);
}

QString ImageSection::croppingTitle() { return QStringLiteral("Cropping… (Return / Esc)"); }

void ImageSection::refresh(const Layer& layer)
{
    // Fractions in the model become percent-style numbers in the fields, the reverse of the commit
    // lambdas.
    m_bright->setValue(layer.brightness * 100);
    m_contrast->setValue(layer.contrast * 100);
    m_sat->setValue(layer.saturation * 100);
    // The title follows the store's cropping id, so another layer's crop shows plain "Crop" here.
    m_crop->setTitle(store().croppingID() == layer.id ? croppingTitle() : QStringLiteral("Crop"));
    // An exact comparison, so reset shows as soon as any adjustment differs from the values the
    // reset button writes.
    const bool neutral = layer.brightness == 0 && layer.contrast == 1 && layer.saturation == 1;
    m_reset->setVisible(!neutral);
    m_removeCrop->setVisible(layer.crop.has_value());
}

// --- Brush

BrushSection::BrushSection(PropertiesPanel& panel, const QString& id) : PanelSection(panel, id)
{
    QHBoxLayout* header = nullptr;
    QWidget* headerBox = PanelParts::hbox(this, 6, &header);
    header->addWidget(sectionTitle(QStringLiteral("Brush"), headerBox));
    header->addStretch(1);
    m_arm = iconButton(QStringLiteral("paintbrush.pointed"), QStringLiteral("Paint on this picture (B)"), headerBox);
    m_arm->setObjectName(QStringLiteral("armBrush"));
    // The layer is selected alone first, so the brush paints this picture. A second click returns
    // to the select tool.
    connect(m_arm, &QToolButton::clicked, this, [this] {
        DocumentStore& s = store();
        s.setSelection({layerID()});
        if (s.tool() == DocumentStore::Tool::brush) {
            s.setTool(DocumentStore::Tool::select);
        } else {
            s.setTool(DocumentStore::Tool::brush);
            s.setStatus(QStringLiteral("Paint on a picture. Escape when you're done."));
        }
    });
    header->addWidget(m_arm);
    rows()->addWidget(headerBox);

    m_color = new ColorPopoverButton(Color::black(), true, this);
    m_color->setObjectName(QStringLiteral("brushColor"));
    connect(m_color, &ColorPopoverButton::colorPicked, this, [this](const Color& c) { store().setBrushColor(c); });
    m_size = new NumberField(QStringLiteral("Size"), {}, this);
    // NaN from an empty or invalid entry becomes the smallest radius, 0.5, and smaller values are
    // raised to it.
    connect(m_size, &NumberField::committed, this, [this](double v) { store().setBrushRadius(std::isnan(v) ? 0.5 : std::max(v, 0.5)); });
    m_soft = new NumberField(QStringLiteral("Soft"), QStringLiteral("%"), this);
    connect(m_soft, &NumberField::committed, this, [this](double v) { store().setBrushSoftness(percentToUnit(v)); });
    QGridLayout* fields = grid();
    fields->addWidget(m_color, 0, 0);
    fields->addWidget(m_size, 0, 1);
    fields->addWidget(m_soft, 0, 2);
    fields->setColumnStretch(1, 1);
    fields->setColumnStretch(2, 1);
    QLabel* hint = label(QStringLiteral("Press B, then paint on the picture."), Text::caption, Tone::tertiary, this);
    rows()->addWidget(hint);
}

// Brush settings belong to the store, not to the layer, so the layer argument is unused.
void BrushSection::refresh(const Layer&)
{
    const DocumentStore& s = store();
    const bool armed = s.tool() == DocumentStore::Tool::brush;
    // The armed flag passed to setIcon follows whether the store's tool is the brush.
    setIcon(m_arm, QStringLiteral("paintbrush.pointed"), Tone::secondary, armed);
    m_color->setColor(s.brushColor());
    m_size->setValue(s.brushRadius());
    m_soft->setValue(s.brushSoftness() * 100);
}

// --- Eraser

EraserSection::EraserSection(PropertiesPanel& panel, const QString& id) : PanelSection(panel, id)
{
    rows()->addWidget(sectionTitle(QStringLiteral("Eraser"), this));
    m_picks = new QButtonGroup(this);
    QStringList helps, names, symbols;
    // Titles, object names and icons are built in the order of `picks`, which keeps segment ids
    // and array indexes the same.
    for (const PickChoice& choice : picks) {
        helps << QString::fromLatin1(choice.help);
        names << QStringLiteral("pick-") + DocumentStore::rawValue(choice.pick);
        symbols << QString::fromLatin1(choice.symbol);
    }
    QWidget* segments = PanelParts::segmented(this, m_picks, helps, names, symbols);
    // The clicked segment id maps back to its pick, chosen for this layer.
    connect(m_picks, &QButtonGroup::idClicked, this, [this](int index) { store().choosePixelPick(picks[index].pick, layerID()); });
    rows()->addWidget(segments);

    m_size = new NumberField(QStringLiteral("Size"), {}, this);
    // The erase radius has a floor of 1, and NaN falls back to that floor.
    connect(m_size, &NumberField::committed, this, [this](double v) { store().setEraseRadius(std::isnan(v) ? 1 : std::max(v, 1.0)); });
    m_soft = new NumberField(QStringLiteral("Soft"), QStringLiteral("%"), this);
    connect(m_soft, &NumberField::committed, this, [this](double v) { store().setEraseSoftness(percentToUnit(v)); });
    m_tolerance = new NumberField(QStringLiteral("Tolerance"), {}, this);
    connect(m_tolerance, &NumberField::committed, this,
            [this](double v) { store().setWandTolerance(int(std::trunc(limit(v, 1, 160)))); });
    QGridLayout* fields = grid();
    fields->addWidget(m_size, 0, 0);
    fields->addWidget(m_soft, 0, 1);
    // Tolerance shares the size cell, and only one shows at a time. refresh shows size only for
    // the rub-out pick and tolerance only for the wand, and shows neither for box and oval.
    fields->addWidget(m_tolerance, 0, 0);
    fields->setColumnStretch(0, 1);
    fields->setColumnStretch(1, 1);
    m_instruction = label(QString(), Text::caption, Tone::tertiary, this);
    m_instruction->setObjectName(QStringLiteral("eraserInstruction"));
    m_instruction->setWordWrap(true);
    rows()->addWidget(m_instruction);

    QHBoxLayout* line = nullptr;
    m_strokesRow = PanelParts::hbox(this, 6, &line);
    m_strokes = label(QString(), Text::caption, Tone::secondary, m_strokesRow);
    m_strokes->setObjectName(QStringLiteral("strokeCount"));
    auto* restore = button(QStringLiteral("Restore"), Text::callout, m_strokesRow, QStringLiteral("restoreErased"));
    restore->setToolTip(QStringLiteral("Bring the whole image back. Nothing was ever removed from it."));
    // The layer is selected first so clearErasing acts on this picture.
    connect(restore, &QPushButton::clicked, this, [this] {
        store().setSelection({layerID()});
        store().clearErasing();
    });
    line->addWidget(m_strokes);
    line->addStretch(1);
    line->addWidget(restore);
    rows()->addWidget(m_strokesRow);
}

void EraserSection::refresh(const Layer& layer)
{
    const DocumentStore& s = store();
    // Used both as the button id in m_picks and as the index into `picks`.
    const int chosen = int(s.pixelPick());
    m_picks->button(chosen)->setChecked(true);
    const bool rub = s.pixelPick() == DocumentStore::PixelPick::brush;
    const bool wand = s.pixelPick() == DocumentStore::PixelPick::wand;
    m_size->setVisible(rub);
    m_soft->setVisible(rub);
    m_tolerance->setVisible(wand);
    m_size->setValue(s.eraseRadius());
    m_soft->setValue(s.eraseSoftness() * 100);
    m_tolerance->setValue(s.wandTolerance());
    m_instruction->setText(QString::fromLatin1(picks[chosen].instruction));
    // Only strokes whose erases() is true count, so the row reports what Restore would undo.
    const auto erases = std::count_if(layer.eraseStrokes.cbegin(), layer.eraseStrokes.cend(),
                                      [](const EraseStroke& stroke) { return stroke.erases(); });
    // With no erasing strokes the count and Restore are hidden together.
    m_strokesRow->setVisible(erases > 0);
    // 1 gives "1 stroke" and 3 gives "3 strokes". The qint64 cast matches "%lld" whatever type
    // count_if returns.
    m_strokes->setText(QString::asprintf("%lld", qint64(erases)) + QStringLiteral(" stroke")
                       + (erases == 1 ? QString() : QStringLiteral("s")));
}
