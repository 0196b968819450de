/*
 * Builds the inspector's border and shadow lists. Each list section makes one block per border or
 * shadow of the layer, and each block sends every edit straight to the DocumentStore by layer ID
 * and index. Blocks change nothing locally: the store's change comes back through refreshBlock,
 * which pushes the stored values into the block's color field, number fields and menus. The shadow
 * block shows both the plain X and Y offset and the angle and distance derived from it, and writes
 * each edit through one editShadow call.
 */
#include "inspector/PaintSections.h"

#include "document/DocumentStore.h"
#include "inspector/ColorField.h"
#include "inspector/InspectorStyle.h"
#include "inspector/NumberField.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

using namespace InspectorStyle;

namespace {

// Both border menus get a fixed width of 86, so the Width field takes the rest of the row. Items
// are added in the given order, and the activation handlers read their indexes.
QComboBox* menu(QWidget* parent, const QString& name, const QStringList& items)
{
    auto* combo = new MenuButton(parent);
    combo->setObjectName(name);
    combo->setFont(InspectorStyle::font(Text::callout));
    combo->addItems(items);
    combo->setFixedWidth(86);
    return combo;
}

// A colour row with the remove button after it.
QWidget* colorLine(QWidget* parent, ColorField** field, QToolButton** remove, const QString& help)
{
    // Both out-pointers must be valid. They are filled so the caller can name and connect the
    // color field and remove button after the row is built.
    QHBoxLayout* line = nullptr;
    QWidget* box = PanelParts::hbox(parent, 8, &line);
    *field = new ColorField(Color::black(), true, box);
    *remove = removeButton(help, box);
    line->addWidget(*field, 1);
    line->addWidget(*remove);
    return box;
}

// Edits one border, known only by layer ID and position in the layer's list. If the list shifts,
// the block edits whatever border now sits at its index.
class BorderBlock : public QWidget {
public:
    BorderBlock(DocumentStore& store, const QString& id, int index, QWidget* parent)
        : QWidget(parent), m_store(store), m_id(id), m_index(index)
    {
        setObjectName(QStringLiteral("border-%1").arg(index));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        QToolButton* remove = nullptr;
        column->addWidget(colorLine(this, &m_color, &remove, QStringLiteral("Remove border")));
        m_color->setObjectName(QStringLiteral("borderColor"));
        remove->setObjectName(QStringLiteral("removeBorder"));
        connect(m_color, &ColorField::colorChanged, this, [this](const Color& c) { m_store.setBorderColor(m_id, m_index, c); });
        connect(remove, &QToolButton::clicked, this, [this] { m_store.removeBorder(m_id, m_index); });

        QHBoxLayout* line = nullptr;
        QWidget* second = PanelParts::hbox(this, 8, &line);
        // Width has no unit sign. Its committed number goes to setBorderThickness as typed, and
        // the field then shows whatever the store kept.
        m_width = new NumberField(QStringLiteral("Width"), {}, second);
        connect(m_width, &NumberField::committed, this, [this](double v) { m_store.setBorderThickness(m_id, m_index, v); });
        m_position = menu(second, QStringLiteral("borderPosition"), {QStringLiteral("Center"), QStringLiteral("Inside"), QStringLiteral("Outside")});
        // activated fires only on a user's choice, not on setCurrentIndex in refresh, so showing
        // stored values writes nothing back. The choice is clamped to 0–2 before indexing
        // allBorderPositions.
        connect(m_position, &QComboBox::activated, this, [this](int choice) {
            m_store.setBorderPosition(m_id, m_index, allBorderPositions[size_t(std::clamp(choice, 0, 2))]);
        });
        m_style = menu(second, QStringLiteral("borderStyle"), {QStringLiteral("Solid"), QStringLiteral("Dashed"), QStringLiteral("Dotted")});
        connect(m_style, &QComboBox::activated, this, [this](int choice) {
            m_store.setBorderDash(m_id, m_index, DocumentStore::allBorderDashes().value(choice));
        });
        line->addWidget(m_width, 1);
        line->addWidget(m_position);
        line->addWidget(m_style);
        column->addWidget(second);
    }

    // The position menu is set from the enum's integer value, so the item order Center, Inside,
    // Outside must match both that enum and allBorderPositions. setValue leaves the Width text
    // alone while the user is typing in it.
    void refresh(const Border& border)
    {
        m_color->setColor(border.color);
        m_width->setValue(border.thickness);
        m_position->setCurrentIndex(int(border.position));
        m_style->setCurrentIndex(BordersSection::styleOf(border));
    }

private:
    DocumentStore& m_store;
    QString m_id;
    int m_index;
    ColorField* m_color = nullptr;
    NumberField* m_width = nullptr;
    QComboBox* m_position = nullptr;
    QComboBox* m_style = nullptr;
};

// The six fields are two views of one offset: X and Y directly, and Angle and Distance as its
// polar form. A commit in any one of them moves the others at the next refresh.
class ShadowBlock : public QWidget {
public:
    ShadowBlock(DocumentStore& store, const QString& id, int index, QWidget* parent)
        : QWidget(parent), m_store(store), m_id(id), m_index(index)
    {
        setObjectName(QStringLiteral("shadow-%1").arg(index));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(7);
        QToolButton* remove = nullptr;
        column->addWidget(colorLine(this, &m_color, &remove, QStringLiteral("Remove shadow")));
        m_color->setObjectName(QStringLiteral("shadowColor"));
        remove->setObjectName(QStringLiteral("removeShadow"));
        connect(m_color, &ColorField::colorChanged, this, [this](const Color& c) {
            // Unlike the number fields, which pass std::nullopt, color edits pass a key built from
            // the layer ID and index, the same for every color change of this shadow.
            m_store.editShadow(m_id, m_index, QStringLiteral("Change Shadow Color"),
                               QStringLiteral("shadow:%1:%2").arg(m_id).arg(m_index), [c](Shadow& s) { s.color = c; });
        });
        connect(remove, &QToolButton::clicked, this, [this] { m_store.removeShadow(m_id, m_index); });

        auto* fields = new QGridLayout;
        fields->setContentsMargins(0, 0, 0, 0);
        fields->setHorizontalSpacing(12);
        fields->setVerticalSpacing(7);
        fields->setColumnStretch(0, 1);
        fields->setColumnStretch(1, 1);
        // Order matters twice. The loop below puts field i at row i/2, column i%2 (X|Y,
        // Blur|Spread, Angle|Distance), and refresh fills values[i] in this same order. A negative
        // Blur is stored as 0.
        m_fields = {
            field(QStringLiteral("X"), {}, [](Shadow& s, double v) { s.offsetX = v; }),
            field(QStringLiteral("Y"), {}, [](Shadow& s, double v) { s.offsetY = v; }),
            field(QStringLiteral("Blur"), {}, [](Shadow& s, double v) { s.blur = v < 0 ? 0 : v; }),
            field(QStringLiteral("Spread"), {}, [](Shadow& s, double v) { s.spread = v; }),
            field(QStringLiteral("Angle"), QStringLiteral("°"), [](Shadow& s, double v) {
                // Turning keeps the distance r and sets the direction from v degrees, with 0
                // straight up and angles growing clockwise. With r = 5, v = 90 gives X = 5, Y ≈ 0,
                // and v = 180 gives X ≈ 0, Y = 5. With no offset r is 0, so an angle leaves both
                // at zero.
                const double r = std::hypot(s.offsetX, s.offsetY);
                const double t = v * std::numbers::pi / 180;
                s.offsetX = r * std::sin(t);
                s.offsetY = -r * std::cos(t);
            }),
            field(QStringLiteral("Distance"), {}, [](Shadow& s, double v) {
                // Distance keeps the current angle. From a zero offset angleOf answers 180, so a
                // distance of 4 sets X ≈ 0, Y = 4.
                const double t = ShadowsSection::angleOf(s.offsetX, s.offsetY) * std::numbers::pi / 180;
                s.offsetX = v * std::sin(t);
                s.offsetY = -v * std::cos(t);
            }),
        };
        for (int i = 0; i < m_fields.size(); ++i)
            fields->addWidget(m_fields[i], i / 2, i % 2);
        column->addLayout(fields);
    }

    void refresh(const Shadow& shadow)
    {
        m_color->setColor(shadow.color);
        // Angle and Distance are computed here from the stored offset. They are never stored
        // themselves.
        const double values[] = {shadow.offsetX, shadow.offsetY, shadow.blur, shadow.spread,
                                 ShadowsSection::angleOf(shadow.offsetX, shadow.offsetY), std::hypot(shadow.offsetX, shadow.offsetY)};
        for (int i = 0; i < m_fields.size(); ++i)
            m_fields[i]->setValue(values[i]);
    }

private:
    // Each field applies the committed value to the shadow through apply. The name passed along is
    // "Change " plus the field's label, such as "Change Blur".
    NumberField* field(const QString& label, const QString& suffix, std::function<void(Shadow&, double)> apply)
    {
        auto* result = new NumberField(label, suffix, this);
        connect(result, &NumberField::committed, this, [this, label, apply](double v) {
            m_store.editShadow(m_id, m_index, QStringLiteral("Change ") + label, std::nullopt,
                               [&apply, v](Shadow& s) { apply(s, v); });
        });
        return result;
    }

    DocumentStore& m_store;
    QString m_id;
    int m_index;
    ColorField* m_color = nullptr;
    QList<NumberField*> m_fields;
};

} // namespace

// --- Borders

BordersSection::BordersSection(PropertiesPanel& panel, const QString& layerID)
    : ListSection(panel, layerID, QStringLiteral("Border"), QStringLiteral("Add a border"), QStringLiteral("No border"))
{
}

// A border holds a dash pattern, not a style, so the menu's style is inferred from the first dash
// length d against thickness w. An empty pattern is solid. With w = 2, d = 3 is dotted (≤ 1.5 × 2)
// and d = 6 is dashed. Below w = 0.5 the dotted limit is a fixed 0.75.
int BordersSection::styleOf(const Border& border)
{
    if (border.dash.isEmpty())
        return int(DocumentStore::BorderDash::solid);
    const double d = border.dash.first();
    const double w = border.thickness;
    const bool dotted = w >= 0.5 ? d <= 1.5 * w : d <= 0.75;
    return int(dotted ? DocumentStore::BorderDash::dotted : DocumentStore::BorderDash::dashed);
}

void BordersSection::add() { store().addBorder(layerID()); }

QWidget* BordersSection::makeBlock(int index) { return new BorderBlock(store(), layerID(), index, this); }

// The cast holds because every block given here came from this section's makeBlock.
void BordersSection::refreshBlock(QWidget* block, int index, const Layer& layer)
{
    static_cast<BorderBlock*>(block)->refresh(layer.borders[index]);
}

// --- Shadows

ShadowsSection::ShadowsSection(PropertiesPanel& panel, const QString& layerID)
    : ListSection(panel, layerID, QStringLiteral("Shadow"), QStringLiteral("Add a shadow"), QStringLiteral("No shadow"))
{
}

// Measures clockwise from the negative y direction, in [0, 360): (0, -4) gives 0, (4, 0) gives 90,
// (0, 4) gives 180, (-4, 0) gives 270. An offset under 0.001 on both axes counts as none and
// answers 180.
double ShadowsSection::angleOf(double x, double y)
{
    if (std::abs(x) < 0.001 && std::abs(y) < 0.001)
        return 180;
    const double degrees = std::atan2(x, -y) * 180 / std::numbers::pi;
    return degrees < 0 ? degrees + 360 : degrees;
}

void ShadowsSection::add() { store().addShadow(layerID()); }

QWidget* ShadowsSection::makeBlock(int index) { return new ShadowBlock(store(), layerID(), index, this); }

void ShadowsSection::refreshBlock(QWidget* block, int index, const Layer& layer)
{
    static_cast<ShadowBlock*>(block)->refresh(layer.shadows[index]);
}
