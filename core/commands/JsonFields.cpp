/*
 * Validates the members of one JSON object, one typed reader per call, each returning none either
 * when the member is absent (no problem recorded) or when its type or range is wrong (one problem
 * recorded, prefixed with the context, and the reader marked failed). A reader that finds the key
 * marks it used before checking its type, so a member with the wrong type is reported once and is
 * not also listed as unknown. `reportUnknown` only makes sense after all reads, since it lists
 * whatever was never marked used. Problems go into the caller's list held by reference, so that
 * list must outlive the reader.
 */
#include "core/commands/JsonFields.h"

#include <QJsonArray>

#include <cmath>

namespace {

QString quoted(const QString& key)
{
    return QLatin1Char('"') + key + QLatin1Char('"');
}

QString range(double min, double max)
{
    // Formats bounds with up to 12 significant digits, so min 0 and max 1e7 give " (0 to
    // 10000000)".
    return QStringLiteral(" (%1 to %2)").arg(QString::number(min, 'g', 12), QString::number(max, 'g', 12));
}

} // namespace

// Only a reference to `problems` is kept, so several readers can share one list.
JsonFields::JsonFields(const QJsonObject& object, QString context, QStringList& problems)
    : m_object(object), m_context(std::move(context)), m_problems(problems)
{
}

void JsonFields::problem(const QString& text)
{
    // Any problem sets the flag, including ones callers add directly, such as LayerQuery's unknown
    // type word.
    m_failed = true;
    m_problems << m_context + QStringLiteral(": ") + text;
}

void JsonFields::wrongType(const QString& key, const char* what)
{
    problem(quoted(key) + QStringLiteral(" must be ") + QString::fromLatin1(what) + QLatin1Char('.'));
}

std::optional<double> JsonFields::number(const QString& key, double min, double max)
{
    if (!has(key))
        return std::nullopt;
    // Taken before the type check so a wrongly typed member is not reported again as unknown.
    take(key);
    const QJsonValue v = value(key);
    if (!v.isDouble()) {
        wrongType(key, "a number");
        return std::nullopt;
    }
    const double d = v.toDouble();
    // The isfinite test is needed because NaN fails both comparisons and would otherwise pass the
    // range check.
    if (!std::isfinite(d) || d < min || d > max) {
        problem(quoted(key) + QStringLiteral(" is out of range") + range(min, max) + QLatin1Char('.'));
        return std::nullopt;
    }
    return d;
}

std::optional<int> JsonFields::integer(const QString& key, int min, int max)
{
    // Integer bounds go through `number`, so an out-of-range value gets the range message and
    // never the whole-number one; for 2.5 within 0 to 10, `number` accepts it, floor gives 2, and
    // the fraction is reported.
    const std::optional<double> d = number(key, min, max);
    if (!d)
        return std::nullopt;
    if (std::floor(*d) != *d) {
        wrongType(key, "a whole number");
        return std::nullopt;
    }
    return int(*d);
}

std::optional<QString> JsonFields::string(const QString& key)
{
    if (!has(key))
        return std::nullopt;
    take(key);
    const QJsonValue v = value(key);
    if (!v.isString()) {
        wrongType(key, "a string");
        return std::nullopt;
    }
    return v.toString();
}

std::optional<bool> JsonFields::boolean(const QString& key)
{
    if (!has(key))
        return std::nullopt;
    take(key);
    const QJsonValue v = value(key);
    if (!v.isBool()) {
        wrongType(key, "true or false");
        return std::nullopt;
    }
    return v.toBool();
}

std::optional<Color> JsonFields::color(const QString& key)
{
    const std::optional<QString> text = string(key);
    if (!text)
        return std::nullopt;
    // Surrounding spaces are trimmed, so " #ff8800 " parses like "#ff8800"; a string that still
    // fails to parse returns fromHex's none after the problem is added.
    const std::optional<Color> parsed = Color::fromHex(text->trimmed());
    if (!parsed)
        wrongType(key, "a hex colour such as \"#ff8800\"");
    return parsed;
}

std::optional<QList<double>> JsonFields::numbers(const QString& key, int count, double min, double max)
{
    if (!has(key))
        return std::nullopt;
    take(key);
    const QJsonValue v = value(key);
    // toArray gives an empty array for a non-array, so one test covers both wrong type and wrong
    // length; with count 2, [1, 2, 3] is rejected.
    const QJsonArray array = v.toArray();
    if (!v.isArray() || array.size() != count) {
        problem(quoted(key) + QStringLiteral(" must be a list of %1 numbers.").arg(count));
        return std::nullopt;
    }
    QList<double> list;
    for (const QJsonValue& item : array) {
        // Non-numbers become NaN; the first bad item rejects the whole list, so no partial list is
        // ever returned.
        const double d = item.toDouble(qQNaN());
        if (!item.isDouble() || !std::isfinite(d) || d < min || d > max) {
            problem(quoted(key) + QStringLiteral(" must hold numbers") + range(min, max) + QLatin1Char('.'));
            return std::nullopt;
        }
        list << d;
    }
    return list;
}

std::optional<QList<int>> JsonFields::integers(const QString& key, int min, int max, int maxCount)
{
    if (!has(key))
        return std::nullopt;
    take(key);
    const QJsonValue v = value(key);
    const QJsonArray array = v.toArray();
    // An empty array is accepted; only the upper count is enforced.
    if (!v.isArray() || array.size() > maxCount) {
        problem(quoted(key) + QStringLiteral(" must be a list of at most %1 whole numbers.").arg(maxCount));
        return std::nullopt;
    }
    QList<int> list;
    for (const QJsonValue& item : array) {
        const double d = item.toDouble(qQNaN());
        // NaN fails the floor test because it never equals itself; an infinity passes it but fails
        // the int range.
        if (!item.isDouble() || std::floor(d) != d || d < min || d > max) {
            problem(quoted(key) + QStringLiteral(" must hold whole numbers") + range(min, max) + QLatin1Char('.'));
            return std::nullopt;
        }
        list << int(d);
    }
    return list;
}

bool JsonFields::reportUnknown()
{
    QStringList unknown;
    for (auto it = m_object.constBegin(); it != m_object.constEnd(); ++it)
        if (!m_used.contains(it.key()))
            unknown << quoted(it.key());
    if (unknown.isEmpty())
        return true;
    // Every unread member goes into one problem, worded singular or plural by how many there are.
    problem((unknown.size() == 1 ? QStringLiteral("unknown field ") : QStringLiteral("unknown fields "))
            + unknown.join(QStringLiteral(", ")) + QLatin1Char('.'));
    return false;
}
