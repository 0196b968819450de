/*
 * Registers this server's local HTTP address with an external command-line tool, and watches
 * whether the port it was registered at is held by another user's listener. connectClaudeCode
 * finds the tool and runs its registration in a process group of its own. It reports the first of
 * exit, launch failure or time-out through `done`, and a zero exit stores the port as a persistent
 * default. setRegisteredPort then calls checkRegisteredPort, which asks who listens on the stored
 * port once the listener has come up or failed, and emits stateChanged only when the result
 * differs from the last one. squatterWarning and squatterStatus turn that result into text.
 */
#include "agents/MCPServer.h"

#include "agents/PortHolder.h"
#include "platform/Defaults.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

#include <cmath>
#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace {

// Key under which the port of the last successful registration is kept; registeredPort reads it
// back and falls back to DefaultPort.
const QString RegisteredPortKey = QStringLiteral("mcp.registeredPort");

// "user NAME" for the login name of `uid`, else "uid N".
QString userName(uint uid)
{
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    // getpwuid_r fills `entry` with strings stored in `buffer`, and a return of 0 with `found`
    // null means no such user, so both are checked before pw_name is read.
    if (::getpwuid_r(uid_t(uid), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return QStringLiteral("user ") + QString::fromLocal8Bit(found->pw_name);
    return QStringLiteral("uid %1").arg(uid);
}

// Where the tool's installers put it, in this order; then the search path.
QString findClaude()
{
    // The first candidate that is an executable file wins; one that exists without the execute bit
    // is passed over.
    const QStringList places{
        QStringLiteral("/opt/homebrew/bin/claude"),
        QStringLiteral("/usr/local/bin/claude"),
        QDir::homePath() + QStringLiteral("/.local/bin/claude"),
        QStringLiteral("/usr/bin/claude"),
    };
    for (const QString& place : places) {
        const QFileInfo info(place);
        if (info.isFile() && info.isExecutable())
            return place;
    }
    // Empty when the search path has no match, which connectClaudeCode takes as not found.
    return QStandardPaths::findExecutable(QStringLiteral("claude"));
}

// What a finished run of the tool says to the user.
QString outcome(QProcess& process)
{
    // Channels are merged at launch, so this holds stdout and stderr together; on failure the
    // tool's own words are preferred over a generic exit description.
    const QString output = QString::fromUtf8(process.readAll()).trimmed();
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return QStringLiteral("Connected. Claude Code can now edit the open document.");
    if (!output.isEmpty())
        return output;
    if (process.exitStatus() == QProcess::CrashExit)
        return QStringLiteral("claude stopped before it finished.");
    return QStringLiteral("claude exited %1").arg(process.exitCode());
}

} // namespace

QString MCPServer::command(quint16 port)
{
    return QStringLiteral("claude mcp add --transport http --scope user tavelquill http://127.0.0.1:%1").arg(port);
}

void MCPServer::connectClaudeCode(QObject* context, std::function<void(const QString&)> done)
{
    const QString program = findClaude();
    if (program.isEmpty())
        return done(QStringLiteral("Couldn't find the `claude` CLI. Copy the command instead."));

    // Parented to the server so it goes with the server; otherwise the finished or launch-failure
    // handler deletes it, and after a time-out the kill leads to finished, which does the same.
    auto* process = new QProcess(this);
    process->setProgram(program);
    process->setArguments({QStringLiteral("mcp"), QStringLiteral("add"), QStringLiteral("--transport"),
                           QStringLiteral("http"), QStringLiteral("--scope"), QStringLiteral("user"),
                           QStringLiteral("tavelquill"), QStringLiteral("http://127.0.0.1:%1").arg(m_port)});
    process->setProcessChannelMode(QProcess::MergedChannels);
    // The tool runs in a process group of its own, so that a time-out ends whatever it
    // started as well (a launcher script's child, a helper it forked).
    process->setChildProcessModifier([] { ::setpgid(0, 0); });
    auto* timer = new QTimer(process);
    timer->setSingleShot(true);

    // The first of exit, launch failure and time-out decides; the process object goes
    // once the child has gone.
    auto decided = std::make_shared<bool>(false);
    const QPointer<QObject> target(context);
    // `done` runs at most once, and not at all if `context` was destroyed in the meantime, which
    // the QPointer detects.
    auto finish = [decided, target, done](const QString& text) {
        if (*decided)
            return;
        *decided = true;
        if (target)
            done(text);
    };
    // Captured now, so the port stored on success is the one the command was run with.
    const quint16 port = m_port;
    connect(process, &QProcess::finished, process, [this, process, timer, finish, port] {
        timer->stop();
        // Only a clean zero exit records the port; after a time-out the kill makes this a crash
        // exit, so nothing is stored and `finish` has already decided.
        if (process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0)
            setRegisteredPort(port);
        finish(outcome(*process));
        process->deleteLater();
    });
    connect(process, &QProcess::errorOccurred, process, [process, timer, finish](QProcess::ProcessError error) {
        // Other errors are followed by finished, which handles them; FailedToStart comes without
        // finished, so it must end the run here.
        if (error != QProcess::FailedToStart)
            return;
        timer->stop();
        finish(process->errorString());
        process->deleteLater();
    });
    connect(timer, &QTimer::timeout, process, [process, finish] {
        finish(QStringLiteral("claude didn't answer in time. Copy the command instead."));
        // Not yet reaped (it has not finished), so the group still bears its id.
        if (const qint64 group = process->processId(); group > 0)
            ::kill(pid_t(-group), SIGKILL);
        process->kill();
    });
    // Started before the process, so launch time counts toward the limit.
    timer->start(m_limits.registrationTimeoutMs);
    process->start();
}

quint16 MCPServer::registeredPort()
{
    const std::optional<double> stored = Defaults::standard().doubleValue(RegisteredPortKey);
    // Refuses an absent value, one outside 1..65535, a fraction, and NaN (which fails the range
    // test); 8123.5 or 70000 both give DefaultPort.
    if (!stored || !(*stored >= 1 && *stored <= 65535) || *stored != std::floor(*stored))
        return DefaultPort;
    return quint16(*stored);
}

void MCPServer::setRegisteredPort(quint16 port)
{
    Defaults::standard().set(RegisteredPortKey, int(port));
    checkRegisteredPort();
}

void MCPServer::checkRegisteredPort()
{
    std::optional<Squatter> found;
    const quint16 registered = registeredPort();
    // Only once the listener has come up, or given up; never while it is off.
    const bool settled = m_basePort != 0 && listener() && (m_running || m_lastError);
    // While this server listens on the registered port there is nothing to warn about, so no
    // lookup is made.
    if (settled && !(m_running && m_port == registered)) {
        // m_listenerLookup, when set, replaces the system query; the first owner other than the
        // current user becomes the squatter, and this user's own listeners are ignored.
        const QList<uint> owners = m_listenerLookup ? m_listenerLookup(registered) : PortHolder::listeners(registered);
        for (const uint owner : owners) {
            if (owner != uint(::getuid())) {
                found = Squatter{registered, owner};
                break;
            }
        }
    }
    // Emits only on a change, so repeated checks with the same result, none included, stay silent.
    if (found == m_squatter)
        return;
    m_squatter = found;
    Q_EMIT stateChanged();
}

std::optional<QString> MCPServer::squatterWarning() const
{
    if (!m_squatter)
        return std::nullopt;
    return QStringLiteral("Port %1, where Claude Code was registered, is held by another user\u2019s program (%2): "
                          "Claude Code\u2019s requests go to it, not to Tavelquill.")
        .arg(m_squatter->port)
        .arg(userName(m_squatter->uid));
}

std::optional<QString> MCPServer::squatterStatus() const
{
    if (!m_squatter)
        return std::nullopt;
    const QString held = QStringLiteral("Another user\u2019s program holds port %1, where Claude Code was registered").arg(m_squatter->port);
    // With the server not running there is no current port to suggest.
    if (!m_running)
        return held + QStringLiteral(".");
    return held + QStringLiteral(": register again at port %1 in Settings \u25B8 Agents.").arg(m_port);
}
