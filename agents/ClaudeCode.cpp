#include "agents/MCPServer.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

#include <csignal>
#include <unistd.h>

namespace {

// Where the tool's installers put it, in this order; then the search path.
QString findClaude()
{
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
    return QStandardPaths::findExecutable(QStringLiteral("claude"));
}

// What a finished run of the tool says to the user.
QString outcome(QProcess& process)
{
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
    auto finish = [decided, target, done](const QString& text) {
        if (*decided)
            return;
        *decided = true;
        if (target)
            done(text);
    };
    connect(process, &QProcess::finished, process, [process, timer, finish] {
        timer->stop();
        finish(outcome(*process));
        process->deleteLater();
    });
    connect(process, &QProcess::errorOccurred, process, [process, timer, finish](QProcess::ProcessError error) {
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
    timer->start(m_limits.registrationTimeoutMs);
    process->start();
}
