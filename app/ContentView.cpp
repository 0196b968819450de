/*
 * Assembles a document window's content: a toolbar above three splitter columns (left rail, canvas
 * area, right rail), all fed by one store. It relays the store's URL and dirty changes as
 * titleChanged. When the command bar notification is posted, it flips the chat setting and then
 * focuses the chat input. Drops are accepted when they carry URLs or image data; the first item is
 * taken out at drop time and handed to the store on a later turn of the event loop.
 */
#include "app/ContentView.h"

#include "app/CanvasArea.h"
#include "app/Menus.h"
#include "app/SideRails.h"
#include "app/Toolbar.h"
#include "document/DocumentStore.h"
#include "platform/Defaults.h"

#include <QBuffer>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QRegularExpression>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The first dropped item as a file, else as image bytes.
struct DroppedItem {
    std::optional<QUrl> file;
    std::optional<QByteArray> image;
};

bool hasImageData(const QMimeData* data)
{
    // Some sources offer image bytes only under image/ formats, without a QImage; both count.
    if (data->hasImage())
        return true;
    for (const QString& format : data->formats()) {
        if (format.startsWith(QLatin1String("image/")))
            return true;
    }
    return false;
}

// Null mime data carries nothing.
bool carriesItems(const QMimeData* data) { return data && (data->hasUrls() || hasImageData(data)); }

DroppedItem firstItem(const QMimeData* data)
{
    DroppedItem item;
    if (data->hasUrls()) {
        const QList<QUrl> urls = data->urls();
        // Only the first URL is looked at, and only when it is a local file; otherwise the image
        // data is tried.
        if (!urls.isEmpty() && urls.first().isLocalFile()) {
            item.file = urls.first();
            return item;
        }
    }
    // Picture bytes as they were offered (PNG first), else Qt's own image as PNG.
    QStringList formats = data->formats().filter(QRegularExpression(QStringLiteral("^image/")));
    // removeAll returns how many it removed, so PNG moves to the front only when it was offered.
    if (formats.removeAll(QStringLiteral("image/png")) > 0)
        formats.prepend(QStringLiteral("image/png"));
    if (!formats.isEmpty()) {
        item.image = data->data(formats.first());
    } else if (data->hasImage()) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        // When the buffer or the PNG conversion fails, the item stays empty and the drop does
        // nothing.
        if (buffer.open(QIODevice::WriteOnly) && qvariant_cast<QImage>(data->imageData()).save(&buffer, "PNG"))
            item.image = bytes;
    }
    return item;
}

} // namespace

ContentView::ContentView(DocumentStore& store, QWidget* parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("contentView"));
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_toolbar = new Toolbar(store, this);
    layout->addWidget(m_toolbar);

    m_columns = new QSplitter(Qt::Horizontal, this);
    m_columns->setObjectName(QStringLiteral("columns"));
    // No column can be dragged down to nothing.
    m_columns->setChildrenCollapsible(false);
    m_leftRail = new LeftRail(store, m_columns);
    m_canvasArea = new CanvasArea(store, m_columns);
    m_rightRail = new RightRail(store, m_columns);
    m_columns->addWidget(m_leftRail);
    m_columns->addWidget(m_canvasArea);
    m_columns->addWidget(m_rightRail);
    // Only the canvas column grows with the window.
    m_columns->setStretchFactor(1, 1);
    m_columns->setSizes({sidebarWidths.ideal, contentWidths.ideal, detailWidths.ideal});
    layout->addWidget(m_columns, 1);

    connect(&m_store, &DocumentStore::urlChanged, this, &ContentView::titleChanged);
    connect(&m_store, &DocumentStore::isDirtyChanged, this, &ContentView::titleChanged);
    MenuNotifications::shared().observeOncePerPost(QString::fromLatin1(MenuNotifications::showCommandBar), this,
                                                   &ContentView::flipShowChat);
    // A post that shows the chat (the flip above has run by now) puts the typing into
    // the front window's composer, once every window has followed it.
    connect(&MenuNotifications::shared(), &MenuNotifications::posted, this, [this](const QString& name) {
        // A missing key counts as true; the focus step runs only when the setting, after the flip,
        // shows the chat.
        if (name == QLatin1String(MenuNotifications::showCommandBar) && Defaults::standard().boolOr(showChatKey, true))
            QTimer::singleShot(0, this, &ContentView::focusShownChat);
    });
}

void ContentView::focusShownChat()
{
    // Only the visible, active window moves focus into its composer.
    if (!isVisible() || !isActiveWindow())
        return;
    // The composer is found by its object name and skipped while hidden.
    if (QWidget* composer = m_rightRail->findChild<QWidget*>(QStringLiteral("chat-input")); composer && composer->isVisible())
        composer->setFocus(Qt::ShortcutFocusReason);
}

QString ContentView::title() const { return m_store.displayName(); }

// "Edited" while there are unsaved changes, else empty.
QString ContentView::subtitle() const { return m_store.isDirty() ? QStringLiteral("Edited") : QString(); }

QString ContentView::chatModel()
{
    const Defaults& defaults = Defaults::standard();
    // Only for the remote backend value is the chosen remote model returned (with a default); any
    // other backend gives the account text.
    if (defaults.stringOr(backendKey, QStringLiteral("tavelquill")) == QLatin1String("openRouter"))
        return defaults.stringOr(remoteModelKey, QStringLiteral("anthropic/claude-sonnet-4.5"));
    return QStringLiteral("your Tavelquill account");
}

void ContentView::flipShowChat()
{
    Defaults& defaults = Defaults::standard();
    // A missing key counts as true, so the first flip hides the chat.
    defaults.set(showChatKey, !defaults.boolOr(showChatKey, true));
}

void ContentView::postShowCommandBar()
{
    MenuNotifications::shared().post(QString::fromLatin1(MenuNotifications::showCommandBar));
}

std::optional<Layer> ContentView::selectedLayer() const { return m_rightRail->selectedLayer(); }

void ContentView::dragEnterEvent(QDragEnterEvent* event)
{
    if (carriesItems(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ContentView::dropEvent(QDropEvent* event)
{
    // Checked again, because the data at drop time may differ from what was offered on enter.
    if (!carriesItems(event->mimeData())) {
        event->ignore();
        return;
    }
    const DroppedItem item = firstItem(event->mimeData());
    event->acceptProposedAction();
    // Handed over on a later turn of the event loop, after the drop has finished.
    QPointer<DocumentStore> store(&m_store);
    // The timer is tied to this view, so the call never runs after the view is destroyed.
    QTimer::singleShot(0, this, [store, item] {
        if (!store)
            return;
        // A file wins over image bytes; an image is handed over with no position.
        if (item.file)
            store->acceptDropped(*item.file);
        else if (item.image)
            store->acceptDroppedImage(*item.image, std::nullopt);
    });
}
