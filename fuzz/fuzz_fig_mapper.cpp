#include "core/formats/fig/FigContext.h"
#include "core/formats/fig/FigMapper.h"
#include "core/formats/fig/FigNodeTree.h"
#include "core/formats/fig/FigReader.h"
#include "core/formats/fig/KiwiDecoder.h"
#include "tests/formats/FigSchema.h"
#include "fuzz/support/FuzzApp.h"

#include <cstddef>
#include <cstdint>

// The Figma mapping: the input is a file's message (its second chunk, inflated), decoded with
// the mapping's schema and mapped into pages as an open does, with the reader's own limits,
// then drawn. No compression or container stands between the fuzzer and the node tree.

namespace {

const KiwiSchema& schema()
{
    static const KiwiSchema decoded = KiwiSchema::decode(tq::test::figSchemaBytes()).value();
    return decoded;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tq::fuzz::ensureApplication();
    const FigReader::Limits limits;
    const Result<KiwiValue> message = KiwiDecoder(limits.decoder).decode(schema(),
        QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)), QStringLiteral("Message"));
    if (!message)
        return 0;
    const FigImport::NodeTree tree(*message);
    if (!tree.root())
        return 0;
    const QHash<QString, QByteArray> noPictures;
    FigImport::Context context{tree, (*message)[QStringLiteral("blobs")].elements(), noPictures};
    context.maxLayers = limits.maxLayers;
    context.maxDepth = limits.maxDepth;
    Document document;
    document.pages = FigImport::Mapper(context).pages();
    tq::fuzz::drawFirstPage(document, context.images);
    return 0;
}
