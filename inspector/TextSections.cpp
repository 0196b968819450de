/*
 * Builds the text section (font family and face, size, kern, line spacing, alignment and curving
 * along an arc) and the point type section for the point being edited. Text controls commit
 * through store().editText with an undo name per control, each changing one TextRun field; the
 * curve controls go through editLayer and refit the frame to the arc. refresh copies the layer's
 * run into m_run, which the curve, flip and family handlers compare against, so those handlers see
 * the run last shown.
 */
#include "inspector/TextSections.h"

#include "core/render/fonts/Faces.h"
#include "document/DocumentStore.h"
#include "inspector/FontPopUp.h"
#include "inspector/InspectorStyle.h"
#include "inspector/NumberField.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

using namespace InspectorStyle;

namespace {

// The alignment segments, left to right, and the value each writes.
constexpr int alignmentValues[] = {0, 2, 1, 3};

// The fixed 46-wide caption keeps the Font and Style rows' pop-ups aligned; the new pop-up is
// handed back through popUp and takes the rest of the row.
QWidget* fontRow(const QString& caption, FontPopUp** popUp, QWidget* parent)
{
    QHBoxLayout* line = nullptr;
    QWidget* box = PanelParts::hbox(parent, 5, &line);
    QLabel* name = label(caption, Text::caption, Tone::secondary, box);
    name->setFixedWidth(46);
    *popUp = new FontPopUp(box);
    line->addWidget(name);
    line->addWidget(*popUp, 1);
    return box;
}

QCheckBox* switchBox(const QString& title, QWidget* parent, const QString& name)
{
    auto* box = new QCheckBox(title, parent);
    box->setFont(InspectorStyle::font(Text::callout));
    box->setObjectName(name);
    return box;
}

} // namespace

TextSection::TextSection(PropertiesPanel& panel, const QString& id) : PanelSection(panel, id)
{
    rows()->addWidget(sectionTitle(QStringLiteral("Text"), this));
    QGridLayout* fields = grid();
    fields->addWidget(fontRow(QStringLiteral("Font"), &m_family, this), 0, 0, 1, 2);
    fields->addWidget(fontRow(QStringLiteral("Style"), &m_face, this), 1, 0, 1, 2);
    m_family->setObjectName(QStringLiteral("font-picker"));
    m_face->setObjectName(QStringLiteral("font-face-picker"));
    connect(m_family, &FontPopUp::picked, this, &TextSection::pickFamily);
    // A face pick writes the chosen name as it is; a family pick goes through pickFamily to keep
    // the current style.
    connect(m_face, &FontPopUp::picked, this, [this](const QString& face) {
        store().editText(layerID(), QStringLiteral("Change Style"), std::nullopt, [face](TextRun& run) { run.fontName = face; });
    });
    // Size is held at 1 or more (typing 0 gives 1), line spacing at 0 or more (-3 gives 0); kern
    // takes any value.
    m_size = editableText(QStringLiteral("Size"), [](TextRun& run, double v) { run.size = std::max(v, 1.0); });
    m_kern = editableText(QStringLiteral("Kern"), [](TextRun& run, double v) { run.kern = v; });
    m_line = editableText(QStringLiteral("Line"), [](TextRun& run, double v) { run.lineSpacing = v >= 0 ? v : 0; });
    m_alignment = new QButtonGroup(this);
    QWidget* alignment = PanelParts::segmented(
        this, m_alignment, {QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right"), QStringLiteral("Justify")},
        {QStringLiteral("text-left"), QStringLiteral("text-center"), QStringLiteral("text-right"), QStringLiteral("text-justify")},
        {QStringLiteral("text.alignleft"), QStringLiteral("text.aligncenter"), QStringLiteral("text.alignright"),
         QStringLiteral("text.justify")});
    connect(m_alignment, &QButtonGroup::idClicked, this, [this](int index) {
        // Segment ids are positions, mapped to the values written: Center (1) writes 2, Right (2)
        // writes 1, Justify (3) writes 3.
        const int value = alignmentValues[index];
        store().editText(layerID(), QStringLiteral("Align Text"), std::nullopt, [value](TextRun& run) { run.alignment = value; });
    });
    fields->addWidget(m_size, 2, 0);
    fields->addWidget(m_kern, 2, 1);
    fields->addWidget(alignment, 3, 0);
    fields->addWidget(m_line, 3, 1);
    fields->setColumnStretch(0, 1);
    fields->setColumnStretch(1, 1);

    auto* curve = new QVBoxLayout;
    curve->setSpacing(6);
    curve->addWidget(divider(this));
    m_curve = switchBox(QStringLiteral("Curve"), this, QStringLiteral("curveSwitch"));
    connect(m_curve, &QCheckBox::clicked, this, [this](bool on) {
        // A click that matches the current state makes no edit, so no empty undo step.
        if (on == m_run.arc.has_value())
            return;
        editLayer(on ? QStringLiteral("Curve Text") : QStringLiteral("Straighten Text"), [on](Layer& layer) {
            if (!layer.kind.isText())
                return;
            if (on)
                layer.kind.text.arc = TextArc{std::min(layer.frame.width(), layer.frame.height()) / 2, 0, false};
            else
                layer.kind.text.arc.reset();
            layer.fitFrameToArc();
        });
    });
    curve->addWidget(m_curve);
    m_curveItems = new QWidget(this);
    auto* items = new QVBoxLayout(m_curveItems);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(6);
    // Radius and angle edit only a text layer that still has an arc; radius stays at 1 or more and
    // refits the frame, while an angle change keeps the frame.
    m_radius = editable(QStringLiteral("Radius"), {}, [](Layer& layer, double v) {
        if (layer.kind.isText() && layer.kind.text.arc) {
            layer.kind.text.arc->radius = std::max(v, 1.0);
            layer.fitFrameToArc();
        }
    });
    m_angle = editable(QStringLiteral("Angle"), QStringLiteral("°"), [](Layer& layer, double v) {
        if (layer.kind.isText() && layer.kind.text.arc)
            layer.kind.text.arc->angle = v;
    });
    // Radius, Angle and Flip sit in m_curveItems, so refresh hides them together when the run has
    // no arc.
    m_flip = switchBox(QStringLiteral("Flip (read upright below)"), m_curveItems, QStringLiteral("flipSwitch"));
    connect(m_flip, &QCheckBox::clicked, this, [this](bool on) {
        if (!m_run.arc || on == m_run.arc->flip)
            return;
        editLayer(QStringLiteral("Flip Curve"), [on](Layer& layer) {
            if (layer.kind.isText() && layer.kind.text.arc)
                layer.kind.text.arc->flip = on;
        });
    });
    items->addWidget(m_radius);
    items->addWidget(m_angle);
    items->addWidget(m_flip);
    curve->addWidget(m_curveItems);
    rows()->addLayout(curve);
}

NumberField* TextSection::editableText(const QString& label, std::function<void(TextRun&, double)> apply)
{
    auto* field = new NumberField(label, {}, this);
    connect(field, &NumberField::committed, this, [this, label, apply](double value) {
        // Undo names come from the field's label, e.g. "Change Size".
        store().editText(layerID(), QStringLiteral("Change ") + label, std::nullopt,
                         [&apply, value](TextRun& run) { apply(run, value); });
    });
    return field;
}

void TextSection::pickFamily(const QString& family)
{
    // Keeps the current face's place in the new family via Faces::member; when that family has no
    // match, the pick makes no edit.
    const QString face = Faces::face(m_run.fontName);
    const std::optional<QString> name = Faces::member(face, family);
    if (!name)
        return;
    const QString chosen = *name;
    store().editText(layerID(), QStringLiteral("Change Font"), std::nullopt, [chosen](TextRun& run) { run.fontName = chosen; });
}

void TextSection::refresh(const Layer& layer)
{
    m_run = layer.kind.text;
    const QString family = Faces::family(m_run.fontName);
    m_family->setChoices(Faces::families(family), family);
    m_face->setChoices(Faces::members(family, m_run.fontName), m_run.fontName);
    m_size->setValue(m_run.size);
    m_kern->setValue(m_run.kern);
    m_line->setValue(m_run.lineSpacing);
    // An alignment outside 1…3 shows as Left; find maps the value to its segment, e.g. 2 lands on
    // index 1, Center.
    const int alignment = m_run.alignment >= 1 && m_run.alignment <= 3 ? m_run.alignment : 0;
    const int segment = int(std::find(std::begin(alignmentValues), std::end(alignmentValues), alignment) - std::begin(alignmentValues));
    m_alignment->button(segment)->setChecked(true);
    m_curve->setChecked(m_run.arc.has_value());
    m_curveItems->setVisible(m_run.arc.has_value());
    // Arc fields change only when an arc exists, so while hidden they keep the last arc's values.
    if (m_run.arc) {
        m_radius->setValue(m_run.arc->radius);
        m_angle->setValue(m_run.arc->angle);
        m_flip->setChecked(m_run.arc->flip);
    }
}

// --- Point type

namespace {

// Both tables are indexed by a curve mode's integer value and must stay in allCurveModes' order,
// which the click handler and refresh use.
const char* const typeNames[] = {"Straight", "Mirrored", "Aligned", "Free"};
const char* const typeExplanations[] = {"No handles — a corner.", "Mirror angle and length.",
                                        "Mirror angle, lengths independent.", "Handles fully independent."};

} // namespace

PointTypeSection::PointTypeSection(PropertiesPanel& panel, const QString& id) : PanelSection(panel, id)
{
    rows()->setSpacing(6);
    rows()->addWidget(sectionTitle(QStringLiteral("Point Type"), this));
    m_types = new QButtonGroup(this);
    QStringList titles, names;
    for (const char* name : typeNames) {
        titles << QString::fromUtf8(name);
        names << QStringLiteral("pointType-") + QString::fromUtf8(name);
    }
    QWidget* segments = PanelParts::segmented(this, m_types, titles, names);
    for (QAbstractButton* button : m_types->buttons())
        button->setFont(InspectorStyle::font(Text::caption));
    connect(m_types, &QButtonGroup::idClicked, this, [this](int index) {
        const std::optional<DocumentStore::EditingPoint> point = store().editingPoint();
        const CurveMode chosen = allCurveModes[size_t(index)];
        // The mode is set only for a point being edited whose mode differs; refresh then sets the
        // segments back from the store, and its Layer argument is unused.
        if (point && point->mode != chosen)
            store().setPointMode(chosen);
        refresh(Layer());
    });
    rows()->addWidget(segments);
    m_explanation = label(QString(), Text::caption, Tone::secondary, this);
    m_explanation->setObjectName(QStringLiteral("pointTypeExplanation"));
    rows()->addWidget(m_explanation);
}

void PointTypeSection::refresh(const Layer&)
{
    const std::optional<DocumentStore::EditingPoint> point = store().editingPoint();
    // With no point being edited the segments and explanation keep their last state.
    if (!point)
        return;
    const int index = int(point->mode);
    m_types->button(index)->setChecked(true);
    m_explanation->setText(QString::fromUtf8(typeExplanations[index]));
}
