#pragma once

#include "core/Result.h"
#include "core/model/Document.h"

#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class TavelquillArchive;

// The open document: its page list, its pages (loaded on demand for native files) and its
// pictures. Shared by reference (std::shared_ptr) and compared by identity.
//
// Thread safety: every member may be called from any thread at any time; a mutex guards
// the tables. Pages are immutable snapshots handed out by value, so a background save,
// export or page load never sees a half-changed page. Loading a page decodes it outside
// the lock; two threads asking for the same unloaded page at once may both decode it.
//
// Pages are held in the form the document is edited in, settled (Page::settled): every
// group hugs its children and impossible geometry is repaired, from the moment a page is
// read or handed over. A file whose groups do not hug, or with impossible geometry, is thus
// opened as its settled form, and what is saved after any edit and its undo is exactly
// what was opened.
//
// Page indexes count from 0 in document order.
class DocumentSource {
public:
    struct PageRef {
        QString id;
        QString name;
        int layerCount = 0; // layers of the page's whole tree
    };

    // A source of a document held in memory, every page loaded (and refitted).
    static std::shared_ptr<DocumentSource> eager(Document document, PictureTable images = {}, int coverPage = 0,
        std::optional<QString> origin = std::nullopt);
    // A source over a native file: its page list, pictures and cover page are read now,
    // each page when first asked for. The file stays open and is read through its archive
    // directory, never whole: a save replaces the file by a new one, which the source does
    // not see; a page whose bytes another program changed in place fails as damaged.
    static Result<std::shared_ptr<DocumentSource>> lq(const QString& path);
    static Result<std::shared_ptr<DocumentSource>> lqData(QByteArray bytes);

    DocumentSource(const DocumentSource&) = delete;
    DocumentSource& operator=(const DocumentSource&) = delete;

    QList<PageRef> pages() const;
    int pageCount() const;
    std::optional<int> indexOf(const QString& pageID) const;

    // The page at the index, loading it first when needed; none for an index outside the
    // list, or when the page's stored data is damaged (see pageProblem).
    std::optional<Page> page(int index) const;
    bool isLoaded(int index) const;
    // Why the page at the index could not be loaded; empty when it could (or was not tried).
    QString pageProblem(int index) const;

    // Stores a page at an index (its name, id and layer count follow). False outside the list.
    bool replacePage(const Page& page, int index);
    // Inserts a page; the index is clamped to the list. Returns where it went.
    int insert(const Page& page, int index);
    // Takes the page out, loading it first; none for an index outside the list. A page
    // whose stored data is damaged comes back with its name and no layers.
    std::optional<Page> remove(int index);
    bool rename(int index, const QString& name);
    // Moves a page so that it ends at `to`; false when either index is outside the list
    // or they are equal (nothing moved).
    bool move(int from, int to);

    PictureTable images() const;
    // A new source with the same pages (loaded or not) and one more picture; this source
    // is left as it is. The caller keeps the returned source.
    std::shared_ptr<DocumentSource> adding(const QByteArray& image, const QString& key) const;

    // Every page, loaded (damaged pages come with their names and no layers).
    Document fullDocument() const;

    // A page as an encoder of the whole document meets it: `page` when it is loaded;
    // `archive` and `archiveIndex` when its content is still the one stored in the file
    // the source was read from (then its stored entry may be copied as it is, whether
    // or not it is loaded). A page known to be damaged has neither `page` nor `archive`.
    struct StoredPage {
        PageRef ref;
        std::optional<Page> page;
        std::shared_ptr<const TavelquillArchive> archive;
        int archiveIndex = -1;
    };
    // Every page, in order, without loading any.
    std::vector<StoredPage> storedPages() const;

    int coverPage() const;
    // The program that made the file when it was not this one, else none.
    std::optional<QString> origin() const;

private:
    static Result<std::shared_ptr<DocumentSource>> fromArchive(
        const Result<std::shared_ptr<const TavelquillArchive>>& archive);

    struct Slot {
        PageRef ref;
        std::optional<Page> page;
        int archiveIndex = -1;
        QString problem;
    };

    DocumentSource() = default;
    int slotCount() const { return int(m_slots.size()); } // callers hold the lock
    Page loadSlot(const Slot& slot, QString* problem, bool* refitted) const;
    std::optional<Page> storeLoaded(const QString& pageID, Page page, const QString& problem, bool refitted) const;

    mutable std::mutex m_mutex;
    // A plain vector, not an implicitly shared list: copies made under the lock must not
    // share storage that the other thread later detaches or writes in place.
    mutable std::vector<Slot> m_slots;
    PictureTable m_images;
    std::shared_ptr<const TavelquillArchive> m_archive;
    int m_coverPage = 0;
    std::optional<QString> m_origin;
};
