#include "core/formats/svg/SvgWriterSession.h"

#include "core/formats/svg/SvgShadows.h"
#include "core/geometry/Compose.h"
#include "core/render/Effects.h"

#include <cmath>

namespace svg {

namespace {

QString colorHex(const Color& color)
{
    return color.hex();
}

QString transformText(const QTransform& t)
{
    if (t.isIdentity())
        return {};
    if (t.type() == QTransform::TxTranslate)
        return QStringLiteral("translate(%1 %2)").arg(number(t.dx()), number(t.dy()));
    return QStringLiteral("matrix(%1 %2 %3 %4 %5 %6)")
        .arg(number(t.m11()), number(t.m12()), number(t.m21()), number(t.m22()), number(t.dx()), number(t.dy()));
}

} // namespace

QString number(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("0");
    const double rounded = std::round(value * 1e6) / 1e6;
    QString text = QString::number(rounded == 0 ? 0 : rounded, 'f', 6);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

QString pathData(const QPainterPath& path)
{
    QString d;
    QPointF start;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            start = QPointF(e.x, e.y);
            d += QStringLiteral("M%1 %2").arg(number(e.x), number(e.y));
        } else if (e.isLineTo()) {
            const bool closes = QPointF(e.x, e.y) == start
                && (i + 1 == path.elementCount() || path.elementAt(i + 1).isMoveTo());
            d += closes ? QStringLiteral("Z") : QStringLiteral("L%1 %2").arg(number(e.x), number(e.y));
        } else if (e.type == QPainterPath::CurveToElement && i + 2 < path.elementCount()) {
            const QPainterPath::Element c2 = path.elementAt(i + 1), end = path.elementAt(i + 2);
            d += QStringLiteral("C%1 %2 %3 %4 %5 %6")
                     .arg(number(e.x), number(e.y), number(c2.x), number(c2.y), number(end.x), number(end.y));
            i += 2;
        }
    }
    return d;
}

WriterSession::WriterSession(const QHash<QString, QByteArray>& images, SVGWriter::AssetMode assetMode,
                             qsizetype budget)
    : m_images(images), m_assetMode(assetMode), m_budget(budget)
{
}

bool WriterSession::passes(qsizetype more)
{
    if (m_budget < 0)
        return false;
    const qsizetype total = m_body.size() + m_defs.size() + more;
    if (total <= m_budget)
        return false;
    m_stopped = true;
    m_known = std::max(m_known, total);
    return true;
}

qsizetype WriterSession::storedPictureChars(const LayerList& layers) const
{
    qsizetype chars = 0;
    for (const Layer& layer : layers) {
        if (!layer.visible || layer.excludedFromExport)
            continue;
        if (layer.kind.isGroup()) {
            chars += storedPictureChars(layer.kind.children);
        } else if (layer.kind.isImage() && writtenAsStored(layer)) {
            // Base64: four characters for every three bytes.
            chars += (m_images.value(layer.kind.imageKey).size() + 2) / 3 * 4;
        }
    }
    return chars;
}

QString WriterSession::document(const Page& page, const QRectF& viewBox)
{
    // What the pictures alone take is known before anything is written.
    if (m_budget < 0 || m_assetMode != SVGWriter::AssetMode::Embed || !passes(storedPictureChars(page.layers)))
        writeLayers(page.layers);
    m_known = std::max(m_known, m_body.size() + m_defs.size());
    // Ending the fragments closes any element tag still pending.
    m_out.writeEndDocument();
    m_defsOut.writeEndDocument();
    QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                 "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"%1\" height=\"%2\" "
                                 "viewBox=\"%3 %4 %1 %2\">\n")
                      .arg(number(viewBox.width()), number(viewBox.height()), number(viewBox.x()), number(viewBox.y()));
    if (!m_defs.isEmpty())
        out += QStringLiteral("<defs>") + m_defs + QStringLiteral("</defs>\n");
    out += m_body;
    out += QStringLiteral("\n</svg>\n");
    return out;
}

QString WriterSession::nextId(const char* prefix)
{
    return QString::fromLatin1(prefix) + QString::number(++m_ids);
}

void WriterSession::writeLayers(const LayerList& layers)
{
    std::optional<QString> clip;
    bool wrapped = false;
    for (const Layer& layer : layers) {
        if (!layer.visible || layer.excludedFromExport)
            continue;
        if (m_stopped || passes())
            break;
        const bool clipped = clip && !layer.ignoresMask && !layer.isMask;
        if (wrapped && !clipped) {
            m_out.writeEndElement();
            wrapped = false;
        }
        if (clipped && !wrapped) {
            // Layers above a clipping mask sit in a wrapper that the reader dissolves.
            m_out.writeStartElement(QStringLiteral("g"));
            m_out.writeAttribute(QStringLiteral("data-role"), QStringLiteral("clip"));
            m_out.writeAttribute(QStringLiteral("clip-path"), QStringLiteral("url(#%1)").arg(*clip));
            wrapped = true;
        }
        writeLayer(layer);
        if (layer.isMask) {
            const QPainterPath shape = Compose::transform(layer).map(Compose::outline(layer));
            clip = clipReference(shape, shape.fillRule());
        }
    }
    if (wrapped)
        m_out.writeEndElement();
}

void WriterSession::writeLayer(const Layer& layer)
{
    switch (layer.kind.type) {
    case LayerKind::Type::Group: writeGroup(layer); break;
    case LayerKind::Type::ShapeGroup:
    case LayerKind::Type::Path: writeShape(layer); break;
    case LayerKind::Type::Text: writeText(layer); break;
    case LayerKind::Type::Image: writePicture(layer); break;
    }
}

void WriterSession::writeCommon(const Layer& layer)
{
    if (!layer.name.isEmpty())
        m_out.writeAttribute(QStringLiteral("data-name"), layer.name);
    const QString transform = transformText(Compose::transform(layer));
    if (!transform.isEmpty())
        m_out.writeAttribute(QStringLiteral("transform"), transform);
    if (layer.opacity < 1)
        m_out.writeAttribute(QStringLiteral("opacity"), number(std::max(0.0, layer.opacity)));
    if (layer.isMask)
        m_out.writeAttribute(QStringLiteral("data-mask"), QStringLiteral("true"));
    if (layer.ignoresMask)
        m_out.writeAttribute(QStringLiteral("data-ignores-mask"), QStringLiteral("true"));
    writeShadowFilter(layer);
}

void WriterSession::writeGroup(const Layer& layer)
{
    m_out.writeStartElement(QStringLiteral("g"));
    writeCommon(layer);
    if (layer.isArtboard) {
        m_out.writeAttribute(QStringLiteral("data-artboard"), QStringLiteral("true"));
        if (layer.artboardColor)
            m_out.writeAttribute(QStringLiteral("data-board-color"), layer.artboardColor->hexWithAlpha());
        if (layer.includeFillInExport)
            m_out.writeAttribute(QStringLiteral("data-board-fill"), QStringLiteral("true"));
        m_out.writeEmptyElement(QStringLiteral("rect"));
        m_out.writeAttribute(QStringLiteral("data-role"), QStringLiteral("background"));
        m_out.writeAttribute(QStringLiteral("width"), number(layer.frame.width()));
        m_out.writeAttribute(QStringLiteral("height"), number(layer.frame.height()));
        const bool painted = layer.artboardColor && layer.includeFillInExport;
        m_out.writeAttribute(QStringLiteral("fill"), painted ? colorHex(*layer.artboardColor) : QStringLiteral("none"));
        if (painted && layer.artboardColor->alpha < 1)
            m_out.writeAttribute(QStringLiteral("fill-opacity"), number(layer.artboardColor->alpha));
    }
    const bool clips = layer.isArtboard && layer.clipsContent;
    if (clips) {
        QPainterPath box;
        box.addRect(QRectF(QPointF(), layer.frame.size()));
        m_out.writeStartElement(QStringLiteral("g"));
        m_out.writeAttribute(QStringLiteral("data-role"), QStringLiteral("clip"));
        m_out.writeAttribute(QStringLiteral("clip-path"), QStringLiteral("url(#%1)").arg(clipReference(box, Qt::WindingFill)));
    }
    writeLayers(layer.children());
    if (clips)
        m_out.writeEndElement();
    m_out.writeEndElement();
}

void WriterSession::writeShape(const Layer& layer)
{
    const std::optional<QPainterPath> path = Compose::resolvedPath(layer);
    if (!path)
        return;
    const QString d = pathData(*path);
    const QSizeF box = layer.frame.size();
    const bool single = layer.fills.size() <= 1 && layer.borders.size() <= 1;
    auto element = [&](const Fill* fill, const Border* border, bool common) {
        m_out.writeEmptyElement(QStringLiteral("path"));
        if (common)
            writeCommon(layer);
        m_out.writeAttribute(QStringLiteral("d"), d);
        if (path->fillRule() == Qt::OddEvenFill)
            m_out.writeAttribute(QStringLiteral("fill-rule"), QStringLiteral("evenodd"));
        writePaint(fill, border, box);
    };
    if (single) {
        element(layer.fills.isEmpty() ? nullptr : &layer.fills.first(),
                layer.borders.isEmpty() ? nullptr : &layer.borders.first(), true);
        return;
    }
    // SVG paints one fill and one stroke per element: further paints become copies.
    m_out.writeStartElement(QStringLiteral("g"));
    writeCommon(layer);
    for (const Fill& fill : layer.fills)
        element(&fill, nullptr, false);
    for (const Border& border : layer.borders)
        element(nullptr, &border, false);
    m_out.writeEndElement();
}

void WriterSession::writePaint(const Fill* fill, const Border* border, const QSizeF& box)
{
    if (!fill) {
        m_out.writeAttribute(QStringLiteral("fill"), QStringLiteral("none"));
    } else if (fill->paint.isGradient()) {
        m_out.writeAttribute(QStringLiteral("fill"), gradientReference(fill->paint.gradient, box));
        if (fill->opacity < 1)
            m_out.writeAttribute(QStringLiteral("fill-opacity"), number(fill->opacity));
    } else {
        m_out.writeAttribute(QStringLiteral("fill"), colorHex(fill->paint.color));
        const double opacity = fill->paint.color.alpha * fill->opacity;
        if (opacity < 1)
            m_out.writeAttribute(QStringLiteral("fill-opacity"), number(opacity));
    }
    if (!border || !(border->thickness > 0))
        return;
    m_out.writeAttribute(QStringLiteral("stroke"), colorHex(border->color));
    if (border->color.alpha < 1)
        m_out.writeAttribute(QStringLiteral("stroke-opacity"), number(border->color.alpha));
    m_out.writeAttribute(QStringLiteral("stroke-width"), number(border->thickness));
    if (!border->dash.isEmpty()) {
        QStringList dashes;
        for (double length : border->dash)
            dashes << number(length);
        m_out.writeAttribute(QStringLiteral("stroke-dasharray"), dashes.join(QLatin1Char(' ')));
    }
    if (border->position != BorderPosition::Center)
        m_out.writeAttribute(QStringLiteral("data-border-position"),
                             border->position == BorderPosition::Inside ? QStringLiteral("inside")
                                                                        : QStringLiteral("outside"));
}

QString WriterSession::gradientReference(const Gradient& gradient, const QSizeF& box)
{
    const QString id = nextId("gradient");
    const bool radial = gradient.kind == Gradient::Kind::Radial;
    m_defsOut.writeStartElement(radial ? QStringLiteral("radialGradient") : QStringLiteral("linearGradient"));
    m_defsOut.writeAttribute(QStringLiteral("id"), id);
    // Gradients live in unit coordinates of the layer's box, stretched over it.
    m_defsOut.writeAttribute(QStringLiteral("gradientUnits"), QStringLiteral("userSpaceOnUse"));
    m_defsOut.writeAttribute(QStringLiteral("gradientTransform"),
                             QStringLiteral("matrix(%1 0 0 %2 0 0)").arg(number(box.width()), number(box.height())));
    if (radial) {
        m_defsOut.writeAttribute(QStringLiteral("cx"), number(gradient.start.x()));
        m_defsOut.writeAttribute(QStringLiteral("cy"), number(gradient.start.y()));
        m_defsOut.writeAttribute(QStringLiteral("r"), number(QLineF(gradient.start, gradient.end).length()));
    } else {
        m_defsOut.writeAttribute(QStringLiteral("x1"), number(gradient.start.x()));
        m_defsOut.writeAttribute(QStringLiteral("y1"), number(gradient.start.y()));
        m_defsOut.writeAttribute(QStringLiteral("x2"), number(gradient.end.x()));
        m_defsOut.writeAttribute(QStringLiteral("y2"), number(gradient.end.y()));
    }
    for (const Gradient::Stop& stop : gradient.stops) {
        m_defsOut.writeEmptyElement(QStringLiteral("stop"));
        m_defsOut.writeAttribute(QStringLiteral("offset"), number(std::clamp(stop.position, 0.0, 1.0)));
        m_defsOut.writeAttribute(QStringLiteral("stop-color"), colorHex(stop.color));
        if (stop.color.alpha < 1)
            m_defsOut.writeAttribute(QStringLiteral("stop-opacity"), number(stop.color.alpha));
    }
    m_defsOut.writeEndElement();
    return QStringLiteral("url(#%1)").arg(id);
}

QString WriterSession::clipReference(const QPainterPath& shape, Qt::FillRule rule)
{
    const QString id = nextId("clip");
    m_defsOut.writeStartElement(QStringLiteral("clipPath"));
    m_defsOut.writeAttribute(QStringLiteral("id"), id);
    m_defsOut.writeEmptyElement(QStringLiteral("path"));
    m_defsOut.writeAttribute(QStringLiteral("d"), pathData(shape));
    if (rule == Qt::OddEvenFill)
        m_defsOut.writeAttribute(QStringLiteral("clip-rule"), QStringLiteral("evenodd"));
    m_defsOut.writeEndElement();
    return id;
}

void WriterSession::writeShadowFilter(const Layer& layer)
{
    if (layer.shadows.isEmpty())
        return;
    // The region holds the layer's box with room for what reaches past it (borders,
    // children, text), and every shadow cast from that.
    const QRectF box(QPointF(), layer.frame.size());
    double border = 0;
    for (const Border& b : layer.borders)
        border = std::max(border, std::isfinite(b.thickness) ? b.thickness : 0.0);
    const double room = std::max(box.width(), box.height()) / 2 + 2 * border;
    const QRectF drawn = box.adjusted(-room, -room, room, room);
    QRectF region = drawn;
    for (const Shadow& shadow : layer.shadows) {
        const auto finite = [](double v) { return std::isfinite(v) ? v : 0.0; };
        const double reach = std::abs(finite(shadow.spread)) + 3 * Effects::sigmaPerBlur * std::max(0.0, finite(shadow.blur));
        region |= drawn.translated(finite(shadow.offsetX), finite(shadow.offsetY)).adjusted(-reach, -reach, reach, reach);
    }
    const QString id = nextId("shadow");
    svg::writeShadowFilter(m_defsOut, id, layer.shadows, region);
    m_out.writeAttribute(QStringLiteral("filter"), QStringLiteral("url(#%1)").arg(id));
}

} // namespace svg
