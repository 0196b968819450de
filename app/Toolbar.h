#pragma once

#include <QPointer>
#include <QToolBar>

#include <memory>

class DocumentStore;
class QLabel;
class QMenu;
class QShortcut;
class QToolButton;

// The document window's toolbar: ten items in a fixed order (app icon, Insert
// menu, tool badge, Edit Points, Scissors, Select, Undo, Save, Ask, Export).
// Every title, visibility and enabled state is a function of the store's
// published state and the "showChat" setting, recomputed on each change.
//
// Items are named by object name for tests and accessibility: "appIcon",
// "insert" (menu "insertMenu"), "toolBadge", "editPoints", "scissors",
// "select", "undo", "save", "ask", "export" (menu "exportMenu"). A button drawn
// in the accent colour carries the property "highlighted" = true.
//
// Main thread only. The store must outlive the toolbar.
class Toolbar : public QToolBar {
    Q_OBJECT
public:
    explicit Toolbar(DocumentStore& store, QWidget* parent = nullptr);
    ~Toolbar() override;

    // The texts of the toolbar, shared with the tests.
    static QString badgeTooltip(const QString& toolTitle);
    static QString selectTooltip(bool selecting);
    static QString askTooltip(bool chatShown);

    QMenu* insertMenu() const { return m_insertMenu; }
    QMenu* exportMenu() const { return m_exportMenu; }

    // Re-reads the store and the settings into every item.
    void refresh();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QToolButton* addButton(const QString& name, const QString& text, const QString& tooltip);
    void buildInsertMenu();
    void buildExportMenu();
    void addSpacer();
    void setSymbol(QToolButton* button, const QString& symbol, bool highlighted);
    void refreshBadge();
    void refreshAppIcon();
    // Whether the one selected layer is a path (the path items show). The answer is kept
    // with the page's layers and the id it was found for: one edit refreshes the toolbar
    // several times (the page, the dirty flag, the undo state), and after a Group of
    // thousands is undone each look-up walks the whole page for an id it no longer has.
    bool pathSelected();
    // Binds the Insert entries' keys in this window while the toolbar shows (the menu
    // itself is hidden, so its own shortcuts never fire). A key that the window's menu
    // bar already holds stays with the menu bar: one key, one command.
    void bindInsertKeys();

    DocumentStore& m_store;
    QLabel* m_appIcon = nullptr;
    QAction* m_appIconItem = nullptr;
    QToolButton* m_insert = nullptr;
    QMenu* m_insertMenu = nullptr;
    QAction* m_artboardFromSelection = nullptr;
    QWidget* m_badge = nullptr;
    QLabel* m_badgeSymbol = nullptr;
    QLabel* m_badgeTitle = nullptr;
    QAction* m_badgeItem = nullptr;
    QToolButton* m_editPoints = nullptr;
    QAction* m_editPointsItem = nullptr;
    QToolButton* m_scissors = nullptr;
    QAction* m_scissorsItem = nullptr;
    QToolButton* m_select = nullptr;
    QToolButton* m_undo = nullptr;
    QToolButton* m_save = nullptr;
    QToolButton* m_ask = nullptr;
    QToolButton* m_export = nullptr;
    QMenu* m_exportMenu = nullptr;
    QList<QShortcut*> m_insertKeys;
    // What the app icon and the badge were last made from: an edit refreshes the toolbar
    // without remaking (and repainting) either.
    struct PathAsked;
    std::unique_ptr<PathAsked> m_pathAsked;
    QString m_appIconShown;
    QString m_badgeShown;
};
