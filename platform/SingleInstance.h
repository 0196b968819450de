#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

// One process owns every window. The first launch listens on a local socket of the
// user; a later launch hands its files (or, with none, a reopen) to it and exits.
//
// The socket lies in $XDG_RUNTIME_DIR (else the temporary folder, named with the user
// id). A message is one line of compact JSON {"urls": [...]} (an empty list asks for a
// reopen), at most 1 MiB; the listener answers "ok" once it has taken the message.
// Anything else on the socket is dropped. Main thread only.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 MaxMessageBytes = 1024 * 1024;

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString socketPath();

    enum class Handover {
        Taken,       // the running instance took the URLs
        NoneRunning, // no instance listens: this process is the first
        Gone,        // the instance ended (or refused the message) before answering
        Abandoned,   // the caller stopped waiting (QCoreApplication::exit while waiting)
    };
    Q_ENUM(Handover)
    // Hands the URLs to a running instance and waits for its answer however long it is
    // busy, running a local event loop meanwhile: a file is opened by the instance that
    // owns the windows, never also by this process. `waiting` is called once when no
    // answer came within `patienceMs`, so the caller can tell the user why nothing shows.
    static Handover forward(const QList<QUrl>& urls, const std::function<void()>& waiting = {},
        int patienceMs = 1000);
    // Starts listening; a socket left by a process that is gone is replaced. False when
    // another instance listens already (or the socket cannot be made).
    bool listen();

    // The message's URLs, or none when it is not a well-formed message.
    static std::optional<QList<QUrl>> decode(const QByteArray& line);
    static QByteArray encode(const QList<QUrl>& urls);

Q_SIGNALS:
    void openRequested(const QList<QUrl>& urls);
    void reopenRequested();

private:
    void accept();
    void read(QLocalSocket* socket);

    QLocalServer* m_server = nullptr;
};
