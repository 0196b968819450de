/*
 * Computes the ZIP CRC-32 of a byte array through zlib.
 */
#include "core/source/Zip.h"

#include <zlib.h>

quint32 Zip::crc32(const QByteArray& bytes)
{
    uLong crc = ::crc32(0L, Z_NULL, 0);
    const auto* data = reinterpret_cast<const Bytef*>(bytes.constData());
    qsizetype left = bytes.size();
    while (left > 0) {
        // zlib takes a uInt length, so larger arrays go in pieces of 2^30 bytes, each continuing
        // the running value.
        const uInt chunk = uInt(std::min<qsizetype>(left, 1 << 30));
        crc = ::crc32(crc, data, chunk);
        data += chunk;
        left -= chunk;
    }
    return quint32(crc);
}
