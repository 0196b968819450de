#pragma once

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <optional>

namespace tq::test {

// For tests of the Secret Service: call first thing in main, before the application
// object. It isolates the environment as every test does and, run from outside, runs the
// program once more inside a session bus of its own (dbus-run-session), with no display
// (a keyring's password prompt must never open on the user's screen), and returns that
// run's exit code. Inside that bus, and where dbus-run-session is missing, it returns
// none and the program goes on; a test then skips unless `insidePrivateBus()`. With
// `startsServices` false the bus starts no service by itself, so a keyring the test
// kills stays gone.
inline bool insidePrivateBus() { return !qEnvironmentVariableIsEmpty("TQ_TEST_PRIVATE_BUS"); }

inline std::optional<int> runInPrivateBus(int argc, char** argv, bool startsServices)
{
    const QByteArray privateBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const bool inside = insidePrivateBus();
    isolateEnvironment();
    if (inside) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", privateBus);
        return std::nullopt;
    }
    const QString runner = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    if (runner.isEmpty())
        return std::nullopt;
    QTemporaryDir folder;
    QStringList arguments;
    if (!startsServices) {
        const QString config = folder.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!folder.isValid() || !file.open(QIODevice::WriteOnly))
            return 1;
        file.write(QStringLiteral("<busconfig><type>session</type><listen>unix:tmpdir=%1</listen><auth>EXTERNAL</auth>"
                                  "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                       .arg(QDir::tempPath())
                       .toUtf8());
        file.close();
        arguments.append(QStringLiteral("--config-file=") + config);
    }
    arguments += {QStringLiteral("--"), QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath()};
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TQ_TEST_PRIVATE_BUS"), QStringLiteral("1"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QProcess inner;
    inner.setProcessChannelMode(QProcess::ForwardedChannels);
    inner.setProcessEnvironment(environment);
    inner.start(runner, arguments);
    inner.waitForFinished(-1);
    return inner.exitStatus() == QProcess::NormalExit ? inner.exitCode() : 1;
}

} // namespace tq::test
