/*
 * A plain main window over one DocumentStore. refresh() mirrors the store's url, dirty flag and
 * status into the window title and a central label, and a Quit action works across the whole
 * application. The store is registered with the AppDelegate when the window is shown, and
 * unregistered on close or destruction. m_registered prevents a second unregistration.
 */
#include "app/StandInWindow.h"

#include "app/AppDelegate.h"
#include "app/Application.h"
#include "app/UITestFixture.h"
#include "core/Logging.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>

StandInWindow::StandInWindow(const QStringList& arguments, QWidget* parent)
    : QMainWindow(parent)
    , m_arguments(arguments)
    , m_label(new QLabel(this))
{
    // After closing, the window is destroyed. The destructor unregisters only if closeEvent has
    // not already done so.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("documentWindow"));
    setCentralWidget(m_label);
    resize(1200, 800);
    m_store.setWindow(this);
    auto* quit = new QAction(tr("Quit"), this);
    quit->setShortcut(QKeySequence::Quit);
    // An application-wide context lets Quit fire from any window, not only this one.
    quit->setShortcutContext(Qt::ApplicationShortcut);
    addAction(quit);
    connect(quit, &QAction::triggered, this, [] { Application::quit(); });
    for (auto signal : {&DocumentStore::urlChanged, &DocumentStore::isDirtyChanged, &DocumentStore::statusChanged})
        connect(&m_store, signal, this, &StandInWindow::refresh);
    connect(&m_store, &DocumentStore::urlChanged, this, [this] {
        if (AppDelegate* delegate = AppDelegate::shared())
            delegate->sessionDidChange();
    });
    refresh();
}

StandInWindow::~StandInWindow()
{
    if (m_registered && AppDelegate::shared())
        AppDelegate::shared()->unregisterStore(m_store);
}

void StandInWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (AppDelegate* delegate = AppDelegate::shared()) {
        m_registered = true;
        delegate->registerStore(m_store);
    }
    // The fixture's layout reset runs before the store is given a document.
    TestFixture::resetLayoutPreferences(m_arguments);
    // Only a store with no source and no url gets a document, so a store that was loaded before
    // being shown keeps its own document.
    if (!m_store.source() && m_store.url().isEmpty()) {
        if (TestFixture::isActive(m_arguments))
            m_store.adopt(TestFixture::document(m_arguments), {});
        else
            m_store.newDocument();
    }
    qCInfo(lcApp) << "window shown:" << windowTitle();
}

void StandInWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    if (m_registered && AppDelegate::shared())
        AppDelegate::shared()->unregisterStore(m_store);
    // Clearing the flag stops the destructor from unregistering a second time.
    m_registered = false;
}

void StandInWindow::refresh()
{
    const QString name = m_store.displayName();
    // A document with an empty url shows the application's display name; any other shows the
    // store's display name.
    setWindowTitle(m_store.url().isEmpty() ? QString::fromLatin1(Application::DisplayName) : name);
    setWindowModified(m_store.isDirty());
    m_label->setText(name + QStringLiteral("\n") + m_store.status());
    qCInfo(lcApp) << "document:" << name << "dirty:" << m_store.isDirty() << "status:" << m_store.status();
}
