#pragma once

#include "core/Result.h"
#include "core/formats/sketch/SketchArchive.h"
#include "core/model/Document.h"
#include "core/render/fonts/FontService.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

// Reads .sketch files (a ZIP of JSON documents and pictures) into pages and
// layers: groups, artboards, shapes with their curve points, combined
// shapes, text, pictures, fills, borders, shadows, rotation and flips, and
// symbol instances expanded from their masters. Reading is lenient: missing or
// mistyped fields take their defaults, and layers it cannot hold (slices) are
// left out.
// The archive is read within bounds (entry count, sizes, nesting), so a
// hostile file gives an error, never unbounded work.
//
// One reader per read; not shared between threads.
class SketchReader {
public:
    SketchReader() = default;
    explicit SketchReader(const SketchArchive::Limits& limits) : m_limits(limits) {}

    Result<Document> read(const QString& path);
    // The same for an archive held in memory.
    Result<Document> read(const QByteArray& data);

    // The pictures the last read collected, by picture key.
    const QHash<QString, QByteArray>& images() const { return m_images; }
    // What the last read left out or simplified, each once.
    const QStringList& notes() const { return m_notes; }
    // The fonts the last read's texts name that are not installed, each with the face
    // drawn instead, each once.
    const QList<FontSubstitution>& missingFonts() const { return m_missingFonts; }

    struct Session;

private:
    Result<Document> readArchive(SketchArchive& archive);

    SketchArchive::Limits m_limits;
    QHash<QString, QByteArray> m_images;
    QStringList m_notes;
    QList<FontSubstitution> m_missingFonts;
};
