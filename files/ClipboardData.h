#pragma once

#include "core/model/Layer.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class CopiedLayers;
class MadeFlavours;
class QObject;

// What the system clipboard holds, read for one paste. Each flavour is asked of the
// program that owns the clipboard at most once and only when a paste route needs it:
// a large picture offered by another program takes long to come over, and a paste
// that finds our own layers never needs it.
//
// A paste opens a `Paste` scope; every `current()` inside it gives the same reading,
// so the routes a paste tries one after another share what was fetched. Outside a
// scope `current()` gives a fresh reading. A reading taken before the clipboard
// changed gives nothing more than it had already fetched. Main thread.
//
// Another program's clipboard on X is read remotely: the flavours on offer and each
// flavour come over off the main thread (XSelectionReader), so a large offer never stops
// the window. Such a reading answers nothing it has not got yet: a route that asks for a
// flavour still to come gets nothing and finds `waiting()` true, and the paste stops
// there; `readWaited` brings the flavour over and the paste runs again from the start on
// the same reading, which now has it. Our own clipboard and other platforms are read
// from QClipboard, at once.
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
    QByteArray svg() { return fetch(svgType()); }
    QString text();
    QList<QUrl> urls();

    // The flavour names (DocumentStore::pasteboardType, pixelHintType and svgType give
    // the first two and the last).
    static QString layersType();
    static QString hintType();
    static QString pngType();
    static QString tiffType();
    static QString svgType();

    // The layer's index among `siblings`, 0 when it is not among them.
    static int indexIn(const LayerList& siblings, const QString& id);

    // Our own copy of layers when the clipboard holds one (it pastes as it is), else null.
    const CopiedLayers* ownCopy() const;
    // Our own clipboard data whose flavours are made in the background, else null.
    const MadeFlavours* ownMaking() const;

    // True while the clipboard is still the one this reading began with.
    bool isCurrent() const;
    // True for a remote reading that lacks what was asked of it: the flavours on offer
    // (before any route runs) or the flavour a route asked for; and for a flavour of our
    // own copy that is still being made. The paste stops.
    bool waiting() const;
    // Brings over, off the main thread, what `reading` waits for (or waits until our own
    // copy has made it, left the clipboard or taken longer than `ownCopyWaitMs`), then
    // calls `done` on `context`'s thread with the text to show when the read failed (too
    // large, no answer in time, the display lost); none when it came or is simply not
    // offered. What failed reads as empty; after a time-out or a lost display the
    // reading asks the other program (or our own copy) nothing more.
    static void readWaited(const std::shared_ptr<ClipboardData>& reading, QObject* context,
                           std::function<void(const std::optional<QString>&)> done);
    // Stops a read in progress (the document it was for is closing).
    void cancel();
    // The most bytes a flavour may have when it comes from another program; larger
    // offers are refused before they come over.
    static qint64 limitOf(const QString& type);
    // Lowers the limit of plain text for this reading (a paste into a text field).
    void limitText(qint64 bytes) { m_textLimit = bytes; }
    // The text as a text field pastes it, as Qt's own paste reads it: text this process
    // holds is taken as it is (converting 20 MB to bytes and back took the main thread
    // most of a second), another program's over X comes as `text()` brings it. None when
    // it is over the limit given by `limitText` (known here for our own clipboard; another
    // program's is refused by its read).
    std::optional<QString> fieldText();
    // What a paste says of text over `limit` bytes.
    static QString textTooLarge(qint64 limit);
    // Reads the clipboard of this X display remotely on any platform, with this longest
    // wait for each answer (tests); an empty name goes back to the platform's way.
    static void useXDisplay(const QByteArray& display, int timeoutMs = 5000);
    // The longest a paste waits for a flavour of our own copy to be made (tests shorten it).
    static int ownCopyWaitMs();
    static void setOwnCopyWaitMs(int milliseconds);

private:
    ClipboardData();
    static void waitForOwn(const std::shared_ptr<ClipboardData>& reading, QObject* context,
                           std::function<void(const std::optional<QString>&)> done);
    // The clipboard's data while it is still the one this reading began with.
    const class QMimeData* live() const;
    QByteArray fetch(const QString& type);

    quint64 m_generation = 0;
    std::optional<QStringList> m_formats;
    QHash<QString, QByteArray> m_fetched;
    std::optional<QString> m_text;
    std::optional<QList<QUrl>> m_urls;

    // Remote readings: the display, the target names on offer, the flavour a route
    // asked for and has not got, and whether the other program stopped answering.
    bool m_remote = false;
    std::optional<qint64> m_textLimit;
    QByteArray m_display;
    int m_timeoutMs = 5000;
    QStringList m_targets;
    std::optional<QString> m_wanted;
    bool m_dead = false;
    std::shared_ptr<std::atomic_bool> m_cancelled;
    // A flavour of our own copy asked for while it is still being made, and whether
    // the wait for our own copy ran out (what is still being made then reads as empty).
    std::optional<QString> m_wantedOwn;
    bool m_ownGivenUp = false;
};
