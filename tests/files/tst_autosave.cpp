/*
 * Tests autosave and crash recovery of DocumentStore against a real recovery folder inside a fresh
 * temporary directory. Each test slot first gets its own folder and a short autosave delay from
 * init(). It then drives a store through edits, saves, autosaves, quits and restores, and checks
 * the snapshot (.lq) and sidecar (.json) files that appear, move or vanish. cleanup() drains the
 * shared recovery queue so that no background write spills into the next test's folder. The
 * helpers make an edit, block on futures or save callbacks by pumping the event loop, or hold the
 * queue busy to stand in for a slow write. main() runs either the suite or, with --edit-and-idle,
 * a child process that the suite kills to test recovery after a crash.
 */
#include "core/source/DocumentSource.h"
#include "core/source/ZipArchive.h"
#include "document/DocumentStore.h"
#include "files/AtomicWrite.h"
#include "files/QuitNotes.h"
#include "files/RecoveryQueue.h"
#include "platform/Bookmark.h"
#include "tests/document/StoreFixtures.h"
#include "tests/files/FileFixtures.h"
#include "tests/support/TestSupport.h"

#include <QFuture>
#include <QProcess>
#include <QThread>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace filefixtures;
using namespace storefixtures;
using namespace std::chrono_literals;

namespace {

// JSON written with single quotes, for readable tables.
QByteArray json(const char* text) { return QByteArray(text).replace('\'', '"'); }

// Makes one undoable "Move" edit that sets the left edge of the current page's first layer to x;
// the tests use it to create unsaved work and arm the autosave. It needs a current page with at
// least one layer, because first() on an empty list is not valid.
void moveFirstLayer(DocumentStore& store, double x)
{
    const QString id = store.page()->layers.first().id;
    store.edit({id}, QStringLiteral("Move"), std::nullopt, [x](Layer& layer) { layer.frame.moveLeft(x); });
}

// Truncates or creates the file and writes the bytes. A failing QVERIFY here returns only from
// this helper, but QTest still records the failure against the running test.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Content that is not a JSON object gives an empty QJsonObject, so later value() lookups come back
// undefined rather than failing.
QJsonObject sidecarOf(const QString& path) { return QJsonDocument::fromJson(readAll(path)).object(); }

// Restores and waits until the result is applied: whether it was, none when it never came.
std::optional<bool> restoreAndWait(DocumentStore& store, const DocumentStore::Recovery& recovery)
{
    // Waits up to 30 s. A future that finishes without any result maps to nullopt, which keeps
    // "never applied" apart from an explicit false. The resultCount() check is needed because
    // result() needs a result to be present.
    const QFuture<bool> done = store.restoreFromRecovery(recovery);
    if (!tq::test::waitUntil([&] { return done.isFinished(); }, 30000) || done.resultCount() == 0)
        return std::nullopt;
    return done.result();
}

// Holds the recovery queue at one block until released (or, as a fail-safe, a minute
// later), as a long write ahead of the others would.
class QueueHold {
public:
    // Posts a task that blocks one queue worker on the condition variable. The lambda captures the
    // shared_ptr by value, so State stays alive even if the task only starts after this QueueHold
    // is gone.
    QueueHold()
    {
        RecoveryQueue::shared().post([state = m_state] {
            std::unique_lock lock(state->mutex);
            // The predicate returns at once when release() ran before the task began waiting, and
            // it absorbs spurious wakeups. The one-minute bound keeps a test that never releases
            // from stalling the queue for good.
            state->wake.wait_for(lock, std::chrono::minutes(1), [&] { return state->released; });
        });
    }
    // Leaving the scope releases the queue, so a test that returns early on a failed check still
    // lets later writes run.
    ~QueueHold() { release(); }
    // The flag is set under the mutex so the waiter cannot check it and then sleep past the
    // notify. The notify comes after the lock is dropped, so the woken task does not block on it
    // again.
    void release()
    {
        {
            const std::lock_guard lock(m_state->mutex);
            m_state->released = true;
        }
        m_state->wake.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        bool released = false;
    };
    // Shared between this holder and the posted task, which may outlive it.
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Returns nullopt when the callback has not run by the time waitUntil gives up, or else the flag
// that save passed to it.
std::optional<bool> saveAndWait(DocumentStore& store)
{
    std::optional<bool> saved;
    store.save([&](bool ok) { saved = ok; });
    tq::test::waitUntil([&] { return saved.has_value(); });
    return saved;
}

// Returns NaN when the snapshot can't be read. NaN compares unequal to every number, so a QCOMPARE
// against an expected x fails instead of dereferencing an empty result.
double firstXIn(const QString& snapshot)
{
    const auto contents = TavelquillFile::readFile(snapshot);
    return contents ? contents->document.pages.first().layers.first().frame.x() : qQNaN();
}

// The crashing side of killedProcessLosesNothing: edits a document, then idles until killed.
int runEditingChild()
{
    DocumentStore::installAutosave();
    DocumentStore::setRecoveryDirOverride(qEnvironmentVariable("TQ_RECOVERY_DIR"));
    DocumentStore::setAutosaveDelay(300ms);
    DocumentStore store;
    store.adopt(pages(2), {});
    moveFirstLayer(store, 123);
    return QCoreApplication::exec();
}

} // namespace

// Autosave and recovery with a real recovery folder in a temporary directory.
class TestAutosave : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    // The folder is not created here. Tests that write into it call mkpath themselves, and
    // missingFolderListsNothing relies on it not existing yet.
    QString recovery() const { return m_dir->filePath(QStringLiteral("Recovery")); }
    // A snapshot and its sidecar share the store's autosaveID as their stem and differ only in
    // extension.
    QString snapshotOf(const DocumentStore& store) const
    {
        return QDir(recovery()).filePath(store.autosaveID() + QStringLiteral(".lq"));
    }
    QString sidecarPath(const DocumentStore& store) const
    {
        return QDir(recovery()).filePath(store.autosaveID() + QStringLiteral(".json"));
    }

private Q_SLOTS:
    // Runs once for the whole suite, before any test's init().
    void initTestCase() { DocumentStore::installAutosave(); }

    // Resetting the unique_ptr destroys the previous QTemporaryDir, which removes it by default,
    // so each test starts with an empty tree. The 150 ms delay keeps timer-driven autosaves quick.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        DocumentStore::setRecoveryDirOverride(recovery());
        DocumentStore::setAutosaveDelay(150ms);
    }

    // Lets every queued write or removal finish while this test's override is still in force, so
    // none of them lands in the next test's folder.
    void cleanup() { DocumentStore::drainRecoveryQueue(); }

    // Clears the override to check the built-in location. It must lie under the temporary home
    // that main() set up through isolateEnvironment, and end in Tavelquill/Recovery.
    void recoveryFolderDefault()
    {
        DocumentStore::setRecoveryDirOverride(std::nullopt);
        QVERIFY(DocumentStore::recoveryDir().endsWith(QStringLiteral("/Tavelquill/Recovery")));
        QVERIFY(DocumentStore::recoveryDir().startsWith(tq::test::temporaryHome()));
    }

    // An edit alone must produce both files once the delay passes. The sidecar's appearance is the
    // signal to stop waiting, and the drain then makes sure the snapshot write has finished. An
    // untitled document has a null "original" and no "bookmark" key.
    void untitledEditWritesSnapshotAndSidecar()
    {
        DocumentStore store;
        store.adopt(pages(2), {});
        moveFirstLayer(store, 33);
        QVERIFY(tq::test::waitUntil([&] { return QFile::exists(sidecarPath(store)); }));
        DocumentStore::drainRecoveryQueue();
        const auto contents = TavelquillFile::readFile(snapshotOf(store));
        QVERIFY(contents.ok());
        QCOMPARE(contents->document.pages.size(), 2);
        QCOMPARE(contents->document.pages.first().layers.first().frame.x(), 33.0);
        const QJsonObject sidecar = sidecarOf(sidecarPath(store));
        QVERIFY(sidecar.value(QStringLiteral("original")).isNull());
        QVERIFY(!sidecar.contains(QStringLiteral("bookmark")));
    }

    // Edits about every 20 ms for up to 1.5 s. A delay that restarted on each edit would never
    // run, since the gaps never reach 200 ms. The loop ends as soon as the snapshot exists, so it
    // passes only if the first edit's deadline holds, which gives roughly 200 ms plus the write
    // time.
    void laterEditsDoNotPostponeTheAutosave()
    {
        DocumentStore::setAutosaveDelay(200ms);
        DocumentStore store;
        store.adopt(pages(1), {});
        QElapsedTimer burst;
        burst.start();
        bool writtenDuringBurst = false;
        for (int i = 0; burst.elapsed() < 1500 && !writtenDuringBurst; ++i) {
            moveFirstLayer(store, i);
            QTest::qWait(20);
            writtenDuringBurst = QFile::exists(snapshotOf(store));
        }
        QVERIFY(writtenDuringBurst);
    }

    // Marking the store clean removes both files. A second edit arms the autosave again, and
    // marking clean before it fires disarms it, so the drain writes nothing.
    void cleanFlagRemovesFilesAndDisarms()
    {
        DocumentStore store;
        store.adopt(pages(1), {});
        moveFirstLayer(store, 1);
        QVERIFY(tq::test::waitUntil([&] { return QFile::exists(sidecarPath(store)); }));
        store.setIsDirty(false);
        DocumentStore::drainRecoveryQueue();
        QVERIFY(!QFile::exists(snapshotOf(store)));
        QVERIFY(!QFile::exists(sidecarPath(store)));

        moveFirstLayer(store, 2);
        QVERIFY(store.autosaveArmed());
        store.setIsDirty(false); // before the armed autosave runs
        QVERIFY(!store.autosaveArmed());
        DocumentStore::drainRecoveryQueue();
        QVERIFY(!QFile::exists(snapshotOf(store)));
    }

    // The FakeChooser's answer stands in for the user's chosen path for save(). After an edit the
    // sidecar records that path under "original" and a base64 bookmark that resolves back to it.
    void savedDocumentKeepsItsPathAndBookmark()
    {
        FakeChooser chooser;
        chooser.answer = m_dir->filePath(QStringLiteral("kept.lq"));
        DocumentStore store;
        store.adopt(pages(1), {});
        bool saved = false;
        store.save([&](bool ok) { saved = ok; });
        QVERIFY(tq::test::waitUntil([&] { return saved; }));
        moveFirstLayer(store, 4);
        QVERIFY(store.autosaveNow().isValid());
        DocumentStore::drainRecoveryQueue();
        const QJsonObject sidecar = sidecarOf(sidecarPath(store));
        QCOMPARE(sidecar.value(QStringLiteral("original")).toString(), *chooser.answer);
        const QByteArray bookmark = QByteArray::fromBase64(sidecar.value(QStringLiteral("bookmark")).toString().toLatin1());
        QCOMPARE(Bookmark::resolve(bookmark), chooser.answer);
    }

    // 40 pages with over 300 layers each make the snapshot take long enough for 50 edits on the
    // main thread to overlap it. The snapshot must still be readable and hold one of the values
    // the edits set, from 0.5 up to 50.
    void snapshotWhileTheMainThreadKeepsEditing()
    {
        Document big = pages(40);
        for (Page& page : big.pages) {
            for (int i = 0; i < 300; ++i)
                page.layers.append(rect(page.name + QString::number(i), QRectF(i, i, 5, 5)));
        }
        DocumentStore store;
        store.adopt(big, {});
        moveFirstLayer(store, 0.5);
        QFuture<bool> written = store.autosaveNow();
        for (int i = 1; i <= 50; ++i)
            moveFirstLayer(store, i);
        DocumentStore::drainRecoveryQueue();
        QVERIFY(written.isFinished());
        QVERIFY(written.result());
        const auto contents = TavelquillFile::readFile(snapshotOf(store));
        QVERIFY(contents.ok());
        QCOMPARE(contents->document.pages.size(), 40);
        const double x = contents->document.pages.first().layers.first().frame.x();
        QVERIFY2(x >= 0 && x <= 50, qPrintable(QString::number(x)));
    }

    // The recovery folder is placed under a plain file, so it can never be created and both
    // snapshots report false. A store with no unsaved work afterwards still gets true from
    // autosaveNow, so the earlier failures do not carry over to it.
    void quittingLearnsOfAFailedSnapshot()
    {
        writeFile(m_dir->filePath(QStringLiteral("plain-file")), "x");
        DocumentStore::setRecoveryDirOverride(m_dir->filePath(QStringLiteral("plain-file/Recovery")));
        DocumentStore first;
        DocumentStore second;
        first.adopt(pages(1), {});
        second.adopt(pages(1), {});
        moveFirstLayer(first, 1);
        moveFirstLayer(second, 1);
        const QFuture<bool> a = first.autosaveNow();
        const QFuture<bool> b = second.autosaveNow();
        DocumentStore::drainRecoveryQueue();
        QVERIFY(a.isFinished() && b.isFinished());
        QVERIFY(!a.result());
        QVERIFY(!b.result());
        DocumentStore clean;
        QVERIFY(clean.autosaveNow().result());
    }

    // A document its snapshot could not hold writes none: the snapshot written before
    // stays as it was, readable, rather than being replaced by one that could not be read.
    void snapshotPastABoundKeepsTheLastOne()
    {
        DocumentStore store;
        store.adopt(pages(2), {});
        moveFirstLayer(store, 1);
        QFuture<bool> first = store.autosaveNow();
        DocumentStore::drainRecoveryQueue();
        QVERIFY(first.result());
        const QByteArray before = readAll(snapshotOf(store));
        moveFirstLayer(store, 2);
        TavelquillFile::Limits limits;
        limits.pageEntrySize = 300;
        TavelquillFile::setLimits(limits);
        QFuture<bool> second = store.autosaveNow();
        DocumentStore::drainRecoveryQueue();
        TavelquillFile::setLimits(TavelquillFile::Limits{});
        QVERIFY(!second.result());
        QCOMPARE(readAll(snapshotOf(store)), before);
        const auto contents = TavelquillFile::readFile(snapshotOf(store));
        QVERIFY(contents.ok());
        QCOMPARE(contents->document.pages.first().layers.first().frame.x(), 1.0);
    }

    // In each sidecar, "@" becomes the temporary folder's path and "#renamed" becomes a bookmark
    // made for gone.lq before it was renamed. Expected "-" means no original. For example, a path
    // to photo.png resolves to photo.png.lq, a .txt or relative path resolves to nothing, and a
    // bad bookmark falls back to the stored path.
    void originalIsResolved_data()
    {
        QTest::addColumn<QByteArray>("sidecar");
        QTest::addColumn<QString>("expected"); // relative to the temporary folder; "-" for none
        QTest::newRow("untitled") << json("{'original':null}") << "-";
        QTest::newRow("existing") << json("{'original':'@/doc.lq'}") << "doc.lq";
        QTest::newRow("missing native file") << json("{'original':'@/lost.lq'}") << "lost.lq";
        QTest::newRow("normalised name") << json("{'original':'@/photo.png'}") << "photo.png.lq";
        QTest::newRow("other kind of file") << json("{'original':'@/notes.txt'}") << "-";
        QTest::newRow("relative path") << json("{'original':'doc.lq'}") << "-";
        QTest::newRow("not a string") << json("{'original':7}") << "-";
        QTest::newRow("not json") << QByteArray("{garbage") << "-";
        QTest::newRow("bad bookmark") << json("{'original':'@/doc.lq','bookmark':'!!'}") << "doc.lq";
        QTest::newRow("bookmark of renamed") << json("{'original':'@/gone.lq','bookmark':'#renamed'}")
                                             << "renamed.lq";
    }

    // Sets up doc.lq, notes.txt, photo.png.lq and a renamed.lq that the bookmark still tracks
    // under its old name gone.lq. It then writes a single abc.json/abc.lq pair, so exactly one
    // recovery must be listed with both paths and the resolved original.
    void originalIsResolved()
    {
        QFETCH(QByteArray, sidecar);
        QFETCH(QString, expected);
        const QDir dir(m_dir->path());
        QVERIFY(dir.mkpath(recovery()));
        writeFile(dir.filePath(QStringLiteral("doc.lq")), "x");
        writeFile(dir.filePath(QStringLiteral("notes.txt")), "x");
        writeFile(dir.filePath(QStringLiteral("photo.png.lq")), "x");
        writeFile(dir.filePath(QStringLiteral("gone.lq")), "x");
        const QByteArray bookmark = Bookmark::create(dir.filePath(QStringLiteral("gone.lq")))->toBase64();
        QVERIFY(QFile::rename(dir.filePath(QStringLiteral("gone.lq")), dir.filePath(QStringLiteral("renamed.lq"))));
        // "@" is replaced before the bookmark is inserted, so the substitution never touches the
        // bookmark's base64 text. Base64 also never contains '@' or '#'.
        sidecar.replace("@", m_dir->path().toUtf8()).replace("#renamed", bookmark);
        writeFile(QDir(recovery()).filePath(QStringLiteral("abc.json")), sidecar);
        writeFile(QDir(recovery()).filePath(QStringLiteral("abc.lq")), "x");

        const QList<DocumentStore::Recovery> found = DocumentStore::pendingRecoveries();
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0].snapshot, QDir(recovery()).filePath(QStringLiteral("abc.lq")));
        QCOMPARE(found[0].sidecar, QDir(recovery()).filePath(QStringLiteral("abc.json")));
        const std::optional<QString> want = expected == QStringLiteral("-") ? std::nullopt
                                                                            : std::optional<QString>(dir.filePath(expected));
        QCOMPARE(found[0].original, want);
    }

    // init() never creates the folder, so listing one that does not exist must yield an empty
    // list.
    void missingFolderListsNothing() { QVERIFY(DocumentStore::pendingRecoveries().isEmpty()); }

    // The crashed store goes out of scope with its files still on disk. Restoring takes over its
    // file name and page count and leaves the store dirty. The restored store then writes a
    // snapshot under its own autosaveID, and the crashed one's snapshot and sidecar are removed.
    void restoreMakesTheWorkUnsavedUnderTheNewName()
    {
        const QString original = m_dir->filePath(QStringLiteral("story.lq"));
        QString oldSnapshot;
        QString oldSidecar;
        {
            DocumentStore crashed;
            crashed.adopt(pages(3), {});
            crashed.setUrl(QUrl::fromLocalFile(original));
            moveFirstLayer(crashed, 61);
            crashed.autosaveNow();
            DocumentStore::drainRecoveryQueue();
            oldSnapshot = snapshotOf(crashed);
            oldSidecar = sidecarPath(crashed);
        }
        const QList<DocumentStore::Recovery> found = DocumentStore::pendingRecoveries();
        QCOMPARE(found.size(), 1);
        DocumentStore store;
        QCOMPARE(restoreAndWait(store, found[0]), std::optional<bool>(true));
        QCOMPARE(store.status(), QStringLiteral("Restored unsaved work on story.lq"));
        QCOMPARE(store.url().toLocalFile(), original);
        QVERIFY(store.isDirty());
        QCOMPARE(store.source()->pageCount(), 3);
        QCOMPARE(x(store, QStringLiteral("P0-a")), 61.0);
        DocumentStore::drainRecoveryQueue();
        QVERIFY(QFile::exists(snapshotOf(store)));
        QVERIFY(!QFile::exists(oldSnapshot));
        QVERIFY(!QFile::exists(oldSidecar));
    }

    // The snapshot is read and decoded on the reader threads, as a file being opened is:
    // the call returns at once, and until the result is applied the window keeps what it
    // showed, says that it is restoring, and counts as showing the recovered file.
    void restoreReadsOffTheMainThread()
    {
        const QString original = m_dir->filePath(QStringLiteral("large.lq"));
        {
            DocumentStore crashed;
            crashed.adopt(pages(2), {});
            crashed.setUrl(QUrl::fromLocalFile(original));
            moveFirstLayer(crashed, 47);
            QVERIFY(crashed.autosaveNow().result());
        }
        const QList<DocumentStore::Recovery> found = DocumentStore::pendingRecoveries();
        QCOMPARE(found.size(), 1);
        DocumentStore store;
        // Gives the store a document of its own, so the test can check that the source stays the
        // same object while the restore is still pending.
        store.newDocument();
        const std::shared_ptr<DocumentSource> before = store.source();
        const QFuture<bool> done = store.restoreFromRecovery(found[0]);
        // The snapshot is still being read, so the call returns an unfinished future while the
        // store reports loading, not vacant, the recovered file's URL as opening, and the
        // restoring status.
        QVERIFY(!done.isFinished());
        QVERIFY(store.isLoading());
        QVERIFY(!store.isVacant());
        QCOMPARE(store.openingUrl().toLocalFile(), original);
        QCOMPARE(store.status(), QStringLiteral("Restoring unsaved work\u2026"));
        QCOMPARE(store.source(), before);
        QVERIFY(tq::test::waitUntil([&] { return done.isFinished(); }, 30000));
        QVERIFY(done.result());
        QVERIFY(!store.isLoading());
        // Once the result is applied, the opening URL is cleared and the recovered file becomes
        // the store's URL.
        QVERIFY(store.openingUrl().isEmpty());
        QCOMPARE(store.url().toLocalFile(), original);
        QCOMPARE(x(store, QStringLiteral("P0-a")), 47.0);
    }

    // A snapshot after an edit on one page reuses the other pages' encoded bytes as they
    // were in the snapshot before, and restores to exactly the edited document.
    void snapshotAfterAnEditReusesTheOtherPages()
    {
        const Document document = pages(3);
        DocumentStore store;
        store.adopt(document, {});
        moveFirstLayer(store, 17);
        QVERIFY(store.autosaveNow().result());
        const QByteArray first = readAll(snapshotOf(store));
        // Switching pages finishes asynchronously, so the edit waits until page P2 is current;
        // otherwise it would move a layer on page 0.
        store.setPageIndex(2);
        QVERIFY(tq::test::waitUntil([&] { return store.page() && store.page()->name == QStringLiteral("P2"); }));
        moveFirstLayer(store, 29);
        QVERIFY(store.autosaveNow().result());
        const QByteArray second = readAll(snapshotOf(store));

        // Reads a page's stored zip entry with a 16 MiB cap (1 << 24). It yields empty bytes when
        // the archive or entry can't be read.
        const auto storedPage = [](const QByteArray& archive, const QString& id) {
            const auto zip = ZipReader::open(archive);
            return zip ? (*zip)->readStored(TavelquillFile::pageEntryName(id), 1 << 24).valueOr({}).bytes : QByteArray();
        };
        for (int page : {0, 1}) {
            const QString id = document.pages[page].id;
            // The non-empty check keeps two failed reads, both empty, from passing the comparison
            // below as "reused".
            QVERIFY(!storedPage(second, id).isEmpty());
            QCOMPARE(storedPage(second, id), storedPage(first, id));
        }
        QVERIFY(storedPage(second, document.pages[2].id) != storedPage(first, document.pages[2].id));

        const QList<DocumentStore::Recovery> found = DocumentStore::pendingRecoveries();
        QCOMPARE(found.size(), 1);
        DocumentStore restored;
        QCOMPARE(restoreAndWait(restored, found[0]), std::optional<bool>(true));
        // The snapshot that mixes reused and newly encoded pages must restore to exactly the
        // store's current document.
        QCOMPARE(restored.source()->fullDocument(), store.source()->fullDocument());
    }

    void partlyReadableSnapshotRestoresWhatFits_data()
    {
        QTest::addColumn<bool>("damagedPage");
        QTest::addColumn<bool>("tooLongText");
        QTest::addColumn<QString>("note");
        QTest::newRow("damaged page") << true << false << QStringLiteral("The page “P1” couldn't be read and is empty");
        QTest::newRow("text beyond the memory budget")
            << false << true << QStringLiteral("The text “Too long” was left out: laying it out would need more memory");
    }

    // A page that cannot be read, or a text too long to lay out within the memory budget,
    // costs only itself: the rest is restored, a note says what was left out, and the whole
    // snapshot is kept where the next launch does not offer it again.
    void partlyReadableSnapshotRestoresWhatFits()
    {
        QFETCH(bool, damagedPage);
        QFETCH(bool, tooLongText);
        QFETCH(QString, note);
        Document document = pages(2);
        if (tooLongText) {
            TextRun run;
            run.string = QString(1'800'000, QLatin1Char('w'));
            Layer text(LayerKind::makeText(run), QStringLiteral("Too long"));
            text.name = QStringLiteral("Too long");
            document.pages[1].layers.append(text);
        }
        const QByteArray bytes = damagedPage ? withDamagedPage(document, 1) : TavelquillFile::write(document, {}).value();
        QVERIFY(QDir().mkpath(recovery()));
        const QString snapshot = QDir(recovery()).filePath(QStringLiteral("partly.lq"));
        writeFile(snapshot, bytes);
        writeFile(QDir(recovery()).filePath(QStringLiteral("partly.json")), json("{'original':null}"));

        const QList<DocumentStore::Recovery> found = DocumentStore::pendingRecoveries();
        QCOMPARE(found.size(), 1);
        DocumentStore store;
        QCOMPARE(restoreAndWait(store, found[0]), std::optional<bool>(true));
        QCOMPARE(store.status(), QStringLiteral("Restored unsaved work \u00B7 2 notes"));
        QVERIFY(store.isDirty());
        const Document restored = store.source()->fullDocument();
        QCOMPARE(restored.pages.size(), 2);
        QCOMPARE(restored.pages[0], document.pages[0]);
        QCOMPARE(restored.pages[1].name, QStringLiteral("P1"));
        QCOMPARE(restored.pages[1].layers.size(), damagedPage ? 0 : 3);
        QVERIFY(!restored.pages[1].contains(QStringLiteral("Too long")));
        const QList<QPair<QString, QString>> notes = store.fontWarnings();
        QCOMPARE(notes.size(), 2);
        // Only the first note's kind and opening text are checked; the second note is only
        // counted.
        QCOMPARE(notes[0].first, QStringLiteral("Import")); // the window counts these as notes
        QVERIFY2(notes[0].second.startsWith(note), qPrintable(notes[0].second));
        DocumentStore::drainRecoveryQueue();
        QCOMPARE(readAll(QDir(recovery()).filePath(QStringLiteral("Partly Restored/partly.lq"))), bytes);
        // Only the restored store's own new snapshot is offered at the next launch.
        const QList<DocumentStore::Recovery> after = DocumentStore::pendingRecoveries();
        QCOMPARE(after.size(), 1);
        QCOMPARE(after[0].snapshot, snapshotOf(store));
    }

    // A snapshot that is not a document fails the restore: the store raises an alarm and keeps its
    // own one-page, clean document. Both files are moved under "Unreadable/", and the listing no
    // longer offers them.
    void unreadableSnapshotIsKeptAside()
    {
        QVERIFY(QDir().mkpath(recovery()));
        const QString snapshot = QDir(recovery()).filePath(QStringLiteral("broken.lq"));
        writeFile(snapshot, "not a document");
        writeFile(QDir(recovery()).filePath(QStringLiteral("broken.json")), json("{'original':null}"));
        DocumentStore store;
        store.adopt(pages(1), {});
        const QList<DocumentStore::Recovery> found = DocumentStore::pendingRecoveries();
        QCOMPARE(found.size(), 1);
        QCOMPARE(restoreAndWait(store, found[0]), std::optional<bool>(false));
        QVERIFY(store.alarm().has_value());
        QVERIFY(!store.isDirty());
        QCOMPARE(store.source()->pageCount(), 1);
        DocumentStore::drainRecoveryQueue();
        QCOMPARE(readAll(QDir(recovery()).filePath(QStringLiteral("Unreadable/broken.lq"))), QByteArray("not a document"));
        QVERIFY(QFile::exists(QDir(recovery()).filePath(QStringLiteral("Unreadable/broken.json"))));
        QVERIFY(DocumentStore::pendingRecoveries().isEmpty());
    }

    // Files aside of snapshots and sidecars that a killed process was writing are removed
    // when the folder is listed at launch; one a running write holds locked stays, and so
    // does anything not named as ours.
    void launchRemovesWhatKilledWritesLeft()
    {
        QVERIFY(QDir().mkpath(recovery()));
        const QStringList left{QStringLiteral(".0A1B.lq.tavelquill-Ab12Cd"), QStringLiteral(".0A1B.json.tavelquill-Xy34Zw")};
        const QStringList kept{QStringLiteral(".2C3D.lq.tavelquill-Run123"), QStringLiteral(".notes.txt.tavelquill-Ab12Cd"),
                               QStringLiteral(".0A1B.lq.Ab12Cd"), QStringLiteral("0A1B.lq")};
        for (const QString& name : left + kept)
            writeFile(QDir(recovery()).filePath(name), "half");
        // Takes the exclusive non-blocking flock that a running write holds. The descriptor stays
        // open until after the drain, so the lock lasts through the cleanup.
        const int running = ::open(QFile::encodeName(QDir(recovery()).filePath(kept[0])).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(running >= 0);
        QCOMPARE(::flock(running, LOCK_EX | LOCK_NB), 0);
        QCOMPARE(DocumentStore::pendingRecoveries().size(), 1);
        DocumentStore::drainRecoveryQueue();
        ::close(running);
        QStringList expected = kept;
        expected.sort();
        // QDir::Hidden is needed to list the dot-files. The entries are sorted by name to match
        // the sorted kept list, so the check fails on any extra or missing file.
        QCOMPARE(QDir(recovery()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    }

    // Snapshots carry no preview: drawing one can take as long as the page takes to draw,
    // which would hold up every snapshot behind it (and the quit's).
    void snapshotsDrawNoPreview()
    {
        int drawn = 0;
        TavelquillFile::setPreviewRenderer([&](const Page&, const PictureTable&, double) {
            ++drawn;
            QImage image(4, 4, QImage::Format_ARGB32);
            image.fill(Qt::red);
            return image;
        });
        DocumentStore store;
        store.adopt(pages(2), {});
        moveFirstLayer(store, 8);
        QVERIFY(store.autosaveNow().result());
        DocumentStore::drainRecoveryQueue();
        TavelquillFile::setPreviewRenderer({});
        QCOMPARE(drawn, 0);
        const auto zip = ZipReader::open(readAll(snapshotOf(store)));
        QVERIFY(zip.ok());
        QVERIFY(!(*zip)->read(QStringLiteral("preview.png"), 1 << 20).ok());
        QCOMPARE(firstXIn(snapshotOf(store)), 8.0);
    }

    // A snapshot of a document unchanged since the last one is not written again (a quit
    // soon after an autosave costs nothing): the file only becomes current, as its date
    // tells when the work was last recorded. A change, or a new file name, writes it anew.
    void unchangedSnapshotIsOnlyMarkedCurrent()
    {
        const auto inode = [](const QString& path) {
            struct stat info {};
            return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? quint64(info.st_ino) : 0;
        };
        DocumentStore store;
        store.adopt(pages(1), {});
        moveFirstLayer(store, 5);
        QVERIFY(store.autosaveNow().result());
        const QString snapshot = snapshotOf(store);
        const quint64 first = inode(snapshot);
        const QDateTime past = QDateTime::currentDateTime().addSecs(-3600);
        QFile file(snapshot);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.setFileTime(past, QFileDevice::FileModificationTime));
        file.close();

        QVERIFY(store.autosaveNow().result());
        QCOMPARE(inode(snapshot), first);
        QVERIFY(QFileInfo(snapshot).lastModified() > past.addSecs(1800));

        // A change replaces the file, which shows as a new inode and x = 6. So does giving the
        // store a URL, and the sidecar then records the new name.
        moveFirstLayer(store, 6);
        QVERIFY(store.autosaveNow().result());
        QVERIFY(inode(snapshot) != first);
        QCOMPARE(firstXIn(snapshot), 6.0);

        const quint64 second = inode(snapshot);
        store.setUrl(QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("named.lq"))));
        QVERIFY(store.autosaveNow().result());
        QVERIFY(inode(snapshot) != second);
        QCOMPARE(sidecarOf(sidecarPath(store)).value(QStringLiteral("original")).toString(), m_dir->filePath(QStringLiteral("named.lq")));

        // Removed meanwhile (the document was saved, then changed back): written again.
        QFile::remove(snapshot);
        QVERIFY(store.autosaveNow().result());
        QCOMPARE(firstXIn(snapshot), 6.0);
    }

    // The quit's snapshot leaves a note first, written at once even while the queue is
    // busy; until the snapshot is on disk the last one stays as it was and the note says
    // which work it lacks. Once written, the note goes.
    void quitNoteStaysUntilTheSnapshotIsWritten()
    {
        FakeChooser chooser;
        chooser.answer = m_dir->filePath(QStringLiteral("poster.lq"));
        DocumentStore store;
        store.adopt(pages(1), {});
        QCOMPARE(saveAndWait(store), std::optional<bool>(true));
        moveFirstLayer(store, 1);
        QVERIFY(store.autosaveNow().result());
        moveFirstLayer(store, 2);

        QueueHold hold;
        const QFuture<bool> atQuit = store.autosaveAtQuit();
        QVERIFY(tq::test::waitUntil([&] { return !QuitNotes::pending(recovery()).isEmpty(); }));
        QVERIFY(!DocumentStore::drainRecoveryQueue(std::chrono::steady_clock::now() + 50ms));
        QVERIFY(!atQuit.isFinished());
        const QList<QuitNotes::Note> notes = QuitNotes::pending(recovery());
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes[0].name, QStringLiteral("poster.lq"));
        QCOMPARE(notes[0].original, chooser.answer);
        QCOMPARE(notes[0].snapshot, std::optional<QString>(snapshotOf(store)));
        QCOMPARE(notes[0].snapshotTime, QFileInfo(snapshotOf(store)).lastModified());
        QCOMPARE(firstXIn(snapshotOf(store)), 1.0);

        // Once the queue is free, the quit snapshot lands with x = 2 and the note is removed.
        hold.release();
        QVERIFY(DocumentStore::drainRecoveryQueue());
        QVERIFY(atQuit.result());
        QCOMPARE(firstXIn(snapshotOf(store)), 2.0);
        QVERIFY(QuitNotes::pending(recovery()).isEmpty());
    }

    // A note stays when its snapshot could not be written, also past a removal asked for
    // before the quit; a save after the quit removes it.
    void quitNoteOfAFailedSnapshotStaysUntilSaved()
    {
        FakeChooser chooser;
        chooser.answer = m_dir->filePath(QStringLiteral("kept.lq"));
        DocumentStore store;
        store.adopt(pages(1), {});
        {
            QueueHold hold;
            store.setIsDirty(false); // a removal queued behind the busy queue
            moveFirstLayer(store, 3);
            const QFuture<bool> atQuit = store.autosaveAtQuit();
            QVERIFY(tq::test::waitUntil([&] { return !QuitNotes::pending(recovery()).isEmpty(); }));
            AtomicWrite::injectFault(ENOSPC);
            hold.release();
            QVERIFY(DocumentStore::drainRecoveryQueue());
            AtomicWrite::injectFault(0);
            QVERIFY(!atQuit.result());
        }
        const QList<QuitNotes::Note> notes = QuitNotes::pending(recovery());
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes[0].name, QStringLiteral("Untitled"));
        QCOMPARE(notes[0].original, std::nullopt);
        QCOMPARE(notes[0].snapshot, std::nullopt);

        QCOMPARE(saveAndWait(store), std::optional<bool>(true));
        DocumentStore::drainRecoveryQueue();
        QVERIFY(QuitNotes::pending(recovery()).isEmpty());
    }

    // The quit's note is written on a thread of its own, never on the main thread: a slow
    // disk holds up neither the quit nor its snapshot.
    void quitNoteIsWrittenOffTheMainThread()
    {
        QThread* const mainThread = QThread::currentThread();
        std::mutex guard;
        QStringList onMainThread;
        AtomicWrite::observeWrites([&](const QString& path) {
            if (QThread::currentThread() == mainThread) {
                const std::lock_guard lock(guard);
                onMainThread.append(QFileInfo(path).fileName());
            }
        });
        DocumentStore store;
        store.adopt(pages(1), {});
        moveFirstLayer(store, 4);
        {
            QueueHold hold;
            const QFuture<bool> atQuit = store.autosaveAtQuit();
            QVERIFY(tq::test::waitUntil([&] { return !QuitNotes::pending(recovery()).isEmpty(); }));
            hold.release();
            QVERIFY(DocumentStore::drainRecoveryQueue());
            QVERIFY(atQuit.result());
        }
        // Note removal is also waited on, since it may finish after the drain returns.
        QVERIFY(tq::test::waitUntil([&] { return QuitNotes::pending(recovery()).isEmpty(); }));
        AtomicWrite::observeWrites({});
        QCOMPARE(onMainThread, QStringList());
        QCOMPARE(firstXIn(snapshotOf(store)), 4.0);
    }

    // The recovery folder and every file in it are the user's alone: they hold whole
    // documents and the paths of their files. A folder an earlier version left open to
    // others is closed, and files it left readable are written private.
    void recoveryFilesArePrivate()
    {
        const mode_t previous = ::umask(022);
        QVERIFY(QDir().mkpath(recovery()));
        QVERIFY(QFile::setPermissions(recovery(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                      | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        FakeChooser chooser;
        chooser.answer = m_dir->filePath(QStringLiteral("secret.lq"));
        DocumentStore store;
        store.adopt(pages(1), {});
        QCOMPARE(saveAndWait(store), std::optional<bool>(true));
        moveFirstLayer(store, 9);
        const bool written = store.autosaveNow().result();
        const QFuture<bool> atQuit = store.autosaveAtQuit();
        QVERIFY(tq::test::waitUntil([&] { return atQuit.isFinished(); }));
        ::umask(previous);
        QVERIFY(written);
        const auto mode = [](const QString& path) {
            struct stat info {};
            return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
        };
        QCOMPARE(mode(recovery()), 0700);
        QCOMPARE(mode(snapshotOf(store)), 0600);
        QCOMPARE(mode(sidecarPath(store)), 0600);
        QCOMPARE(mode(chooser.answer.value()), 0644); // the document's own file is the user's to share
    }

    // A write that failed halfway (the snapshot written, its sidecar not) leaves no memo of
    // what the files hold: the next snapshot of the same document as before writes again
    // rather than only marking the files current.
    void failedWriteForgetsWhatTheFilesHold()
    {
        DocumentStore store;
        store.adopt(pages(1), {});
        moveFirstLayer(store, 1);
        QVERIFY(store.autosaveNow().result());
        const QByteArray sidecar = readAll(sidecarPath(store));
        moveFirstLayer(store, 2);
        // A folder where the sidecar goes: the snapshot lands, the sidecar fails.
        QVERIFY(QFile::remove(sidecarPath(store)));
        QVERIFY(QDir().mkdir(sidecarPath(store)));
        QVERIFY(!store.autosaveNow().result());
        QCOMPARE(firstXIn(snapshotOf(store)), 2.0);
        QVERIFY(QDir().rmdir(sidecarPath(store)));
        writeFile(sidecarPath(store), sidecar);
        store.undo();
        QCOMPARE(store.page()->layers.first().frame.x(), 1.0);
        QVERIFY(store.autosaveNow().result());
        QCOMPARE(firstXIn(snapshotOf(store)), 1.0);
    }

    void overtakenRestoreIsLeftAlone_data()
    {
        QTest::addColumn<bool>("byOpen");
        QTest::newRow("overtaken by another restore") << false;
        QTest::newRow("overtaken by an open") << true;
    }

    // A restore that a newer restore or open of the same window overtakes is not applied,
    // and its snapshot stays for the next launch.
    void overtakenRestoreIsLeftAlone()
    {
        QFETCH(bool, byOpen);
        QStringList snapshots;
        QStringList sidecars;
        for (const double at : {11.0, 22.0}) {
            DocumentStore crashed;
            crashed.adopt(pages(1), {});
            moveFirstLayer(crashed, at);
            QVERIFY(crashed.autosaveNow().result());
            snapshots.append(snapshotOf(crashed));
            sidecars.append(sidecarPath(crashed));
        }
        QList<DocumentStore::Recovery> found = DocumentStore::pendingRecoveries();
        QCOMPARE(found.size(), 2);
        std::sort(found.begin(), found.end(), [&](const auto& a, const auto& b) {
            return snapshots.indexOf(a.snapshot) < snapshots.indexOf(b.snapshot);
        });
        const QString file = m_dir->filePath(QStringLiteral("newer.lq"));
        {
            DocumentStore writer;
            writer.adopt(pages(1), {});
            moveFirstLayer(writer, 33);
            writeFile(file, TavelquillFile::write(writer.source()->fullDocument(), {}).value());
        }
        DocumentStore store;
        // The first restore is overtaken right away, either by opening newer.lq or by restoring
        // the second snapshot. It must end false and not be applied. The page shows 33 or 22, and
        // the first snapshot's files stay. The second snapshot's file is gone only when it was the
        // one restored.
        const QFuture<bool> overtaken = store.restoreFromRecovery(found[0]);
        if (byOpen)
            store.open(QUrl::fromLocalFile(file));
        const QFuture<bool> newer = byOpen ? QFuture<bool>() : store.restoreFromRecovery(found[1]);
        QVERIFY(tq::test::waitUntil([&] {
            return overtaken.isFinished() && !store.isLoading() && store.page() && (byOpen || newer.isFinished());
        }, 30000));
        QCOMPARE(overtaken.result(), false);
        QCOMPARE(store.page()->layers.first().frame.x(), byOpen ? 33.0 : 22.0);
        DocumentStore::drainRecoveryQueue();
        QVERIFY(QFile::exists(found[0].snapshot));
        QVERIFY(QFile::exists(found[0].sidecar));
        QCOMPARE(QFile::exists(found[1].snapshot), byOpen);
    }

    // Discarding a listed recovery removes both its snapshot and its sidecar once the queue
    // drains.
    void discardRemovesBothFiles()
    {
        DocumentStore store;
        store.adopt(pages(1), {});
        moveFirstLayer(store, 1);
        store.autosaveNow();
        DocumentStore::drainRecoveryQueue();
        const QList<DocumentStore::Recovery> found = DocumentStore::pendingRecoveries();
        QCOMPARE(found.size(), 1);
        DocumentStore::discardRecovery(found[0]);
        DocumentStore::drainRecoveryQueue();
        QVERIFY(!QFile::exists(found[0].snapshot));
        QVERIFY(!QFile::exists(found[0].sidecar));
    }

    // With a 300 ms delay, a save that finishes first disarms the pending autosave, so neither
    // file exists after the drain.
    void saveWithinTheDelayRemovesTheRecovery()
    {
        DocumentStore::setAutosaveDelay(300ms);
        FakeChooser chooser;
        chooser.answer = m_dir->filePath(QStringLiteral("quick.lq"));
        DocumentStore store;
        store.adopt(pages(1), {});
        moveFirstLayer(store, 1);
        bool saved = false;
        store.save([&](bool ok) { saved = ok; });
        QVERIFY(tq::test::waitUntil([&] { return saved; }));
        QVERIFY(!store.autosaveArmed());
        DocumentStore::drainRecoveryQueue();
        QVERIFY(!QFile::exists(snapshotOf(store)));
        QVERIFY(!QFile::exists(sidecarPath(store)));
    }

    // Runs this same binary as an editing child that shares the recovery folder through
    // TQ_RECOVERY_DIR. The wait ends once one recovery with its sidecar exists. After a SIGKILL
    // the snapshot must restore x = 123 as unsaved, untitled work.
    void killedProcessLosesNothing()
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TQ_RECOVERY_DIR"), recovery());
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--edit-and-idle")});
        QVERIFY(child.waitForStarted());
        QVERIFY(tq::test::waitUntil([&] { return DocumentStore::pendingRecoveries().size() == 1
                                                 && QFile::exists(DocumentStore::pendingRecoveries()[0].sidecar); }));
        child.kill(); // SIGKILL: nothing of the child's quit path runs
        QVERIFY(child.waitForFinished());
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const QList<DocumentStore::Recovery> found = DocumentStore::pendingRecoveries();
        QCOMPARE(found.size(), 1);
        DocumentStore store;
        QCOMPARE(restoreAndWait(store, found[0]), std::optional<bool>(true));
        QCOMPARE(store.status(), QStringLiteral("Restored unsaved work"));
        QCOMPARE(x(store, QStringLiteral("P0-a")), 123.0);
        QVERIFY(store.isDirty());
    }
};

// The child skips isolateEnvironment and inherits the parent's temporary home and recovery folder
// through the environment. Both processes need a QApplication before any store exists. Only the
// parent runs the test object.
int main(int argc, char** argv)
{
    // The editing child is killed, so it could not remove a temporary home of its own: it
    // works in the test's, which it inherits.
    const bool editingChild = argc > 1 && std::strcmp(argv[1], "--edit-and-idle") == 0;
    if (!editingChild)
        tq::test::isolateEnvironment();
    QApplication app(argc, argv);
    if (editingChild)
        return runEditingChild();
    TestAutosave test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_autosave.moc"
