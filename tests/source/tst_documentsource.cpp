/*
 * Tests DocumentSource, the holder of a document's pages, both when it reads Tavelquill bytes
 * lazily and when it is handed a whole document through eager. The tests check that a page is read
 * only when first asked for and that edits to unread pages stick. They also check that page list
 * operations refuse out-of-range indices and that groups are refitted to their children once a
 * page is held. Adding a picture must yield a separate source, and a reader on another thread must
 * never see a page half replaced.
 */
#include "tests/support/TestSupport.h"

#include "tests/source/ModelSamples.h"

#include "core/source/DocumentSource.h"
#include "core/source/PictureKey.h"
#include "core/source/TavelquillFile.h"

#include <QTest>

#include <atomic>
#include <thread>

namespace {

// Round-trips the document through the file format and opens the bytes lazily; returns null when
// they cannot be read back, which the tests check.
std::shared_ptr<DocumentSource> lqSource(const Document& document, const PictureTable& images = {})
{
    const auto bytes = TavelquillFile::write(document, images);
    auto source = DocumentSource::lqData(*bytes);
    return source.ok() ? *source : nullptr;
}

// A page whose layers all carry the same name, so a torn page would show two names.
Page uniformPage(const QString& id, const QString& name, int version)
{
    // The id stays the same across versions, so each version replaces the page with that id; only
    // the layer names change, e.g. v0 to v7.
    Page page(QStringLiteral("Page"), id);
    for (int i = 0; i < 20; ++i)
        page.layers.append(samples::rectangle(name + QString::number(version), {double(i), 0, 1, 1}));
    return page;
}

} // namespace

class TestDocumentSource : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pagesLoadWhenFirstAsked()
    {
        const Document document = samples::documentOf(3, 25);
        const auto source = lqSource(document);
        QVERIFY(source);
        QCOMPARE(source->pageCount(), 3);
        const auto refs = source->pages();
        QCOMPARE(refs[1].name, QStringLiteral("Page 2"));
        QCOMPARE(refs[1].id, document.pages[1].id);
        QCOMPARE(refs[1].layerCount, 25 + 2); // every tenth layer sits in a group
        // Listing the pages reads only what the list needs; no page is loaded yet.
        QVERIFY(!source->isLoaded(0));
        QVERIFY(!source->isLoaded(1));
        const auto second = source->page(1);
        QVERIFY(second);
        QVERIFY(*second == document.pages[1]);
        QVERIFY(source->isLoaded(1));
        QVERIFY(!source->isLoaded(0));
        // Index 3 is one past the end and -1 is before the start, so neither gives a page.
        QVERIFY(!source->page(3));
        QVERIFY(!source->page(-1));
        // Building the whole document loads every page not loaded so far.
        QVERIFY(source->fullDocument() == document);
        QVERIFY(source->isLoaded(0) && source->isLoaded(2));
    }

    // A page is held with its groups hugging their children from the moment it is read or
    // handed over, nothing moving on the page; a page that refitting changed is no longer
    // the one stored in the file, so writers encode it rather than copy the file's entry.
    void groupsHugTheirChildrenFromTheStart()
    {
        Layer child = samples::rectangle(QStringLiteral("child"), {30, 40, 20, 10});
        Layer loose(LayerKind::makeGroup({child}), QStringLiteral("loose"));
        loose.frame = QRectF(100, 100, 200, 150);
        Page refitted(QStringLiteral("Loose"));
        refitted.layers = {loose};
        Document document = samples::documentOf(1, 12);
        document.pages.append(refitted);
        // The lazy and the eager source are expected to refit alike.
        for (const auto& source : {lqSource(document), DocumentSource::eager(document)}) {
            const std::optional<Page> page = source->page(1);
            QVERIFY(page);
            // The child at (30, 40) inside a group at (100, 100) sits at (130, 140) on the page,
            // so the group shrinks to the child's 20 by 10 bounds while the child stays put.
            QCOMPARE(page->find(QStringLiteral("loose"))->frame, QRectF(130, 140, 20, 10));
            QCOMPARE(page->absoluteOrigin(page->layers.at(0).kind.children.at(0).id), QPointF(130, 140));
            QCOMPARE(source->fullDocument().pages[1], *page);
            QCOMPARE(*source->page(0), document.pages[0]);
        }
        const auto source = lqSource(document);
        // Before loading, both pages are still backed by the file's entries.
        QVERIFY(source->storedPages()[1].archive);
        QVERIFY(source->page(0) && source->page(1));
        QVERIFY(source->storedPages()[0].archive);  // hugged already: still the file's entry
        QVERIFY(!source->storedPages()[1].archive); // refitted: no longer the file's entry
    }

    void renameBeforeLoadingSticks()
    {
        const auto source = lqSource(samples::documentOf(2, 5));
        // Renaming a page that is not loaded changes its name without loading it; index 2 is past
        // the end of two pages.
        QVERIFY(source->rename(1, QStringLiteral("Renamed")));
        QVERIFY(!source->isLoaded(1));
        QCOMPARE(source->page(1)->name, QStringLiteral("Renamed"));
        QVERIFY(!source->rename(2, QStringLiteral("Nope")));
    }

    void pageListOperations()
    {
        const Document document = samples::documentOf(3, 4);
        const auto source = lqSource(document);
        // An index past the end appends and returns where the page went, 3 here; after the next
        // insert the order is Front, Page 1, Page 2, Page 3, New.
        QCOMPARE(source->insert(Page(QStringLiteral("New")), 99), 3);
        QCOMPARE(source->insert(Page(QStringLiteral("Front")), 0), 0);
        QCOMPARE(source->pageCount(), 5);
        QCOMPARE(source->page(0)->name, QStringLiteral("Front"));
        // Front moves from 0 to the end, giving Page 1, Page 2, Page 3, New, Front; moving to the
        // same index, or to 5 with five pages, is refused.
        QVERIFY(source->move(0, 4));
        QCOMPARE(source->pages().last().name, QStringLiteral("Front"));
        QVERIFY(!source->move(2, 2));
        QVERIFY(!source->move(0, 5));
        // Removes Page 2, the document's second page, and hands it back, so Page 3 moves up to
        // index 1.
        const auto removed = source->remove(1);
        QVERIFY(removed);
        QVERIFY(*removed == document.pages[1]);
        QVERIFY(!source->remove(7));
        QCOMPARE(source->indexOf(document.pages[2].id), std::optional<int>(1));
        Page changed = *source->page(0);
        changed.layers.clear();
        // Replacing page 0 with a copy that has no layers updates its listed layer count; index 9
        // is out of range.
        QVERIFY(source->replacePage(changed, 0));
        QCOMPARE(source->pages().first().layerCount, 0);
        QVERIFY(!source->replacePage(changed, 9));
    }

    void addingLeavesTheOriginalAlone()
    {
        // The arguments after the document are: no pictures, cover page 0 and origin Sketch.
        const auto source = DocumentSource::eager(samples::documentOf(1, 3), {}, 0, QStringLiteral("Sketch"));
        const QByteArray bytes = QByteArrayLiteral("picture bytes");
        const QString key = PictureKey::of(bytes);
        // Adding a picture gives a new source with the picture, the same pages and the same
        // origin; the original keeps no picture and its own page names.
        const auto added = source->adding(bytes, key);
        QVERIFY(added != source);
        QCOMPARE(added->images().value(key), bytes);
        QVERIFY(source->images().isEmpty());
        QCOMPARE(added->pageCount(), 1);
        QCOMPARE(added->origin(), std::optional<QString>(QStringLiteral("Sketch")));
        added->rename(0, QStringLiteral("Other"));
        QCOMPARE(source->pages().first().name, QStringLiteral("Page 1"));
    }

    void coverPageAndImagesComeFromTheFile()
    {
        const QByteArray bytes = QByteArrayLiteral("not really a png");
        TavelquillFile::Options options;
        options.coverPage = 2;
        Document document = samples::documentOf(3, 1);
        document.pages[1].layers.append(Layer(LayerKind::makeImage(PictureKey::of(bytes)), QStringLiteral("picture")));
        const auto file = TavelquillFile::write(document, {{PictureKey::of(bytes), bytes}}, options);
        const auto source = DocumentSource::lqData(*file);
        QVERIFY(source.ok());
        QCOMPARE((*source)->coverPage(), 2);
        QCOMPARE((*source)->images().value(PictureKey::of(bytes)), bytes);
        // A cover page of 5 on an empty document reads back as 0.
        QVERIFY(DocumentSource::eager(Document{}, {}, 5)->coverPage() == 0);
    }

    void backgroundReaderRacesReplacePage()
    {
        Document document;
        for (int i = 0; i < 4; ++i)
            document.pages.append(uniformPage(QStringLiteral("p%1").arg(i), QStringLiteral("v"), 0));
        const auto source = lqSource(document);
        QVERIFY(source);
        std::atomic<bool> stop = false;
        std::atomic<int> torn = 0;
        std::atomic<int> reads = 0;
        // Counts layers whose name differs from the first layer's; computing the signature walks
        // the whole page while the main thread keeps replacing pages.
        auto check = [&](const Page& page) {
            for (const Layer& layer : page.layers) {
                if (layer.name != page.layers.first().name)
                    ++torn;
            }
            page.contentSignature();
            ++reads;
        };
        // Reads every page, the whole document, the pictures and the page list over and over until
        // told to stop.
        std::thread reader([&] {
            while (!stop) {
                for (int i = 0; i < source->pageCount(); ++i) {
                    if (auto page = source->page(i))
                        check(*page);
                }
                for (const Page& page : source->fullDocument().pages)
                    check(page);
                source->images();
                source->pages();
            }
        });
        // Version 300 is the last and 300 % 4 is 0, so page 0 ends with v300.
        for (int version = 1; version <= 300; ++version) {
            const int index = version % 4;
            source->replacePage(uniformPage(QStringLiteral("p%1").arg(index), QStringLiteral("v"), version), index);
            // Every 50 versions a page is inserted, moved to the front, renamed and removed again,
            // so the count stays at 4 while indices shift under the reader.
            if (version % 50 == 0) {
                const int at = source->insert(uniformPage(QStringLiteral("x%1").arg(version), QStringLiteral("x"), 0), 2);
                source->move(at, 0);
                source->rename(0, QStringLiteral("moved"));
                QVERIFY(source->remove(0));
            }
            // Edits a copy of a page the source just handed out, while the reader may hold copies
            // of that same page.
            Page edited = *source->page(index);
            edited.updateLayer(edited.layers.first().id, [](Layer& l) { l.rotation += 1; });
        }
        // Waits until the reader has done some reads, so the race has really run before it is
        // stopped.
        QVERIFY(tq::test::waitUntil([&] { return reads > 50; }));
        stop = true;
        reader.join();
        QCOMPARE(torn.load(), 0);
        QCOMPARE(source->pageCount(), 4);
        QCOMPARE(source->page(0)->layers.first().name, QStringLiteral("v300"));
    }
};

TQ_TEST_CORE_MAIN(TestDocumentSource)
#include "tst_documentsource.moc"
