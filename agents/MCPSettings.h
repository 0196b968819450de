#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class MCPServer;
class QCheckBox;
class QLabel;
class QPushButton;

// The Agents pane of the settings window: switches the agent server on and off (the
// setting "mcp.enabled", on when nothing is stored), shows whether it listens and on
// which address with its last start error, registers it with the `claude` tool and
// copies the registration command.
//
// The settings window shows one in its "Agents" tab (the application installs it with
// `SettingsWindow::setAgentsPane`).
//
// The pane follows the server: whether it listens, its port (and with it the address and
// the command shown and copied) and its last error are read again whenever the server's
// state changes, as well as when the pane is made, shown and toggled. When a program of
// another user holds the port Claude Code was registered with, the pane says so and
// offers to register again at the port in use. Main thread.
class MCPSettings : public QWidget {
    Q_OBJECT
public:
    // The shared server, started on its usual port.
    explicit MCPSettings(QWidget* parent = nullptr);
    // `startPort` is where the toggle starts the server (tests pass a free one).
    MCPSettings(MCPServer& server, quint16 startPort, QWidget* parent = nullptr);

    // "claude mcp add --transport http --scope user tavelquill http://127.0.0.1:<port>".
    QString command() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void toggle(bool on);
    void connectClaude();
    void copyCommand();
    void refresh();
    void fitCommand();

    MCPServer& m_server;
    quint16 m_startPort;
    bool m_running = false;
    bool m_connecting = false;
    std::optional<QString> m_result;

    QCheckBox* m_enabled = nullptr;
    QLabel* m_statusIcon = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_squatter = nullptr;
    QPushButton* m_registerAgain = nullptr;
    QPushButton* m_connect = nullptr;
    QPushButton* m_copy = nullptr;
    QLabel* m_resultLabel = nullptr;
    QLabel* m_command = nullptr;
};
