#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

// One numeric entry of the inspector: a 46 px caption and a monospaced field. It
// shows one number, or the placeholder "Mixed" when there is none, and reports each
// committed number through `committed`; it never changes anything itself. A field with
// a unit sign (`suffix`) shows it faintly at the end of the box while there is a number
// to read it with; the sign is no part of the text.
//
// The owner answers `committed` by setting the value it stored (clamped, or unchanged
// when the store refused the number); after each commit the field shows that value.
// Return commits what was typed; leaving the field commits only when its text is no
// longer the shown value's text (merely passing through changes nothing). Up and Down
// step by 1 (Shift: 10) from the shown text and commit at once; Escape commits and
// leaves. Ctrl, Alt and Meta arrows pass through. Main thread only.
class NumberField : public QWidget {
    Q_OBJECT
public:
    NumberField(const QString& label, const QString& suffix = {}, QWidget* parent = nullptr);

    // The text a value shows as: whole numbers plainly ("12", "-3", "0"), others with
    // one decimal ("12.3"); none, or a value that is not finite, shows nothing.
    static QString format(std::optional<double> value);
    // The number typed: `suffix` removed, spaces and tabs trimmed, the rest read as a
    // plain finite decimal (sign, digits, fraction, exponent); none for anything else.
    static std::optional<double> parse(QString text, const QString& suffix);

    std::optional<double> value() const { return m_value; }
    // A change from outside: the text follows unless the user is typing in the field.
    void setValue(std::optional<double> value);
    // Parses the text and reports it when it differs from the value; the text then
    // shows the number (or the value again when the text did not parse).
    void commit();

    QString label() const { return m_labelText; }
    QLineEdit* lineEdit() const { return m_edit; }
    QLabel* caption() const { return m_caption; }
    // The unit sign shown in the box, or null for a field without one.
    QLabel* unit() const { return m_unit; }

Q_SIGNALS:
    void committed(double value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show(const QString& text);
    void showStored();
    void step(double amount);
    void placeUnit();

    QString m_labelText;
    QString m_suffix;
    std::optional<double> m_value;

    QLabel* m_caption = nullptr;
    QLineEdit* m_edit = nullptr;
    QLabel* m_unit = nullptr;
    bool m_typed = false; // the user changed the text since the field last set it
};

// Up/Down stepping for fields that parse their own values: while the watched line
// edit has focus, Up and Down report +1/-1 (Shift: ±10) through `apply`, and Escape
// takes the focus away. Ctrl, Alt and Meta arrows pass through.
class ArrowStepping : public QObject {
    Q_OBJECT
public:
    ArrowStepping(QLineEdit* field, std::function<void(int step)> apply);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(int)> m_apply;
};

// Whether the event asks a focused inspector field to take Undo or Redo for its own
// typing. A field's event filter answers true for it (and takes nothing), so the Edit
// menu's Undo and Redo act on the document, which the field then shows.
bool leavesUndoToDocument(const class QEvent& event);

// The signed step of an arrow key event (+1/-1, ±10 with Shift), or 0 when the key is
// not a plain Up or Down.
int arrowStep(const class QKeyEvent& event);
