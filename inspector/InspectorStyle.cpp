/*
 * Shared look of the inspector. It covers role-based font sizes, tones drawn from a widget's text
 * colour with reduced alpha, and factories for labels, section titles, dividers and symbol icon
 * buttons. MenuButton is a combo box that ignores the mouse wheel unless focused. ElidedLabel
 * keeps its full text, truncates what it draws to the available width, and shows the full text as
 * a tooltip when truncated.
 */
#include "inspector/InspectorStyle.h"

#include "app/PaletteSymbols.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QResizeEvent>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>

// Kept outside the namespace because Qt's Q_INIT_RESOURCE cannot be used inside one.
static void initInspectorSymbols() { Q_INIT_RESOURCE(inspectorsymbols); }

namespace InspectorStyle {

namespace {

int pixelSize(Text text)
{
    // Headline and body use 13 px. Any value outside the switch also gets 13.
    switch (text) {
    case Text::headline:
    case Text::body: return 13;
    case Text::callout: return 12;
    case Text::caption: return 11;
    case Text::caption2: return 10;
    }
    return 13;
}

} // namespace

void registerSymbols()
{
    // The static initializer runs the resource registration once, however often this is called.
    static const bool done = (initInspectorSymbols(), true);
    Q_UNUSED(done);
}

QFont font(Text text)
{
    QFont result = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    result.setPixelSize(pixelSize(text));
    if (text == Text::headline)
        result.setWeight(QFont::DemiBold);
    return result;
}

QFont monospaced(Text text)
{
    QFont result = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    result.setPixelSize(pixelSize(text));
    return result;
}

QColor color(const QWidget* widget, Tone tone)
{
    // A null widget tones plain black.
    QColor result = widget ? widget->palette().color(QPalette::WindowText) : QColor(Qt::black);
    switch (tone) {
    case Tone::primary: break;
    // Secondary is 60 % opacity, tertiary 32 % and quaternary 12 % of the base colour.
    case Tone::secondary: result.setAlphaF(0.6f); break;
    case Tone::tertiary: result.setAlphaF(0.32f); break;
    case Tone::quaternary: result.setAlphaF(0.12f); break;
    }
    return result;
}

void tint(QLabel* label, Tone tone)
{
    // A label over a box that paints its base (a field's unit sign) draws with Text
    // rather than WindowText: both take the tone.
    QPalette palette = label->palette();
    const QColor toned = color(label->parentWidget(), tone);
    palette.setColor(QPalette::WindowText, toned);
    palette.setColor(QPalette::Text, toned);
    label->setPalette(palette);
}

QLabel* label(const QString& text, Text fontKind, Tone tone, QWidget* parent)
{
    auto* result = new QLabel(text, parent);
    result->setFont(font(fontKind));
    tint(result, tone);
    return result;
}

::ElidedLabel* elidedLabel(Text fontKind, Tone tone, QWidget* parent)
{
    auto* result = new ::ElidedLabel(parent);
    result->setFont(font(fontKind));
    tint(result, tone);
    return result;
}

QLabel* sectionTitle(const QString& title, QWidget* parent)
{
    // The shown text is uppercased, but the object name keeps the title as given, for example
    // "section-Export".
    QLabel* result = label(title.toUpper(), Text::caption2, Tone::tertiary, parent);
    QFont bold = result->font();
    bold.setWeight(QFont::DemiBold);
    bold.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    result->setFont(bold);
    result->setContentsMargins(0, 0, 0, 1);
    result->setObjectName(QStringLiteral("section-") + title);
    return result;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, color(parent, Tone::quaternary));
    line->setPalette(palette);
    return line;
}

void setIcon(QToolButton* button, const QString& symbol, Tone tone, bool accent)
{
    registerSymbols();
    // Accent icons take the palette's highlight colour. Disabled icons use the primary colour at
    // 20 % opacity.
    const QColor tintColor = accent ? button->palette().color(QPalette::Highlight) : color(button, tone);
    QColor disabled = color(button, Tone::primary);
    disabled.setAlphaF(0.2f);
    button->setIcon(Palette::symbolIcon(symbol, tintColor, disabled));
    // The symbol name is recorded on the button as a property.
    button->setProperty("symbol", symbol);
}

QToolButton* iconButton(const QString& symbol, const QString& help, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFixedSize(24, 20);
    button->setIconSize(QSize(12, 12));
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setFocusPolicy(Qt::TabFocus);
    setIcon(button, symbol, Tone::secondary);
    return button;
}

QToolButton* removeButton(const QString& help, QWidget* parent)
{
    QToolButton* button = iconButton(QStringLiteral("minus"), help, parent);
    setIcon(button, QStringLiteral("minus"), Tone::tertiary);
    return button;
}

} // namespace InspectorStyle

MenuButton::MenuButton(QWidget* parent) : QComboBox(parent) { setFocusPolicy(Qt::StrongFocus); }

void MenuButton::wheelEvent(QWheelEvent* event)
{
    // Unfocused, the wheel event is passed on, so scrolling the panel does not change the menu's
    // value.
    if (hasFocus())
        QComboBox::wheelEvent(event);
    else
        event->ignore();
}

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

void ElidedLabel::setFullText(const QString& text)
{
    // Unchanged text skips the geometry update and the re-elision.
    if (text == m_full)
        return;
    m_full = text;
    setAccessibleName(text); // the whole text, whatever fits on screen
    updateGeometry();
    elide();
}

QSize ElidedLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    // Asks for the full text's width so layouts can give it all. The minimum hint is 0 wide, so
    // the label may shrink to nothing.
    return QSize(fontMetrics().horizontalAdvance(m_full) + margins.left() + margins.right(),
                 QLabel::sizeHint().height());
}

QSize ElidedLabel::minimumSizeHint() const { return QSize(0, QLabel::minimumSizeHint().height()); }

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        elide();
}

void ElidedLabel::elide()
{
    // Elides to the current content width, with a negative width treated as 0. The tooltip carries
    // the full text only when something was cut, and the label text is replaced only when it
    // differs.
    const QString shown = fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(0, contentsRect().width()));
    setToolTip(shown == m_full ? QString() : m_full);
    if (shown != text())
        QLabel::setText(shown);
}
