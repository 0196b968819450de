#pragma once

#include <QByteArray>
#include <QString>

// Pictures live in a document's picture table under keys made from their bytes:
// "images/" + the CRC-32 of the bytes in decimal + "-" + their byte count + ".png".
// The suffix is ".png" whatever the bytes are; identical bytes give identical keys.
namespace PictureKey {

QString of(const QByteArray& bytes);

// Whether text has the form of a picture key ("images/<digits>-<digits>.png", the CRC
// at most 10 digits and within 32 bits). Keys read from outside are checked with this
// before any use, so they can never name a path outside the pictures.
bool isValid(const QString& key);

// Whether the key is the one `bytes` give.
bool matches(const QString& key, const QByteArray& bytes);

} // namespace PictureKey
