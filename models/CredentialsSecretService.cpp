// The credential store's items in the freedesktop Secret Service (through QtKeychain).
#include "models/Credentials.h"

#include "core/Logging.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>

#ifdef TQ_HAVE_KEYCHAIN
#include <QThread>
#include <qt6keychain/keychain.h>

#include <condition_variable>
#include <mutex>
#endif

namespace {

std::atomic<qint64>& waitMs()
{
    static std::atomic<qint64> wait{10000};
    return wait;
}

// A store that keeps nothing: every secret then lives for the launch only.
class RefusingStore : public Credentials::Store {
public:
    std::optional<QByteArray> read(const QString&, const QString&) override { return std::nullopt; }
    bool write(const QString&, const QString&, const QByteArray&) override { return false; }
    void remove(const QString&, const QString&) override {}
};

#ifdef TQ_HAVE_KEYCHAIN

struct Outcome {
    bool ok = false;
    bool answered = false;
    QByteArray data;
};

// QtKeychain's jobs answer through an event loop. They run on a thread of their own,
// and callers wait for the answer without running events themselves: a nested event
// loop would deliver input, timers and quit requests mid-call. Callers are the
// credential worker and model requests' threads, never the main thread.
//
// A call waits `storeWait` at most: a locked keyring may show its password prompt for
// as long as the user leaves it. A write given up on still lands when the prompt is
// answered; it is then removed again, so a secret the caller was told was not stored
// (and kept for the launch only) does not turn up at the next launch, and a sign-out
// asked meanwhile stays signed out. A newer write or removal of the item wins.
class SecretServiceStore : public Credentials::Store {
public:
    SecretServiceStore()
    {
        m_thread.setObjectName(QStringLiteral("secrets"));
        m_home.moveToThread(&m_thread);
        m_thread.start();
    }
    ~SecretServiceStore() override
    {
        m_thread.quit();
        m_thread.wait(2000);
    }

    std::optional<QByteArray> read(const QString& service, const QString& account) override
    {
        const Outcome outcome = run([service, account] {
            auto* job = new QKeychain::ReadPasswordJob(service);
            job->setKey(account);
            return job;
        });
        return outcome.ok ? std::optional<QByteArray>(outcome.data) : std::nullopt;
    }

    bool write(const QString& service, const QString& account, const QByteArray& data) override
    {
        const quint64 mine = touch(service, account);
        const auto late = [this, service, account, mine](const Outcome& landed) {
            // Runs on the store's thread once a write given up on has ended.
            if (!landed.ok || current(service, account) != mine)
                return;
            qCWarning(lcCredentials, "a write to %s ended after it was given up on; removing it", qPrintable(account));
            auto* job = new QKeychain::DeletePasswordJob(service);
            job->setKey(account);
            job->setAutoDelete(true);
            job->setInsecureFallback(false);
            job->start();
        };
        return run(
                   [service, account, data] {
                       auto* job = new QKeychain::WritePasswordJob(service);
                       job->setKey(account);
                       job->setBinaryData(data);
                       return job;
                   },
                   late)
            .ok;
    }

    void remove(const QString& service, const QString& account) override
    {
        touch(service, account);
        run([service, account] {
            auto* job = new QKeychain::DeletePasswordJob(service);
            job->setKey(account);
            return job;
        });
    }

private:
    // Counts the writes and removals asked of an item, so a late write knows whether
    // it is still the last word on it.
    quint64 touch(const QString& service, const QString& account)
    {
        QMutexLocker locker(&m_lock);
        return ++m_changes[service + QLatin1Char('|') + account];
    }
    quint64 current(const QString& service, const QString& account)
    {
        QMutexLocker locker(&m_lock);
        return m_changes.value(service + QLatin1Char('|') + account);
    }

    // Makes and starts the job on the store's thread and waits for its answer; `late`
    // runs there with the answer when it comes after the wait gave up.
    template <typename Make>
    Outcome run(Make make, std::function<void(const Outcome&)> late = {})
    {
        struct Shared {
            std::mutex lock;
            std::condition_variable ended;
            std::optional<Outcome> outcome;
            bool givenUp = false;
            std::function<void(const Outcome&)> late;
        };
        auto shared = std::make_shared<Shared>();
        shared->late = std::move(late);
        QMetaObject::invokeMethod(&m_home, [make, shared] {
            QKeychain::Job* job = make();
            job->setAutoDelete(true);
            job->setInsecureFallback(false);
            QObject::connect(job, &QKeychain::Job::finished, [shared](QKeychain::Job* finished) {
                Outcome outcome;
                outcome.answered = true;
                outcome.ok = finished->error() == QKeychain::NoError;
                if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finished); read && outcome.ok)
                    outcome.data = read->binaryData();
                bool afterGivingUp = false;
                {
                    std::lock_guard guard(shared->lock);
                    afterGivingUp = shared->givenUp;
                    shared->outcome = outcome;
                }
                shared->ended.notify_all();
                if (afterGivingUp && shared->late)
                    shared->late(outcome);
            });
            job->start();
        }, Qt::QueuedConnection);
        std::unique_lock guard(shared->lock);
        if (shared->ended.wait_for(guard, std::chrono::milliseconds(waitMs().load()), [&] { return shared->outcome.has_value(); }))
            return *shared->outcome;
        shared->givenUp = true;
        qCWarning(lcCredentials, "the secret store did not answer within %lld ms", qlonglong(waitMs().load()));
        return {};
    }

    QThread m_thread;
    QObject m_home;
    QMutex m_lock;
    QHash<QString, quint64> m_changes;
};

#endif

} // namespace

std::chrono::milliseconds Credentials::storeWait() { return std::chrono::milliseconds(waitMs().load()); }

void Credentials::setStoreWait(std::chrono::milliseconds wait) { waitMs() = wait.count(); }

std::shared_ptr<Credentials::Store> makeSecretServiceStore()
{
#ifdef TQ_HAVE_KEYCHAIN
    return std::make_shared<SecretServiceStore>();
#else
    return std::make_shared<RefusingStore>();
#endif
}
