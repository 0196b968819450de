#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

// A picture from the clipboard, checked and decoded before it is placed. A picture of
// many pixels takes the main thread long to decode even when its file is small (a PNG
// of one colour), so only pictures small in both bytes and pixels (by their header) are
// decoded where the paste runs; the rest on the pool (DocumentStore::whenPicture).
// Thread-safe.
struct PastedPicture {
    QByteArray bytes;
    QString key;      // the picture key of the bytes
    quint32 crc = 0;  // CRC-32 of the bytes, as a pixel hint names it
    QSize pixels;     // empty when the bytes are no picture we read
    QImage decoded;   // the decode, for the picture cache

    bool isPicture() const { return !pixels.isEmpty(); }

    // Few enough bytes and pixels to decode on the main thread.
    static bool decodesInPlace(const QByteArray& bytes);
    // Works out the key and CRC and decodes; `drawnFormat`: in the format the canvas
    // draws (work for a pool thread).
    static PastedPicture of(const QByteArray& bytes, bool drawnFormat);

    static constexpr qsizetype inPlaceBytes = qsizetype(4) << 20;
    static constexpr qint64 inPlacePixels = qint64(1) << 20;
};
