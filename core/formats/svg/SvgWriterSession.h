#pragma once

#include "core/formats/svg/SVGWriter.h"

#include <QString>
#include <QXmlStreamWriter>

namespace svg {

// One run of SVGWriter::svg: the drawing's body and the definitions it
// refers to (gradients, clip paths, shadows) are written side by side and
// joined at the end, since definitions are found while the body is written.
class WriterSession {
public:
    WriterSession(const QHash<QString, QByteArray>& images, SVGWriter::AssetMode assetMode);

    QString document(const Page& page, const QRectF& viewBox);

private:
    void writeLayers(const LayerList& layers);
    void writeLayer(const Layer& layer);
    void writeGroup(const Layer& layer);
    void writeShape(const Layer& layer);
    void writeText(const Layer& layer);
    void writePicture(const Layer& layer);

    // Attributes every element of a layer carries: name, transform, opacity, flags.
    void writeCommon(const Layer& layer);
    void writeShadowFilter(const Layer& layer);
    // Fill and stroke attributes for one fill and one border (either may be absent).
    void writePaint(const Fill* fill, const Border* border, const QSizeF& box);
    QString gradientReference(const Gradient& gradient, const QSizeF& box);
    QString clipReference(const QPainterPath& shape, Qt::FillRule rule);
    QString nextId(const char* prefix);

    const QHash<QString, QByteArray>& m_images;
    SVGWriter::AssetMode m_assetMode;
    QString m_body;
    QString m_defs;
    QXmlStreamWriter m_out{&m_body};
    QXmlStreamWriter m_defsOut{&m_defs};
    int m_ids = 0;
};

// Numbers as SVG text: at most six decimals, no trailing zeros.
QString number(double value);
// Path data ("M … L … C … Z") of a painter path.
QString pathData(const QPainterPath& path);

} // namespace svg
