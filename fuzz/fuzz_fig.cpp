#include "core/formats/fig/FigReader.h"
#include "fuzz/support/FuzzApp.h"

#include <QtEndian>

#include <zlib.h>

#include <cstddef>
#include <cstdint>

// Figma files are outside input: reading any bytes must end in a document or
// a failure, never in a crash, a hang or unbounded memory.
//
// Input that starts like a file ("fig-" or "PK") is read as it is. Anything
// else is split at a 2-byte length into a schema and a message, which are
// deflated into a bare archive, so the fuzzer reaches the kiwi decoder and the
// mapping without first having to produce valid deflate streams.

namespace {

QByteArray rawDeflate(const QByteArray& data)
{
    z_stream stream{};
    if (deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

QByteArray archive(const QByteArray& schema, const QByteArray& message)
{
    QByteArray out("fig-kiwi");
    char word[4];
    qToLittleEndian<quint32>(48, word);
    out.append(word, 4);
    for (const QByteArray& chunk : {rawDeflate(schema), rawDeflate(message)}) {
        qToLittleEndian<quint32>(quint32(chunk.size()), word);
        out.append(word, 4);
        out.append(chunk);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    // The reader as the application opens files with: its own limits, fonts and drawing.
    tq::fuzz::ensureApplication();
    FigReader reader;
    Result<Document> read = Failure{};
    if (input.startsWith("fig-") || input.startsWith("PK") || input.size() < 2) {
        read = reader.read(input);
    } else {
        const qsizetype schemaLength = qMin<qsizetype>(qFromLittleEndian<quint16>(input.constData()), input.size() - 2);
        read = reader.read(archive(input.mid(2, schemaLength), input.mid(2 + schemaLength)));
    }
    if (read)
        tq::fuzz::drawFirstPage(*read, reader.images());
    return 0;
}
