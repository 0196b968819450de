#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class DocumentStore;
class QAction;
class QMenu;
class QMenuBar;
class QWidget;

// The application-wide notifications the menus post (the document windows observe
// them). Main thread only.
class MenuNotifications : public QObject {
    Q_OBJECT
public:
    // Asks every document window to show its command bar.
    static constexpr const char* showCommandBar = "tavelquill.showCommandBar";

    static MenuNotifications& shared();
    void post(const QString& name);
    // Runs `reaction` on posts of `name` while `context` lives. The reactions change
    // application-wide state, so one post runs one reaction however many observers
    // listen (every document window observes, the first to hear a post acts for all);
    // with no observer a post changes nothing.
    void observeOncePerPost(const QString& name, QObject* context, std::function<void()> reaction);

Q_SIGNALS:
    void posted(const QString& name);

private:
    QHash<QString, quint64> m_posts;   // posts so far, by name
    QHash<QString, quint64> m_handled; // the last post a reaction ran for, by name
};

// The menu bar of a host window: File, Edit, View, Path, Arrange, Tools, Window and
// Help. The menus hold no document logic: almost every item calls one operation of
// the active store, looked up through the accessor at the moment the item is chosen
// and never cached; without an active store such an item does nothing. Key
// equivalents come from the shortcut table. Only File ▸ Open Recent is ever disabled
// (while the recent list is empty).
//
// Every host window has its own bar and its own Menus; they are children of the bar.
// Main thread only.
class Menus : public QObject {
    Q_OBJECT
public:
    using ActiveStore = std::function<DocumentStore*()>;
    using Operation = std::function<void(DocumentStore&)>;

    // What the shell supplies beside the active store.
    struct Hooks {
        // File ▸ New: opens a new document window; also runs without an active store.
        std::function<void()> newWindow;
        // Makes File ▸ Open Recent, a submenu that follows the recent list and disables
        // itself while the list is empty. Without it the submenu stays empty and disabled.
        std::function<QMenu*(QWidget* parent)> openRecentMenu;
        // File ▸ Quit: the application's quit sequence. Without it the item does nothing.
        std::function<void()> quit;
    };

    // The price of the model picture tools shown in item titles.
    static constexpr double modelPrice = 0.4;
    // The user-defaults key that adds the test vectorize style to Tools ▸ Vectorize Image.
    static constexpr const char* labsKey = "account.labs";

    // Fills the (empty) bar.
    Menus(QMenuBar& bar, ActiveStore active, Hooks hooks = {});

    // Gives every host window made from now on its menu bar over the application
    // delegate: its active store, its new windows and the recent documents.
    static void installInHostWindows();

    // The item with the id, or null. Items with a shortcut use its id ("save", "zoomIn");
    // the others are named in storeOperations() or in Menus.cpp ("openRecent").
    QAction* action(const QString& id) const;
    // Replaces what the item with the id does to the active store.
    void setOperation(const QString& id, Operation operation);

    // "<label> (<price text>)" with the model price.
    static QString pricedTitle(const QString& label);
    // What each store item does, by item id. An operation whose store member has not
    // arrived yet reports "<title> is not available yet" on the store's status line.
    static QHash<QString, Operation> storeOperations();
    // Copy then Paste with these operations; names the step "Duplicate" only when Paste
    // registered one.
    static void duplicate(DocumentStore& store, const QHash<QString, Operation>& operations);

private:
    QMenu* addMenu(QMenuBar& bar, const QString& title);
    // An item that runs the id's operation on the active store; `shortcutID` names the
    // table entry of its key equivalent (none when empty).
    QAction* addStoreItem(QMenu& menu, const QString& id, const QString& title, const QString& shortcutID = {});
    QAction* addItem(QMenu& menu, const QString& id, const QString& title, const QString& shortcutID,
                     const std::function<void()>& run);

    void buildFile(QMenuBar& bar);
    void buildExportMenu(QMenu& parent, const QString& title, const QString& idPrefix);
    void buildEdit(QMenuBar& bar);
    void buildView(QMenuBar& bar);
    void buildPath(QMenuBar& bar);
    void buildArrange(QMenuBar& bar);
    void buildTools(QMenuBar& bar);
    void buildWindow(QMenuBar& bar);
    void buildHelp(QMenuBar& bar);
    void rebuildVectorize();

    // Runs the id's operation on the active store, when there is one.
    void perform(const QString& id);
    // Cut, Copy, Paste and Select All: a text field being edited gets the standard
    // action of that name; only otherwise does the store act.
    void performTextFirst(const QString& id, const char* textAction);
    // Duplicate on the active store with this bar's operations.
    void duplicate();

    ActiveStore m_active;
    Hooks m_hooks;
    QHash<QString, Operation> m_operations;
    QHash<QString, QAction*> m_actions;
    QPointer<QMenu> m_vectorize;
};
