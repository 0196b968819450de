#include "core/formats/sketch/SketchReader.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// Feeds arbitrary bytes to the Sketch reader as a ZIP archive: it must
// return a document or an error within its memory bounds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SketchArchive::Limits limits;
    limits.maxJsonBytes = 8 * 1024 * 1024;
    limits.maxImageBytes = 8 * 1024 * 1024;
    limits.maxTotalBytes = 32 * 1024 * 1024;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    SketchReader reader(limits);
    reader.read(bytes);
    return 0;
}
