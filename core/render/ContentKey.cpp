#include "core/render/ContentKey.h"
#include "core/render/text/TextOutline.h"

#include <QHash>

#include <cmath>

namespace ContentKey {

namespace {

// Hashes numbers twice with different seeds (128 bits), a block at a time:
// each full block is hashed with the hash of the blocks before as its seed.
class Hasher {
public:
    void add(double value)
    {
        m_block[m_count++] = value;
        if (m_count == blockSize)
            flush();
    }
    void add(const Color& c)
    {
        add(c.red), add(c.green), add(c.blue), add(c.alpha);
    }
    void add(const QPainterPath& path)
    {
        add(double(path.elementCount()));
        add(double(path.fillRule()));
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            add(e.x), add(e.y), add(double(e.type));
        }
    }
    // A text by what lays it out (the layout is a function of these and the layer's box,
    // added apart), without making its outline.
    void add(const TextRun& run)
    {
        add(double(qHash(run.string, 1)));
        add(double(qHash(run.string, 2)));
        add(double(qHash(run.fontName, 3)));
        add(run.size), add(run.kern), add(run.lineSpacing), add(run.paragraphSpacing), add(double(run.alignment));
        add(run.arc ? 1.0 : 0.0);
        if (run.arc)
            add(run.arc->radius), add(run.arc->angle), add(run.arc->flip ? 1.0 : 0.0);
    }
    // 32 lowercase hex digits, the high half first. Written digit by digit: keys are
    // made for every drawable of every frame, where formatting through arg() cost
    // more than the hashing.
    QString result()
    {
        flush();
        QString text(32, Qt::Uninitialized);
        QChar* out = text.data();
        const auto hex = [&out](quint64 value) {
            for (int shift = 60; shift >= 0; shift -= 4)
                *out++ = QLatin1Char("0123456789abcdef"[(value >> shift) & 0xf]);
        };
        hex(quint64(m_high));
        hex(quint64(m_low));
        return text;
    }

private:
    static constexpr int blockSize = 256;

    void flush()
    {
        const size_t bytes = size_t(m_count) * sizeof(double);
        m_low = qHashBits(m_block, bytes, m_low);
        m_high = qHashBits(m_block, bytes, m_high);
        m_count = 0;
    }

    double m_block[blockSize];
    int m_count = 0;
    size_t m_low = 0x9e3779b9u;
    size_t m_high = 0x85ebca6bu;
};

double rounded(double value, double steps) { return std::isfinite(value) ? std::round(value * steps) : 0; }

void addPaints(Hasher& h, const Layer& layer)
{
    h.add(double(layer.fills.size()));
    for (const Fill& fill : layer.fills) {
        h.add(fill.opacity);
        h.add(double(fill.paint.kind));
        if (fill.paint.isSolid()) {
            h.add(fill.paint.color);
            continue;
        }
        const Gradient& g = fill.paint.gradient;
        h.add(double(g.kind)), h.add(g.start.x()), h.add(g.start.y()), h.add(g.end.x()), h.add(g.end.y());
        for (const Gradient::Stop& stop : g.stops)
            h.add(stop.position), h.add(stop.color);
    }
    h.add(double(layer.borders.size()));
    for (const Border& border : layer.borders) {
        h.add(border.color), h.add(border.thickness), h.add(double(border.position));
        h.add(double(border.dash.size()));
        for (double length : border.dash)
            h.add(length);
    }
}

} // namespace

QString of(const Drawable& d, const QImage* picture, const QTransform& layerToImage)
{
    Hasher h;
    h.add(double(d.role));
    h.add(d.layerBox.width()), h.add(d.layerBox.height());
    const QTransform& t = layerToImage;
    for (double term : {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m33()})
        h.add(rounded(term, 1e6));
    h.add(rounded(t.dx(), 64)), h.add(rounded(t.dy(), 64));
    addPaints(h, d.layer());
    h.add(d.role == Drawable::Role::Shape && d.path ? 1.0 : 0.0);
    if (d.role == Drawable::Role::Shape && d.path)
        h.add(*d.path), h.add(d.layer().kind.isPath() && !d.layer().kind.path.closed ? 1.0 : 0.0);
    if (d.role == Drawable::Role::Text && d.textLayout)
        h.add(d.layer().kind.text);
    if (d.role == Drawable::Role::Picture && picture)
        h.add(double(quint64(picture->cacheKey()) >> 32)), h.add(double(quint64(picture->cacheKey()) & 0xffffffffu));
    return h.result();
}

} // namespace ContentKey
