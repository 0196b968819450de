#pragma once

#include <QString>

#include <array>
#include <functional>

// Carries over what the product's two earlier names left behind: their settings
// (copied into ours, never overwriting a value we have) and their data folder
// (renamed to ours while we have none). Runs once at every launch, first of all;
// reports nothing. Main thread only.
namespace LegacyMigration {

struct LegacyName {
    const char* bundleID; // the earlier settings domain
    const char* folder;   // the earlier data folder's name
    const char* marker;   // our settings key that records the copy
};

inline constexpr std::array<LegacyName, 2> legacyNames{{
    {"com.quimberlaine.Quimberlaine", "Quimberlaine", "migratedFromQuimberlaine"},
    {"com.mirrowfell.Mirrowfell", "Mirrowfell", "migratedFromMirrowfell"},
}};

// The settings key under which earlier versions kept the OpenRouter key in plain text.
inline constexpr const char* PlainKeySetting = "ai.openRouterKey";

// Takes an OpenRouter key into the secret store and calls `stored` (on the main
// thread, possibly later) with true when the store holds a key afterwards. Installed
// by the credential store; without it a plain-text key found in earlier settings is
// left where it is.
using SecretStore = std::function<void(const QString& key, std::function<void(bool)> stored)>;
void setSecretStore(SecretStore store);

// For each earlier name in order: its settings, then its data folder.
void migrate();
// Copies the earlier domain's values we lack, once (the marker is set first, even when
// there is nothing to copy). A plain-text API key is never copied into our settings:
// it goes to the secret store (and leaves the earlier settings, at this or a later
// launch) or stays where it was.
void migrateDefaults(const QString& bundleID, const QString& marker);
// Renames the earlier data folder to ours when it exists and ours does not.
void migrateApplicationSupport(const QString& folder);

} // namespace LegacyMigration
