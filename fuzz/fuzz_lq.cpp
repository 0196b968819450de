#include "core/source/DocumentSource.h"
#include "core/source/ModelJson.h"
#include "core/source/TavelquillFile.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

// Native files come from anywhere: opening one, loading its pages and writing it back
// must never crash, hang or grow without bound. Input that starts with "{" is also
// read as a page entry on its own, which reaches the model decoder directly.

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (bytes.startsWith('{')) {
        QJsonParseError error;
        const QJsonDocument whole = QJsonDocument::fromJson(bytes, &error);
        const auto page = ModelJson::decodePage(whole.object());
        if (page.ok()) {
            page->contentSignature();
            page->huggingGroups().repairingGeometry();
        }
        // Read layer by layer, a page that is JSON reads as it does whole.
        bool validJson = true;
        const auto pieces = ModelJson::decodePageText(bytes, validJson);
        if (error.error == QJsonParseError::NoError && whole.isObject() && pieces.ok() != page.ok())
            __builtin_trap();
    }
    auto source = DocumentSource::lqData(bytes);
    if (!source.ok())
        return 0;
    for (int i = 0; i < (*source)->pageCount(); ++i) {
        if (auto page = (*source)->page(i))
            page->repairingGeometry();
    }
    const Document document = (*source)->fullDocument();
    const auto written = TavelquillFile::write(document, (*source)->images());
    if (written.ok() && !TavelquillFile::read(*written).ok())
        __builtin_trap(); // what we write we must read
    return 0;
}
