/*
 * Holds the one table of keyboard shortcuts and turns its entries into what menus and the shortcut
 * list need. makeGroups builds the groups from two helpers: bound gives a key with modifiers, and
 * canvasKey gives a bare key that the canvas handles. Table flattens the groups once into a list
 * and an id index. The public Shortcuts calls all read that single lazily built instance. Each
 * Shortcut then turns its key and Modifiers into a Qt key sequence or into printed text.
 */
#include "core/commands/Shortcuts.h"

#include <QHash>

QString Modifiers::symbols() const
{
    // Built in a fixed order (Ctrl, Alt, Shift, Meta) whatever order the bits were combined in, so
    // command | shift and shift | command both give "Ctrl+Shift+".
    QString text;
    if (contains(command))
        text += QStringLiteral("Ctrl+");
    if (contains(option))
        text += QStringLiteral("Alt+");
    if (contains(shift))
        text += QStringLiteral("Shift+");
    if (contains(control))
        text += QStringLiteral("Meta+");
    return text;
}

Qt::KeyboardModifiers Modifiers::qtModifiers() const
{
    // Starts with no flags; each named modifier adds one Qt flag, command mapping to Control and
    // control to Meta.
    Qt::KeyboardModifiers qt;
    if (contains(command))
        qt |= Qt::ControlModifier;
    if (contains(option))
        qt |= Qt::AltModifier;
    if (contains(shift))
        qt |= Qt::ShiftModifier;
    if (contains(control))
        qt |= Qt::MetaModifier;
    return qt;
}

namespace {

int qtKeyFor(const QString& key)
{
    // Only a single character has a code; an empty key (as an unbound entry has) or a longer one
    // yields 0, which keySequence treats as no key.
    if (key.size() != 1)
        return 0;
    const QChar ch = key.at(0).toUpper();
    // Qt's codes for printable Latin-1 keys are their upper-case code points.
    return ch.unicode() < 0x80 ? int(ch.unicode()) : 0;
}

Shortcut bound(const char* id, const char* title, const char* key, Modifiers modifiers)
{
    Shortcut entry;
    entry.id = QString::fromLatin1(id);
    entry.title = QString::fromLatin1(title);
    entry.key = QString::fromLatin1(key);
    entry.modifiers = modifiers;
    // keyCodes always holds exactly one code here, 0 when the key has none; "n" gives 0x4E and "="
    // gives 0x3D.
    entry.keyCodes = {qtKeyFor(entry.key)};
    return entry;
}

Shortcut canvasKey(const char* id, const char* title, const char* key)
{
    Shortcut entry = bound(id, title, key, Modifiers());
    // Canvas keys carry no modifiers, so keySequence returns an empty sequence for every one of
    // them.
    entry.plainCanvasKey = true;
    return entry;
}

// Group order is the order the shortcut list shows and, flattened, the order of all(). A letter
// may repeat when the modifiers differ, as "v" does for select, paste and paste at selection.
QList<Shortcuts::Group> makeGroups()
{
    const Modifiers ctrl = Modifiers::command;
    const Modifiers ctrlShift = Modifiers::command | Modifiers::shift;
    const Modifiers ctrlAlt = Modifiers::command | Modifiers::option;
    return {
        {QStringLiteral("File"),
         {bound("new", "New Window", "n", ctrl), bound("open", "Open", "o", ctrl),
          bound("newPage", "New Page", "n", ctrlShift), bound("close", "Close", "w", ctrl),
          bound("closeAll", "Close All", "w", ctrlShift), bound("save", "Save", "s", ctrl),
          bound("saveAs", "Save As", "s", ctrlShift), bound("exportPage", "Export Page as SVG", "e", ctrl),
          bound("exportAll", "Export All Pages as SVG", "e", ctrlShift)}},
        {QStringLiteral("Edit"),
         {bound("undo", "Undo", "z", ctrl), bound("redo", "Redo", "z", ctrlShift), bound("cut", "Cut", "x", ctrl),
          bound("copy", "Copy", "c", ctrl), bound("paste", "Paste", "v", ctrl),
          bound("pasteAtSelection", "Paste at Selection", "v", ctrlShift),
          bound("duplicate", "Duplicate", "d", ctrl), bound("selectAll", "Select All", "a", ctrl)}},
        {QStringLiteral("View"),
         {bound("zoomIn", "Zoom In", "=", ctrl), bound("zoomOut", "Zoom Out", "-", ctrl),
          bound("actualSize", "Actual Size", "0", ctrl), bound("zoomFit", "Zoom to Fit", "1", ctrl),
          bound("zoomSelection", "Zoom to Selection", "2", ctrl)}},
        {QStringLiteral("Insert"),
         {bound("insertArtboard", "Artboard", "a", ctrlShift), canvasKey("insertRect", "Rectangle", "r"),
          canvasKey("insertOval", "Oval", "o"), canvasKey("insertText", "Text", "t")}},
        {QStringLiteral("Tools"),
         {bound("ask", "Ask", "k", ctrl), canvasKey("select", "Select", "v"), canvasKey("vector", "Vector", "p"),
          canvasKey("brush", "Brush", "b"), canvasKey("erase", "Erase", "e"),
          canvasKey("scissors", "Scissors", "c")}},
        {QStringLiteral("Path"),
         {bound("union", "Union", "u", ctrlAlt), bound("subtract", "Subtract", "s", ctrlAlt),
          bound("intersect", "Intersect", "i", ctrlAlt), bound("difference", "Difference", "x", ctrlAlt),
          bound("flatten", "Flatten Path", "f", ctrlAlt),
          bound("convertToOutlines", "Convert to Outlines", "o", ctrlAlt)}},
        {QStringLiteral("Arrange"),
         {bound("bringForward", "Bring Forward", "]", ctrl), bound("bringToFront", "Bring to Front", "]", ctrlAlt),
          bound("sendBackward", "Send Backward", "[", ctrl), bound("sendToBack", "Send to Back", "[", ctrlAlt),
          bound("group", "Group", "g", ctrl), bound("ungroup", "Ungroup", "g", ctrlShift),
          bound("mask", "Use as Mask", "m", ctrl), bound("ignoreMask", "Ignore Mask", "m", ctrlShift),
          bound("hide", "Hide/Show Layer", "h", ctrlShift), bound("lock", "Lock/Unlock Layer", "l", ctrlShift)}},
        {QStringLiteral("Help"), {bound("keyboardShortcuts", "Keyboard Shortcuts", "/", ctrlShift)}},
    };
}

struct Table {
    // The default member initializer runs before the constructor body, so groups is filled when
    // the loop walks it.
    QList<Shortcuts::Group> groups = makeGroups();
    QList<Shortcut> entries;
    QHash<QString, qsizetype> index;

    Table()
    {
        for (const Shortcuts::Group& group : groups)
            for (const Shortcut& entry : group.entries) {
                // The index records the position the entry is about to take; were an id to repeat,
                // insert would keep the later position.
                index.insert(entry.id, entries.size());
                entries.append(entry);
            }
    }
};

const Table& table()
{
    // A function-local static is built on the first call only, and C++11 makes that initialisation
    // thread-safe, so every caller shares one table.
    static const Table instance;
    return instance;
}

} // namespace

QKeySequence Shortcut::keySequence() const
{
    const int code = qtKeyFor(key);
    // Example: zoomIn ("=" with command) gives Ctrl plus key 0x3D, while a canvas key such as "r"
    // gives an empty sequence and menus attach nothing to it.
    if ((plainCanvasKey && modifiers.isEmpty()) || code == 0)
        return {};
    return QKeySequence(QKeyCombination(modifiers.qtModifiers(), Qt::Key(code)));
}

QString Shortcut::displayText() const
{
    // Example: redo, "z" with command and shift, prints "Ctrl+Shift+Z".
    return modifiers.symbols() + key.toUpper();
}

const QList<Shortcut>& Shortcuts::all()
{
    return table().entries;
}

const QList<Shortcuts::Group>& Shortcuts::byGroup()
{
    return table().groups;
}

Shortcut Shortcuts::lookup(const QString& id)
{
    const Table& t = table();
    const auto found = t.index.constFind(id);
    if (found != t.index.cend())
        return t.entries.at(*found);
    // An unknown id is not an error. The entry takes that id as its title and has an empty key, no
    // modifiers and no key codes, so its keySequence is empty.
    Shortcut unbound;
    unbound.id = id;
    unbound.title = id;
    return unbound;
}
