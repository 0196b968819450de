#include "core/source/TavelquillFile.h"

#include <cstddef>
#include <cstdint>

// Clipboard data is written by any program: decoding it must never crash, hang or grow
// without bound, and what decodes must encode and decode again.

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto clipboard = TavelquillFile::decodeClipboard(bytes);
    if (!clipboard)
        return 0;
    const auto again = TavelquillFile::encodeClipboard(clipboard->layers, clipboard->images);
    if (again.ok() && !TavelquillFile::decodeClipboard(*again))
        __builtin_trap();
    return 0;
}
