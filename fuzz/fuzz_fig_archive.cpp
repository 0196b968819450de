#include "core/formats/fig/FigArchive.h"

#include <cstddef>
#include <cstdint>

// The Figma container alone: the ZIP wrapping, the "fig-kiwi" chunks and their inflation
// (deflate and Zstandard), with the reader's own limits. Input that starts like neither form
// is taken as one chunk to inflate, so the inflaters see any bytes too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const FigArchive archive;
    if (bytes.startsWith("PK") || bytes.startsWith("fig-")) {
        archive.read(bytes);
        return 0;
    }
    FigArchive::inflateChunk(bytes, archive.inflateCap(bytes.size()));
    return 0;
}
