#pragma once

#include "models/Credentials.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/FakeSecrets.h"
#include "tests/support/TestSupport.h"

#include <memory>

namespace tq::test {

// A fresh launch signed in to our service with `token`, the service's address pointing at
// a new fake server on 127.0.0.1, which the caller keeps for as long as the test runs.
inline std::unique_ptr<FakeHttpServer> signedInService(const QString& token = QStringLiteral("tq-token"))
{
    clearDefaults();
    MemorySecretStore::install();
    Credentials::set(Credentials::Slot::tavelquillToken, token);
    auto server = std::make_unique<FakeHttpServer>();
    qputenv("TAVELQUILL_SERVICE_URL", server->address().toUtf8());
    return server;
}

} // namespace tq::test
