#pragma once

#include <QObject>

#include <chrono>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the main thread through a
// self-pipe, so the quit sequence runs as for a menu Quit. Create once, after the
// application object. Whatever the main thread is doing, the process ends at the latest
// `graceTime()` after the first such signal, then with the status a shell gives a process
// that signal ended (128 + its number).
class UnixSignals : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultGraceTime{4500};
    static std::chrono::milliseconds graceTime();
    // Tests shorten it; any thread, before or after the signal.
    static void setGraceTime(std::chrono::milliseconds time);
    // How long the process has left before the watchdog ends it: the grace time less the
    // time since the first termination signal (all of it before one came). Any thread.
    static std::chrono::milliseconds timeLeft();

    explicit UnixSignals(QObject* parent = nullptr);
    ~UnixSignals() override;

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
};
