#pragma once

#include "app/AppDelegate.h"
#include "document/DocumentStore.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMainWindow>
#include <QPointer>

// A plain top-level window holding a store: registers with the shared delegate when it
// comes on screen and unregisters when it closes, as a document window does.
class StoreWindow : public QMainWindow {
public:
    StoreWindow()
    {
        setAttribute(Qt::WA_DeleteOnClose);
        store.setWindow(this);
    }
    ~StoreWindow() override
    {
        if (AppDelegate* delegate = AppDelegate::shared())
            delegate->unregisterStore(store);
    }

    DocumentStore store;

protected:
    void showEvent(QShowEvent* event) override
    {
        QMainWindow::showEvent(event);
        if (AppDelegate* delegate = AppDelegate::shared())
            delegate->registerStore(store);
    }
    void closeEvent(QCloseEvent* event) override
    {
        QMainWindow::closeEvent(event);
        if (AppDelegate* delegate = AppDelegate::shared())
            delegate->unregisterStore(store);
    }
};

// Services that record what the delegate asked for. Opening a file gives the store
// its URL at once, so the store stops being vacant as the real open does.
struct ServiceLog {
    QList<QPointer<StoreWindow>> windows;
    QList<QPair<DocumentStore*, QUrl>> opened;
    // When false, window requests are only counted; `showRequested` shows them later.
    bool showAtOnce = true;
    int requested = 0;
    QList<quint16> serverPorts;
    QList<AppDelegate::Alert> alerts;
    QList<int> answers;
    qint64 clock = 1'000'000;

    StoreWindow* makeWindow()
    {
        auto* window = new StoreWindow;
        windows.append(window);
        window->show();
        return window;
    }

    AppDelegate::Services services()
    {
        AppDelegate::Services services;
        services.openDocumentWindow = [this] {
            ++requested;
            if (showAtOnce)
                makeWindow();
        };
        services.open = [this](DocumentStore& store, const QUrl& url) {
            opened.append({&store, url});
            store.setUrl(url);
        };
        services.startAgentServer = [this](quint16 port) { serverPorts.append(port); };
        services.alert = [this](const AppDelegate::Alert& alert) {
            alerts.append(alert);
            return answers.isEmpty() ? int(alert.buttons.size()) - 1 : answers.takeFirst();
        };
        services.clock = [this] { return clock; };
        return services;
    }

    void closeAll()
    {
        for (const QPointer<StoreWindow>& window : windows) {
            if (window)
                delete window.data();
        }
        windows.clear();
    }
};
