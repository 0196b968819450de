/*
 * Sets the store up for a new or handed-over document and installs the page it is on.
 * resetForDocument swaps in the source and clears the URL, undo history, dirty flag and selection;
 * newDocument and adopt build an eager source and then go to page 0. loadCurrentPage installs a
 * page the source already holds at once. Otherwise it reads the page and its missing fonts on a
 * background thread and applies them on a later turn, but only if the serial, page index and
 * source still match.
 */
#include "core/source/DocumentSource.h"
#include "core/render/fonts/MissingFonts.h"
#include "document/DocumentStore.h"
#include "platform/Background.h"

#include <QFuture>
#include <QPointer>
#include <QTimer>

// A new or handed-over document, and installing the current page.

void DocumentStore::resetForDocument(std::shared_ptr<DocumentSource> source)
{
    forgetArrival();
    setSource(std::move(source));
    m_coverPage = 0;
    setUrl(QUrl());
    clearHistory();
    setIsDirty(false);
    refreshUndoState();
    setSelection({});
}

void DocumentStore::newDocument()
{
    Document document;
    document.pages.append(Page(QStringLiteral("Page 1")));
    resetForDocument(DocumentSource::eager(document, {}));
    setFontWarnings({});
    setPageIndex(0);
    setStatus(QStringLiteral("New document"));
}

void DocumentStore::adopt(const Document& document, const QHash<QString, QByteArray>& images)
{
    resetForDocument(DocumentSource::eager(document, images));
    setPageIndex(0);
}

QList<QPair<QString, QString>> DocumentStore::fontPairs(const QList<FontSubstitution>& fonts)
{
    QList<QPair<QString, QString>> pairs;
    for (const FontSubstitution& font : fonts)
        pairs.append({font.requested, font.used});
    return pairs;
}

void DocumentStore::loadCurrentPage()
{
    // The serial is raised before any return, so a load still in flight from an earlier call is
    // dropped when it lands, even when this call finds no source.
    const quint64 serial = ++m_pageLoadSerial;
    if (!m_source) {
        setPage(std::nullopt);
        return;
    }
    const int index = m_pageIndex;
    // A page the source already holds is installed in this same turn, and the font warnings are
    // left as they are.
    if (m_source->isLoaded(index)) {
        const std::optional<Page> page = m_source->page(index);
        setPage(page ? std::optional<Page>(page->huggingGroups()) : std::nullopt);
        setPageToken(m_pageToken + 1);
        setIsPageLoading(false);
        pageArrived();
        return;
    }
    setIsPageLoading(true);
    // The source pointer and a QPointer are captured, so the background read keeps the source
    // alive and the continuation can tell whether the store is gone.
    const std::shared_ptr<DocumentSource> source = m_source;
    QPointer<DocumentStore> self(this);
    struct Loaded {
        std::optional<Page> page;
        QList<QPair<QString, QString>> fonts;
    };
    Background::run(this, [source, index] {
        Loaded loaded{source->page(index), {}};
        if (loaded.page)
            loaded.fonts = fontPairs(MissingFonts::of(*loaded.page));
        return loaded;
    }, [self, source, index, serial](const Loaded& result) {
            // A load that ended before this continuation was attached runs it at once;
            // the page still lands on a later turn, after the caller is done.
            if (!self)
                return;
            QTimer::singleShot(0, self.data(), [self, source, index, serial, result]() mutable {
                std::optional<Page> loaded = result.page;
                // Stale results are dropped. For example, a load of page 2 started with serial 5
                // is ignored if the page index is now 3 or a newer call has raised the serial to
                // 6.
                if (self->m_pageLoadSerial != serial || self->m_pageIndex != index || self->m_source != source)
                    return;
                // The source may have been written since the load began; its page is the newer.
                if (source->isLoaded(index))
                    loaded = source->page(index);
                self->setPage(loaded ? std::optional<Page>(loaded->huggingGroups()) : std::nullopt);
                self->setPageToken(self->m_pageToken + 1);
                self->setIsPageLoading(false);
                self->pageArrived();
                // Warnings are replaced only when the page reports missing fonts, so an empty list
                // keeps those already shown.
                if (!result.fonts.isEmpty())
                    self->setFontWarnings(result.fonts);
                // A page whose stored data is damaged shows nothing: the status and a note say why.
                if (!loaded) {
                    const QString problem = source->pageProblem(index);
                    if (!problem.isEmpty()) {
                        self->setStatus(problem);
                        QList<QPair<QString, QString>> notes = self->fontWarnings();
                        const QPair<QString, QString> note{QStringLiteral("Import"), problem};
                        // The note is added only once, so loading the same damaged page again does
                        // not repeat it.
                        if (!notes.contains(note)) {
                            notes.append(note);
                            self->setFontWarnings(notes);
                        }
                    }
                }
            });
        });
}
