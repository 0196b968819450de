#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <functional>

class ElidedLabel;
class QAbstractButton;
class QFrame;
class QLabel;
class QToolButton;
class QWidget;

// The inspector's type sizes, greys and small shared pieces. Sizes are pixels at
// 96 dpi: headline 13 semibold, body 13, callout 12, caption 11, caption2 10.
namespace InspectorStyle {

enum class Text { headline, body, callout, caption, caption2 };
QFont font(Text text);
// The system fixed-pitch font at the size of `text` (number and hex fields).
QFont monospaced(Text text);

// The window text colour faded for secondary (60 %), tertiary (32 %) and
// quaternary (12 %) content, resolved against the widget's palette.
enum class Tone { primary, secondary, tertiary, quaternary };
QColor color(const QWidget* widget, Tone tone);
// Sets a label's text colour to the tone.
void tint(QLabel* label, Tone tone);

// A label in the font and tone.
QLabel* label(const QString& text, Text font, Tone tone, QWidget* parent = nullptr);
// An `ElidedLabel` in the font and tone.
::ElidedLabel* elidedLabel(Text font, Tone tone, QWidget* parent = nullptr);
// A section's title: upper case, caption2 semibold, letter spacing 0.6, tertiary,
// 1 px below.
QLabel* sectionTitle(const QString& title, QWidget* parent = nullptr);
// A thin horizontal rule between sections.
QFrame* divider(QWidget* parent = nullptr);

// A borderless button showing one symbol 12 px high in a 24 × 20 box; `help` is
// its tooltip. The symbol is tinted `tone` (or the accent colour when `accent`).
QToolButton* iconButton(const QString& symbol, const QString& help, QWidget* parent = nullptr);
void setIcon(QToolButton* button, const QString& symbol, Tone tone, bool accent = false);
// `iconButton` with "minus", in the tertiary tone.
QToolButton* removeButton(const QString& help, QWidget* parent = nullptr);

// Makes sure the inspector's own symbols are registered (idempotent).
void registerSymbols();

} // namespace InspectorStyle

#include <QComboBox>
#include <QLabel>

// The inspector's pop-up menus: a wheel turned over one while it has no keyboard focus
// scrolls the panel instead of changing the choice.
class MenuButton : public QComboBox {
    Q_OBJECT
public:
    explicit MenuButton(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

// A one-line label that shows as much of its text as fits and ends it in an ellipsis
// when it does not fit, with the whole text as its tooltip (and, always, its
// accessible name). It asks for its text's
// width but can be squeezed to nothing, so a long name never widens its row.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return m_full; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();

    QString m_full;
};
