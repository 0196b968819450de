#pragma once

#include "core/model/Color.h"

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Reads the members of one JSON object of outside input (a model reply, an
// agent's arguments) with type and range checks. Each failed read adds one
// readable problem, prefixed with the context ("Command 2 (move)"), and
// answers none; a member is counted as used once read, so what was never
// read can be reported as unknown at the end.
class JsonFields {
public:
    JsonFields(const QJsonObject& object, QString context, QStringList& problems);

    bool has(const QString& key) const { return m_object.contains(key); }
    const QJsonValue value(const QString& key) const { return m_object.value(key); }
    // Marks a member as used without reading it.
    void take(const QString& key) { m_used.insert(key); }

    // A finite number within [min, max].
    std::optional<double> number(const QString& key, double min, double max);
    // A whole number (a JSON number without a fraction) within [min, max].
    std::optional<int> integer(const QString& key, int min, int max);
    std::optional<QString> string(const QString& key);
    std::optional<bool> boolean(const QString& key);
    // A hex colour: "rgb", "rrggbb" or "rrggbbaa", "#" optional.
    std::optional<Color> color(const QString& key);
    // A list of exactly `count` numbers within [min, max].
    std::optional<QList<double>> numbers(const QString& key, int count, double min, double max);
    // A list of at most `maxCount` whole numbers within [min, max].
    std::optional<QList<int>> integers(const QString& key, int min, int max, int maxCount);

    // Adds one problem in this context.
    void problem(const QString& text);
    // Reports every member that was never read; true when there was none.
    bool reportUnknown();
    // Whether any read or report of this reader failed.
    bool failed() const { return m_failed; }
    const QString& context() const { return m_context; }

private:
    void wrongType(const QString& key, const char* what);

    QJsonObject m_object;
    QString m_context;
    QStringList& m_problems;
    QSet<QString> m_used;
    bool m_failed = false;
};
