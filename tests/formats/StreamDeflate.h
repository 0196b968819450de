#pragma once

// Deflates data fed in pieces, so that tests and benchmarks can make streams that inflate to
// hundreds of megabytes without ever holding that much.

#include <QByteArray>

#include <zlib.h>

namespace tq::test {

class StreamDeflate {
public:
    // `raw`: a bare deflate stream (as zip entries and Figma chunks hold it); else zlib's
    // wrapped form (as a PNG holds it).
    explicit StreamDeflate(bool raw, int level = 9, int memoryLevel = 9)
    {
        deflateInit2(&m_stream, level, Z_DEFLATED, raw ? -MAX_WBITS : MAX_WBITS, memoryLevel, Z_DEFAULT_STRATEGY);
    }
    ~StreamDeflate() { deflateEnd(&m_stream); }
    StreamDeflate(const StreamDeflate&) = delete;
    StreamDeflate& operator=(const StreamDeflate&) = delete;

    // Adds `size` bytes; `last` ends the stream.
    void feed(const char* data, qsizetype size, bool last = false)
    {
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        m_stream.avail_in = uInt(size);
        do {
            m_stream.next_out = reinterpret_cast<Bytef*>(m_buffer.data());
            m_stream.avail_out = uInt(m_buffer.size());
            deflate(&m_stream, last ? Z_FINISH : Z_NO_FLUSH);
            m_out.append(m_buffer.constData(), m_buffer.size() - qsizetype(m_stream.avail_out));
        } while (m_stream.avail_out == 0);
    }
    void feed(const QByteArray& bytes, bool last = false) { feed(bytes.constData(), bytes.size(), last); }

    // What was written so far: the whole stream once `last` was fed.
    const QByteArray& bytes() const { return m_out; }

    // All of `data` as one stream.
    static QByteArray of(const QByteArray& data, bool raw, int level = 9, int memoryLevel = 9)
    {
        StreamDeflate stream(raw, level, memoryLevel);
        stream.feed(data, true);
        return stream.bytes();
    }

private:
    z_stream m_stream{};
    QByteArray m_buffer = QByteArray(1 << 16, '\0');
    QByteArray m_out;
};

} // namespace tq::test
