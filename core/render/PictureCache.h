#pragma once

#include <QByteArray>
#include <QImage>
#include <QMutex>
#include <QSet>
#include <QWaitCondition>
#include <QString>
#include <QStringList>

#include <functional>
#include <list>
#include <optional>
#include <unordered_map>
#include <vector>

// Decoded pictures and adjusted bitmaps, shared by every renderer (a renderer
// is made for each draw, so it cannot hold them itself). Entries are keyed by
// content: the picture key plus whatever edit state shaped the bitmap. The
// least recently used entries are dropped when the images held exceed the
// memory budget. Thread-safe: tiles rendered in parallel share one cache.
//
// Images drawn for one device mapping (a drawable's content or shadow, a
// gradient's texture) serve only while the view stays at that scale and
// offset, so they are held apart, under a budget of their own that a frame's
// needs fit in: zooming and panning about leaves at most that much behind,
// and they never push out decoded pictures. A view marks where its drawing
// starts (`beginView`); once it rests, the drawn images it did not use can go
// (`dropOutsideView`).
class PictureCache {
public:
    static constexpr qint64 defaultBudget = qint64(768) << 20;
    // A frame holds at most half of it: a full-screen frame of a busy page (2,000
    // overlapping shapes at 1920 x 1080) takes about 80 MB.
    static constexpr qint64 defaultDrawnBudget = qint64(256) << 20;

    // Which budget an entry counts against.
    enum class Pool { pictures, drawn };

    explicit PictureCache(qint64 budgetBytes = defaultBudget, qint64 drawnBudgetBytes = defaultDrawnBudget);

    // The cache used by renderers unless they are given another.
    static PictureCache& shared();

    // The image held under `key`, else the result of `make`, which is then held
    // (a failure too, so broken bytes are not decoded again and again). `make`
    // runs without the lock held; a caller asking for a key another thread is making
    // waits for that result instead of making it again. Under a HeldOnly on this
    // thread nothing is made: a key not held gives none.
    std::optional<QImage> obtain(const QString& key, const std::function<std::optional<QImage>()>& make,
                                 Pool pool = Pool::pictures);

    // While one lives, obtain() on its thread only answers from what is held, so a
    // caller that must not wait (a live frame) can look a whole chain of images up
    // without making any. `missed` tells a key not held from a held failure.
    class HeldOnly {
    public:
        HeldOnly();
        ~HeldOnly();
        HeldOnly(const HeldOnly&) = delete;
        HeldOnly& operator=(const HeldOnly&) = delete;
        bool missed() const;

    private:
        bool m_missedBefore;
    };

    // Images worth making only when asked for again, looked up many at once
    // under one lock. For each key: the image held, or whether the key was
    // asked for this way before (then the caller makes and inserts it). Keys
    // asked for the first time are remembered by their hash (a clash only
    // makes an image one frame early) and forgotten in bulk past a fixed count.
    struct Repeated {
        std::optional<QImage> image; // held
        bool repeated = false;       // not held, asked for before
    };
    std::vector<Repeated> lookUpRepeated(const QStringList& keys);

    // The image held under `key`, if any (a held failure gives none as well).
    std::optional<QImage> find(const QString& key);
    // The image held under `key`, no longer held (so a caller holding the only copy may
    // change its pixels in place); none when it was not held.
    std::optional<QImage> take(const QString& key);
    bool contains(const QString& key);
    void insert(const QString& key, const std::optional<QImage>& image, Pool pool = Pool::pictures);

    // The decoded picture for a picture key and its bytes (decoded with
    // BitmapImage::load, premultiplied ARGB32).
    std::optional<QImage> decoded(const QString& pictureKey, const QByteArray& bytes);

    // Holds a picture decoded elsewhere (with BitmapImage::load) as `decoded` would,
    // so it is not decoded again: at once when it is premultiplied ARGB32 or opaque
    // RGB32 (no copy), otherwise converted on the thread pool (the cache must outlive
    // that conversion, as the shared one does).
    void holdDecoded(const QString& pictureKey, const QByteArray& bytes, QImage image);

    // The key under which `decoded` holds a picture: the picture key plus a
    // short fingerprint of the bytes, so two documents that reuse a key for
    // different bytes do not share an entry.
    static QString decodedKey(const QString& pictureKey, const QByteArray& bytes);

    // The pictures' budget and the bytes of the pictures held.
    void setBudget(qint64 bytes);
    qint64 budget() const;
    qint64 used() const;
    // The drawn images' budget and the bytes of the drawn images held.
    void setDrawnBudget(qint64 bytes);
    qint64 drawnBudget() const;
    qint64 drawnUsed() const;
    int count() const; // entries of both pools
    void clear();

    // The view drawn from now on is the latest: what it uses is its own.
    void beginView();
    // Drops the drawn images the latest view has not used since it began.
    void dropOutsideView();

private:
    struct Held {
        qint64 budget = 0;
        qint64 used = 0;
        std::list<QString> recent; // most recently used first
    };
    struct Entry {
        std::optional<QImage> image;
        qint64 cost = 0;
        Pool pool = Pool::pictures;
        quint64 used = 0; // the view serial when last used
        std::list<QString>::iterator recent;
    };

    // Pictures taken out under the lock, freed once it is released: freeing a large one
    // hands its memory back to the system, which holds any thread waiting for the lock
    // meanwhile (the window's paint among them).
    using LetGo = std::vector<std::optional<QImage>>;

    Held& held(Pool pool) { return pool == Pool::drawn ? m_drawn : m_pictures; }
    const Entry* touchLocked(const QString& key); // the entry made the most recent, if held
    void insertLocked(const QString& key, const std::optional<QImage>& image, Pool pool, LetGo& letGo);
    void trimLocked(Held& held, LetGo& letGo);

    mutable QMutex m_mutex;
    Held m_pictures;
    Held m_drawn;
    quint64 m_view = 0; // serial of the latest view
    std::unordered_map<QString, Entry> m_entries;
    QSet<size_t> m_asked; // hashes of keys asked for once through lookUpRepeated
    QSet<QString> m_making; // keys being made by obtain() on some thread
    QWaitCondition m_made;  // woken whenever one of them is held
};
