#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

// A set of modifier keys. The names follow the keys of the desktop the
// table was first written for; on Linux `command` is Ctrl, `option` is Alt
// and `control` is Meta (the Super key), so the table reads naturally here.
class Modifiers {
public:
    constexpr Modifiers() = default;

    static const Modifiers command;
    static const Modifiers shift;
    static const Modifiers option;
    static const Modifiers control;

    constexpr Modifiers operator|(Modifiers other) const { return Modifiers(m_bits | other.m_bits); }
    constexpr bool contains(Modifiers other) const { return (m_bits & other.m_bits) == other.m_bits; }
    constexpr bool isEmpty() const { return m_bits == 0; }
    constexpr bool operator==(const Modifiers&) const = default;

    // The printed form for menus and the shortcut list: "Ctrl+", "Alt+",
    // "Shift+", "Meta+" in that order, each followed by a plus so the key
    // text can follow directly ("Ctrl+Shift+" + "Z"); empty for no modifiers.
    QString symbols() const;
    Qt::KeyboardModifiers qtModifiers() const;

private:
    constexpr explicit Modifiers(unsigned bits) : m_bits(bits) {}
    unsigned m_bits = 0;
};

inline constexpr Modifiers Modifiers::command = Modifiers(1);
inline constexpr Modifiers Modifiers::shift = Modifiers(2);
inline constexpr Modifiers Modifiers::option = Modifiers(4);
inline constexpr Modifiers Modifiers::control = Modifiers(8);

// One entry of the shortcut table.
struct Shortcut {
    QString id;
    QString title;
    // One character, as the menu binds it (a lower-case letter stays lower
    // case); empty only for an id the table does not know.
    QString key;
    Modifiers modifiers;
    // A key the canvas handles itself, without modifiers: menus attach no key
    // equivalent to it, so typing the letter in a text field never triggers it.
    bool plainCanvasKey = false;
    // Qt key codes that trigger a plain canvas key (Qt::Key values).
    QList<int> keyCodes;

    // What a menu item attaches: empty for a plain canvas key and for an
    // unbound entry, else the key with the modifiers.
    QKeySequence keySequence() const;
    // The key as the shortcut list prints it: symbols then the key in capitals.
    QString displayText() const;
};

// The application's keyboard shortcuts, defined once for the menus, the
// canvas and the Keyboard Shortcuts window. Immutable; safe from any thread.
class Shortcuts {
public:
    struct Group {
        QString title;
        QList<Shortcut> entries;
    };

    // Every entry, in table order (group by group).
    static const QList<Shortcut>& all();
    // The groups in the order the shortcut list shows them.
    static const QList<Group>& byGroup();
    // Always yields an entry: an id the table does not know gives an unbound
    // entry (that id as title, no key, no modifiers, not a canvas key).
    static Shortcut lookup(const QString& id);
};
