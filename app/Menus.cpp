/*
 * Builds the application's menu bar and sends each item to one of three kinds of handler. The
 * first is a hook supplied by the owner, the second a window-level action, and the third a store
 * operation looked up by id in `m_operations` and run on whatever store the `ActiveStore` callback
 * returns at trigger time. Cut, Copy, Paste and Select All go to a focused text field first. Items
 * are registered by id so `action` can find them, and operations can be replaced later without
 * rebuilding. `MenuNotifications` is one shared counter of posted names that lets at most one
 * connected reaction run per post of a name.
 */
#include "app/Menus.h"

#include "app/ContentViewActions.h"
#include "app/DocumentWindow.h"
#include "app/ShortcutsWindow.h"
#include "app/WindowTabbing.h"
#include "core/commands/Shortcuts.h"
#include "document/DocumentStore.h"
#include "models/ModelCredits.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QUndoStack>

namespace {

// The text view being edited in the key window: the widget with the keyboard focus when
// it edits text (a spin box edits through its line edit); null otherwise.
QWidget* editedTextView()
{
    // Without an active window there is no key window to edit in, so menu edits go to the store.
    if (!QApplication::activeWindow())
        return nullptr;
    QWidget* focus = QApplication::focusWidget();
    // `QLineEdit` has `cut`, `copy`, `paste` and `selectAll` slots, which `performTextFirst` calls
    // by name; the spin box is reached through its inner line edit.
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(focus))
        return spin->findChild<QLineEdit*>();
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus))
        return focus;
    return nullptr;
}

// Windows that can become main: visible ordinary top-level windows (not tool windows,
// dialogs or popups).
QList<QPointer<QWidget>> closableWindows()
{
    // Held as `QPointer`, so a window deleted while an earlier one closes reads as null instead of
    // dangling.
    QList<QPointer<QWidget>> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowType() == Qt::Window)
            windows.append(widget);
    return windows;
}

// Close acts on the key window as its close button would: in a host window that is the
// current document tab (each document is a window of its own that happens to share a
// frame), anywhere else the active window itself.
void closeKeyWindow()
{
    // With no active window, Close does nothing.
    QWidget* key = QApplication::activeWindow();
    if (!key)
        return;
    if (auto* host = qobject_cast<WindowTabbing::Host*>(key)) {
        if (DocumentWindow* document = host->currentDocumentWindow()) {
            // Closes only the current document, through its own close request, rather than the
            // whole host.
            document->requestClose();
            return;
        }
    }
    key->close();
}

} // namespace

MenuNotifications& MenuNotifications::shared()
{
    // A function-local static: one instance for the process, made on first use.
    static MenuNotifications instance;
    return instance;
}

void MenuNotifications::post(const QString& name)
{
    // Counts posts per name; a reaction compares this count with the last one handled for the
    // name.
    ++m_posts[name];
    Q_EMIT posted(name);
}

void MenuNotifications::observeOncePerPost(const QString& name, QObject* context, std::function<void()> reaction)
{
    // The handled count is kept per name, not per connection, so when several reactions watch one
    // name only the first connected one runs for each post. A reaction stops with its `context`
    // object.
    connect(this, &MenuNotifications::posted, context, [this, name, reaction = std::move(reaction)](const QString& posted) {
        const quint64 post = m_posts.value(name);
        // Example: after a second post of a name, its count is 2; the first reaction records 2 as
        // handled and runs, and every later one sees 2 and returns.
        if (posted != name || m_handled.value(name) == post)
            return;
        m_handled.insert(name, post);
        reaction();
    });
}

Menus::Menus(QMenuBar& bar, ActiveStore active, Hooks hooks)
    : QObject(&bar), m_active(std::move(active)), m_hooks(std::move(hooks)), m_operations(storeOperations())
{
    // Menus are added in this order, which is their order in the bar.
    buildFile(bar);
    buildEdit(bar);
    buildView(bar);
    buildPath(bar);
    buildArrange(bar);
    buildTools(bar);
    buildWindow(bar);
    buildHelp(bar);
}

// Null for an id never registered.
QAction* Menus::action(const QString& id) const { return m_actions.value(id); }

// Replaces any operation under the id. Store items look their operation up when triggered, so this
// also applies to items already built.
void Menus::setOperation(const QString& id, Operation operation) { m_operations.insert(id, std::move(operation)); }

QString Menus::pricedTitle(const QString& label)
{
    return label + QStringLiteral(" (") + modelCredits(modelPrice) + QStringLiteral(")");
}

QMenu* Menus::addMenu(QMenuBar& bar, const QString& title)
{
    // The title's first letter is its mnemonic (Alt+F opens File); no two titles share one and
    // no shortcut of the table is a plain Alt+letter.
    QMenu* menu = bar.addMenu(QLatin1Char('&') + title);
    // The object name is the plain title without the mnemonic ampersand, so a menu can be found by
    // its name.
    menu->setObjectName(title);
    return menu;
}

QAction* Menus::addItem(QMenu& menu, const QString& id, const QString& title, const QString& shortcutID,
                        const std::function<void()>& run)
{
    QAction* action = menu.addAction(title);
    action->setObjectName(id);
    if (!shortcutID.isEmpty())
        // Empty for a plain canvas key: the canvas handles that key itself.
        action->setShortcut(Shortcuts::lookup(shortcutID).keySequence());
    // Connected with `this` as context, so triggering stops reaching the handler once `Menus` is
    // deleted.
    connect(action, &QAction::triggered, this, run);
    // A repeated id replaces the earlier entry, so `action(id)` returns the newest action.
    m_actions.insert(id, action);
    return action;
}

QAction* Menus::addStoreItem(QMenu& menu, const QString& id, const QString& title, const QString& shortcutID)
{
    // The operation is resolved at trigger time, not when the item is built.
    return addItem(menu, id, title, shortcutID, [this, id] { perform(id); });
}

void Menus::perform(const QString& id)
{
    // Does nothing without an active store or an operation for the id.
    DocumentStore* store = m_active ? m_active() : nullptr;
    const Operation operation = m_operations.value(id);
    if (store && operation)
        operation(*store);
}

// With a text field focused, the edit goes to it by slot name; otherwise it goes to the store
// operation with the same id.
void Menus::performTextFirst(const QString& id, const char* textAction)
{
    if (QWidget* text = editedTextView()) {
        QMetaObject::invokeMethod(text, textAction);
        return;
    }
    perform(id);
}

void Menus::duplicate()
{
    if (DocumentStore* store = m_active ? m_active() : nullptr)
        duplicate(*store, m_operations);
}

void Menus::duplicate(DocumentStore& store, const QHash<QString, Operation>& operations)
{
    // Duplicate is the store's copy followed by its paste; comparing the top undo step before and
    // after the paste tells whether the paste pushed a step of its own.
    const Operation copy = operations.value(QStringLiteral("copy"));
    const Operation paste = operations.value(QStringLiteral("paste"));
    if (copy)
        copy(store);
    QUndoStack& undo = store.undoManager();
    // `index()` counts applied steps, so the top one is at `index()` − 1, and there is none at
    // index 0.
    const QUndoCommand* before = undo.index() > 0 ? undo.command(undo.index() - 1) : nullptr;
    if (paste)
        paste(store);
    const QUndoCommand* after = undo.index() > 0 ? undo.command(undo.index() - 1) : nullptr;
    // A paste that added nothing leaves an earlier, unrelated step on top: keep its name.
    if (after && after != before) {
        // The stack owns its steps and hands them out read-only; renaming the step it
        // just took is the one change made here.
        const_cast<QUndoCommand*>(after)->setText(QStringLiteral("Duplicate"));
        store.refreshUndoState();
    }
}

void Menus::buildFile(QMenuBar& bar)
{
    QMenu* file = addMenu(bar, QStringLiteral("File"));
    addItem(*file, QStringLiteral("new"), QStringLiteral("New"), QStringLiteral("new"), [this] {
        if (m_hooks.newWindow)
            m_hooks.newWindow();
    });
    addStoreItem(*file, QStringLiteral("open"), QStringLiteral("Open…"), QStringLiteral("open"));
    // The owner may supply its own Open Recent menu; otherwise a disabled placeholder keeps the
    // item in place.
    QMenu* recent = m_hooks.openRecentMenu ? m_hooks.openRecentMenu(file) : nullptr;
    if (!recent) {
        recent = new QMenu(file);
        recent->setEnabled(false);
    }
    recent->setTitle(QStringLiteral("Open Recent"));
    file->addMenu(recent);
    recent->menuAction()->setObjectName(QStringLiteral("openRecent"));
    // Registered so `action("openRecent")` finds the submenu like any other item.
    m_actions.insert(QStringLiteral("openRecent"), recent->menuAction());
    file->addSeparator();
    addStoreItem(*file, QStringLiteral("newPage"), QStringLiteral("New Page"), QStringLiteral("newPage"));
    // No shortcut id: the item is reached only through the menu.
    addStoreItem(*file, QStringLiteral("duplicatePage"), QStringLiteral("Duplicate Page"));
    file->addSeparator();
    addItem(*file, QStringLiteral("close"), QStringLiteral("Close"), QStringLiteral("close"), [] { closeKeyWindow(); });
    addItem(*file, QStringLiteral("closeAll"), QStringLiteral("Close All"), QStringLiteral("closeAll"), [] {
        // Taken once; a window whose close guard refuses stays open and the rest go on.
        for (const QPointer<QWidget>& window : closableWindows())
            if (window && window->isVisible())
                window->close();
    });
    file->addSeparator();
    addStoreItem(*file, QStringLiteral("save"), QStringLiteral("Save"), QStringLiteral("save"));
    addStoreItem(*file, QStringLiteral("saveAs"), QStringLiteral("Save As…"), QStringLiteral("saveAs"));
    file->addSeparator();
    addStoreItem(*file, QStringLiteral("exportPage"), QStringLiteral("Export Page as SVG…"), QStringLiteral("exportPage"));
    addStoreItem(*file, QStringLiteral("exportAll"), QStringLiteral("Export All Pages as SVG…"),
                 QStringLiteral("exportAll"));
    file->addSeparator();
    buildExportMenu(*file, QStringLiteral("Export Selected"), QStringLiteral("exportSelected"));
    buildExportMenu(*file, QStringLiteral("Export Artboards"), QStringLiteral("exportArtboards"));
    file->addSeparator();
    // The desktop's standard key, not a table entry: it belongs to the platform. Qt knows
    // no Quit key without a desktop theme, so Ctrl+Q is given outright.
    QAction* quit = addItem(*file, QStringLiteral("quit"), QStringLiteral("Quit"), {}, [this] {
        if (m_hooks.quit)
            m_hooks.quit();
    });
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // `QuitRole` lets the platform move the item into its application menu where it has one.
    quit->setMenuRole(QAction::QuitRole);
}

// Ids follow prefix.format.scale: SVG gets only `.svg.1`, while PNG and JPG get one item per scale
// 1 to 3, for example `exportSelected.png.2` titled 2x.
void Menus::buildExportMenu(QMenu& parent, const QString& title, const QString& idPrefix)
{
    QMenu* menu = parent.addMenu(title);
    menu->setObjectName(idPrefix);
    addStoreItem(*menu, idPrefix + QStringLiteral(".svg.1"), QStringLiteral("SVG"));
    for (const QString& format : {QStringLiteral("png"), QStringLiteral("jpg")}) {
        // The submenu is titled with the upper-cased format, PNG or JPG.
        QMenu* scales = menu->addMenu(format.toUpper());
        for (int scale = 1; scale <= 3; ++scale)
            addStoreItem(*scales, idPrefix + QStringLiteral(".%1.%2").arg(format).arg(scale),
                         QStringLiteral("%1x").arg(scale));
    }
}

void Menus::buildEdit(QMenuBar& bar)
{
    QMenu* edit = addMenu(bar, QStringLiteral("Edit"));
    QAction* undo = addStoreItem(*edit, QStringLiteral("undo"), QStringLiteral("Undo"), QStringLiteral("undo"));
    QAction* redo = addStoreItem(*edit, QStringLiteral("redo"), QStringLiteral("Redo"), QStringLiteral("redo"));
    // The items name the steps they would run in the active store as the menu opens.
    connect(edit, &QMenu::aboutToShow, this, [this, undo, redo] {
        DocumentStore* store = m_active ? m_active() : nullptr;
        // With no active store, the items fall back to plain Undo and Redo.
        undo->setText(store ? store->undoTitle() : QStringLiteral("Undo"));
        redo->setText(store ? store->redoTitle() : QStringLiteral("Redo"));
    });
    edit->addSeparator();
    // Each text-first item uses its id as its shortcut id as well.
    const auto textFirst = [this, edit](const QString& id, const QString& title, const char* textAction) {
        addItem(*edit, id, title, id, [this, id, textAction] { performTextFirst(id, textAction); });
    };
    textFirst(QStringLiteral("cut"), QStringLiteral("Cut"), "cut");
    textFirst(QStringLiteral("copy"), QStringLiteral("Copy"), "copy");
    textFirst(QStringLiteral("paste"), QStringLiteral("Paste"), "paste");
    addStoreItem(*edit, QStringLiteral("pasteAtSelection"), QStringLiteral("Paste at Selection"),
                 QStringLiteral("pasteAtSelection"));
    // Duplicate runs its own copy-and-paste sequence rather than a single store operation.
    addItem(*edit, QStringLiteral("duplicate"), QStringLiteral("Duplicate"), QStringLiteral("duplicate"),
            [this] { duplicate(); });
    edit->addSeparator();
    // No shortcut id: Delete is left to keys handled elsewhere.
    addStoreItem(*edit, QStringLiteral("delete"), QStringLiteral("Delete"));
    textFirst(QStringLiteral("selectAll"), QStringLiteral("Select All"), "selectAll");
    edit->addSeparator();
    QAction* settings = addItem(*edit, QStringLiteral("settings"), QStringLiteral("Settings…"), {}, [] {
        if (const auto& open = ContentViewActions::shared().openSettings)
            open();
    });
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // `PreferencesRole` lets the platform move Settings into its application menu where it has
    // one.
    settings->setMenuRole(QAction::PreferencesRole);
}

void Menus::buildView(QMenuBar& bar)
{
    QMenu* view = addMenu(bar, QStringLiteral("View"));
    addStoreItem(*view, QStringLiteral("zoomIn"), QStringLiteral("Zoom In"), QStringLiteral("zoomIn"));
    addStoreItem(*view, QStringLiteral("zoomOut"), QStringLiteral("Zoom Out"), QStringLiteral("zoomOut"));
    addStoreItem(*view, QStringLiteral("actualSize"), QStringLiteral("Actual Size"), QStringLiteral("actualSize"));
    addStoreItem(*view, QStringLiteral("zoomFit"), QStringLiteral("Zoom to Fit"), QStringLiteral("zoomFit"));
    addStoreItem(*view, QStringLiteral("zoomSelection"), QStringLiteral("Zoom to Selection"),
                 QStringLiteral("zoomSelection"));
}

void Menus::buildWindow(QMenuBar& bar)
{
    QMenu* window = addMenu(bar, QStringLiteral("Window"));
    addItem(*window, QStringLiteral("minimize"), QStringLiteral("Minimize"), {}, [] {
        if (QWidget* key = QApplication::activeWindow())
            key->showMinimized();
    });
    addItem(*window, QStringLiteral("zoom"), QStringLiteral("Zoom"), {}, [] {
        // Zoom toggles the key window between maximized and normal size.
        if (QWidget* key = QApplication::activeWindow())
            key->isMaximized() ? key->showNormal() : key->showMaximized();
    });
}

void Menus::buildHelp(QMenuBar& bar)
{
    QMenu* help = addMenu(bar, QStringLiteral("Help"));
    addItem(*help, QStringLiteral("keyboardShortcuts"), QStringLiteral("Keyboard Shortcuts"),
            QStringLiteral("keyboardShortcuts"), [] { ShortcutsWindow::show(); });
}
