#include "core/render/BitmapImage.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>

// Reading a picture's header before any decoder sees the bytes. A PNG is read here rather than
// by the image plugin: asking the plugin for the size already makes it read, and allocate for,
// every chunk before the pixels, whatever length those chunks claim.

namespace {

constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";
constexpr qsizetype kChunkOverhead = 12; // length, type and CRC around a chunk's data

struct PngLayout {
    bool intact = false;
    QSize size;
};

// Walks the chunks up to IEND (or the end of the bytes); intact when IHDR comes first and no
// chunk claims more bytes than follow it.
PngLayout pngLayout(const QByteArray& bytes)
{
    PngLayout layout;
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    qsizetype pos = sizeof kPngSignature - 1;
    bool first = true;
    while (pos + 8 <= bytes.size()) {
        const qsizetype remaining = bytes.size() - pos;
        const quint32 length = qFromBigEndian<quint32>(data + pos);
        if (remaining < kChunkOverhead || length > quint64(remaining - kChunkOverhead))
            return layout;
        const QByteArray type = bytes.mid(pos + 4, 4);
        if (first) {
            if (type != "IHDR" || length != 13)
                return layout;
            layout.size = QSize(int(qMin<quint32>(qFromBigEndian<quint32>(data + pos + 8), INT_MAX)),
                                int(qMin<quint32>(qFromBigEndian<quint32>(data + pos + 12), INT_MAX)));
            first = false;
        }
        pos += kChunkOverhead + qsizetype(length);
        if (type == "IEND")
            break;
    }
    layout.intact = !first;
    return layout;
}

QString sizeRefusal(QSize size)
{
    const bool fits = size.width() <= BitmapImage::maxSide && size.height() <= BitmapImage::maxSide
        && qint64(size.width()) * size.height() <= BitmapImage::maxPixels;
    if (fits)
        return QString();
    return QStringLiteral("This picture is too large to open (%1 \u00D7 %2 pixels)").arg(size.width()).arg(size.height());
}

} // namespace

BitmapImage::Header BitmapImage::inspect(const QByteArray& bytes)
{
    Header header;
    if (bytes.startsWith(QByteArrayView(kPngSignature, sizeof kPngSignature - 1))) {
        header.isPicture = true;
        const PngLayout layout = pngLayout(bytes);
        if (!layout.intact || layout.size.isEmpty()) {
            header.refusal = QStringLiteral("This PNG picture is damaged (its chunks claim more data than the file holds)");
            return header;
        }
        header.pixelSize = layout.size;
        header.refusal = sizeRefusal(layout.size);
        return header;
    }
    if (bytes.isEmpty())
        return header;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!reader.canRead())
        return header;
    header.isPicture = true;
    header.pixelSize = reader.size();
    if (header.pixelSize.isValid())
        header.refusal = sizeRefusal(header.pixelSize);
    return header;
}
