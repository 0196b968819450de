#pragma once

#include "core/formats/fig/FigNodeTree.h"
#include "core/formats/fig/KiwiValue.h"
#include "core/render/fonts/FontService.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace FigImport {

// What one import carries from node to node: the file's blobs and ZIP pictures
// going in; the picture table, notes and font substitutions coming out.
// One per read, used by one thread.
struct Context {
    Context(const NodeTree& nodeTree, const KiwiValue::Array& messageBlobs, const QHash<QString, QByteArray>& pictures)
        : tree(nodeTree), blobs(messageBlobs), zipImages(pictures) {}

    const NodeTree& tree;
    const KiwiValue::Array& blobs;
    // ZIP picture entries by hex SHA-1 name.
    const QHash<QString, QByteArray>& zipImages;

    // Picture key to bytes, as the document's picture table holds them.
    QHash<QString, QByteArray> images;
    // Things the model could not hold, each once, in the order met.
    QStringList notes;
    // Fonts asked for that are not installed, with the face drawn instead; each once.
    QList<FontSubstitution> missingFonts;
    // Layers made so far, against `maxLayers`.
    int layerCount = 0;
    int maxLayers = 1'000'000;
    int maxDepth = 200;

    // The bytes of blobs[index], empty when the index is absent or out of range.
    QByteArray blob(const KiwiValue& index) const;
    void note(const QString& text);
    void missingFont(const QString& asked, const QString& used);

private:
    QSet<QString> m_noted;
};

} // namespace FigImport
