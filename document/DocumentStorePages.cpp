#include "core/source/DocumentSource.h"
#include "document/DocumentStore.h"
#include "document/UndoSteps.h"

#include <QUndoStack>

#include <algorithm>

// Adding, duplicating, deleting, renaming and moving pages. The steps find their page
// by its stable id, so a page list changed in between never sends them to another page.

// The base of the page-list steps: gives them the store's page change.
class PageListStep : public StoreStep {
public:
    using StoreStep::StoreStep;

protected:
    static void changed(DocumentStore& store, int select) { store.pageDidChange(select); }
    static DocumentSource* source(DocumentStore& store) { return store.m_source.get(); }
    // Where the step's page is now; none (and the step leaves the history) when it is gone.
    std::optional<int> locate()
    {
        DocumentSource* pages = source(*m_store);
        const std::optional<int> index = pages ? pages->indexOf(m_pageID) : std::nullopt;
        if (!index)
            setObsolete(true);
        return index;
    }
};

namespace {

// A page that came or went: an added or duplicated page (present after the command),
// or a deleted one (absent after it). Undo and redo take it out or put it back at its
// index, keeping the layers it had when it was taken out.
class PagePresenceStep final : public PageListStep {
public:
    PagePresenceStep(DocumentStore& store, const Page& page, int index, bool added, const QString& actionName)
        : PageListStep(store, page.id, actionName)
        , m_page(page)
        , m_index(index)
        , m_added(added)
    {
    }

private:
    void run(bool undoing) override
    {
        DocumentStore& store = *m_store;
        DocumentSource* pages = source(store);
        if (!pages)
            return;
        if (undoing == m_added) {
            const std::optional<int> index = locate();
            if (!index || pages->pageCount() < 2)
                return;
            std::optional<Page> removed = pages->remove(*index);
            if (!removed)
                return;
            m_page = *removed;
            m_index = *index;
            changed(store, m_added ? *index - 1 : *index);
        } else {
            changed(store, pages->insert(m_page, m_index));
        }
    }

    Page m_page;
    int m_index;
    bool m_added;
};

class RenamePageStep final : public PageListStep {
public:
    RenamePageStep(DocumentStore& store, const QString& pageID, QString before, QString after)
        : PageListStep(store, pageID, QStringLiteral("Rename Page"))
        , m_before(std::move(before))
        , m_after(std::move(after))
    {
    }

private:
    void run(bool undoing) override
    {
        const std::optional<int> index = locate();
        if (!index)
            return;
        source(*m_store)->rename(*index, undoing ? m_before : m_after);
        changed(*m_store, m_store->pageIndex());
    }

    QString m_before;
    QString m_after;
};

class MovePageStep final : public PageListStep {
public:
    MovePageStep(DocumentStore& store, const QString& pageID, int from, int to)
        : PageListStep(store, pageID, QStringLiteral("Move Page"))
        , m_from(from)
        , m_to(to)
    {
    }

private:
    void run(bool undoing) override
    {
        const std::optional<int> index = locate();
        if (!index)
            return;
        const int target = undoing ? m_from : m_to;
        source(*m_store)->move(*index, target);
        changed(*m_store, target);
    }

    int m_from;
    int m_to;
};

} // namespace

QString DocumentStore::uniquePageName(const QString& base) const
{
    QSet<QString> names;
    if (m_source) {
        for (const DocumentSource::PageRef& ref : m_source->pages())
            names.insert(ref.name);
    }
    int n = m_source ? m_source->pageCount() + 1 : 1;
    const bool plain = base == QLatin1String("Page");
    if (!plain && !names.contains(base))
        return base;
    if (!plain && !names.contains(base + QStringLiteral(" copy")))
        return base + QStringLiteral(" copy");
    const QString stem = plain ? QStringLiteral("Page ") : base + QStringLiteral(" copy ");
    while (names.contains(stem + QString::number(n)))
        ++n;
    return stem + QString::number(n);
}

void DocumentStore::pageDidChange(int select)
{
    Q_EMIT storeChanged();
    const int count = m_source ? m_source->pageCount() : 0;
    // A coalescing run never reaches across a change of the page list.
    endCoalescing();
    setPageIndex(count > 0 ? std::clamp(select, 0, count - 1) : 0);
    setIsDirty(true);
    bumpRevision();
    setSelection({});
    refreshUndoState();
}

void DocumentStore::insertPage(const Page& page, int index, const QString& actionName)
{
    const int placed = m_source->insert(page, index);
    registerStep(new PagePresenceStep(*this, page, placed, true, actionName));
    pageDidChange(placed);
}

void DocumentStore::addPage()
{
    if (!m_source)
        return;
    insertPage(Page(uniquePageName(QStringLiteral("Page"))), m_pageIndex + 1, QStringLiteral("New Page"));
}

void DocumentStore::duplicatePage()
{
    if (!m_source)
        return;
    const std::optional<Page> original = m_source->page(m_pageIndex);
    if (!original)
        return;
    Page copy(uniquePageName(original->name));
    std::vector<Layer> layers;
    layers.reserve(size_t(original->layers.size()));
    for (const Layer& layer : original->layers)
        layers.push_back(layer.withNewIDs());
    copy.layers = LayerList(std::move(layers));
    insertPage(copy, m_pageIndex + 1, QStringLiteral("Duplicate Page"));
}

void DocumentStore::deletePage(int index)
{
    if (!m_source || m_source->pageCount() <= 1)
        return;
    const std::optional<Page> removed = m_source->remove(index);
    if (!removed)
        return;
    registerStep(new PagePresenceStep(*this, *removed, index, false, QStringLiteral("Delete Page")));
    pageDidChange(std::min(index, m_source->pageCount() - 1));
}

void DocumentStore::renamePage(int index, const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || !m_source)
        return;
    const QList<DocumentSource::PageRef> pages = m_source->pages();
    if (index < 0 || index >= pages.size())
        return;
    const DocumentSource::PageRef& ref = pages.at(index);
    if (!m_source->rename(index, trimmed))
        return;
    registerStep(new RenamePageStep(*this, ref.id, ref.name, trimmed));
    pageDidChange(m_pageIndex);
}

bool DocumentStore::movePage(int from, int to)
{
    if (!m_source)
        return false;
    const QList<DocumentSource::PageRef> pages = m_source->pages();
    if (!m_source->move(from, to))
        return false;
    const int landed = std::clamp(to, 0, m_source->pageCount() - 1);
    registerStep(new MovePageStep(*this, pages.at(from).id, from, landed));
    pageDidChange(landed);
    return true;
}
