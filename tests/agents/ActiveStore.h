#pragma once

#include "agents/MCPServer.h"
#include "tests/app/DelegateFixtures.h"
#include "tests/support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <optional>

// An application delegate with one registered document window, whose store the agent
// server's tools act on.
struct ActiveStore {
    std::unique_ptr<AppDelegate> delegate;
    QPointer<StoreWindow> window;

    void open()
    {
        delegate = std::make_unique<AppDelegate>(QStringList());
        reopenWindow();
    }
    // Closes the window and opens a new one whose store has no document.
    void reopenWindow()
    {
        delete window;
        window = new StoreWindow;
        window->show();
    }
    void close()
    {
        delete window;
        delegate.reset();
    }
    DocumentStore& store() { return window->store; }
};

// A tool's result text, waiting for tools that answer later.
inline QString callTool(MCPServer& server, const QString& name, const QJsonObject& arguments = {})
{
    std::optional<QString> result;
    server.call(name, arguments, [&](const QString& text) { result = text; });
    if (!tq::test::waitUntil([&] { return result.has_value(); }))
        return QStringLiteral("<no answer>");
    return *result;
}

inline QJsonObject jsonObject(const QByteArray& json) { return QJsonDocument::fromJson(json).object(); }
