/*
 * Implements the lenient readers: each looks up a key and, through the shared finite() conversion,
 * accepts doubles, booleans or numeric strings, returning the caller's fallback when a value is
 * absent, of another type or not finite. Points and colours use the same conversion, so NaN or
 * infinite components never reach the model.
 */
#include "core/formats/sketch/SketchJson.h"

#include <algorithm>
#include <cmath>

namespace sketch {

namespace {

// Converts a JSON value to a finite double: true gives 1, false 0, and " 2.5 " gives 2.5 after
// trimming. Arrays, objects, null, unparseable text, NaN and infinity all give nothing.
std::optional<double> finite(const QJsonValue& value)
{
    double result = 0;
    if (value.isDouble()) {
        result = value.toDouble();
    } else if (value.isBool()) {
        result = value.toBool() ? 1 : 0;
    } else if (value.isString()) {
        bool ok = false;
        result = value.toString().trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(result))
        return std::nullopt;
    return result;
}

} // namespace

double number(const QJsonObject& object, QLatin1StringView key, double fallback)
{
    return finite(object.value(key)).value_or(fallback);
}

bool flag(const QJsonObject& object, QLatin1StringView key, bool fallback)
{
    const QJsonValue value = object.value(key);
    if (value.isBool())
        return value.toBool();
    // Any non-zero number is true, so 0.0 is false and "2" is true, because finite() parses
    // numeric strings before the word checks below are reached.
    if (const std::optional<double> n = finite(value))
        return *n != 0;
    if (value.isString()) {
        const QString word = value.toString().trimmed().toLower();
        if (word == QLatin1StringView("true") || word == QLatin1StringView("yes"))
            return true;
        if (word == QLatin1StringView("false") || word == QLatin1StringView("no"))
            return false;
    }
    return fallback;
}

QString text(const QJsonObject& object, QLatin1StringView key, const QString& fallback)
{
    const QJsonValue value = object.value(key);
    if (value.isString())
        return value.toString();
    // Numbers are turned back into text, so an ID written as 42 still reads as "42".
    if (value.isDouble())
        return QString::number(value.toDouble());
    return fallback;
}

QJsonObject object(const QJsonObject& object, QLatin1StringView key)
{
    return object.value(key).toObject();
}

QJsonArray array(const QJsonObject& object, QLatin1StringView key)
{
    return object.value(key).toArray();
}

std::optional<QPointF> point(const QJsonValue& value)
{
    if (value.isObject()) {
        const QJsonObject o = value.toObject();
        const std::optional<double> x = finite(o.value(QLatin1StringView("x")));
        const std::optional<double> y = finite(o.value(QLatin1StringView("y")));
        if (x && y)
            return QPointF(*x, *y);
        return std::nullopt;
    }
    if (!value.isString())
        return std::nullopt;
    QString body = value.toString().trimmed();
    // At most one brace is removed from each end, so "{0.5, 1}" and "0.5,1" both give (0.5, 1).
    // Three components, or one, fail the two-part check.
    if (body.startsWith(QLatin1Char('{')))
        body = body.mid(1);
    if (body.endsWith(QLatin1Char('}')))
        body.chop(1);
    const QStringList parts = body.split(QLatin1Char(','));
    if (parts.size() != 2)
        return std::nullopt;
    bool okX = false, okY = false;
    const double x = parts[0].trimmed().toDouble(&okX);
    const double y = parts[1].trimmed().toDouble(&okY);
    if (!okX || !okY || !std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    return QPointF(x, y);
}

QPointF pointOr(const QJsonObject& object, QLatin1StringView key, QPointF fallback)
{
    return point(object.value(key)).value_or(fallback);
}

Color colorOf(const QJsonObject& json, const Color& fallback)
{
    if (json.isEmpty())
        return fallback;
    // Each channel is clamped to 0..1, with missing colour channels at 0 and missing alpha at 1.
    // Only an empty object takes the fallback; a non-empty one with no readable channels gives
    // opaque black.
    auto unit = [&](const char* name, double d) { return std::clamp(number(json, QLatin1StringView(name), d), 0.0, 1.0); };
    return {unit("red", 0), unit("green", 0), unit("blue", 0), unit("alpha", 1)};
}

} // namespace sketch
