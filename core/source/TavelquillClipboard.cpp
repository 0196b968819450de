#include "core/source/TavelquillFile.h"

#include "core/source/ModelJson.h"
#include "core/source/PictureKey.h"

#include <QJsonDocument>

namespace {

const QString clipboardFormat = QStringLiteral("com.tavelquill.layers");

} // namespace

Result<QByteArray> TavelquillFile::encodeClipboard(const QList<Layer>& layers, const PictureTable& images)
{
    // Refused here rather than written for a paste that could not read it.
    const LayerList list(std::vector<Layer>(layers.begin(), layers.end()));
    if (ModelJson::layerDepth(list) > ModelJson::maxLayerDepth)
        return Failure{QStringLiteral("The copied layers are nested too deeply for the clipboard.")};
    QJsonObject pictures;
    for (auto it = images.cbegin(); it != images.cend(); ++it) {
        if (PictureKey::isValid(it.key()))
            pictures.insert(it.key(), QString::fromLatin1(it.value().toBase64()));
    }
    const QJsonObject head{{QStringLiteral("format"), clipboardFormat}, {QStringLiteral("version"), formatVersion},
        {QStringLiteral("images"), pictures}};
    // The head object's text with the layers' text spliced in before its closing brace.
    QByteArray bytes = QJsonDocument(head).toJson(QJsonDocument::Compact);
    bytes.chop(1);
    bytes += ",\"layers\":" + ModelJson::layersText(list) + '}';
    if (bytes.size() > maxClipboardSize)
        return Failure{QStringLiteral("The copied layers are too large for the clipboard.")};
    return bytes;
}

std::optional<TavelquillFile::Clipboard> TavelquillFile::decodeClipboard(const QByteArray& bytes)
{
    if (bytes.isEmpty() || bytes.size() > maxClipboardSize)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !json.isObject())
        return std::nullopt;
    const QJsonObject payload = json.object();
    if (payload.value(QStringLiteral("format")).toString() != clipboardFormat
        || payload.value(QStringLiteral("version")).toInt(-1) < 1
        || payload.value(QStringLiteral("version")).toInt() > formatVersion)
        return std::nullopt;
    auto layers = ModelJson::decodeLayers(payload.value(QStringLiteral("layers")));
    if (!layers || layers->isEmpty())
        return std::nullopt;
    ModelJson::makeIDsUnique(*layers);

    Clipboard clipboard;
    clipboard.layers = QList<Layer>(layers->begin(), layers->end());
    const QJsonObject pictures = payload.value(QStringLiteral("images")).toObject();
    for (auto it = pictures.constBegin(); it != pictures.constEnd(); ++it) {
        if (!PictureKey::isValid(it.key()) || !it.value().isString())
            continue;
        const auto decoded = QByteArray::fromBase64Encoding(it.value().toString().toLatin1(),
            QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && PictureKey::matches(it.key(), *decoded))
            clipboard.images.insert(it.key(), *decoded);
    }
    return clipboard;
}
