#include "core/formats/svg/SvgContext.h"
#include "core/formats/svg/SvgPlacement.h"
#include "core/render/BitmapImage.h"
#include "core/source/PictureKey.h"

#include <QBuffer>
#include <QImageReader>
#include <QUrl>

namespace svg {

namespace {

struct DataUri {
    QByteArray mediaType;
    QByteArray bytes;
};

// Decodes "data:[<type>][;base64],<payload>"; nothing for anything else.
std::optional<DataUri> decodeDataUri(std::string_view href, qsizetype maxBytes)
{
    href = trimmed(href);
    if (!href.starts_with("data:"))
        return std::nullopt;
    const size_t comma = href.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    const std::string header = lowered(href.substr(5, comma - 5));
    const std::string_view payload = href.substr(comma + 1);
    // Base64 grows data by a third; anything larger cannot decode within the limit.
    if (qsizetype(payload.size()) > maxBytes / 3 * 4 + 4)
        return std::nullopt;
    DataUri uri;
    uri.mediaType = QByteArray::fromStdString(header.substr(0, header.find(';')));
    const QByteArray raw = QByteArray::fromRawData(payload.data(), qsizetype(payload.size()));
    if (header.find(";base64") != std::string::npos) {
        QByteArray compact = raw;
        compact.replace(' ', QByteArray()).replace('\n', QByteArray()).replace('\r', QByteArray()).replace('\t', QByteArray());
        const auto decoded = QByteArray::fromBase64Encoding(compact);
        if (!decoded)
            return std::nullopt;
        uri.bytes = *decoded;
    } else {
        uri.bytes = QByteArray::fromPercentEncoding(raw);
    }
    if (uri.bytes.size() > maxBytes)
        return std::nullopt;
    return uri;
}

// The rectangle the picture covers inside its viewport, and the part of the
// picture that shows (unit coordinates), as preserveAspectRatio places it.
std::pair<QRectF, std::optional<QRectF>> fitPicture(const pugi::xml_node& element, QSizeF picture, const QRectF& viewport)
{
    const QTransform fit = viewBoxTransform(element, QRectF(QPointF(), picture), viewport);
    const QRectF placed = fit.mapRect(QRectF(QPointF(), picture));
    if (viewport.contains(placed.adjusted(1e-6, 1e-6, -1e-6, -1e-6)))
        return {placed, std::nullopt};
    const QRectF shown = placed.intersected(viewport);
    const QRectF crop((shown.x() - placed.x()) / placed.width(), (shown.y() - placed.y()) / placed.height(),
                      shown.width() / placed.width(), shown.height() / placed.height());
    return {shown, crop};
}

std::optional<QRectF> writtenCrop(const pugi::xml_node& element)
{
    return parseBox(element.attribute("data-crop").value());
}

} // namespace

QRectF imageViewport(const pugi::xml_node& element, const State& state, QSizeF intrinsic)
{
    const auto given = [&](const char* name) {
        const pugi::xml_attribute attribute = element.attribute(name);
        return attribute && trimmed(attribute.value()) != "auto";
    };
    const bool hasW = given("width"), hasH = given("height");
    const double givenW = state.length(element, "width", 'x', intrinsic.width());
    const double givenH = state.length(element, "height", 'y', intrinsic.height());
    const double w = hasW ? givenW : hasH ? givenH * intrinsic.width() / intrinsic.height() : intrinsic.width();
    const double h = hasH ? givenH : hasW ? givenW * intrinsic.height() / intrinsic.width() : intrinsic.height();
    if (!(w > 0 && h > 0))
        return {};
    return QRectF(state.length(element, "x", 'x', 0), state.length(element, "y", 'y', 0), w, h);
}

std::optional<Layer> imageLayer(Context& context, const pugi::xml_node& element, const State& state)
{
    std::string_view href = element.attribute("href").value();
    if (href.empty())
        href = element.attribute("xlink:href").value();
    const std::optional<DataUri> uri = decodeDataUri(href, context.limits.maxPictureBytes);
    if (!uri) {
        if (!trimmed(href).empty())
            context.note(QStringLiteral("Pictures that are not embedded in the file were left out"));
        return std::nullopt;
    }
    if (uri->mediaType == "image/svg+xml")
        return svgPicture(context, element, state, uri->bytes);
    const BitmapImage::Header header = BitmapImage::inspect(uri->bytes);
    if (!header.isPicture || !header.refusal.isEmpty()) {
        context.note(QStringLiteral("Embedded pictures that could not be read were left out"));
        return std::nullopt;
    }
    QBuffer buffer;
    buffer.setData(uri->bytes);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QSize pixels = reader.size();
    if (!reader.canRead() || pixels.isEmpty()) {
        context.note(QStringLiteral("Embedded pictures that could not be read were left out"));
        return std::nullopt;
    }
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        pixels.transpose();

    const QRectF viewport = imageViewport(element, state, QSizeF(pixels));
    if (viewport.isEmpty())
        return std::nullopt;
    const double x = viewport.x(), y = viewport.y(), w = viewport.width(), h = viewport.height();

    auto [placed, crop] = fitPicture(element, QSizeF(pixels), viewport);
    if (const std::optional<QRectF> kept = writtenCrop(element)) {
        // Our own files place the whole picture and name the part that shows.
        placed = QRectF(x + kept->x() * w, y + kept->y() * h, kept->width() * w, kept->height() * h);
        crop = kept;
    }
    const QString key = PictureKey::of(uri->bytes);
    context.images.insert(key, uri->bytes);
    Layer layer(LayerKind::makeImage(key));
    layer.name = layerName(element);
    layer.visible = state.style.visible;
    layer.crop = crop;
    if (!placeBox(layer, placed, state.ctm))
        context.note(QStringLiteral("Pictures skewed past 85° were imported less skewed"));
    return layer;
}

} // namespace svg
