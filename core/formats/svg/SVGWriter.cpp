#include "core/formats/svg/SVGWriter.h"

#include "core/formats/svg/SvgWriterSession.h"
#include "core/geometry/Compose.h"

SVGWriter::SVGWriter(QHash<QString, QByteArray> images, AssetMode assetMode)
    : m_images(std::move(images)), m_assetMode(assetMode)
{
}

QString SVGWriter::svg(const Page& page, const std::optional<QRectF>& bounds) const
{
    QRectF viewBox;
    if (bounds) {
        viewBox = bounds->normalized();
    } else {
        for (const Layer& layer : page.layers) {
            if (!layer.visible || layer.excludedFromExport)
                continue;
            const QRectF shown = Compose::visibleBounds(layer);
            if (!shown.isNull())
                viewBox = viewBox.isNull() ? shown : viewBox.united(shown);
        }
    }
    svg::WriterSession session(m_images, m_assetMode);
    return session.document(page, viewBox);
}
