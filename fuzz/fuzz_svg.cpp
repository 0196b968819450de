#include "core/formats/svg/SVGReader.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// Feeds arbitrary bytes to the SVG reader: it must return a document or an
// error, never crash, hang or run out of memory.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SVGReader::Limits limits;
    limits.maxLayers = 20000;
    limits.maxPathSegments = 200000;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    SVGReader(limits).read(bytes);
    return 0;
}
