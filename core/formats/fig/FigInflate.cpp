/*
 * inflateChunk chooses the codec from the first four bytes: the Zstandard frame magic selects
 * libzstd, and anything else is decoded as raw deflate. Both decoders repeat one round: reserve up
 * to Step more bytes without passing cap, let the codec write into that slice, trim the buffer
 * back to what was written, then judge the status. Failures return a Failure with a user-facing
 * message, either for damaged data or for output past the cap.
 */
#include "core/formats/fig/FigArchive.h"

#include <zlib.h>
#include <zstd.h>

#include <memory>

// Chunk inflation for FigArchive: raw deflate through zlib, Zstandard through
// libzstd. Output grows in steps and stops at the cap; a stream that ends
// early is refused.

namespace {

// Output grows by at most this much per codec call, so memory follows the bytes actually produced.
constexpr size_t Step = 256 * 1024;

Failure corrupt(const char* codec)
{
    return Failure{QStringLiteral("The Figma file is damaged (broken %1 data).").arg(QLatin1String(codec))};
}

Failure overCap()
{
    return Failure{QStringLiteral("The Figma file is too large to open (its data inflates to more than a design of its size holds).")};
}

bool isZstd(QByteArrayView chunk)
{
    return chunk.size() >= 4 && static_cast<unsigned char>(chunk[0]) == 0x28
        && static_cast<unsigned char>(chunk[1]) == 0xB5 && static_cast<unsigned char>(chunk[2]) == 0x2F
        && static_cast<unsigned char>(chunk[3]) == 0xFD;
}

Result<QByteArray> inflateDeflate(QByteArrayView chunk, int64_t cap)
{
    z_stream stream{};
    // Negative window bits tell zlib the stream is raw deflate, with no zlib or gzip header.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return corrupt("deflate");
    QByteArray out;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
    stream.avail_in = static_cast<uInt>(chunk.size());
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        // Checked before each call: reaching cap before the stream has ended is refused, even if
        // the next call would have produced nothing.
        if (out.size() >= cap) {
            inflateEnd(&stream);
            return overCap();
        }
        const qsizetype before = out.size();
        const qsizetype room = static_cast<qsizetype>(std::min<int64_t>(Step, cap - before));
        out.resize(before + room);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + before);
        stream.avail_out = static_cast<uInt>(room);
        status = inflate(&stream, Z_NO_FLUSH);
        out.resize(before + room - static_cast<qsizetype>(stream.avail_out));
        // Z_BUF_ERROR with the input used up means zlib needs bytes the chunk does not have.
        // Refusing here stops a cut-off stream from looping forever.
        const bool stalled = status == Z_BUF_ERROR && stream.avail_in == 0;
        if (stalled || (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)) {
            inflateEnd(&stream);
            return corrupt("deflate");
        }
    }
    // Every return path ends the zlib stream; the Zstandard context below is freed by its
    // unique_ptr instead.
    inflateEnd(&stream);
    return out;
}

struct ZstdFree {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

Result<QByteArray> inflateZstd(QByteArrayView chunk, int64_t cap)
{
    std::unique_ptr<ZSTD_DCtx, ZstdFree> context(ZSTD_createDCtx());
    if (!context)
        return corrupt("zstd");
    QByteArray out;
    ZSTD_inBuffer input{chunk.data(), static_cast<size_t>(chunk.size()), 0};
    // Starts nonzero so the loop runs at least once. An empty chunk then makes no progress and is
    // refused by the check below.
    size_t pending = 1;
    while (input.pos < input.size || pending != 0) {
        if (out.size() >= cap)
            return overCap();
        const qsizetype before = out.size();
        const qsizetype room = static_cast<qsizetype>(std::min<int64_t>(Step, cap - before));
        out.resize(before + room);
        ZSTD_outBuffer output{out.data() + before, static_cast<size_t>(room), 0};
        const size_t inBefore = input.pos;
        // Returns 0 once a frame is fully decoded and flushed. The loop also continues while input
        // remains, so frames placed back to back are all decoded.
        pending = ZSTD_decompressStream(context.get(), &output, &input);
        out.resize(before + static_cast<qsizetype>(output.pos));
        if (ZSTD_isError(pending))
            return corrupt("zstd");
        // No input left, no output made, frame unfinished: the data was cut short.
        if (pending != 0 && input.pos == input.size && output.pos == 0 && inBefore == input.pos)
            return corrupt("zstd");
    }
    return out;
}

} // namespace

Result<QByteArray> FigArchive::inflateChunk(QByteArrayView chunk, int64_t cap)
{
    return isZstd(chunk) ? inflateZstd(chunk, cap) : inflateDeflate(chunk, cap);
}
