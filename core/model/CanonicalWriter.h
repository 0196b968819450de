#pragma once

#include "core/model/ModelFields.h"
#include "core/model/ModelTraits.h"

#include <QByteArray>
#include <QPolygonF>

#include <QHashFunctions>

#include <cstring>
#include <limits>
#include <memory>

// Hashes the canonical binary form of model values: every field in ModelFields order,
// numbers as their bits (with -0 read as 0 and every NaN alike), strings and lists
// with their lengths, optionals with a presence byte. A layer list contributes its
// cached signature, so unchanged subtrees are not walked again.
//
// The form streams through a small buffer into two chained 64-bit qHashBits values with
// different seeds (128 bits in all): fast, and equal only for equal forms short of a
// 2^-128 accident. The hash is stable within one process, not across machines.
class CanonicalWriter {
public:
    CanonicalWriter() : m_buffer(new char[bufferSize]) {}

    template <class T> void operator()(const char*, const T& value) { write(value); }

    // The 16-byte hash of everything written so far.
    QByteArray result()
    {
        flush();
        QByteArray out(16, Qt::Uninitialized);
        std::memcpy(out.data(), &m_first, 8);
        std::memcpy(out.data() + 8, &m_second, 8);
        return out;
    }

    template <class T> void write(const T& value)
    {
        if constexpr (std::is_same_v<T, double>) {
            writeDouble(value);
        } else if constexpr (std::is_same_v<T, bool>) {
            writeRaw(char(value ? 1 : 0));
        } else if constexpr (std::is_same_v<T, int> || std::is_enum_v<T>) {
            writeRaw(qint32(value));
        } else if constexpr (std::is_same_v<T, QString>) {
            writeRaw(qint32(value.size()));
            // constData, not utf16(): utf16() may reallocate a literal to terminate it, a write that
            // would race with other threads reading the same shared value.
            put(value.constData(), size_t(value.size()) * 2);
        } else if constexpr (std::is_same_v<T, QPointF>) {
            writeDouble(value.x());
            writeDouble(value.y());
        } else if constexpr (std::is_same_v<T, QRectF>) {
            writeDouble(value.x());
            writeDouble(value.y());
            writeDouble(value.width());
            writeDouble(value.height());
        } else if constexpr (std::is_same_v<T, QPolygonF>) {
            writeRaw(qint32(value.size()));
            for (const QPointF& p : value)
                write(p);
        } else if constexpr (std::is_same_v<T, LayerList>) {
            const QByteArray signature = value.signature();
            put(signature.constData(), size_t(signature.size()));
        } else if constexpr (ModelTraits::isOptional<T>) {
            writeRaw(char(value ? 1 : 0));
            if (value)
                write(*value);
        } else if constexpr (ModelTraits::isList<T>) {
            writeRaw(qint32(value.size()));
            for (const auto& item : value)
                write(item);
        } else {
            ModelFields::visitFields(*this, const_cast<T&>(value));
        }
    }

    // Raw bytes, such as a signature computed earlier.
    void writeBytes(const QByteArray& bytes) { put(bytes.constData(), size_t(bytes.size())); }

private:
    void writeDouble(double value)
    {
        if (value == 0)
            value = 0;
        else if (value != value)
            value = std::numeric_limits<double>::quiet_NaN();
        writeRaw(value);
    }

    template <class T> void writeRaw(T value) { put(&value, sizeof(T)); }

    void put(const void* data, size_t size)
    {
        if (m_used + size > bufferSize) {
            flush();
            if (size > bufferSize) {
                mix(static_cast<const char*>(data), size);
                return;
            }
        }
        std::memcpy(m_buffer.get() + m_used, data, size);
        m_used += size;
    }

    void flush()
    {
        mix(m_buffer.get(), m_used);
        m_used = 0;
    }

    void mix(const char* data, size_t size)
    {
        if (size == 0)
            return;
        m_first = qHashBits(data, size, m_first);
        m_second = qHashBits(data, size, m_second ^ 0x9e3779b97f4a7c15ull);
    }

    static constexpr size_t bufferSize = 32768;
    std::unique_ptr<char[]> m_buffer;
    size_t m_used = 0;
    size_t m_first = 0x243f6a8885a308d3ull;
    size_t m_second = 0x13198a2e03707344ull;
};
