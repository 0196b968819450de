#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Where copied pixels came from, written beside their PNG on the clipboard under
// "com.tavelquill.pixel-hint": one compact JSON object with the keys "layer", "x", "y",
// "w", "h", "pageX", "pageY" and "crc" in that order. The box (x, y, w, h) is in the
// picture layer's own space, (pageX, pageY) its corner in the layer's parent's space,
// and crc the CRC-32 of the PNG bytes written with it.
//
// The clipboard is outside input: decoding is bounded and refuses a record that lacks
// a key or has one of the wrong type, numbers that are not finite, a negative or empty
// box, coordinates beyond a million units, a CRC that is not a 32-bit whole number, or
// a layer id longer than 256 characters. Thread-safe.
struct PixelHint {
    QString layer;
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    double pageX = 0;
    double pageY = 0;
    quint32 crc = 0;

    static constexpr qsizetype maxBytes = 4096;
    static constexpr double maxCoordinate = 1e6;

    QByteArray encoded() const;
    static std::optional<PixelHint> decode(const QByteArray& bytes);

    friend bool operator==(const PixelHint&, const PixelHint&) = default;
};
