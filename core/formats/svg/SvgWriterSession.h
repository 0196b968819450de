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
    // `budget`: the most characters of drawing (body and definitions) worth writing; past
    // it, writing stops at the next layer or picture. Negative: no limit.
    WriterSession(const QHash<QString, QByteArray>& images, SVGWriter::AssetMode assetMode, qsizetype budget = -1);

    QString document(const Page& page, const QRectF& viewBox);
    // Whether writing stopped early because the budget was passed; the document is then
    // incomplete.
    bool stopped() const { return m_stopped; }
    // Characters of drawing written (a lower bound of its UTF-8 bytes) or known to be
    // needed when writing stopped.
    qsizetype written() const { return m_known; }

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
    // Whether `more` characters on top of what is written pass the budget; stops writing
    // when they do.
    bool passes(qsizetype more = 0);
    // The characters the pictures written as stored take at least, embedded.
    qsizetype storedPictureChars(const LayerList& layers) const;

    const QHash<QString, QByteArray>& m_images;
    SVGWriter::AssetMode m_assetMode;
    QString m_body;
    QString m_defs;
    QXmlStreamWriter m_out{&m_body};
    QXmlStreamWriter m_defsOut{&m_defs};
    int m_ids = 0;
    qsizetype m_budget = -1;
    bool m_stopped = false;
    qsizetype m_known = 0;
};

// Whether a picture layer is written with its stored bytes (no colour adjustments,
// distortion or strokes; a crop alone is a clip), rather than as a new PNG of what it shows.
bool writtenAsStored(const Layer& layer);

// Numbers as SVG text: at most six decimals, no trailing zeros.
QString number(double value);
// Path data ("M … L … C … Z") of a painter path.
QString pathData(const QPainterPath& path);

} // namespace svg
