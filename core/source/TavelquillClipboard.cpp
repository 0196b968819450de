#include "core/source/TavelquillFile.h"

#include "core/source/ModelJson.h"
#include "core/source/PictureKey.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

// The layers flavour of the clipboard. Version 2: a compact JSON head (format, version,
// the layers, and for each picture its place in what follows), a NUL byte, then the
// pictures' bytes one after another as they are stored. JSON text never holds a raw
// NUL, so the head ends at the first one. Version 1, still read, is one JSON object
// with the pictures in base64 inside it: a third larger, and parsed whole.

namespace {

const QString clipboardFormat = QStringLiteral("com.tavelquill.layers");
constexpr int clipboardVersion = 2;

QJsonObject headOf(int version)
{
    return {{QStringLiteral("format"), clipboardFormat}, {QStringLiteral("version"), version}};
}

// The head's format and version, and that it has layers: none otherwise.
std::optional<LayerList> layersOf(const QJsonObject& head, int version)
{
    if (head.value(QStringLiteral("format")).toString() != clipboardFormat
        || head.value(QStringLiteral("version")).toInt(-1) != version)
        return std::nullopt;
    Result<LayerList> layers = ModelJson::decodeLayers(head.value(QStringLiteral("layers")));
    if (!layers || layers->isEmpty())
        return std::nullopt;
    ModelJson::makeIDsUnique(*layers);
    return std::move(layers).value();
}

std::optional<QJsonObject> objectOf(const QByteArray& text)
{
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !json.isObject())
        return std::nullopt;
    return json.object();
}

// Version 1: pictures as base64 strings inside the one object.
std::optional<TavelquillFile::Clipboard> decodeVersion1(const QByteArray& bytes)
{
    const std::optional<QJsonObject> payload = objectOf(bytes);
    if (!payload)
        return std::nullopt;
    std::optional<LayerList> layers = layersOf(*payload, 1);
    if (!layers)
        return std::nullopt;
    TavelquillFile::Clipboard clipboard;
    clipboard.layers = QList<Layer>(layers->begin(), layers->end());
    const QJsonObject pictures = payload->value(QStringLiteral("images")).toObject();
    for (auto it = pictures.constBegin(); it != pictures.constEnd(); ++it) {
        if (!PictureKey::isValid(it.key()) || !it.value().isString())
            continue;
        const auto decoded =
            QByteArray::fromBase64Encoding(it.value().toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && PictureKey::matches(it.key(), *decoded))
            clipboard.images.insert(it.key(), *decoded);
    }
    return clipboard;
}

} // namespace

Result<QByteArray> TavelquillFile::encodeClipboard(const QList<Layer>& layers, const PictureTable& images)
{
    // Refused here rather than written for a paste that could not read it.
    const LayerList list(std::vector<Layer>(layers.begin(), layers.end()));
    if (ModelJson::layerDepth(list) > ModelJson::maxLayerDepth)
        return Failure{QStringLiteral("The copied layers are nested too deeply for the clipboard.")};
    const Failure tooLarge{QStringLiteral("The copied layers are too large for the clipboard.")};
    QJsonObject places;
    QList<QByteArray> stored;
    qint64 at = 0;
    for (auto it = images.cbegin(); it != images.cend(); ++it) {
        if (!PictureKey::isValid(it.key()))
            continue;
        if (it.value().size() > maxPictureSize)
            return tooLarge;
        places.insert(it.key(), QJsonArray{double(at), double(it.value().size())});
        stored.append(it.value());
        at += it.value().size();
        if (at > maxClipboardSize)
            return tooLarge;
    }
    QJsonObject head = headOf(clipboardVersion);
    head.insert(QStringLiteral("images"), places);
    // The head object's text with the layers' text spliced in before its closing brace.
    QByteArray text = QJsonDocument(head).toJson(QJsonDocument::Compact);
    text.chop(1);
    text += ",\"layers\":" + ModelJson::layersText(list) + '}';
    if (text.size() + 1 + at > maxClipboardSize)
        return tooLarge;
    QByteArray bytes;
    bytes.reserve(text.size() + 1 + at);
    bytes += text;
    bytes += '\0';
    for (const QByteArray& picture : std::as_const(stored))
        bytes += picture;
    return bytes;
}

std::optional<TavelquillFile::Clipboard> TavelquillFile::decodeClipboard(const QByteArray& bytes)
{
    if (bytes.isEmpty() || bytes.size() > maxClipboardSize)
        return std::nullopt;
    const qsizetype end = bytes.indexOf('\0');
    if (end < 0)
        return decodeVersion1(bytes);
    const std::optional<QJsonObject> head = objectOf(QByteArray::fromRawData(bytes.constData(), end));
    if (!head)
        return std::nullopt;
    std::optional<LayerList> layers = layersOf(*head, clipboardVersion);
    if (!layers)
        return std::nullopt;
    Clipboard clipboard;
    clipboard.layers = QList<Layer>(layers->begin(), layers->end());
    const qint64 blobStart = end + 1;
    const qint64 blobSize = bytes.size() - blobStart;
    const QJsonObject places = head->value(QStringLiteral("images")).toObject();
    for (auto it = places.constBegin(); it != places.constEnd(); ++it) {
        const QJsonArray place = it.value().toArray();
        if (!PictureKey::isValid(it.key()) || place.size() != 2 || !place.at(0).isDouble() || !place.at(1).isDouble())
            continue;
        const double offset = place.at(0).toDouble();
        const double size = place.at(1).toDouble();
        // Whole numbers within what follows the head; anything else names no picture.
        if (!(offset >= 0 && size >= 0 && offset <= double(blobSize) && size <= double(blobSize) - offset)
            || offset != std::floor(offset) || size != std::floor(size) || size > double(maxPictureSize))
            continue;
        const QByteArray picture = bytes.mid(blobStart + qint64(offset), qint64(size));
        if (PictureKey::matches(it.key(), picture))
            clipboard.images.insert(it.key(), picture);
    }
    return clipboard;
}
