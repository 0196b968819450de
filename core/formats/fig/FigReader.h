#pragma once

#include "core/Result.h"
#include "core/formats/fig/FigArchive.h"
#include "core/formats/fig/KiwiDecoder.h"
#include "core/model/Document.h"
#include "core/render/fonts/FontService.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// Reads a Figma design file (.fig, ZIP-wrapped or the bare "fig-kiwi"
// archive) into a document. The file's own kiwi schema drives the decoding,
// so every format version the schema describes is read the same way.
//
// After a read, the reader holds that read's pictures (picture key to bytes,
// as given in the file), its notes (what the model could not hold, one
// sentence each) and the fonts it asked for that are not installed. Each read
// starts afresh. Hostile input ends in a Failure, never in a crash or in
// unbounded work. One reader per thread; any thread.
class FigReader {
public:
    struct Limits {
        FigArchive::Limits archive;
        KiwiDecoder::Limits decoder;
        int maxLayers = 500'000;
        int maxDepth = 200;
    };

    FigReader() = default;
    explicit FigReader(Limits limits) : m_limits(limits) {}

    // A local file.
    Result<Document> read(const QUrl& url);
    Result<Document> read(const QByteArray& bytes);

    const QHash<QString, QByteArray>& images() const { return m_images; }
    const QStringList& notes() const { return m_notes; }
    // Fonts the file asks for that are not installed, with the face drawn
    // instead, each once.
    const QList<FontSubstitution>& missingFonts() const { return m_missingFonts; }

private:
    Result<Document> decode(Result<FigArchive::Contents> contents);

    Limits m_limits;
    QHash<QString, QByteArray> m_images;
    QStringList m_notes;
    QList<FontSubstitution> m_missingFonts;
};
