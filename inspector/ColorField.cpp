/*
 * A colour row that puts a popover swatch, a hex text field and, with opacity, a percent label
 * side by side. Colours picked in the swatch's picker go straight out through colorChanged. Typed
 * hex text is held until Return or focus loss. commit then parses it and reports it only if it
 * differs from the colour shown. The m_editing flag is set by user edits and cleared by commit,
 * and it keeps refresh from overwriting text the user is typing. setColor compares signatures so
 * that outside changes which alter neither the hex nor the alpha thousandths leave the text alone.
 */
#include "inspector/ColorField.h"

#include "inspector/ColorPopover.h"
#include "inspector/InspectorStyle.h"
#include "inspector/NumberField.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include <cmath>

using namespace InspectorStyle;

ColorField::ColorField(const Color& color, bool supportsOpacity, QWidget* parent) : QWidget(parent), m_color(color)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_swatch = new ColorPopoverButton(color, supportsOpacity, this);
    m_swatch->setObjectName(QStringLiteral("colorSwatch"));
    // Picker choices bypass commit, so they are reported without the matches check.
    connect(m_swatch, &ColorPopoverButton::colorPicked, this, &ColorField::colorChanged);
    m_hex = new QLineEdit(this);
    m_hex->setObjectName(QStringLiteral("colorHex"));
    m_hex->setFrame(false);
    m_hex->setFont(monospaced(Text::body));
    m_hex->setFixedWidth(74);
    m_hex->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    m_hex->installEventFilter(this);
    // textEdited fires only for user typing, not for setText, so refresh and commit never mark the
    // field as being edited.
    connect(m_hex, &QLineEdit::textEdited, this, [this] { m_editing = true; });
    connect(m_hex, &QLineEdit::returnPressed, this, &ColorField::commit);
    layout->addWidget(m_swatch);
    layout->addWidget(m_hex);
    layout->addStretch(1);
    if (supportsOpacity) {
        m_percent = label(QString(), Text::caption, Tone::secondary, this);
        m_percent->setObjectName(QStringLiteral("colorPercent"));
        m_percent->setFont(monospaced(Text::caption));
        layout->addWidget(m_percent);
    }
    // Seeding the signature lets a later setColor with the same colour skip the refresh.
    m_signature = signature(color);
    refresh();
}

QString ColorField::signature(const Color& color)
{
    const double thousandths = color.alpha * 1000;
    // Non-finite alpha counts as 0; alpha 0.4567 gives 456.7, truncated to 456, so the key ends in
    // "456".
    const qint64 truncated = std::isfinite(thousandths) ? qint64(std::trunc(thousandths)) : 0;
    return color.hex() + QString::number(truncated);
}

QString ColorField::percent(double alpha)
{
    // Alpha 0.125 gives 12.5, which rounds to 13 and shows "13%"; NaN or infinity shows "0%".
    const double value = std::isfinite(alpha) ? std::round(alpha * 100) : 0;
    return QString::number(qint64(value)) + QLatin1Char('%');
}

void ColorField::setColor(const Color& color)
{
    m_color = color;
    // The swatch is updated even when the signature matches, so it follows every outside change.
    m_swatch->setColor(color);
    const QString next = signature(color);
    if (next == m_signature)
        return;
    m_signature = next;
    refresh();
}

void ColorField::refresh()
{
    if (m_percent)
        m_percent->setText(percent(m_color.alpha));
    // While the user is typing, only the percent label follows; the hex text keeps what was typed.
    if (!m_editing)
        m_hex->setText(m_color.hex().toUpper());
}

void ColorField::commit()
{
    if (!m_editing)
        return;
    m_editing = false;
    // The parse keeps the current alpha. m_color itself is not changed here; it changes only
    // through setColor.
    const std::optional<Color> parsed = Color::fromHex(m_hex->text(), m_color.alpha);
    if (!parsed) {
        // Unparseable text is replaced by the colour still shown.
        m_hex->setText(m_color.hex().toUpper());
        return;
    }
    m_hex->setText(parsed->hex().toUpper());
    if (!m_color.matches(*parsed))
        Q_EMIT colorChanged(*parsed);
}

bool ColorField::eventFilter(QObject* watched, QEvent* event)
{
    // Events for which leavesUndoToDocument returns true are swallowed and never reach the line
    // edit.
    if (watched == m_hex && leavesUndoToDocument(*event))
        return true;
    // Losing focus commits like Return; commit's m_editing check makes a second call do nothing.
    if (watched == m_hex && event->type() == QEvent::FocusOut)
        commit();
    return QWidget::eventFilter(watched, event);
}
