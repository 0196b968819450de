/*
 * Turns the archive's bytes into a Document: it checks the archive's prelude, decodes the embedded
 * schema, decodes the message with that schema, builds the node tree and hands it to the mapper.
 * Pictures, notes and missing fonts from the mapping context are moved into the reader only once a
 * read succeeds.
 */
#include "core/formats/fig/FigReader.h"

#include "core/formats/fig/FigContext.h"
#include "core/formats/fig/FigMapper.h"
#include "core/formats/fig/FigNodeTree.h"

Result<Document> FigReader::read(const QUrl& url)
{
    // Clearing first means a read that fails leaves no pictures, notes or fonts from the read
    // before it.
    m_images.clear();
    m_notes.clear();
    m_missingFonts.clear();
    // Non-local URLs are refused before any archive work starts.
    if (!url.isLocalFile())
        return Failure{QStringLiteral("Only local Figma files can be opened.")};
    return decode(FigArchive(m_limits.archive).readFile(url.toLocalFile()));
}

Result<Document> FigReader::read(const QByteArray& bytes)
{
    m_images.clear();
    m_notes.clear();
    m_missingFonts.clear();
    return decode(FigArchive(m_limits.archive).read(bytes));
}

Result<Document> FigReader::decode(Result<FigArchive::Contents> contents)
{
    if (!contents)
        return contents.error();
    // Any other prelude is rejected here, before the schema is decoded.
    if (contents->prelude != "fig-kiwi")
        return Failure{QStringLiteral("This Figma file is not a design file (only design files can be opened).")};
    const Result<KiwiSchema> schema = KiwiSchema::decode(contents->schema);
    if (!schema)
        return schema.error();
    const Result<KiwiValue> message =
        KiwiDecoder(m_limits.decoder).decode(*schema, contents->message, QStringLiteral("Message"));
    if (!message)
        return message.error();

    const FigImport::NodeTree tree(*message);
    if (!tree.root())
        return Failure{QStringLiteral("The Figma file has no document in it.")};
    // The context refers to the tree and to the message's blob list, so both must outlive the
    // mapping below.
    FigImport::Context context{tree, (*message)[QStringLiteral("blobs")].elements(), contents->images};
    context.maxLayers = m_limits.maxLayers;
    context.maxDepth = m_limits.maxDepth;
    Document document;
    document.pages = FigImport::Mapper(context).pages();
    // A document with no pages counts as a failure, so nothing from the context is kept.
    if (document.pages.isEmpty())
        return Failure{QStringLiteral("The Figma file has no pages.")};
    m_images = std::move(context.images);
    m_notes = std::move(context.notes);
    m_missingFonts = std::move(context.missingFonts);
    return document;
}
