#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>

// A bounded cursor over kiwi-encoded bytes. Every read checks the remaining
// length first and reports failure as an empty optional (the cursor is then
// left where it was), so a truncated or hostile buffer can never be read past
// its end. Not thread-safe; the viewed bytes must outlive the cursor.
class KiwiBytes {
public:
    explicit KiwiBytes(QByteArrayView data) : m_data(data) {}

    qsizetype position() const { return m_position; }
    qsizetype remaining() const { return m_data.size() - m_position; }
    bool atEnd() const { return m_position >= m_data.size(); }

    std::optional<uint8_t> byte();
    // LEB128, at most 5 bytes (32 bits) as kiwi writes them.
    std::optional<uint32_t> varUint();
    // Zig-zag over varUint.
    std::optional<int32_t> varInt();
    // LEB128 up to 10 bytes, and its zig-zag form.
    std::optional<uint64_t> varUint64();
    std::optional<int64_t> varInt64();
    // Kiwi's compact float: one zero byte for 0, else 4 bytes with the
    // exponent rotated to the front.
    std::optional<float> varFloat();
    // UTF-8 up to a NUL byte (consumed, not included).
    std::optional<QString> string();
    // A varUint length followed by that many raw bytes.
    std::optional<QByteArrayView> byteArray();

private:
    QByteArrayView m_data;
    qsizetype m_position = 0;
};
