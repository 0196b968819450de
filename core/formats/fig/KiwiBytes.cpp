/*
 * Implements bounded reads, each returning an empty optional on short or malformed input. The
 * integer reads rewind the cursor before failing. The 32-bit and zig-zag forms build on varUint64,
 * and byteArray builds on varUint.
 */
#include "core/formats/fig/KiwiBytes.h"

#include <bit>
#include <cstring>

std::optional<uint8_t> KiwiBytes::byte()
{
    if (atEnd())
        return std::nullopt;
    return static_cast<uint8_t>(m_data[m_position++]);
}

std::optional<uint32_t> KiwiBytes::varUint()
{
    const qsizetype start = m_position;
    const std::optional<uint64_t> value = varUint64();
    // Decodes through the 64-bit reader, so any encoding is accepted while the value fits in 32
    // bits. A larger value fails and rewinds.
    if (!value || *value > 0xFFFFFFFFu) {
        m_position = start;
        return std::nullopt;
    }
    return static_cast<uint32_t>(*value);
}

std::optional<int32_t> KiwiBytes::varInt()
{
    const std::optional<uint32_t> value = varUint();
    if (!value)
        return std::nullopt;
    const uint32_t v = *value;
    // Zig-zag decoding: odd values are negative, so 3 gives ~1 = -2 and 4 gives 2.
    return static_cast<int32_t>((v & 1) ? ~(v >> 1) : (v >> 1));
}

std::optional<uint64_t> KiwiBytes::varUint64()
{
    const qsizetype start = m_position;
    uint64_t value = 0;
    // Each byte carries seven bits, low group first, so 0xAC 0x02 gives 0x2C | 2 << 7 = 300. A
    // tenth byte with its high bit still set fails.
    for (int shift = 0; shift < 70; shift += 7) {
        const std::optional<uint8_t> b = byte();
        if (!b) {
            m_position = start;
            return std::nullopt;
        }
        value |= static_cast<uint64_t>(*b & 0x7F) << shift;
        if (!(*b & 0x80))
            return value;
    }
    m_position = start;
    return std::nullopt;
}

std::optional<int64_t> KiwiBytes::varInt64()
{
    const std::optional<uint64_t> value = varUint64();
    if (!value)
        return std::nullopt;
    const uint64_t v = *value;
    return static_cast<int64_t>((v & 1) ? ~(v >> 1) : (v >> 1));
}

std::optional<float> KiwiBytes::varFloat()
{
    if (atEnd())
        return std::nullopt;
    if (m_data[m_position] == 0) {
        ++m_position;
        return 0.0f;
    }
    if (remaining() < 4)
        return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(m_data.data() + m_position);
    uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    // Rotating left by 23 moves the first stored byte into the exponent: stored 7F 00 00 00
    // becomes 0x3F800000, which is 1.0f.
    bits = (bits << 23) | (bits >> 9);
    m_position += 4;
    return std::bit_cast<float>(bits);
}

std::optional<QString> KiwiBytes::string()
{
    if (atEnd())
        return std::nullopt;
    const char* begin = m_data.data() + m_position;
    const void* nul = std::memchr(begin, 0, static_cast<size_t>(remaining()));
    if (!nul)
        return std::nullopt;
    const qsizetype length = static_cast<const char*>(nul) - begin;
    // Moves past the NUL. If no NUL remains, the read fails without moving.
    m_position += length + 1;
    return QString::fromUtf8(begin, length);
}

std::optional<QByteArrayView> KiwiBytes::byteArray()
{
    const qsizetype start = m_position;
    const std::optional<uint32_t> length = varUint();
    if (!length || *length > static_cast<uint64_t>(remaining())) {
        m_position = start;
        return std::nullopt;
    }
    // The view points into the cursor's bytes and is valid only while they are.
    QByteArrayView view = m_data.sliced(m_position, *length);
    m_position += *length;
    return view;
}
