/*
 * Holds a document's page list as slots, each with a page reference, the page once loaded, its
 * entry index in the archive (-1 when none) and the last load problem. A source is built either
 * eagerly from pages in memory or lazily over an archive whose directory gives only references.
 * Loading is split in two: loadSlot decodes a copied slot outside the mutex, then storeLoaded
 * records the result under it, matching by page id. Edits rewrite slots under the lock. A slot
 * made from a handed-over page gets archive index -1, so storedPages no longer offers the file's
 * entry for it.
 */
#include "core/source/DocumentSource.h"

#include "core/Logging.h"
#include "core/source/TavelquillFile.h"

namespace {

// The reference is copied when the slot is made; rename and storeLoaded update it in place
// afterwards.
DocumentSource::PageRef refOf(const Page& page)
{
    return {page.id, page.name, page.layerCount()};
}

// The page in the form the document holds it, settled (its groups hugging their children,
// impossible geometry repaired) from the moment it comes in, so that no later edit changes
// what it did not touch; `changed` says whether that differs from the page as given.
Page hugging(const Page& page, bool* changed = nullptr)
{
    // settled returns the page together with the list of repairs it made, which is logged with the
    // page's name.
    Page::Repair settled = page.settled();
    if (!settled.repaired.isEmpty())
        qCWarning(lcGeometry).noquote() << QStringLiteral("Repaired unusable geometry on “%1”: %2")
                                               .arg(page.name, settled.repaired.join(QStringLiteral(", ")));
    // Counts as changed only when settling produced a new layer list rather than sharing the given
    // one, and the given page had layers: an empty page is never reported as changed.
    if (changed)
        *changed = !settled.page.layers.sharesStorageWith(page.layers) && !page.layers.isEmpty();
    return std::move(settled.page);
}

} // namespace

std::shared_ptr<DocumentSource> DocumentSource::eager(Document document, PictureTable images, int coverPage,
    std::optional<QString> origin)
{
    std::shared_ptr<DocumentSource> source(new DocumentSource);
    for (Page& page : document.pages) {
        // There is no file behind these pages, so every slot starts loaded with archive index -1.
        page = hugging(page);
        source->m_slots.push_back(Slot{refOf(page), std::move(page), -1, {}});
    }
    source->m_images = std::move(images);
    // Clamped into the page range, e.g. cover 7 with 3 pages gives 2; with no pages max(0, -1) is
    // 0, so the cover is 0.
    source->m_coverPage = std::clamp(coverPage, 0, std::max(0, int(source->m_slots.size()) - 1));
    source->m_origin = std::move(origin);
    return source;
}

Result<std::shared_ptr<DocumentSource>> DocumentSource::lq(const QString& path)
{
    return fromArchive(TavelquillFile::Archive::openFile(path));
}

Result<std::shared_ptr<DocumentSource>> DocumentSource::lqData(QByteArray bytes)
{
    return fromArchive(TavelquillFile::Archive::open(std::move(bytes)));
}

Result<std::shared_ptr<DocumentSource>> DocumentSource::fromArchive(
    const Result<std::shared_ptr<const TavelquillArchive>>& archive)
{
    if (!archive)
        return archive.error();
    std::shared_ptr<DocumentSource> source(new DocumentSource);
    source->m_archive = *archive;
    const auto& entries = source->m_archive->pages();
    // Only the directory's id, name and layer count are read here; the page stays empty and
    // remembers its entry index for loadSlot.
    for (int i = 0; i < entries.size(); ++i)
        source->m_slots.push_back(Slot{{entries[i].id, entries[i].name, entries[i].layerCount}, std::nullopt, i, {}});
    source->m_images = source->m_archive->images();
    source->m_coverPage = source->m_archive->coverPage();
    source->m_origin = source->m_archive->origin();
    return source;
}

QList<DocumentSource::PageRef> DocumentSource::pages() const
{
    std::lock_guard lock(m_mutex);
    QList<PageRef> refs;
    refs.reserve(slotCount());
    for (const Slot& slot : m_slots)
        refs.append(slot.ref);
    return refs;
}

int DocumentSource::pageCount() const
{
    std::lock_guard lock(m_mutex);
    return slotCount();
}

std::optional<int> DocumentSource::indexOf(const QString& pageID) const
{
    std::lock_guard lock(m_mutex);
    for (int i = 0; i < slotCount(); ++i) {
        if (m_slots[size_t(i)].ref.id == pageID)
            return i;
    }
    return std::nullopt;
}

Page DocumentSource::loadSlot(const Slot& slot, QString* problem, bool* refitted) const
{
    // A source with no archive has nothing to read, so it reports a failure instead.
    auto loaded = m_archive ? m_archive->loadPage(slot.archiveIndex)
                            : Result<Page>(Failure{QStringLiteral("The page has no stored data.")});
    if (!loaded) {
        *problem = loaded.error().message;
        // The placeholder keeps the slot's name and id so callers can still show and remove the
        // page.
        return Page(slot.ref.name, slot.ref.id);
    }
    Page page = hugging(loaded.value(), refitted);
    // The id is forced to the slot's so that storeLoaded, which searches by id, finds this slot.
    page.id = slot.ref.id;
    page.name = slot.ref.name; // a rename may have happened before the page loaded
    return page;
}

std::optional<Page> DocumentSource::storeLoaded(const QString& pageID, Page page, const QString& problem,
    bool refitted) const
{
    std::lock_guard lock(m_mutex);
    // Matched by id, not index: the list may have been edited while the page was decoded outside
    // the lock.
    for (Slot& slot : m_slots) {
        if (slot.ref.id != pageID)
            continue;
        // Another thread stored its copy first; that copy wins, so every caller sees the same
        // page.
        if (slot.page)
            return slot.page;
        if (!problem.isEmpty()) {
            // The slot stays unloaded, so a later page() call tries to decode it again.
            slot.problem = problem;
            return std::nullopt;
        }
        page.name = slot.ref.name;
        slot.page = page;
        // Settling can change the tree, so the reference's layer count is taken from the loaded
        // page.
        slot.ref.layerCount = page.layerCount();
        // Refitted groups are the page's content now, not the file's stored entry.
        if (refitted)
            slot.archiveIndex = -1;
        return page;
    }
    // The page left the list while it loaded: hand out what was read.
    return problem.isEmpty() ? std::optional<Page>(std::move(page)) : std::nullopt;
}

std::optional<Page> DocumentSource::page(int index) const
{
    // The slot is copied under the lock and decoded without it, so a slow load does not block
    // other calls.
    Slot slot;
    {
        std::lock_guard lock(m_mutex);
        if (index < 0 || index >= slotCount())
            return std::nullopt;
        if (m_slots[size_t(index)].page)
            return m_slots[size_t(index)].page;
        slot = m_slots[size_t(index)];
    }
    QString problem;
    bool refitted = false;
    Page loaded = loadSlot(slot, &problem, &refitted);
    return storeLoaded(slot.ref.id, std::move(loaded), problem, refitted);
}

bool DocumentSource::isLoaded(int index) const
{
    std::lock_guard lock(m_mutex);
    return index >= 0 && index < slotCount() && m_slots[size_t(index)].page.has_value();
}

QString DocumentSource::pageProblem(int index) const
{
    std::lock_guard lock(m_mutex);
    return index >= 0 && index < slotCount() ? m_slots[size_t(index)].problem : QString();
}

bool DocumentSource::replacePage(const Page& page, int index)
{
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= slotCount())
        return false;
    m_slots[size_t(index)] = Slot{refOf(page), page, -1, {}};
    return true;
}

int DocumentSource::insert(const Page& page, int index)
{
    std::lock_guard lock(m_mutex);
    const int at = std::clamp(index, 0, slotCount());
    m_slots.insert(m_slots.begin() + at, Slot{refOf(page), page, -1, {}});
    return at;
}

std::optional<Page> DocumentSource::remove(int index)
{
    // The id is taken first because page() below releases the lock; the slot is then found again
    // by id in case the list moved.
    const std::optional<PageRef> ref = [&]() -> std::optional<PageRef> {
        std::lock_guard lock(m_mutex);
        if (index < 0 || index >= slotCount())
            return std::nullopt;
        return m_slots[size_t(index)].ref;
    }();
    if (!ref)
        return std::nullopt;
    std::optional<Page> removed = page(index);
    std::lock_guard lock(m_mutex);
    for (int i = 0; i < slotCount(); ++i) {
        if (m_slots[size_t(i)].ref.id == ref->id) {
            m_slots.erase(m_slots.begin() + i);
            // A damaged page comes back as a placeholder with its name and id.
            return removed ? removed : std::optional<Page>(Page(ref->name, ref->id));
        }
    }
    // Another thread removed the page while it was being loaded.
    return std::nullopt;
}

bool DocumentSource::rename(int index, const QString& name)
{
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= slotCount())
        return false;
    Slot& slot = m_slots[size_t(index)];
    // Both the reference and any loaded page are renamed; an unloaded page takes this name when
    // loadSlot runs.
    slot.ref.name = name;
    if (slot.page)
        slot.page->name = name;
    return true;
}

bool DocumentSource::move(int from, int to)
{
    std::lock_guard lock(m_mutex);
    const int count = slotCount();
    if (from < 0 || from >= count || to < 0 || to >= count || from == to)
        return false;
    Slot moving = std::move(m_slots[size_t(from)]);
    // Erasing first, then inserting at `to`, leaves the page at `to`: moving 0 to 2 in [A, B, C]
    // gives [B, C] then [B, C, A].
    m_slots.erase(m_slots.begin() + from);
    m_slots.insert(m_slots.begin() + to, std::move(moving));
    return true;
}

PictureTable DocumentSource::images() const
{
    std::lock_guard lock(m_mutex);
    return m_images;
}

std::shared_ptr<DocumentSource> DocumentSource::adding(const QByteArray& image, const QString& key) const
{
    std::shared_ptr<DocumentSource> source(new DocumentSource);
    std::lock_guard lock(m_mutex);
    // Loaded pages are copied with their slots and the archive is shared, so unloaded pages can
    // still be read by the new source.
    source->m_slots = m_slots;
    source->m_images = m_images;
    source->m_images.insert(key, image);
    source->m_archive = m_archive;
    source->m_coverPage = m_coverPage;
    source->m_origin = m_origin;
    return source;
}

Document DocumentSource::fullDocument() const
{
    std::vector<Slot> snapshot;
    {
        std::lock_guard lock(m_mutex);
        // A snapshot lets each unloaded page be decoded without holding the lock.
        snapshot = m_slots;
    }
    Document document;
    for (const Slot& slot : snapshot) {
        if (slot.page) {
            document.pages.append(*slot.page);
            continue;
        }
        QString problem;
        bool refitted = false;
        Page loaded = loadSlot(slot, &problem, &refitted);
        // Loading here also stores pages into the source; the stored copy is preferred when
        // another thread loaded first, the placeholder is used when loading failed.
        const std::optional<Page> stored = storeLoaded(slot.ref.id, loaded, problem, refitted);
        document.pages.append(stored ? *stored : loaded);
    }
    return document;
}

std::vector<DocumentSource::StoredPage> DocumentSource::storedPages() const
{
    std::lock_guard lock(m_mutex);
    std::vector<StoredPage> pages;
    pages.reserve(m_slots.size());
    for (const Slot& slot : m_slots) {
        StoredPage stored{slot.ref, slot.page, nullptr, -1};
        // The file entry is offered only while the slot still matches it and no load has failed; a
        // loaded page is passed along too.
        if (slot.archiveIndex >= 0 && slot.problem.isEmpty() && m_archive) {
            stored.archive = m_archive;
            stored.archiveIndex = slot.archiveIndex;
        }
        pages.push_back(std::move(stored));
    }
    return pages;
}

int DocumentSource::coverPage() const
{
    std::lock_guard lock(m_mutex);
    return m_coverPage;
}

std::optional<QString> DocumentSource::origin() const
{
    std::lock_guard lock(m_mutex);
    return m_origin;
}
