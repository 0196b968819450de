#include "core/render/PngEncoder.h"

#include "core/render/Parallel.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <QThreadPool>
#include <QtEndian>

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace PngEncoder {

namespace {

// Deflate level 2: within a few per cent of the default's size on drawn
// pictures, at about a third of its time.
constexpr int deflateLevel = 2;
// Below this many bytes of rows a picture is deflated as one band.
constexpr qsizetype bandBytes = qsizetype(1) << 20;

std::optional<QByteArray> encodeWithQt(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

void appendChunk(QByteArray& out, const char* type, const QByteArray& data)
{
    char length[4];
    qToBigEndian(quint32(data.size()), length);
    out.append(length, 4);
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(out.constData() + start), uInt(out.size() - start));
    char sum[4];
    qToBigEndian(quint32(crc), sum);
    out.append(sum, 4);
}

QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// One row of the picture as PNG samples: R, G, B(, A) straight.
void samplesOf(const QImage& image, int y, bool alpha, uchar* out)
{
    const auto* pixels = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    const bool premultiplied = image.format() == QImage::Format_ARGB32_Premultiplied;
    for (int x = 0; x < image.width(); ++x) {
        const QRgb p = premultiplied ? qUnpremultiply(pixels[x]) : pixels[x];
        *out++ = uchar(qRed(p));
        *out++ = uchar(qGreen(p));
        *out++ = uchar(qBlue(p));
        if (alpha)
            *out++ = uchar(qAlpha(p));
    }
}

inline uchar paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    return uchar(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// One filter over a row: out[i] = row[i] - predict(a, b, c), where a is the
// byte one pixel left, b the byte above and c the byte above-left. The sum of
// the bytes read as signed, for choosing among filters.
template <typename Predict>
long filtered(const uchar* row, const uchar* above, int bytes, int step, uchar* out, Predict predict)
{
    long sum = 0;
    for (int i = 0; i < bytes; ++i) {
        const bool inside = i >= step;
        const uchar v = uchar(row[i] - predict(inside ? row[i - step] : 0, above[i], inside ? above[i - step] : 0));
        out[i] = v;
        sum += v < 128 ? v : 256 - v;
    }
    return sum;
}

// Filters `row` against `above` (zeros for the first row) into `out` (one
// filter byte, then the row), choosing the filter whose bytes, read as
// signed, sum smallest (the usual choice of PNG encoders).
void filterRow(const uchar* row, const uchar* above, int bytes, int step, uchar* out, std::vector<uchar>& trial)
{
    trial.resize(size_t(bytes));
    long best = filtered(row, above, bytes, step, out + 1, [](int, int, int) { return 0; });
    out[0] = 0;
    const auto attempt = [&](uchar filter, auto predict) {
        const long sum = filtered(row, above, bytes, step, trial.data(), predict);
        if (sum < best) {
            best = sum;
            out[0] = filter;
            std::memcpy(out + 1, trial.data(), size_t(bytes));
        }
    };
    attempt(1, [](int a, int, int) { return a; });
    attempt(2, [](int, int b, int) { return b; });
    attempt(3, [](int a, int b, int) { return (a + b) >> 1; });
    attempt(4, [](int a, int b, int c) { return int(paeth(a, b, c)); });
}

struct Band {
    int first = 0;
    int last = 0; // exclusive
    QByteArray deflated;
    uLong adler = 1;
    qsizetype filteredBytes = 0;
    bool ok = false;
};

// Feeds `length` bytes (none to end the band) to the stream, growing the
// band's output as needed. False on a deflate failure.
bool feed(z_stream& stream, Band& band, const uchar* data, uInt length, int flush)
{
    stream.next_in = const_cast<uchar*>(data);
    stream.avail_in = length;
    for (;;) {
        if (band.deflated.size() - qsizetype(stream.total_out) < 4096)
            band.deflated.resize(std::max<qsizetype>(band.deflated.size() * 2, 64 * 1024));
        stream.next_out = reinterpret_cast<Bytef*>(band.deflated.data()) + stream.total_out;
        stream.avail_out = uInt(band.deflated.size() - qsizetype(stream.total_out));
        const int result = deflate(&stream, flush);
        if (result == Z_STREAM_END)
            return true;
        if (result != Z_OK && result != Z_BUF_ERROR)
            return false;
        // Done when the input is taken and, when flushing, deflate left room spare.
        if (stream.avail_in == 0 && (flush == Z_NO_FLUSH || stream.avail_out > 0))
            return flush != Z_FINISH;
    }
}

void deflateBand(const QImage& image, bool alpha, Band& band, bool final)
{
    const int step = alpha ? 4 : 3;
    const int bytes = image.width() * step;
    std::vector<uchar> above(size_t(bytes), 0);
    std::vector<uchar> row(static_cast<size_t>(bytes));
    std::vector<uchar> trial;
    std::vector<uchar> filtered(size_t(bytes) + 1);
    z_stream stream{};
    if (deflateInit2(&stream, deflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    if (band.first > 0)
        samplesOf(image, band.first - 1, alpha, above.data());
    bool ok = true;
    for (int y = band.first; y < band.last && ok; ++y) {
        samplesOf(image, y, alpha, row.data());
        filterRow(row.data(), above.data(), bytes, step, filtered.data(), trial);
        band.adler = adler32(band.adler, filtered.data(), uInt(filtered.size()));
        band.filteredBytes += qsizetype(filtered.size());
        ok = feed(stream, band, filtered.data(), uInt(filtered.size()), Z_NO_FLUSH);
        std::swap(row, above);
    }
    // A band that is not the last ends on a byte boundary without closing the
    // stream, so the bands join into one.
    band.ok = ok && feed(stream, band, nullptr, 0, final ? Z_FINISH : Z_SYNC_FLUSH);
    band.deflated.truncate(qsizetype(stream.total_out));
    band.deflated.squeeze();
    deflateEnd(&stream);
}

QList<Band> bandsOf(const QImage& image, bool alpha)
{
    const qsizetype rowBytes = qsizetype(image.width()) * (alpha ? 4 : 3) + 1;
    const qsizetype total = rowBytes * image.height();
    const int threads = std::max(1, QThread::idealThreadCount());
    const int wanted = total < bandBytes ? 1 : int(std::min<qsizetype>(2 * threads, total / (bandBytes / 2)));
    const int count = std::clamp(wanted, 1, image.height());
    QList<Band> bands(count);
    for (int i = 0; i < count; ++i) {
        bands[i].first = int(qint64(image.height()) * i / count);
        bands[i].last = int(qint64(image.height()) * (i + 1) / count);
    }
    return bands;
}

} // namespace

namespace {

// Hands the PNG to `put` in pieces, in order: the header chunks, then each band's
// IDAT chunk, each band let go once handed over, then IEND; `expect` hears first about
// how many bytes they come to. False when the picture cannot be encoded or `put`
// refuses a piece.
bool encodeInPieces(const QImage& image, const std::function<void(qsizetype)>& expect,
                    const std::function<bool(const QByteArray&)>& put)
{
    const bool alpha = image.hasAlphaChannel();
    QList<Band> bands = bandsOf(image, alpha);
    parallelFor(int(bands.size()), [&](int i) { deflateBand(image, alpha, bands[i], i + 1 == bands.size()); });
    uLong adler = 1;
    qsizetype deflated = 0;
    for (const Band& band : bands) {
        if (!band.ok)
            return false;
        adler = adler32_combine(adler, band.adler, z_off_t(band.filteredBytes));
        deflated += band.deflated.size();
    }
    expect(deflated + 1024);

    QByteArray out;
    out.append("\x89PNG\r\n\x1a\n", 8);
    QByteArray header = bigEndian32(quint32(image.width())) + bigEndian32(quint32(image.height()));
    header.append(char(8));               // bits per sample
    header.append(char(alpha ? 6 : 2));   // RGBA or RGB
    header.append(3, '\0');               // deflate, adaptive filtering, no interlace
    appendChunk(out, "IHDR", header);
    if (image.dotsPerMeterX() > 0 && image.dotsPerMeterY() > 0) {
        QByteArray physical = bigEndian32(quint32(image.dotsPerMeterX())) + bigEndian32(quint32(image.dotsPerMeterY()));
        physical.append(char(1)); // per metre
        appendChunk(out, "pHYs", physical);
    }
    for (const QString& key : image.textKeys()) {
        const QByteArray name = key.toLatin1().left(79);
        if (!name.isEmpty())
            appendChunk(out, "tEXt", name + '\0' + image.text(key).toLatin1());
    }
    if (!put(out))
        return false;
    for (qsizetype i = 0; i < bands.size(); ++i) {
        QByteArray data;
        if (i == 0)
            data.append("\x78\x01", 2); // zlib header: deflate, 32 KiB window, fastest
        data.append(std::exchange(bands[i].deflated, QByteArray()));
        if (i + 1 == bands.size())
            data.append(bigEndian32(quint32(adler)));
        out.clear();
        appendChunk(out, "IDAT", data);
        if (!put(out))
            return false;
    }
    out.clear();
    appendChunk(out, "IEND", {});
    return put(out);
}

bool ownEncoding(const QImage& image)
{
    const QImage::Format format = image.format();
    return (format == QImage::Format_ARGB32 || format == QImage::Format_ARGB32_Premultiplied
            || format == QImage::Format_RGB32)
        && !image.colorSpace().isValid();
}

} // namespace

std::optional<QByteArray> encode(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    if (!ownEncoding(image))
        return encodeWithQt(image);
    QByteArray out;
    const bool ok = encodeInPieces(
        image, [&](qsizetype size) { out.reserve(size); },
        [&](const QByteArray& piece) {
            out.append(piece);
            return true;
        });
    if (!ok)
        return std::nullopt;
    return out;
}

bool write(const QImage& image, QIODevice& device)
{
    if (image.isNull())
        return false;
    const auto put = [&](const QByteArray& piece) { return device.write(piece) == piece.size(); };
    if (!ownEncoding(image)) {
        const std::optional<QByteArray> bytes = encodeWithQt(image);
        return bytes && put(*bytes);
    }
    return encodeInPieces(image, [](qsizetype) {}, put);
}

} // namespace PngEncoder
