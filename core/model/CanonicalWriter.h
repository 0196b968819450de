#pragma once

#include "core/model/ModelFields.h"
#include "core/model/ModelTraits.h"

#include <QByteArray>
#include <QPolygonF>

#include <cstring>

// Writes the canonical binary form of model values: every field in ModelFields order,
// numbers as their bits (with -0 read as 0 and every NaN alike), strings and lists
// with their lengths, optionals with a presence byte. A layer list contributes its
// cached signature, so unchanged subtrees are not walked again.
class CanonicalWriter {
public:
    QByteArray bytes;

    template <class T> void operator()(const char*, const T& value) { write(value); }

    template <class T> void write(const T& value)
    {
        if constexpr (std::is_same_v<T, double>) {
            writeDouble(value);
        } else if constexpr (std::is_same_v<T, bool>) {
            bytes.append(char(value ? 1 : 0));
        } else if constexpr (std::is_same_v<T, int> || std::is_enum_v<T>) {
            writeRaw(qint32(value));
        } else if constexpr (std::is_same_v<T, QString>) {
            writeRaw(qint32(value.size()));
            bytes.append(reinterpret_cast<const char*>(value.utf16()), value.size() * 2);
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
            bytes.append(value.signature());
        } else if constexpr (ModelTraits::isOptional<T>) {
            bytes.append(char(value ? 1 : 0));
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

private:
    void writeDouble(double value)
    {
        if (value == 0)
            value = 0;
        else if (value != value)
            value = std::numeric_limits<double>::quiet_NaN();
        writeRaw(value);
    }

    template <class T> void writeRaw(T value)
    {
        char buffer[sizeof(T)];
        std::memcpy(buffer, &value, sizeof(T));
        bytes.append(buffer, sizeof(T));
    }
};
