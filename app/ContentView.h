#pragma once

#include "core/model/Layer.h"

#include <QWidget>

#include <optional>

class CanvasArea;
class DocumentStore;
class LeftRail;
class QSplitter;
class RightRail;
class Toolbar;

// The content of a document window: the toolbar above three columns (left
// rail, canvas area, right rail) in a horizontal split. It sets the window's
// title and subtitle, follows the application-wide chat settings and accepts
// files and images dropped anywhere on it. It changes the document only through
// the store. Main thread only; the store must outlive the view.
class ContentView : public QWidget {
    Q_OBJECT
public:
    // Settings shared by every window (user defaults).
    static inline const QString showChatKey = QStringLiteral("showChat");
    static inline const QString chatCollapsedKey = QStringLiteral("chatCollapsed");
    static inline const QString backendKey = QStringLiteral("ai.backend");
    static inline const QString remoteModelKey = QStringLiteral("ai.openRouterModel");

    // Column widths: minimum, ideal, maximum (0 = none).
    struct ColumnWidths {
        int minimum;
        int ideal;
        int maximum;
    };
    static constexpr ColumnWidths sidebarWidths{200, 250, 380};
    static constexpr ColumnWidths contentWidths{320, 720, 0};
    static constexpr ColumnWidths detailWidths{260, 330, 520};

    explicit ContentView(DocumentStore& store, QWidget* parent = nullptr);

    // The store's display name, and "Edited" while it has unsaved changes.
    QString title() const;
    QString subtitle() const;

    // The model the chat talks to, for the chat header's tooltip.
    static QString chatModel();
    // Shows the chat in every window when it is hidden, hides it otherwise.
    static void flipShowChat();
    // The application's show-chat notification: each post flips "showChat" once,
    // however many windows are open; every window follows the shared setting.
    static void postShowCommandBar();

    // The layer the properties pane shows (the one selected layer on this page).
    std::optional<Layer> selectedLayer() const;

    DocumentStore& store() const { return m_store; }
    Toolbar* toolbar() const { return m_toolbar; }
    CanvasArea* canvasArea() const { return m_canvasArea; }
    LeftRail* leftRail() const { return m_leftRail; }
    RightRail* rightRail() const { return m_rightRail; }
    QSplitter* columns() const { return m_columns; }

Q_SIGNALS:
    // The title or the subtitle changed.
    void titleChanged();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Gives the keyboard to the chat's composer when this is the front window and
    // shows the chat.
    void focusShownChat();

    DocumentStore& m_store;
    Toolbar* m_toolbar = nullptr;
    QSplitter* m_columns = nullptr;
    LeftRail* m_leftRail = nullptr;
    CanvasArea* m_canvasArea = nullptr;
    RightRail* m_rightRail = nullptr;
};
