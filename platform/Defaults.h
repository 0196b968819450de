#pragma once

#include <QObject>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

// The user-defaults store: one JSON file per domain under $XDG_CONFIG_HOME
// ("com.tavelquill.Tavelquill.json"). Values keep their JSON type, so a boolean
// read back is a boolean and the string "true" stays a string; callers can tell
// an absent key from one that holds a value of another type.
//
// Main thread only. Every instance of one domain in this process shares one
// backing file; `standard()` is the instance that views bind to, and its
// `changed` signal carries the key so every window updates.
//
// Changes are written when the event loop is next idle, at quit and on `sync()`,
// always by an atomic replace and without a lock file: an instance killed mid-write
// leaves the old file whole and nothing that could hold up the next launch.
class Defaults : public QObject {
    Q_OBJECT
public:
    static constexpr const char* StandardDomain = "com.tavelquill.Tavelquill";

    // The application's own domain.
    static Defaults& standard();
    // Another domain by name (earlier products' preference domains).
    explicit Defaults(const QString& domain, QObject* parent = nullptr);
    ~Defaults() override;

    QString domain() const { return m_domain; }
    QString filePath() const;

    bool contains(const QString& key) const;
    // The stored value as it was written; an invalid QVariant when absent.
    QVariant value(const QString& key) const;

    // Typed reads: nullopt when absent or when the stored value has another type.
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QStringList> stringListValue(const QString& key) const;
    std::optional<QVariantMap> mapValue(const QString& key) const;

    bool boolOr(const QString& key, bool fallback) const { return boolValue(key).value_or(fallback); }
    QString stringOr(const QString& key, const QString& fallback) const { return stringValue(key).value_or(fallback); }
    double doubleOr(const QString& key, double fallback) const { return doubleValue(key).value_or(fallback); }
    QStringList stringListOr(const QString& key, const QStringList& fallback = {}) const
    {
        return stringListValue(key).value_or(fallback);
    }

    // Stores bool, number, string, string list, list or map values; anything else is refused.
    bool set(const QString& key, const QVariant& value);
    void remove(const QString& key);
    QStringList keys() const;
    // Writes pending changes to disk now (otherwise done when the event loop is idle).
    void sync();

Q_SIGNALS:
    void changed(const QString& key);

private:
    struct Backing;
    QString m_domain;
    std::shared_ptr<Backing> m_backing;
};
