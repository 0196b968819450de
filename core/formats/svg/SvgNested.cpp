#include "core/formats/svg/SvgContext.h"
#include "core/formats/svg/SvgXml.h"

#include <zlib.h>

// SVG pictures inside SVG: the picture's own drawing is read by this reader
// with what is left of the outer read's budgets, mapped into the <image>'s
// viewport as preserveAspectRatio places it, and kept as a group cut at that
// viewport. Gzipped bytes (SVGZ) are inflated first, never past what the read
// may still take.

namespace svg {

namespace {

bool isGzip(const QByteArray& bytes)
{
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f
        && static_cast<unsigned char>(bytes[1]) == 0x8b;
}

// The inflated bytes of a gzip stream, or none when it is broken or would
// inflate past `cap` bytes.
std::optional<QByteArray> gunzip(const QByteArray& bytes, qsizetype cap)
{
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return std::nullopt;
    QByteArray out;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    int status = Z_OK;
    constexpr qsizetype step = 256 * 1024;
    while (status == Z_OK) {
        const qsizetype room = std::min(step, cap + 1 - out.size());
        if (room <= 0)
            break;
        const qsizetype used = out.size();
        out.resize(used + room);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        stream.avail_out = static_cast<uInt>(room);
        status = inflate(&stream, Z_NO_FLUSH);
        out.resize(used + room - qsizetype(stream.avail_out));
        if (status == Z_BUF_ERROR && stream.avail_in == 0)
            break; // the input ended before the stream did
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END || out.size() > cap)
        return std::nullopt;
    return out;
}

// The budgets an inner read starts with: what the outer one has left.
SVGReader::Limits innerLimits(const Context& context)
{
    SVGReader::Limits limits = context.limits;
    limits.maxLayers = context.layersLeft();
    limits.maxPathSegments = context.segmentsLeft();
    return limits;
}

// What the inner read used comes off the outer read's budgets; its pictures and notes join the outer ones.
void settle(Context& outer, const Context& inner)
{
    outer.spendLayers(outer.layersLeft() - inner.layersLeft());
    outer.spendSegments(outer.segmentsLeft() - inner.segmentsLeft());
    outer.nestedBytesLeft = inner.nestedBytesLeft;
    for (auto it = inner.images.cbegin(); it != inner.images.cend(); ++it)
        outer.images.insert(it.key(), it.value());
    for (const QString& note : inner.notes())
        outer.note(note);
}

} // namespace

std::optional<Layer> svgPicture(Context& context, const pugi::xml_node& element, const State& state, QByteArray bytes)
{
    const QString unreadable = QStringLiteral("Embedded SVG pictures that could not be read were left out");
    if (context.nesting >= context.limits.maxPictureNesting) {
        context.note(QStringLiteral("SVG pictures nested too deeply were left out"));
        return std::nullopt;
    }
    if (isGzip(bytes)) {
        std::optional<QByteArray> inflated = gunzip(bytes, context.nestedBytesLeft);
        if (!inflated) {
            context.note(unreadable);
            return std::nullopt;
        }
        bytes = std::move(*inflated);
    }
    if (bytes.size() > context.nestedBytesLeft) {
        context.note(unreadable);
        return std::nullopt;
    }
    context.nestedBytesLeft -= bytes.size();
    XmlLimits xmlLimits;
    xmlLimits.maxBytes = bytes.size();
    xmlLimits.maxElements = context.limits.maxElements;
    xmlLimits.maxDepth = context.limits.maxDepth;
    auto parsed = parseXml(bytes, xmlLimits);
    if (!parsed) {
        context.note(unreadable);
        return std::nullopt;
    }
    Context inner(std::move(parsed.value()), innerLimits(context));
    inner.nesting = context.nesting + 1;
    inner.nestedBytesLeft = context.nestedBytesLeft;
    if (!inner.isSvg(inner.root())) {
        context.note(unreadable);
        return std::nullopt;
    }

    // The picture's size is what its root states, as a bitmap's is its pixels.
    const std::optional<QSizeF> stated = drawingSize(inner.root());
    const QSizeF size = stated.value_or(QSizeF(100, 100));
    const QRectF viewport = imageViewport(element, state, size);
    if (viewport.isEmpty())
        return std::nullopt;
    const QTransform fit = viewBoxTransform(element, QRectF(QPointF(), size), viewport);
    std::vector<Layer> layers = convertDrawing(inner, size, fit * state.ctm);
    settle(context, inner);
    if (layers.empty())
        return std::nullopt;
    clipAt(fit.mapRect(QRectF(QPointF(), size)).intersected(viewport), state.ctm, layers);
    Layer group = makeGroup(element, std::move(layers));
    group.visible = state.style.visible;
    return group;
}

} // namespace svg
