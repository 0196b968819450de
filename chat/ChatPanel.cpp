/*
 * Shows the conversation of the document's ChatSession: ChatTranscriptModel mirrors the session's
 * messages into a list model, and ChatPanel stacks either a placeholder with an opener line or the
 * transcript list above a composer. Rows are MessageRow widgets opened as persistent editors only
 * while they meet the viewport; RowDelegate measures each row by building a throwaway row and
 * caches the height by message id, width and a signature of what decides height. Session changes
 * reach the view through follow, whose dataChanged, insert or reset signals drive row rebuilding,
 * relayout and refreshShown. Scrolling follows the end while the user is there or when a message
 * or working note is added, and the composer hands requests to the session with a model client
 * built from the stored settings.
 */
#include "chat/ChatPanel.h"

#include "app/PaletteSymbols.h"
#include "chat/ChatSession.h"
#include "chat/ModelChat.h"
#include "document/DocumentStore.h"
#include "models/ModelConnector.h"
#include "platform/Defaults.h"
#include "platform/Spinner.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// Shown in the placeholder when there is no page or the current page has no layers; workingOpeners
// otherwise. openerLine picks one by m_openerSeed modulo the list size.
const QStringList ChatPanel::blankDocOpeners{
    QStringLiteral("Where should we start?"), QStringLiteral("What are we making?"), QStringLiteral("Blank page. Big plans?"),
    QStringLiteral("Describe it, or just start drawing."), QStringLiteral("What's the idea?")};
const QStringList ChatPanel::workingOpeners{
    QStringLiteral("What's next?"), QStringLiteral("What should we change?"), QStringLiteral("Want to tweak something?"),
    QStringLiteral("Point me at something."), QStringLiteral("What needs work?")};

namespace {

// The composer grows with its text up to this many lines, then scrolls.
constexpr int kMaxComposerLines = 5;

// Rows are widgets (MessageRow) made only for rows in view; the delegate measures a
// row by laying one out at the view's width, once per message state and width.
class RowDelegate : public QStyledItemDelegate {
public:
    using Make = std::function<MessageRow*(const ChatMessage&, QWidget* parent)>;
    // `host` parents the rows made for measuring: a hidden child of the transcript, so
    // they get the same fonts and style sheets as the rows shown. A row measured
    // outside them wraps its text differently, and a long text then leaves a blank
    // gap (or cuts its end) in the transcript.
    RowDelegate(Make make, QWidget* host, QObject* parent) : QStyledItemDelegate(parent), m_make(std::move(make)), m_host(host) {}

    // The width falls back to the last viewport width given by refreshEditors when the option has
    // none, and never drops below 120. The cache key is the message id followed by the width (an
    // id and 300 gives a key ending in "300"); a hit counts only while the stored signature still
    // matches, otherwise a throwaway row is built under the hidden host and measured.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const ChatMessage message = index.data(ChatTranscriptModel::MessageRole).value<ChatMessage>();
        const int width = std::max(120, option.rect.width() > 0 ? option.rect.width() : m_width);
        const QString key = index.data(ChatTranscriptModel::IdRole).toString() + QString::number(width);
        if (const auto known = m_heights.constFind(key); known != m_heights.constEnd() && known->first == signature(message))
            return {width, known->second};
        // The measuring row is deleted at the end of this scope; only its height is kept.
        std::unique_ptr<MessageRow> row(m_make(message, m_host));
        const int height = row->heightForWidth(width);
        m_heights.insert(key, {signature(message), height});
        return {width, height};
    }
    // The shown row is always a fresh MessageRow made from the message as it is now; rows are
    // rebuilt rather than updated, which is why setEditorData does nothing.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        return m_make(index.data(ChatTranscriptModel::MessageRole).value<ChatMessage>(), parent);
    }
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        editor->setGeometry(option.rect);
    }
    void setEditorData(QWidget*, const QModelIndex&) const override {}
    // Nothing is painted: the persistent editor covers its row, so a row out of view is empty
    // space of its measured height.
    void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override {}
    void setWidth(int width) { m_width = width; }
    // Clears every cached height at once; fold state is not in the signature, so fold changes must
    // call this, as does a viewport resize.
    void forget() { m_heights.clear(); }

    // What decides a row's height.
    static QString signature(const ChatMessage& message)
    {
        // The text by its hash: a reply may be megabytes long.
        return QString::number(int(message.role)) + QString::number(qHash(message.text)) + QLatin1Char(':')
            + QString::number(message.text.size()) + message.applied.join(QChar(1)) + message.appliedNoun
            + message.problems.join(QChar(1)) + message.steps.join(QChar(1)) + message.confirmPrompt
            + QString::number(message.nothingHappened) + QString::number(message.awaitingConfirmation)
            + QString::number(message.running) + (message.offer ? message.offer->label + message.offer->note : QString());
    }

private:
    Make m_make;
    QWidget* m_host;
    int m_width = 300;
    // Id-plus-width key to the signature the height was measured for and that height; mutable
    // because sizeHint is const.
    mutable QHash<QString, std::pair<QString, int>> m_heights;
};

// The window text colour at the given opacity, for the muted symbol, opener and send icon colours.
QColor ink(const QWidget* widget, float alpha)
{
    QColor colour = widget->palette().color(QPalette::WindowText);
    colour.setAlphaF(alpha);
    return colour;
}

} // namespace

// Starts from a copy of the session's messages, so follow compares against what the view was built
// from.
ChatTranscriptModel::ChatTranscriptModel(ChatSession& session, QObject* parent)
    : QAbstractListModel(parent), m_session(session), m_shown(session.messages())
{
    connect(&m_session, &ChatSession::messagesChanged, this, &ChatTranscriptModel::follow);
}

// A flat list: no index has children.
int ChatTranscriptModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_shown.size()); }

// Every role reads the shown copy, not the session, so the view sees a change only after follow
// has announced it. The accessibility id goes by position (chat-message-0, chat-message-1, …),
// unlike IdRole, which stays with the message.
QVariant ChatTranscriptModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_shown.size())
        return {};
    const ChatMessage& message = m_shown[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return message.text;
    case MessageRole:
        return QVariant::fromValue(message);
    case IdRole:
        return message.id.toString(QUuid::WithoutBraces);
    case AccessibilityIdRole:
        return QString(QStringLiteral("chat-message-") + QString::number(index.row()));
    default:
        return {};
    }
}

// When the shown ids are a prefix of the session's ids, the kept rows get one dataChanged and any
// new rows are inserted; any other change (a removal, a reorder, a cleared list) resets the model.
// Example: shown A,B and new A,B,C gives dataChanged for rows 0–1, then an insert of row 2; new
// B,C gives a reset.
void ChatTranscriptModel::follow()
{
    const QList<ChatMessage>& now = m_session.messages();
    // Only called once the size check shows `now` has at least `count` entries, so it never
    // indexes past its end.
    const auto sameIds = [&](qsizetype count) {
        for (qsizetype i = 0; i < count; ++i)
            if (now[i].id != m_shown[i].id)
                return false;
        return true;
    };
    if (now.size() >= m_shown.size() && sameIds(m_shown.size())) {
        const qsizetype old = m_shown.size();
        for (qsizetype i = 0; i < old; ++i)
            m_shown[i] = now[i];
        if (old > 0)
            Q_EMIT dataChanged(index(0), index(int(old) - 1));
        if (now.size() > old) {
            beginInsertRows({}, int(old), int(now.size()) - 1);
            // Taking the whole list inside the insert bracket also brings the new rows; the old
            // rows already match.
            m_shown = now;
            endInsertRows();
        }
        return;
    }
    beginResetModel();
    m_shown = now;
    endResetModel();
}

// The seed is a random number below 1000 kept for the panel's life, so the opener line changes
// only when the page turns between blank and working.
ChatPanel::ChatPanel(DocumentStore& store, QWidget* parent)
    : QWidget(parent), m_store(store), m_session(store.chat()), m_model(new ChatTranscriptModel(m_session, this)),
      m_openerSeed(int(QRandomGenerator::global()->bounded(1000)))
{
    setObjectName(QStringLiteral("chatPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_stack = new QStackedWidget(this);
    // Stack page 0 is the placeholder, page 1 the transcript; refreshShown picks by whether there
    // are messages.
    m_stack->addWidget(makePlaceholder());

    m_list = new QListView(m_stack);
    m_list->setObjectName(QStringLiteral("chatTranscript"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setSpacing(0);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    auto* measuring = new QWidget(m_list->viewport());
    measuring->setObjectName(QString::fromLatin1(MessageRow::measuringHost));
    measuring->hide();
    // Each row gets a pointer to the fold state kept in m_folds under its message id (made on
    // first use), so folds outlive the row being closed and rebuilt, plus the actions as they are
    // when the row is built.
    auto* delegate = new RowDelegate([this](const ChatMessage& message, QWidget* parent) {
        return new MessageRow(message, &m_folds[message.id], actionsFor(), parent);
    }, measuring, m_list);
    m_list->setItemDelegate(delegate);
    m_list->setModel(m_model);
    m_stack->addWidget(m_list);
    layout->addWidget(m_stack, 1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: rgba(128, 128, 128, 70);"));
    layout->addWidget(divider);
    layout->addWidget(makeComposer());

    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] { refreshShown(); });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { refreshShown(); });
    // Changed rows in view are rebuilt from their new data, since rows never update themselves;
    // sizeHintChanged and doItemsLayout make the view ask the delegate for heights again, where
    // the signature decides whether a cached height still holds.
    connect(m_model, &QAbstractItemModel::dataChanged, this, [this, delegate](const QModelIndex& from, const QModelIndex& to) {
        for (int row = from.row(); row <= to.row(); ++row) {
            const QModelIndex index = m_model->index(row);
            if (m_list->isPersistentEditorOpen(index))
                rebuildRow(index);
        }
        Q_EMIT delegate->sizeHintChanged(from);
        m_list->doItemsLayout();
        refreshShown();
    });
    QScrollBar* bar = m_list->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar] {
        // The user counts as at the end only at the bar's maximum, so scrolling up any amount
        // stops following. Each scroll also opens rows that came into view and closes those that
        // left.
        m_atEnd = bar->value() >= bar->maximum();
        refreshEditors();
    });
    // A row that grows while the end is shown (an activity's result replacing its
    // one-line title) would push its last lines below the edge: the end stays shown.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (m_atEnd && bar->value() < maximum)
            bar->setValue(maximum);
    });
    connect(&m_session, &ChatSession::busyChanged, this, [this] { refreshComposer(); });
    // The opener depends on whether the page has layers, so it follows page switches and edits
    // even while hidden.
    for (auto signal : {&DocumentStore::pageChanged, &DocumentStore::revisionChanged})
        connect(&m_store, signal, this, [this] { m_opener->setText(openerLine()); });
    // The viewport is filtered for resizes, which invalidate every measured height.
    m_list->viewport()->installEventFilter(this);
    m_lastCount = int(m_session.messages().size());
    // A conversation already there when the panel opens is read from its start; the
    // end is followed once the user is there or a message is added.
    m_atEnd = m_session.messages().isEmpty();
    // Baselines for refreshShown's "moved" test, so the first refresh does not count as new
    // content and does not scroll.
    m_lastSteps = m_session.messages().isEmpty() ? 0 : int(m_session.messages().last().steps.size());
    refreshShown();
    refreshComposer();
}

QWidget* ChatPanel::makePlaceholder()
{
    auto* placeholder = new QWidget(this);
    placeholder->setObjectName(QStringLiteral("chatPlaceholder"));
    auto* layout = new QVBoxLayout(placeholder);
    layout->setContentsMargins(18, 0, 18, 0);
    layout->setSpacing(8);
    // Two equal stretches keep the symbol and opener centred; the opener's text is set by
    // refreshShown.
    layout->addStretch(1);
    auto* sparkles = new QLabel(placeholder);
    sparkles->setPixmap(Palette::symbol(QStringLiteral("sparkles"), ink(this, 0.35f), 30, devicePixelRatioF()));
    sparkles->setAlignment(Qt::AlignCenter);
    layout->addWidget(sparkles);
    m_opener = new QLabel(placeholder);
    m_opener->setObjectName(QStringLiteral("chatOpener"));
    m_opener->setAlignment(Qt::AlignCenter);
    m_opener->setWordWrap(true);
    QPalette secondary = m_opener->palette();
    secondary.setColor(QPalette::WindowText, ink(this, 0.6f));
    m_opener->setPalette(secondary);
    layout->addWidget(m_opener);
    layout->addStretch(1);
    return placeholder;
}

QWidget* ChatPanel::makeComposer()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    m_input = new QPlainTextEdit(row);
    m_input->setObjectName(QStringLiteral("chat-input"));
    m_input->setAccessibleName(QStringLiteral("chat-input"));
    m_input->setPlaceholderText(tr("Ask…"));
    m_input->setFrameShape(QFrame::NoFrame);
    m_input->setTabChangesFocus(true);
    m_input->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_input->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The filter turns Return into a send and passes Undo and Redo on to the menu when the field
    // has nothing of its own to undo.
    m_input->installEventFilter(this);
    connect(m_input, &QPlainTextEdit::textChanged, this, [this] { refreshComposer(); });
    layout->addWidget(m_input, 1);
    // The reply comes as a message of its own, maybe minutes later; until then the
    // spinner is what tells that the model is being asked.
    m_busy = new Spinner(14, row);
    m_busy->setObjectName(QStringLiteral("chatBusy"));
    m_busy->setToolTip(tr("Waiting for the model…"));
    m_busy->setAccessibleName(tr("Waiting for the model…"));
    m_busy->setVisible(false);
    m_send = new QToolButton(row);
    m_send->setObjectName(QStringLiteral("chatSend"));
    m_send->setAutoRaise(true);
    m_send->setIconSize(QSize(22, 22));
    const QColor accent = palette().color(QPalette::Highlight);
    m_send->setIcon(Palette::symbolIcon(QStringLiteral("arrow.up.circle.fill"), accent, ink(this, 0.25f)));
    m_send->setToolTip(tr("Send"));
    connect(m_send, &QToolButton::clicked, this, &ChatPanel::send);
    // Level with the send button's middle, both at the foot of a growing field.
    const int margin = std::max(0, (m_send->sizeHint().height() - m_busy->sizeHint().height()) / 2);
    auto* busyLine = new QVBoxLayout();
    busyLine->setContentsMargins(0, 0, 0, margin);
    busyLine->addStretch(1);
    busyLine->addWidget(m_busy);
    layout->addLayout(busyLine);
    layout->addWidget(m_send, 0, Qt::AlignBottom);
    return row;
}

// Called for every row built, so a row captures the session's stop handler as it is then: only
// rows built while a handler exists get a Stop action.
MessageRow::Actions ChatPanel::actionsFor()
{
    MessageRow::Actions actions;
    if (m_session.stopHandler()) {
        // The handler is taken and cleared before it runs, so a second press finds none; the
        // QPointer makes a press after the session is gone do nothing.
        actions.onStop = [session = QPointer<ChatSession>(&m_session)] {
            if (!session)
                return;
            const std::function<void()> stop = session->stopHandler();
            session->setStopHandler({});
            if (stop)
                stop();
        };
    }
    actions.onConfirm = [this](const ChatMessage& message) { m_session.confirm(message, m_store); };
    actions.onDeclineOffer = [this](const QUuid& id) { m_session.declineOffer(id); };
    actions.onFoldsChanged = [this] {
        // Rebuild the rows in view with their new folds, then lay them out again.
        static_cast<RowDelegate*>(m_list->itemDelegate())->forget();
        for (int row = 0; row < m_model->rowCount(); ++row)
            if (m_list->isPersistentEditorOpen(m_model->index(row)))
                QTimer::singleShot(0, this, [this, row] {
                    const QModelIndex index = m_model->index(row);
                    m_list->closePersistentEditor(index);
                    m_list->openPersistentEditor(index);
                    m_list->doItemsLayout();
                    refreshEditors();
                });
    };
    return actions;
}

QString ChatPanel::openerLine() const
{
    // Working means a current page exists with at least one layer. Example: seed 742 with five
    // lines picks 742 % 5 = 2, the third line.
    const bool working = m_store.page() && !m_store.page()->layers.isEmpty();
    const QStringList& lines = working ? workingOpeners : blankDocOpeners;
    return lines[m_openerSeed % lines.size()];
}

// A fixed seed makes the opener line predictable; the label updates at once.
void ChatPanel::setOpenerSeed(int seed)
{
    m_openerSeed = seed;
    m_opener->setText(openerLine());
}

void ChatPanel::refreshShown()
{
    const QList<ChatMessage>& messages = m_session.messages();
    m_opener->setText(openerLine());
    m_stack->setCurrentIndex(messages.isEmpty() ? 0 : 1);
    const int count = int(messages.size());
    const int steps = messages.isEmpty() ? 0 : int(messages.last().steps.size());
    // Moved is true when the message count or the last message's step count changed since the last
    // call, so a new message or working note scrolls to the end even if the user had scrolled up,
    // while a change in place does not scroll; the rangeChanged handler then keeps the end shown
    // only if the user was there.
    const bool moved = count != m_lastCount || steps != m_lastSteps;
    m_lastCount = count;
    m_lastSteps = steps;
    if (m_session.loadingTranscript()) {
        // A conversation opened with its document is read from its start.
        m_atEnd = count == 0;
        m_list->doItemsLayout();
        m_list->scrollToTop();
    } else if (moved && count > 0) {
        scrollToEnd();
    }
    refreshEditors();
}

void ChatPanel::scrollToEnd()
{
    m_list->doItemsLayout();
    m_list->scrollToBottom();
    // Scrolls now and again on the next event loop turn, since rows opened and measured after the
    // first scroll can raise the maximum.
    QTimer::singleShot(0, m_list, [list = m_list] { list->scrollToBottom(); });
}

// Only rows whose rectangle meets the viewport have a MessageRow; rows that leave it lose theirs,
// so a long conversation keeps only a few widgets. The viewport width goes to the delegate first,
// for sizeHint calls that come without one.
void ChatPanel::refreshEditors()
{
    auto* delegate = static_cast<RowDelegate*>(m_list->itemDelegate());
    delegate->setWidth(m_list->viewport()->width());
    const QRect view = m_list->viewport()->rect();
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex index = m_model->index(row);
        const bool inView = m_list->visualRect(index).intersects(view);
        if (inView && !m_list->isPersistentEditorOpen(index))
            m_list->openPersistentEditor(index);
        else if (!inView && m_list->isPersistentEditorOpen(index))
            m_list->closePersistentEditor(index);
    }
}

void ChatPanel::rebuildRow(const QModelIndex& index)
{
    // Closing the old row hands the focus on to whatever comes next in the chain (the
    // fold of the row above, say), where the next Return would act: the focus goes to
    // the new row instead, to the widget of the same name when it has one (Stop), else
    // to the row itself ("Skip" and "No thanks" go with their answer).
    const QWidget* old = m_list->indexWidget(index);
    QWidget* focused = QApplication::focusWidget();
    // Focus counts as in the row when it is on the row itself or on any widget inside it.
    const bool hadFocus = old && focused && (focused == old || old->isAncestorOf(focused));
    const QString name = hadFocus ? focused->objectName() : QString();
    m_list->closePersistentEditor(index);
    m_list->openPersistentEditor(index);
    QWidget* row = m_list->indexWidget(index);
    if (!hadFocus || !row)
        return;
    const QList<QWidget*> same = name.isEmpty() ? QList<QWidget*>() : row->findChildren<QWidget*>(name);
    // The same-named widget is chosen only when it is unique in the new row, enabled and
    // focusable; otherwise the row itself takes the focus.
    QWidget* target = same.size() == 1 && same.first()->isEnabled() && same.first()->focusPolicy() != Qt::NoFocus
        ? same.first()
        : row;
    target->setFocus(Qt::OtherFocusReason);
}

void ChatPanel::refreshComposer()
{
    // Spaces and tabs alone leave nothing to send; so do line breaks alone.
    const QString draft = m_input->toPlainText();
    // Nothing can be sent while the session is busy, whatever the draft holds.
    m_send->setEnabled(!draft.trimmed().isEmpty() && !m_session.busy());
    m_busy->setVisible(m_session.busy());
    // The plain text layout measures the document in lines (wrapped ones included).
    const int lines = std::clamp(int(m_input->document()->documentLayout()->documentSize().height()), 1, kMaxComposerLines);
    const int lineHeight = m_input->fontMetrics().lineSpacing();
    // Height is lines times line spacing, plus the document margin on both sides, plus 2. Example:
    // two lines at 16 px spacing and a margin of 4 give 2×16 + 8 + 2 = 42 px.
    m_input->setFixedHeight(lines * lineHeight + 2 * int(m_input->document()->documentMargin()) + 2);
}

void ChatPanel::send()
{
    // Trimmed, so surrounding spaces and blank lines are not sent; a send while busy returns
    // before clearing, so the draft stays in the field.
    const QString request = m_input->toPlainText().trimmed();
    if (request.isEmpty() || m_session.busy())
        return;
    m_input->clear();
    ModelConnector::Settings settings;
    // Read from the stored defaults at each send: only the exact value "openRouter" selects that
    // backend; anything else, unset included, selects the other one.
    settings.backend = Defaults::standard().stringValue(QString::fromLatin1(ModelConnector::backendKey)) == QStringLiteral("openRouter")
        ? ModelConnector::Backend::openRouter
        : ModelConnector::Backend::tavelquill;
    // With no stored model id the connector's default is used.
    settings.openRouterModel = Defaults::standard().stringOr(QString::fromLatin1(ModelConnector::openRouterModelKey),
                                                             QString::fromLatin1(ModelConnector::defaultOpenRouterModel));
    // A new model client for each request, shared with the session.
    m_session.send(request, m_store, std::make_shared<ModelChat>(settings));
}

bool ChatPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_input && event->type() == QEvent::ShortcutOverride) {
        // Empty, or with none of its own typing to undo or redo, the composer leaves
        // Undo and Redo to the Edit menu: after a request the focus is still here, and
        // Ctrl+Z then takes back what the chat did to the document.
        auto* key = static_cast<QKeyEvent*>(event);
        const QTextDocument* typed = m_input->document();
        const bool empty = typed->isEmpty();
        if ((key->matches(QKeySequence::Undo) && (empty || !typed->isUndoAvailable()))
            || (key->matches(QKeySequence::Redo) && (empty || !typed->isRedoAvailable())))
            return true;
    }
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Return or Enter sends; with Shift held it falls through and the field inserts a line
        // break.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            send();
            return true;
        }
    }
    // All cached heights are dropped and the relayout waits for the event loop, once the viewport
    // has its new size; the event itself still goes on to the base filter.
    if (watched == m_list->viewport() && event->type() == QEvent::Resize) {
        static_cast<RowDelegate*>(m_list->itemDelegate())->forget();
        QTimer::singleShot(0, this, [this] {
            m_list->doItemsLayout();
            refreshEditors();
        });
    }
    return QWidget::eventFilter(watched, event);
}
