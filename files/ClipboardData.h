#pragma once

#include "core/model/Layer.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

// What the system clipboard holds, read for one paste. Each flavour is asked of the
// program that owns the clipboard at most once and only when a paste route needs it:
// a large picture offered by another program takes long to come over, and a paste
// that finds our own layers never needs it.
//
// A paste opens a `Paste` scope; every `current()` inside it gives the same reading,
// so the routes a paste tries one after another share what was fetched. Outside a
// scope `current()` gives a fresh reading. A reading taken before the clipboard
// changed gives nothing more than it had already fetched. Main thread.
class ClipboardData {
public:
    // Shares one reading between every `current()` until it ends. Nested scopes share
    // the outermost one's reading.
    class Paste {
    public:
        Paste();
        // Goes on with a reading an earlier scope began (a paste resumed after work
        // off the main thread).
        explicit Paste(std::shared_ptr<ClipboardData> reading);
        ~Paste();
        Paste(const Paste&) = delete;
        Paste& operator=(const Paste&) = delete;

    private:
        bool m_outermost = false;
    };

    static std::shared_ptr<ClipboardData> current();

    // The flavours on offer (asked once).
    const QStringList& formats();
    bool offers(const QString& type) { return formats().contains(type); }

    bool hasLayers() { return offers(layersType()); }
    QByteArray layers() { return fetch(layersType()); }
    bool hasHint() { return offers(hintType()); }
    QByteArray hint() { return fetch(hintType()); }
    QByteArray png() { return fetch(pngType()); }
    QByteArray tiff() { return fetch(tiffType()); }
    QString text();
    QList<QUrl> urls();

    // The flavour names (DocumentStore::pasteboardType and pixelHintType give the first two).
    static QString layersType();
    static QString hintType();
    static QString pngType();
    static QString tiffType();

    // The layer's index among `siblings`, 0 when it is not among them.
    static int indexIn(const LayerList& siblings, const QString& id);

private:
    ClipboardData();
    // The clipboard's data while it is still the one this reading began with.
    const class QMimeData* live() const;
    QByteArray fetch(const QString& type);

    quint64 m_generation = 0;
    std::optional<QStringList> m_formats;
    QHash<QString, QByteArray> m_fetched;
    std::optional<QString> m_text;
    std::optional<QList<QUrl>> m_urls;
};
