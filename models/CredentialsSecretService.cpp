// The credential store's items in the freedesktop Secret Service (through QtKeychain).
#include "models/Credentials.h"

#include "core/Logging.h"
#include "platform/Background.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <condition_variable>
#include <mutex>

#ifdef TQ_HAVE_KEYCHAIN
#include <QThread>
#include <qt6keychain/keychain.h>

#include <future>
#endif

namespace {

std::atomic<qint64>& waitMs()
{
    static std::atomic<qint64> wait{10000};
    return wait;
}

// A store in front of one whose calls may block for long (a keyring showing its
// password prompt): calls run on a line of their own and the caller waits
// `storeWait` at most. A write given up on still lands when the inner store ends it;
// it is then removed again, so a secret the caller was told was not stored (and kept
// for the launch only) does not turn up at the next launch, and a sign-out asked
// meanwhile stays signed out. A newer write or removal of the item wins.
class BoundedStore : public Credentials::Store, public std::enable_shared_from_this<BoundedStore> {
public:
    explicit BoundedStore(std::shared_ptr<Credentials::Store> inner) : m_inner(std::move(inner)) {}

    std::optional<QByteArray> read(const QString& service, const QString& account) override
    {
        std::shared_ptr<Credentials::Store> inner = m_inner;
        return bounded<std::optional<QByteArray>>([inner, service, account] { return inner->read(service, account); },
                                                  {}, std::nullopt);
    }

    bool write(const QString& service, const QString& account, const QByteArray& data) override
    {
        const quint64 mine = touch(service, account);
        std::shared_ptr<Credentials::Store> inner = m_inner;
        const std::weak_ptr<BoundedStore> self = weak_from_this();
        const auto late = [self, inner, service, account, mine](const bool& landed) {
            const std::shared_ptr<BoundedStore> store = self.lock();
            if (!landed || !store || store->current(service, account) != mine)
                return;
            qCWarning(lcCredentials, "a write of %s ended after it was given up on; removing it", qPrintable(account));
            inner->remove(service, account);
        };
        return bounded<bool>([inner, service, account, data] { return inner->write(service, account, data); }, late, false);
    }

    void remove(const QString& service, const QString& account) override
    {
        touch(service, account);
        std::shared_ptr<Credentials::Store> inner = m_inner;
        bounded<bool>([inner, service, account] {
            inner->remove(service, account);
            return true;
        }, {}, false);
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

    // The one thread calls go to the inner store on, in the order asked: a write given
    // up on ends (and is removed) before a newer write of the item starts. Never
    // destroyed: a call blocked in a keyring must not hold up the quit.
    static QThreadPool& line() { return Background::pool("secret store", {1, -1}); }

    // Runs `call` on the line; its result, or `givenUp` when it takes longer than
    // storeWait. `late` then gets the result on the line when it comes.
    template <typename T>
    static T bounded(std::function<T()> call, std::function<void(const T&)> late, T givenUp)
    {
        struct Shared {
            std::mutex lock;
            std::condition_variable ended;
            std::optional<T> result;
            bool abandoned = false;
        };
        auto shared = std::make_shared<Shared>();
        line().start([shared, call = std::move(call), late = std::move(late)] {
            T result = call();
            bool abandoned = false;
            {
                std::lock_guard guard(shared->lock);
                abandoned = shared->abandoned;
                shared->result = result;
            }
            shared->ended.notify_all();
            if (abandoned && late)
                late(result);
        });
        std::unique_lock guard(shared->lock);
        if (shared->ended.wait_for(guard, std::chrono::milliseconds(waitMs().load()), [&] { return shared->result.has_value(); }))
            return *shared->result;
        shared->abandoned = true;
        qCWarning(lcCredentials, "the secret store did not answer within %lld ms", qlonglong(waitMs().load()));
        return givenUp;
    }

    std::shared_ptr<Credentials::Store> m_inner;
    QMutex m_lock;
    QHash<QString, quint64> m_changes;
};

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
    QByteArray data;
};

// QtKeychain's jobs answer through an event loop. They run on a thread of their own,
// and callers wait for the answer without running events themselves: a nested event
// loop would deliver input, timers and quit requests mid-call. Calls block until the
// job ends (D-Bus ends a call nobody answers); the bounded store in front of this
// one decides how long a caller waits.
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
        return run([service, account, data] {
            auto* job = new QKeychain::WritePasswordJob(service);
            job->setKey(account);
            job->setBinaryData(data);
            return job;
        }).ok;
    }

    void remove(const QString& service, const QString& account) override
    {
        run([service, account] {
            auto* job = new QKeychain::DeletePasswordJob(service);
            job->setKey(account);
            return job;
        });
    }

private:
    // Makes and starts the job on the store's thread and waits for its answer.
    template <typename Make>
    Outcome run(Make make)
    {
        auto promise = std::make_shared<std::promise<Outcome>>();
        std::future<Outcome> answer = promise->get_future();
        QMetaObject::invokeMethod(&m_home, [make, promise] {
            QKeychain::Job* job = make();
            job->setAutoDelete(true);
            job->setInsecureFallback(false);
            QObject::connect(job, &QKeychain::Job::finished, [promise](QKeychain::Job* finished) {
                Outcome outcome;
                outcome.ok = finished->error() == QKeychain::NoError;
                if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finished); read && outcome.ok)
                    outcome.data = read->binaryData();
                promise->set_value(outcome);
            });
            job->start();
        }, Qt::QueuedConnection);
        return answer.get();
    }

    QThread m_thread;
    QObject m_home;
};

#endif

} // namespace

std::chrono::milliseconds Credentials::storeWait() { return std::chrono::milliseconds(waitMs().load()); }

void Credentials::setStoreWait(std::chrono::milliseconds wait) { waitMs() = wait.count(); }

std::shared_ptr<Credentials::Store> Credentials::bounded(std::shared_ptr<Store> inner)
{
    return std::make_shared<BoundedStore>(std::move(inner));
}

std::shared_ptr<Credentials::Store> makeSecretServiceStore()
{
#ifdef TQ_HAVE_KEYCHAIN
    return Credentials::bounded(std::make_shared<SecretServiceStore>());
#else
    return std::make_shared<RefusingStore>();
#endif
}
