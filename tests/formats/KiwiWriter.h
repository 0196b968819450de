#pragma once

// Builds kiwi schemas, messages and Figma archives byte by byte, so tests and
// benchmarks can make well-formed and deliberately broken files.

#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <bit>
#include <cstdint>
#include <vector>

namespace tq::test {

class KiwiWriter {
public:
    QByteArray bytes;

    KiwiWriter& byte(uint8_t b)
    {
        bytes.append(static_cast<char>(b));
        return *this;
    }
    KiwiWriter& varUint(uint64_t v)
    {
        do {
            uint8_t b = v & 0x7F;
            v >>= 7;
            if (v)
                b |= 0x80;
            byte(b);
        } while (v);
        return *this;
    }
    KiwiWriter& varInt(int64_t v) { return varUint(static_cast<uint64_t>((v << 1) ^ (v >> 63))); }
    KiwiWriter& varFloat(float f)
    {
        uint32_t bits = std::bit_cast<uint32_t>(f);
        bits = (bits >> 23) | (bits << 9);
        if ((bits & 0xFF) == 0)
            return byte(0);
        for (int i = 0; i < 4; ++i)
            byte(static_cast<uint8_t>(bits >> (8 * i)));
        return *this;
    }
    KiwiWriter& string(const QString& s)
    {
        bytes.append(s.toUtf8());
        return byte(0);
    }
};

struct KiwiField {
    QString name;
    int type;
    bool isArray = false;
    uint32_t value = 0;
};
struct KiwiDefinition {
    QString name;
    uint8_t kind; // 0 enum, 1 struct, 2 message
    std::vector<KiwiField> fields;
};

inline QByteArray kiwiSchema(const std::vector<KiwiDefinition>& definitions)
{
    KiwiWriter w;
    w.varUint(definitions.size());
    for (const KiwiDefinition& d : definitions) {
        w.string(d.name).byte(d.kind).varUint(d.fields.size());
        for (const KiwiField& f : d.fields)
            w.string(f.name).varInt(f.type).byte(f.isArray ? 1 : 0).varUint(f.value);
    }
    return w.bytes;
}

// Raw deflate (no zlib header or trailer) of `data`.
inline QByteArray rawDeflate(const QByteArray& data)
{
    const QByteArray zlib = qCompress(data, 9);
    // qCompress = 4-byte length, 2-byte zlib header, deflate, 4-byte Adler-32.
    return zlib.mid(6, zlib.size() - 10);
}

inline QByteArray figChunks(const std::vector<QByteArray>& chunks, uint32_t version = 48)
{
    QByteArray out("fig-kiwi");
    char word[4];
    qToLittleEndian<quint32>(version, word);
    out.append(word, 4);
    for (const QByteArray& chunk : chunks) {
        qToLittleEndian<quint32>(static_cast<quint32>(chunk.size()), word);
        out.append(word, 4);
        out.append(chunk);
    }
    return out;
}

// A bare archive whose two chunks are the deflated schema and message.
inline QByteArray figArchive(const QByteArray& schema, const QByteArray& message, uint32_t version = 48)
{
    return figChunks({rawDeflate(schema), rawDeflate(message)}, version);
}

} // namespace tq::test
