#include "core/formats/sketch/SketchReader.h"
#include "core/source/ZipArchive.h"
#include "fuzz/support/FuzzApp.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// Sketch files are outside input: reading any bytes must end in a document or an error
// within the reader's memory bounds.
//
// Input that starts like a ZIP ("PK") is read as the archive it is. Anything else is taken
// as one page's JSON and packed into an archive with a document that names it, so the
// fuzzer reaches the layer mapping without first having to produce valid ZIP archives.

namespace {

QByteArray pageArchive(const QByteArray& page)
{
    ZipWriter writer;
    writer.add(QStringLiteral("document.json"), QByteArray(R"({"pages":[{"_ref":"pages/p"}]})"), false);
    writer.add(QStringLiteral("pages/p.json"), page, false);
    const Result<QByteArray> archive = writer.finish();
    return archive ? *archive : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The reader as the application opens files with: its own limits, fonts and drawing.
    tq::fuzz::ensureApplication();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    SketchReader reader;
    const Result<Document> read = reader.read(bytes.startsWith("PK") ? bytes : pageArchive(bytes));
    if (read)
        tq::fuzz::drawFirstPage(*read, reader.images());
    return 0;
}
