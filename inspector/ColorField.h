#pragma once

#include "core/model/Color.h"

#include <QWidget>

class ColorPopoverButton;
class QLabel;
class QLineEdit;

// One colour row: the swatch that opens the picker, the hex text ("#RRGGBB") and, when
// the alpha may change, the opacity in percent. Reports a colour only when the entry
// differs from the colour shown (picker reports pass straight through). While the user
// types, outside changes leave the typed text alone. Main thread only.
class ColorField : public QWidget {
    Q_OBJECT
public:
    ColorField(const Color& color, bool supportsOpacity, QWidget* parent = nullptr);

    Color color() const { return m_color; }
    // A change from outside; the text follows when the hex text or the alpha (to a
    // thousandth) changed and the user is not typing.
    void setColor(const Color& color);
    // The hex and the alpha in thousandths, the key of the refresh.
    static QString signature(const Color& color);
    // "50%": alpha × 100, halves away from zero.
    static QString percent(double alpha);

    // Takes the typed text when the user typed since the last commit.
    void commit();
    bool isEditing() const { return m_editing; }

    ColorPopoverButton* swatch() const { return m_swatch; }
    QLineEdit* hexField() const { return m_hex; }
    QLabel* percentLabel() const { return m_percent; }

Q_SIGNALS:
    void colorChanged(const Color& color);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    Color m_color;
    QString m_signature;
    bool m_editing = false;
    ColorPopoverButton* m_swatch = nullptr;
    QLineEdit* m_hex = nullptr;
    QLabel* m_percent = nullptr;
};
