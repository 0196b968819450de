#include "app/DocumentWindow.h"

#include "app/CanvasArea.h"
#include "app/CloseGuard.h"
#include "app/ContentView.h"
#include "app/WindowTabbing.h"
#include "canvas/PageCanvas.h"
#include "core/Logging.h"
#include "document/DocumentStore.h"
#include "platform/MemoryRelease.h"

#include <QTimer>
#include <QVBoxLayout>

namespace {

DocumentWindow::Hooks& hooks()
{
    static DocumentWindow::Hooks installed;
    return installed;
}

} // namespace

void DocumentWindow::setHooks(Hooks installed) { hooks() = std::move(installed); }

DocumentWindow::DocumentWindow(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("documentWindow"));
    setMinimumSize(minimumContentSize);
    m_store = new DocumentStore(this);
    m_content = new ContentView(*m_store, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content);
    m_tabbing = new WindowTabbing(this, *m_store);
}

DocumentWindow::~DocumentWindow()
{
    disappear();
    // The document's pages, drawings and bitmaps go with the window.
    MemoryRelease::afterLargeWork();
}

DocumentWindow* DocumentWindow::open()
{
    auto* window = new DocumentWindow();
    WindowTabbing::configure(window);
    return window;
}

CloseGuard& DocumentWindow::closeGuard() const { return *m_tabbing->coordinator(); }

void DocumentWindow::setEditedMark(bool shown) { m_editedMark = shown; }

void DocumentWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_appeared) {
        m_appeared = true;
        appear();
        // A new window or tab starts with the canvas taking the keys, once the host has
        // settled which of its widgets it focuses.
        QTimer::singleShot(0, this, [this] {
            if (PageCanvas* canvas = m_content->canvasArea() ? m_content->canvasArea()->canvas() : nullptr)
                canvas->setFocus(Qt::OtherFocusReason);
        });
    }
}

void DocumentWindow::appear()
{
    const Hooks& installed = hooks();
    if (installed.registerStore) {
        installed.registerStore(*m_store);
        m_registered = true;
    }
    // A store handed a recovery on registration already has a document; one that
    // started opening a file has none yet and shows a blank one until it loads.
    if (!m_store->source() && m_store->url().isEmpty()) {
        if (installed.giveDocument)
            installed.giveDocument(*m_store);
        else
            m_store->newDocument();
    }
    qCInfo(lcApp) << "document window shown:" << m_store->displayName();
}

void DocumentWindow::disappear()
{
    if (m_registered && hooks().unregisterStore)
        hooks().unregisterStore(*m_store);
    m_registered = false;
}

bool DocumentWindow::requestClose()
{
    if (m_closing)
        return true;
    if (!closeGuard().windowShouldClose())
        return false;
    closeNow();
    return true;
}

void DocumentWindow::closeNow()
{
    if (m_closing)
        return;
    m_closing = true;
    // The window's runs end with it; an AI Draw takes its empty board back first.
    m_store->leaveRuns(QStringLiteral(" stopped when the window closed."));
    disappear();
    Q_EMIT closed();
    deleteLater();
}
