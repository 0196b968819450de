#pragma once

#include "core/model/Layer.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <optional>

class DocumentStore;
class QAbstractScrollArea;
class EmptyState;

class QLabel;
class QLineEdit;
class LayerOutline;
class PageListView;
class QSplitter;
class QToolButton;
class QVariantAnimation;

// The header row of every rail section: leading view, title (12 px semibold,
// `help` as its tooltip), flexible space, accessory view; 6 px apart, padded
// 12 px left and right, 10 px above and 6 px below. Null views are left out.
QWidget* railHeader(const QString& title, const QString& help, QWidget* leading, QWidget* accessory,
                    QWidget* parent = nullptr);

// Gives a list of a rail the rail's own background, no frame and a small inset.
void styleRailList(QAbstractScrollArea* list);

namespace LayerLookup {
// The layer with the id, searched depth first in pre-order (a layer before its
// children, earlier siblings first); none when no layer has it.
std::optional<Layer> find(const QString& id, const LayerList& layers);
} // namespace LayerLookup

// The left rail: the empty state while the store has no document source, else
// the Pages section (the page list) over the Layers section (the layer outline,
// while the store has a page) in a vertical split. Double-clicking a page, or its
// "Rename…" item, opens the "Rename Page" prompt.
class LeftRail : public QWidget {
    Q_OBJECT
public:
    explicit LeftRail(DocumentStore& store, QWidget* parent = nullptr);

    // Opens the rename prompt for page `index` with its current name.
    void beginRename(int index);
    std::optional<int> renamingPage() const { return m_renamingPage; }
    QString renameText() const { return m_renameText; }
    // The rename prompt while it is shown, else null.
    QDialog* renamePrompt() const { return m_prompt && m_prompt->isVisible() ? m_prompt.data() : nullptr; }

private:
    QWidget* makePagesSection();
    QWidget* makeLayersSection();
    void refresh();
    void endRename(bool rename);

    DocumentStore& m_store;
    EmptyState* m_emptyState = nullptr;
    QSplitter* m_sections = nullptr;
    PageListView* m_pageList = nullptr;
    LayerOutline* m_layerList = nullptr;
    std::optional<int> m_renamingPage;
    QString m_renameText;
    QPointer<QDialog> m_prompt; // made on first use, reused
};

// The right rail: the Properties section over the collapsible chat pane while
// "showChat" is true, the Properties section alone otherwise. Follows the
// application-wide "showChat" and "chatCollapsed" settings.
//
// The inspector takes whatever height the chat leaves it: the expanded chat keeps
// the height the user last dragged it to (kept per rail, and as "chatPaneHeight"
// for rails made later) while the window grows or shrinks, but whenever the rail
// is resized the chat gives way, down to its least height, so that the inspector
// keeps its ideal height.
class RightRail : public QWidget {
    Q_OBJECT
public:
    // Heights of the chat pane: collapsed (header only) and the least expanded.
    static constexpr int collapsedChatHeight = 31;
    static constexpr int expandedChatMinimum = 200;
    static constexpr int collapseAnimationMs = 150;
    // Heights of the properties pane: the least, and what it keeps when there is room.
    static constexpr int propertiesMinimum = 140;
    static constexpr int propertiesIdeal = 300;
    // The expanded chat's height until the user drags the divider.
    static constexpr int defaultChatHeight = 240;
    static inline const QString chatHeightKey = QStringLiteral("chatPaneHeight");

    explicit RightRail(DocumentStore& store, QWidget* parent = nullptr);

    // The layer the properties pane shows: the one selected layer when it is on
    // the current page.
    std::optional<Layer> selectedLayer() const;
    // The chat pane while "showChat" is true, else null.
    QWidget* chatPane() const { return m_chatPane; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makePropertiesSection();
    QWidget* makeChatPane();
    // The expanded chat's height in a split of `total` pixels (handle excluded).
    int expandedChatHeight(int total) const;
    // Gives the panes their heights for the split's current size.
    void placeSplit();
    void rememberChatHeight();
    void refreshChatShown();
    void refreshChatCollapsed(bool animated);
    void refreshChatHeader();

    DocumentStore& m_store;
    QWidget* m_properties = nullptr;
    QSplitter* m_split = nullptr;
    std::optional<bool> m_chatShown;
    int m_chatHeight = defaultChatHeight; // the expanded chat's wanted height
    QPointer<QWidget> m_chatPane;
    QPointer<QWidget> m_chatPanel;
    QPointer<QWidget> m_chatHeader;
    QPointer<QToolButton> m_collapse;
    QPointer<QToolButton> m_clear;
    QPointer<QVariantAnimation> m_animation;
};
