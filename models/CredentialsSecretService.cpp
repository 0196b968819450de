// The credential store's items in the freedesktop Secret Service (through QtKeychain).
#include "models/Credentials.h"

#ifdef TQ_HAVE_KEYCHAIN
#include <QThread>
#include <qt6keychain/keychain.h>

#include <future>
#endif

namespace {

// A store that keeps nothing: every secret then lives for the launch only.
class RefusingStore : public Credentials::Store {
public:
    std::optional<QByteArray> read(const QString&, const QString&) override { return std::nullopt; }
    bool write(const QString&, const QString&, const QByteArray&) override { return false; }
    void remove(const QString&, const QString&) override {}
};

#ifdef TQ_HAVE_KEYCHAIN

// A store call waits this long for the service (a locked or absent keyring may never answer).
constexpr auto kWait = std::chrono::seconds(10);

struct Outcome {
    bool ok = false;
    QByteArray data;
};

// QtKeychain's jobs answer through an event loop. They run on a thread of their own,
// and callers wait for the answer without running events themselves: a nested event
// loop on the main thread would deliver input, timers and quit requests mid-call.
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
        if (answer.wait_for(kWait) != std::future_status::ready)
            return {};
        return answer.get();
    }

    QThread m_thread;
    QObject m_home;
};

#endif

} // namespace

std::shared_ptr<Credentials::Store> makeSecretServiceStore()
{
#ifdef TQ_HAVE_KEYCHAIN
    return std::make_shared<SecretServiceStore>();
#else
    return std::make_shared<RefusingStore>();
#endif
}
