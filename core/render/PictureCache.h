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
class PictureCache {
public:
    static constexpr qint64 defaultBudget = qint64(768) << 20;

    explicit PictureCache(qint64 budgetBytes = defaultBudget);

    // The cache used by renderers unless they are given another.
    static PictureCache& shared();

    // The image held under `key`, else the result of `make`, which is then held
    // (a failure too, so broken bytes are not decoded again and again). `make`
    // runs without the lock held; a caller asking for a key another thread is making
    // waits for that result instead of making it again. Under a HeldOnly on this
    // thread nothing is made: a key not held gives none.
    std::optional<QImage> obtain(const QString& key, const std::function<std::optional<QImage>()>& make);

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
    bool contains(const QString& key);
    void insert(const QString& key, const std::optional<QImage>& image);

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

    void setBudget(qint64 bytes);
    qint64 budget() const;
    qint64 used() const; // bytes of the images held
    int count() const;
    void clear();

private:
    struct Entry {
        std::optional<QImage> image;
        qint64 cost = 0;
        std::list<QString>::iterator recent;
    };

    const Entry* touchLocked(const QString& key); // the entry made the most recent, if held
    void insertLocked(const QString& key, const std::optional<QImage>& image);
    void trimLocked();

    mutable QMutex m_mutex;
    qint64 m_budget;
    qint64 m_used = 0;
    std::list<QString> m_recent; // most recently used first
    std::unordered_map<QString, Entry> m_entries;
    QSet<size_t> m_asked; // hashes of keys asked for once through lookUpRepeated
    QSet<QString> m_making; // keys being made by obtain() on some thread
    QWaitCondition m_made;  // woken whenever one of them is held
};
