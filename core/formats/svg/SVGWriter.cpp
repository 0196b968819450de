#include "core/formats/svg/SVGWriter.h"

#include "core/formats/svg/SvgWriterSession.h"
#include "core/render/Renderer.h"

SVGWriter::SVGWriter(QHash<QString, QByteArray> images, AssetMode assetMode)
    : m_images(std::move(images)), m_assetMode(assetMode)
{
}

QString SVGWriter::svg(const Page& page, const std::optional<QRectF>& bounds) const
{
    // A whole page is framed by what it draws, as its picture exports are, so strokes and
    // shadows at the edge stay whole.
    const QRectF viewBox = bounds ? bounds->normalized() : Renderer::drawnBounds(page, true);
    svg::WriterSession session(m_images, m_assetMode);
    return session.document(page, viewBox);
}

SVGWriter::Bounded SVGWriter::svgWithin(qint64 maxBytes, const Page& page, const std::optional<QRectF>& bounds) const
{
    const QRectF viewBox = bounds ? bounds->normalized() : Renderer::drawnBounds(page, true);
    svg::WriterSession session(m_images, m_assetMode, qsizetype(std::max<qint64>(0, maxBytes)));
    const QString text = session.document(page, viewBox);
    if (session.stopped())
        return Bounded{std::nullopt, session.written()};
    return Bounded{text, text.size()};
}
