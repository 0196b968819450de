#include "models/LegacyMigration.h"

#include "platform/Defaults.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace LegacyMigration {

namespace {

SecretStore& secretStore()
{
    static SecretStore store;
    return store;
}

// Moves the earlier settings' plain-text key into the secret store when there is one.
void moveKey(Defaults& earlier)
{
    const QString key = QString::fromLatin1(PlainKeySetting);
    const std::optional<QString> text = earlier.stringValue(key);
    if (!text || text->isEmpty() || !secretStore())
        return;
    secretStore()(*text, [domain = earlier.domain(), key, text = *text](bool stored) {
        // The earlier settings are opened again: the store may answer much later.
        Defaults again(domain);
        if (stored && again.stringValue(key) == text) {
            again.remove(key);
            again.sync();
        }
    });
}

} // namespace

void setSecretStore(SecretStore store) { secretStore() = std::move(store); }

void migrate()
{
    for (const LegacyName& name : legacyNames) {
        migrateDefaults(QString::fromLatin1(name.bundleID), QString::fromLatin1(name.marker));
        migrateApplicationSupport(QString::fromLatin1(name.folder));
    }
}

void migrateDefaults(const QString& bundleID, const QString& marker)
{
    Defaults& ours = Defaults::standard();
    Defaults earlier(bundleID);
    const bool found = QFileInfo::exists(earlier.filePath());
    // A key left behind on an earlier launch moves once a secret store exists.
    if (found)
        moveKey(earlier);
    if (ours.contains(marker))
        return;
    ours.set(marker, true);
    if (!found)
        return;
    const QString plainKey = QString::fromLatin1(PlainKeySetting);
    for (const QString& key : earlier.keys()) {
        if (key != plainKey && !ours.contains(key))
            ours.set(key, earlier.value(key));
    }
    ours.sync();
}

void migrateApplicationSupport(const QString& folder)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return;
    const QString from = QDir(base).filePath(folder);
    const QString to = QDir(base).filePath(QStringLiteral("Tavelquill"));
    if (QFileInfo::exists(from) && !QFileInfo::exists(to))
        QDir().rename(from, to);
}

} // namespace LegacyMigration
