#pragma once

#include "chat/MessageRow.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QWidget>

class ChatSession;
class DocumentStore;
class QLabel;
class QListView;
class QPlainTextEdit;
class QStackedWidget;
class QToolButton;

// The window's conversation as a list model: one row per message of the session,
// in transcript order. Appends insert rows, changes of messages in place change
// those rows, anything else resets. Main thread.
class ChatTranscriptModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { MessageRole = Qt::UserRole + 1, IdRole, AccessibilityIdRole };

    explicit ChatTranscriptModel(ChatSession& session, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    void follow();

    ChatSession& m_session;
    QList<ChatMessage> m_shown;
};

// The chat panel of a document window: the transcript (or, while it is empty, an
// opener line), a divider and the composer ("Ask…" and the send button). The
// transcript is a list view whose rows get their widgets only while they are in
// view, so long conversations stay light. Main thread.
class ChatPanel : public QWidget {
    Q_OBJECT
public:
    static const QStringList blankDocOpeners;
    static const QStringList workingOpeners;

    explicit ChatPanel(DocumentStore& store, QWidget* parent = nullptr);

    // Sends the composer's text (Return, or the send button).
    void send();
    QString openerLine() const;
    int openerSeed() const { return m_openerSeed; }
    void setOpenerSeed(int seed);

    QListView* transcript() const { return m_list; }
    QPlainTextEdit* composer() const { return m_input; }
    QToolButton* sendButton() const { return m_send; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makePlaceholder();
    QWidget* makeComposer();
    void refreshShown();
    void refreshComposer();
    void refreshEditors();
    // Builds the row of the index anew; a row that had the keyboard keeps it.
    void rebuildRow(const QModelIndex& index);
    void scrollToEnd();
    MessageRow::Actions actionsFor() ;

    DocumentStore& m_store;
    ChatSession& m_session;
    ChatTranscriptModel* m_model;
    QStackedWidget* m_stack;
    QListView* m_list;
    QLabel* m_opener;
    QPlainTextEdit* m_input;
    QToolButton* m_send;
    QWidget* m_busy;
    int m_openerSeed;
    QHash<QUuid, MessageRow::Folds> m_folds;
    int m_lastCount = 0;
    int m_lastSteps = 0;
    // Whether the transcript shows its end, so rows that grow there keep it in view.
    bool m_atEnd = true;
};
