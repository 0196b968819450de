#pragma once

#include "core/model/Layer.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

class QMimeData;

// What the system clipboard holds, read once: the flavours a paste looks at.
// Main thread (the clipboard is read synchronously).
struct ClipboardData {
    QByteArray layers; // "com.tavelquill.layers"
    bool hasLayers = false;
    QByteArray hint; // "com.tavelquill.pixel-hint"
    bool hasHint = false;
    QByteArray png;
    QByteArray tiff;
    QString text;
    QList<QUrl> urls;

    static ClipboardData current();
    static ClipboardData of(const QMimeData* data);

    // The flavour names (DocumentStore::pasteboardType and pixelHintType give the first two).
    static QString layersType();
    static QString hintType();
    static QString pngType();
    static QString tiffType();

    // The layer's index among `siblings`, 0 when it is not among them.
    static int indexIn(const LayerList& siblings, const QString& id);
};
