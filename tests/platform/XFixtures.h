#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

// A private X server and a clipboard owner of our own, for the tests of reading other
// programs' clipboards over X.
namespace xfixtures {

// Xvfb on a display it picks itself (-displayfd), for one test program.
class PrivateDisplay {
public:
    ~PrivateDisplay() { stop(m_server); }

    // True when it runs; else `why` says what was missing.
    bool start(QString& why)
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty()) {
            why = QStringLiteral("Xvfb is not installed");
            return false;
        }
        m_server.setProgram(program);
        m_server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                               QStringLiteral("0"), QStringLiteral("320x240x24"), QStringLiteral("-nolisten"),
                               QStringLiteral("tcp")});
        m_server.setStandardErrorFile(QProcess::nullDevice());
        m_server.start();
        QByteArray said;
        const QDeadlineTimer deadline(60000);
        while (!said.contains('\n') && !deadline.hasExpired() && m_server.state() != QProcess::NotRunning) {
            m_server.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
            said += m_server.readAllStandardOutput();
        }
        const QByteArray number = said.trimmed();
        bool numeric = false;
        number.toInt(&numeric);
        if (!said.contains('\n') || !numeric) {
            why = QStringLiteral("Xvfb could not start");
            stop(m_server);
            return false;
        }
        m_name = ':' + number;
        return true;
    }

    QByteArray name() const { return m_name; }

    static void stop(QProcess& process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.kill();
        process.waitForFinished(10000);
    }

private:
    QProcess m_server;
    QByteArray m_name;
};

// Bytes that start as a PNG file does and go on with noise that does not compress.
inline QByteArray noiseBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        bytes[i] = char(seed >> 24);
    }
    const QByteArray signature = QByteArray::fromHex("89504e470d0a1a0a");
    bytes.replace(0, std::min(size, signature.size()), signature.left(size));
    return bytes;
}

// The test's owner program (tests/platform/XClipboardOwner.cpp, built beside the tests):
// owns the clipboard of a display and offers a file's bytes under one target.
class Owner {
public:
    ~Owner() { quit(); }

    // Starts it and waits until it owns the clipboard.
    bool start(const QByteArray& display, const QString& file, const QString& target, const QStringList& options = {})
    {
        m_process.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/tq_xclipboard_owner"));
        m_process.setArguments(QStringList{QString::fromLatin1(display), file, target} + options);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start();
        return waitFor("ready");
    }

    // Everything it printed so far.
    QByteArray said()
    {
        m_said += m_process.readAllStandardOutput();
        return m_said;
    }

    // Waits until a line starting with `prefix` came; false when the owner ended first
    // or it did not come within 120 s (a loaded machine may start it slowly).
    bool waitFor(const QByteArray& prefix)
    {
        const QDeadlineTimer deadline(120000);
        while (!hasLine(prefix)) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return hasLine(prefix);
            m_process.waitForReadyRead(50);
        }
        return true;
    }

    // The number after the first line starting with `prefix`, -1 without one.
    qint64 numberAfter(const QByteArray& prefix)
    {
        for (const QByteArray& line : said().split('\n')) {
            if (line.startsWith(QByteArray(prefix).append(' ')))
                return line.mid(prefix.size() + 1).toLongLong();
        }
        return -1;
    }

    int count(const QByteArray& prefix)
    {
        int found = 0;
        for (const QByteArray& line : said().split('\n'))
            found += line.startsWith(prefix) ? 1 : 0;
        return found;
    }

    // Lets a held transfer go on.
    void release()
    {
        m_process.write("go\n");
        m_process.waitForBytesWritten(5000);
    }

    // Ends it: it gives up the clipboard when its connection closes.
    void quit()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            PrivateDisplay::stop(m_process);
    }

private:
    bool hasLine(const QByteArray& prefix)
    {
        for (const QByteArray& line : said().split('\n')) {
            if (line.startsWith(prefix))
                return true;
        }
        return false;
    }

    QProcess m_process;
    QByteArray m_said;
};

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace xfixtures
