/*
 * Builds the inspector's list sections and the fill list among them. ListSection keeps one divider
 * and one block per item of the layer, growing or trimming from the end on each refresh; each
 * section supplies the count, add, make and refresh steps. A fill block switches between a solid
 * color and a gradient's controls, and keeps one color row per gradient stop in the same
 * grow-and-trim way. Every edit goes straight to the DocumentStore by layer ID and index, and the
 * widgets only show what refresh hands them.
 */
#include "inspector/PaintSections.h"

#include "document/DocumentStore.h"
#include "inspector/ColorField.h"
#include "inspector/ColorPopover.h"
#include "inspector/InspectorStyle.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

using namespace InspectorStyle;

// The add out-pointer may be null. The button's object name is "add-" plus the title.
QWidget* listHeader(const QString& title, const QString& help, QToolButton** add, QWidget* parent)
{
    QHBoxLayout* layout = nullptr;
    QWidget* box = PanelParts::hbox(parent, 6, &layout);
    layout->addWidget(sectionTitle(title, box));
    layout->addStretch(1);
    QToolButton* button = iconButton(QStringLiteral("plus"), help, box);
    button->setObjectName(QStringLiteral("add-") + title);
    layout->addWidget(button);
    if (add)
        *add = button;
    return box;
}

// --- List sections

ListSection::ListSection(PropertiesPanel& panel, const QString& layerID, const QString& title, const QString& addHelp,
                         const QString& emptyText)
    : PanelSection(panel, layerID)
{
    // Rows are the header, then the list of dividers and blocks, then the empty label that refresh
    // shows only when there are no items.
    QToolButton* addButton = nullptr;
    rows()->addWidget(listHeader(title, addHelp, &addButton, this));
    connect(addButton, &QToolButton::clicked, this, [this] { add(); });
    m_list = new QVBoxLayout;
    m_list->setSpacing(8);
    rows()->addLayout(m_list);
    m_empty = label(emptyText, Text::caption, Tone::tertiary, this);
    m_empty->setObjectName(QStringLiteral("empty-") + title);
    rows()->addWidget(m_empty);
}

// m_blocks and m_dividers grow and shrink together, so each pass removes a block and the divider
// above it. hide takes them off screen at once. deleteLater postpones destruction to the event
// loop, which keeps a block alive if it is dropped from inside one of its own handlers.
void ListSection::dropBlocks(qsizetype kept)
{
    while (m_blocks.size() > kept) {
        for (QWidget* gone : {m_blocks.takeLast(), m_dividers.takeLast()}) {
            gone->hide();
            gone->deleteLater();
        }
    }
}

void ListSection::rebind(const QString& layerID)
{
    // Each block edits the layer it was made for: the next refresh makes them afresh.
    PanelSection::rebind(layerID);
    dropBlocks(0);
}

// Blocks follow positions, not items: each is made with an index equal to its place, and kept
// blocks are only refreshed. With three items and the second removed, blocks 0 and 1 stay, and
// block 1 now shows and edits what was the third; block 2 and its divider are dropped.
void ListSection::refresh(const Layer& layer)
{
    const int wanted = count(layer);
    dropBlocks(wanted);
    while (m_blocks.size() < wanted) {
        QFrame* rule = divider(this);
        QWidget* block = makeBlock(int(m_blocks.size()));
        m_list->addWidget(rule);
        m_list->addWidget(block);
        block->show();
        m_dividers.append(rule);
        m_blocks.append(block);
    }
    for (int i = 0; i < wanted; ++i) {
        // Only the first block has no divider above it.
        m_dividers[i]->setVisible(i > 0);
        refreshBlock(m_blocks[i], i, layer);
    }
    m_empty->setVisible(wanted == 0);
}

// --- Fills

namespace {

// Indexed by the button ids from the direction segment, so Horizontal must be id 0 and Vertical id
// 1.
constexpr GradientDirection directions[] = {GradientDirection::Horizontal, GradientDirection::Vertical};

// Edits one fill by layer ID and index. m_gradient remembers whether the last refresh showed a
// gradient.
class FillBlock : public QWidget {
public:
    FillBlock(DocumentStore& store, const QString& id, int index, QWidget* parent)
        : QWidget(parent), m_store(store), m_id(id), m_index(index)
    {
        setObjectName(QStringLiteral("fill-%1").arg(index));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        QHBoxLayout* line = nullptr;
        QWidget* top = PanelParts::hbox(this, 8, &line);
        m_type = new MenuButton(top);
        m_type->setObjectName(QStringLiteral("fillType"));
        m_type->setFont(InspectorStyle::font(Text::callout));
        m_type->addItems({QStringLiteral("Solid"), QStringLiteral("Gradient")});
        m_type->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        // Only a choice that differs from the shown kind is sent, so picking Solid on a solid fill
        // writes nothing.
        connect(m_type, &QComboBox::activated, this, [this](int choice) {
            if ((choice == 1) != m_gradient)
                m_store.setFillIsGradient(m_id, m_index, choice == 1);
        });
        line->addWidget(m_type);
        m_color = new ColorField(Color::black(), true, top);
        m_color->setObjectName(QStringLiteral("fillColor"));
        connect(m_color, &ColorField::colorChanged, this,
                [this](const Color& c) { m_store.setFillColor(m_id, m_index, c); });
        line->addWidget(m_color, 1);
        m_directions = new QButtonGroup(this);
        m_direction = PanelParts::segmented(top, m_directions, {QStringLiteral("Horizontal"), QStringLiteral("Vertical")},
                                            {QStringLiteral("direction-horizontal"), QStringLiteral("direction-vertical")},
                                            {QStringLiteral("arrow.right"), QStringLiteral("arrow.down")});
        connect(m_directions, &QButtonGroup::idClicked, this,
                [this](int id) { m_store.setGradientDirection(m_id, m_index, directions[id]); });
        line->addWidget(m_direction);
        m_kindName = label(QString(), Text::caption, Tone::secondary, top);
        m_kindName->setObjectName(QStringLiteral("gradientKind"));
        line->addWidget(m_kindName);
        m_reverse = iconButton(QStringLiteral("arrow.left.arrow.right"), QStringLiteral("Reverse gradient"), top);
        m_reverse->setObjectName(QStringLiteral("reverseGradient"));
        connect(m_reverse, &QToolButton::clicked, this, [this] { m_store.reverseGradient(m_id, m_index); });
        line->addWidget(m_reverse);
        // The spacer shows only for gradients, where the color field that otherwise stretches
        // across the row is hidden. It keeps the remove button at the right edge.
        m_spacer = new QWidget(top);
        m_spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        line->addWidget(m_spacer, 1);
        QToolButton* remove = removeButton(QStringLiteral("Remove fill"), top);
        remove->setObjectName(QStringLiteral("removeFill"));
        connect(remove, &QToolButton::clicked, this, [this] { m_store.removeFill(m_id, m_index); });
        line->addWidget(remove);
        column->addWidget(top);
        m_preview = new GradientPreview(this);
        m_preview->setFixedHeight(16);
        column->addWidget(m_preview);
        m_stops = new QVBoxLayout;
        m_stops->setSpacing(6);
        column->addLayout(m_stops);
    }

    void refresh(const Fill& fill)
    {
        // A solid fill shows only its color. A gradient shows the reverse button, preview and stop
        // rows, plus direction buttons when linear or the kind's name otherwise; any kind other
        // than linear or radial reads "Angular".
        m_gradient = fill.paint.isGradient();
        m_type->setCurrentIndex(m_gradient ? 1 : 0);
        m_color->setVisible(!m_gradient);
        const Gradient& gradient = fill.paint.gradient;
        const bool linear = m_gradient && gradient.kind == Gradient::Kind::Linear;
        m_direction->setVisible(linear);
        m_kindName->setVisible(m_gradient && !linear);
        m_reverse->setVisible(m_gradient);
        m_spacer->setVisible(m_gradient);
        m_preview->setVisible(m_gradient);
        // A solid fill has no stops, so any rows left from an earlier gradient are dropped.
        if (!m_gradient) {
            m_color->setColor(fill.paint.color);
            syncStops(nullptr);
            return;
        }
        m_kindName->setText(gradient.kind == Gradient::Kind::Radial ? QStringLiteral("Radial") : QStringLiteral("Angular"));
        const std::optional<GradientDirection> direction = gradient.direction();
        // An exclusive group cannot uncheck its checked button, so exclusivity is lifted while
        // both buttons are set. When direction() has no value, neither button ends up checked.
        m_directions->setExclusive(false);
        for (int i = 0; i < 2; ++i)
            m_directions->button(i)->setChecked(direction == directions[i]);
        m_directions->setExclusive(true);
        m_preview->setGradient(gradient);
        syncStops(&gradient);
    }

private:
    struct StopRow {
        QWidget* row;
        QLabel* label;
        ColorField* color;
    };

    // Mirrors ListSection::refresh for stop rows. Null means no rows, extra rows are trimmed from
    // the end, and each new row captures its stop index, so row i always edits stop i of this
    // fill.
    void syncStops(const Gradient* gradient)
    {
        const int wanted = gradient ? int(gradient->stops.size()) : 0;
        while (m_stopRows.size() > wanted) {
            QWidget* gone = m_stopRows.takeLast().row;
            gone->hide();
            gone->deleteLater();
        }
        while (m_stopRows.size() < wanted) {
            const int stop = int(m_stopRows.size());
            QHBoxLayout* line = nullptr;
            QWidget* row = PanelParts::hbox(this, 8, &line);
            row->setObjectName(QStringLiteral("stop-%1").arg(stop));
            QLabel* name = label(QString(), Text::caption, Tone::secondary, row);
            name->setObjectName(QStringLiteral("stopLabel"));
            name->setFont(monospaced(Text::caption));
            // A fixed label width lines up the color fields of all stop rows.
            name->setFixedWidth(38);
            auto* color = new ColorField(Color::black(), true, row);
            color->setObjectName(QStringLiteral("stopColor"));
            connect(color, &ColorField::colorChanged, this,
                    [this, stop](const Color& c) { m_store.setGradientStopColor(m_id, m_index, stop, c); });
            line->addWidget(name);
            line->addWidget(color, 1);
            m_stops->addWidget(row);
            row->show();
            m_stopRows.append({row, name, color});
        }
        for (int i = 0; i < wanted; ++i) {
            // Labels are rewritten on every refresh, since stopLabel depends on the stop count as
            // well as on the position.
            m_stopRows[i].label->setText(FillsSection::stopLabel(i, *gradient));
            m_stopRows[i].color->setColor(gradient->stops[i].color);
        }
    }

    DocumentStore& m_store;
    QString m_id;
    int m_index;
    bool m_gradient = false;
    QComboBox* m_type = nullptr;
    ColorField* m_color = nullptr;
    QButtonGroup* m_directions = nullptr;
    QWidget* m_direction = nullptr;
    QLabel* m_kindName = nullptr;
    QToolButton* m_reverse = nullptr;
    QWidget* m_spacer = nullptr;
    GradientPreview* m_preview = nullptr;
    QVBoxLayout* m_stops = nullptr;
    QList<StopRow> m_stopRows;
};

} // namespace

FillsSection::FillsSection(PropertiesPanel& panel, const QString& layerID)
    : ListSection(panel, layerID, QStringLiteral("Fill"), QStringLiteral("Add a fill"), QStringLiteral("No fill"))
{
}

// Two stops read Start and End, whatever their positions. Otherwise the position shows as a
// rounded percentage, so 0.125 reads "13%" (12.5 rounds away from zero). A value that is not
// finite or is beyond 1e15 reads as a dash, which keeps the qint64 cast in range.
QString FillsSection::stopLabel(int index, const Gradient& gradient)
{
    if (gradient.stops.size() == 2)
        return index == 0 ? QStringLiteral("Start") : QStringLiteral("End");
    const double percent = gradient.stops.value(index).position * 100;
    if (!std::isfinite(percent) || std::abs(percent) > 1e15)
        return QStringLiteral("–");
    return QString::number(qint64(std::round(percent))) + QLatin1Char('%');
}

void FillsSection::add() { store().addFill(layerID()); }

QWidget* FillsSection::makeBlock(int index) { return new FillBlock(store(), layerID(), index, this); }

void FillsSection::refreshBlock(QWidget* block, int index, const Layer& layer)
{
    // The cast holds because every block given here came from this section's makeBlock.
    static_cast<FillBlock*>(block)->refresh(layer.fills[index]);
}
