#include "inspector/NumberField.h"

#include "inspector/InspectorStyle.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

using namespace InspectorStyle;

namespace {
// Room between a field's unit sign and the box's right edge, clear of its rounded border.
constexpr int unitInset = 6;
} // namespace

int arrowStep(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers blocked = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (event.modifiers() & blocked)
        return 0;
    const int size = (event.modifiers() & Qt::ShiftModifier) ? 10 : 1;
    if (event.key() == Qt::Key_Up)
        return size;
    if (event.key() == Qt::Key_Down)
        return -size;
    return 0;
}

bool leavesUndoToDocument(const QEvent& event)
{
    if (event.type() != QEvent::ShortcutOverride)
        return false;
    const auto& key = static_cast<const QKeyEvent&>(event);
    return key.matches(QKeySequence::Undo) || key.matches(QKeySequence::Redo);
}

NumberField::NumberField(const QString& label, const QString& suffix, QWidget* parent)
    : QWidget(parent), m_labelText(label), m_suffix(suffix)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    m_caption = InspectorStyle::label(label, Text::caption, Tone::secondary, this);
    // The caption keeps a box of 46 points so that the fields of a section line up; a
    // caption longer than that in this system's font widens its box rather than lose letters.
    m_caption->setFixedWidth(std::max(46, m_caption->sizeHint().width()));
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("field-") + label);
    m_edit->setAccessibleName(label);
    m_edit->setFont(monospaced(Text::callout));
    m_edit->setPlaceholderText(QStringLiteral("Mixed"));
    m_edit->setMinimumWidth(40);
    m_edit->installEventFilter(this);
    layout->addWidget(m_caption);
    layout->addWidget(m_edit, 1);
    connect(m_edit, &QLineEdit::textEdited, this, [this] { m_typed = true; });
    connect(m_edit, &QLineEdit::returnPressed, this, &NumberField::commit);
    if (!suffix.isEmpty()) {
        // Inside the box, after the room the text may take; clicks go to the box.
        m_unit = InspectorStyle::label(suffix, Text::callout, Tone::tertiary, m_edit);
        m_unit->setObjectName(QStringLiteral("unit-") + label);
        m_unit->setFont(monospaced(Text::callout));
        m_unit->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_edit->setTextMargins(0, 0, m_unit->sizeHint().width() + unitInset, 0);
        connect(m_edit, &QLineEdit::textChanged, this, &NumberField::placeUnit);
        placeUnit();
    }
}

void NumberField::placeUnit()
{
    if (!m_unit)
        return;
    // Shown with a number only: "Mixed", an emptied box and a typed sign carry no second one.
    const QString text = m_edit->text();
    m_unit->setVisible(!text.isEmpty() && !text.contains(m_suffix));
    const QSize size = m_unit->sizeHint();
    m_unit->setGeometry(m_edit->width() - size.width() - unitInset, (m_edit->height() - size.height()) / 2, size.width(),
                        size.height());
}

QString NumberField::format(std::optional<double> value)
{
    if (!value || !std::isfinite(*value))
        return {};
    const double whole = std::round(*value); // halves away from zero
    constexpr double limit = 9.2e18;
    if (whole == *value && std::abs(whole) < limit)
        return QString::number(qint64(whole));
    return QString::asprintf("%.1f", *value);
}

std::optional<double> NumberField::parse(QString text, const QString& suffix)
{
    if (!suffix.isEmpty())
        text.remove(suffix);
    qsizetype from = 0;
    qsizetype to = text.size();
    const auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    while (from < to && blank(text.at(from)))
        ++from;
    while (to > from && blank(text.at(to - 1)))
        --to;
    QByteArray bytes = text.mid(from, to - from).toUtf8();
    if (bytes.startsWith('+') && bytes.size() > 1 && bytes.at(1) != '-')
        bytes.remove(0, 1);
    if (bytes.isEmpty())
        return std::nullopt;
    double result = 0;
    const char* end = bytes.constData() + bytes.size();
    const auto [ptr, error] = std::from_chars(bytes.constData(), end, result, std::chars_format::general);
    if (error != std::errc() || ptr != end || !std::isfinite(result))
        return std::nullopt;
    return result;
}

void NumberField::show(const QString& text)
{
    m_typed = false;
    if (m_edit->text() != text)
        m_edit->setText(text);
}

void NumberField::setValue(std::optional<double> value)
{
    const bool same = value == m_value || (value && m_value && std::isnan(*value) && std::isnan(*m_value));
    m_value = value;
    m_edit->setPlaceholderText(value ? QString() : QStringLiteral("Mixed"));
    if (m_edit->hasFocus() && m_typed)
        return; // the user is typing
    if (!same || m_edit->text() != format(value))
        show(format(value));
}

void NumberField::commit()
{
    const std::optional<double> typed = parse(m_edit->text(), m_suffix);
    if (!typed) {
        show(format(m_value));
        return;
    }
    const bool differs = !m_value || !(*m_value == *typed);
    show(format(*typed));
    if (differs)
        Q_EMIT committed(*typed);
    showStored();
}

void NumberField::showStored()
{
    // The owner answers a commit with setValue of what it stored, which may be clamped
    // or, when the clamped number changed nothing, the value there was: the field shows
    // that, never the number typed.
    if (!(m_edit->hasFocus() && m_typed))
        show(format(m_value));
}

void NumberField::step(double amount)
{
    const std::optional<double> typed = parse(m_edit->text(), m_suffix);
    const double base = typed ? *typed : m_value.value_or(0);
    const double next = base + amount;
    show(format(next));
    Q_EMIT committed(next);
    showStored();
}

bool NumberField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_edit)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::Resize)
        placeUnit();
    if (leavesUndoToDocument(*event))
        return true;
    if (event->type() == QEvent::KeyPress && m_edit->hasFocus()) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            commit();
            m_edit->clearFocus();
            return true;
        }
        if (const int amount = arrowStep(*key)) {
            step(amount);
            return true;
        }
    } else if (event->type() == QEvent::FocusOut) {
        // Passing through a field commits nothing: only a text that is no longer
        // the shown value's text counts as an entry.
        if (m_edit->text() != format(m_value))
            commit();
    }
    return QWidget::eventFilter(watched, event);
}

ArrowStepping::ArrowStepping(QLineEdit* field, std::function<void(int)> apply)
    : QObject(field), m_apply(std::move(apply))
{
    field->installEventFilter(this);
}

bool ArrowStepping::eventFilter(QObject* watched, QEvent* event)
{
    auto* field = qobject_cast<QLineEdit*>(watched);
    if (field && event->type() == QEvent::KeyPress && field->hasFocus()) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            field->clearFocus();
            return true;
        }
        if (const int amount = arrowStep(*key)) {
            m_apply(amount);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
