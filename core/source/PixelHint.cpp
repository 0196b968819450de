/*
 * Writes and reads a pixel hint record. encoded writes the keys in the fixed order of its list,
 * using QJsonDocument to format each key and value. decode parses the bytes with QJsonDocument,
 * checks every field before filling in the hint, and gives nothing if any check fails.
 */
#include "core/source/PixelHint.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

// One value in JSON's compact form, as a JSON encoder writes it.
QByteArray jsonText(const QJsonValue& value)
{
    // QJsonDocument only serialises objects and arrays, so the value is wrapped in a one-element
    // array and the brackets are cut off: 2.5 gives [2.5] and then 2.5.
    QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

std::optional<double> number(const QJsonObject& object, const char* key, bool mayBeNegative)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return std::nullopt;
    const double result = value.toDouble();
    // Rejects non-finite values, anything beyond maxCoordinate either way, and negatives when
    // mayBeNegative is false.
    if (!std::isfinite(result) || std::abs(result) > PixelHint::maxCoordinate || (!mayBeNegative && result < 0))
        return std::nullopt;
    return result;
}

} // namespace

QByteArray PixelHint::encoded() const
{
    const QList<std::pair<const char*, QJsonValue>> fields = {
        {"layer", layer}, {"x", x}, {"y", y}, {"w", w}, {"h", h},
        {"pageX", pageX}, {"pageY", pageY}, {"crc", qint64(crc)},
    };
    QByteArray text = "{";
    for (const auto& [key, value] : fields) {
        if (text.size() > 1)
            text += ',';
        text += jsonText(QString::fromLatin1(key)) + ':' + jsonText(value);
    }
    return text + '}';
}

std::optional<PixelHint> PixelHint::decode(const QByteArray& bytes)
{
    if (bytes.isEmpty() || bytes.size() > maxBytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !json.isObject())
        return std::nullopt;
    const QJsonObject object = json.object();
    const QJsonValue layer = object.value(QLatin1String("layer"));
    const QJsonValue crc = object.value(QLatin1String("crc"));
    if (!layer.isString() || layer.toString().size() > 256 || !crc.isDouble())
        return std::nullopt;
    const double crcValue = crc.toDouble();
    // The negated comparison also rejects NaN; with the upper bound and the floor test, only whole
    // numbers from 0 to 4294967295 pass.
    if (!(crcValue >= 0) || crcValue > 4294967295.0 || std::floor(crcValue) != crcValue)
        return std::nullopt;
    PixelHint hint;
    hint.layer = layer.toString();
    hint.crc = quint32(crcValue);
    const std::optional<double> values[] = {
        number(object, "x", false), number(object, "y", false), number(object, "w", false),
        number(object, "h", false), number(object, "pageX", true), number(object, "pageY", true),
    };
    // All six values are checked before any is assigned, so a hint is returned only when complete.
    for (const std::optional<double>& value : values) {
        if (!value)
            return std::nullopt;
    }
    hint.x = *values[0];
    hint.y = *values[1];
    hint.w = *values[2];
    hint.h = *values[3];
    hint.pageX = *values[4];
    hint.pageY = *values[5];
    // Negated so that zero width or height is refused as an empty box.
    if (!(hint.w > 0) || !(hint.h > 0))
        return std::nullopt;
    return hint;
}
