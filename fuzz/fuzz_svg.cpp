#include "core/formats/svg/SVGReader.h"
#include "fuzz/support/FuzzApp.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// Feeds arbitrary bytes to the SVG reader with the application's own limits: it must return a
// document or an error, never crash, hang or run out of memory. What it reads is drawn, text
// laid out with the application's fonts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tq::fuzz::ensureApplication();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto read = SVGReader().read(bytes);
    if (read)
        tq::fuzz::drawFirstPage(read->document, read->images);
    return 0;
}
