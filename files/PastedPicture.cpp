/*
 * Checks whether a clipboard picture is small enough to decode on the main thread, and builds a
 * PastedPicture from its bytes: key, CRC and, when it loads, its size and decode.
 */
#include "files/PastedPicture.h"

#include "core/render/BitmapImage.h"
#include "core/source/PictureKey.h"
#include "core/source/Zip.h"

bool PastedPicture::decodesInPlace(const QByteArray& bytes)
{
    if (bytes.size() > inPlaceBytes)
        return false;
    // A header that names no size leaves it to the decoder, within the byte limit.
    const std::optional<QSize> size = BitmapImage::declaredSize(bytes);
    // The product is taken in 64 bits: a header naming 65536 by 65536 would overflow int, while
    // here it gives 2^32, far over the 2^20 limit.
    return !size || qint64(size->width()) * size->height() <= inPlacePixels;
}

PastedPicture PastedPicture::of(const QByteArray& bytes, bool drawnFormat)
{
    PastedPicture picture;
    picture.bytes = bytes;
    picture.key = PictureKey::of(bytes);
    picture.crc = Zip::crc32(bytes);
    if (std::optional<BitmapImage> loaded = BitmapImage::load(bytes, drawnFormat)) {
        picture.pixels = loaded->pixelSize;
        picture.decoded = std::move(loaded->image);
    }
    return picture;
}
