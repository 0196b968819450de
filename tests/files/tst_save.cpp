/*
 * Checks saving the native document file through the store against real temporary folders: the
 * first Save asking for a name, Save As, following a file renamed on disk, write failures and
 * their messages, the atomic writer, files changed by other programs, a file another window holds,
 * size limits, cover-page previews, undone pictures, and geometry settled at open. FakeChooser
 * answers the file dialogs and records what was asked, and BeepCounter's count is expected to rise
 * once per failed save. saveAndWait turns the asynchronous save into a call that waits for its
 * completion. Several tests swap process-wide settings (recovery folder, open hooks, file limits,
 * preview renderer, saved observer) and put them back before returning.
 */
#include "core/source/DocumentSource.h"
#include "core/source/ModelJson.h"
#include "core/source/PictureKey.h"
#include "document/DocumentStore.h"
#include "tests/document/StoreFixtures.h"
#include "tests/files/FileFixtures.h"
#include "tests/support/TestSupport.h"
#include "files/AtomicWrite.h"
#include "files/FilePreview.h"
#include "core/formats/svg/SVGReader.h"
#include "core/geometry/Compose.h"
#include "core/render/DrawingCost.h"
#include "core/render/Parallel.h"
#include "core/Workers.h"
#include "tests/support/CrossingStrokes.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFuture>
#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <functional>
#include <thread>

using namespace filefixtures;
using namespace storefixtures;

// Registers the step enum so that data rows can carry it through QFETCH.
Q_DECLARE_METATYPE(AtomicWrite::Step)

namespace {

// Saves and waits for the completion; the result, or none when it never came.
std::optional<bool> saveAndWait(DocumentStore& store, bool asNew = false)
{
    // The optional keeps "completed with false" apart from "never completed".
    std::optional<bool> result;
    const auto done = [&](bool written) { result = written; };
    // Save asks for a name only for an untitled document; saveAs always asks.
    asNew ? store.saveAs(done) : store.save(done);
    // Waits with the event loop running, because the save reports back asynchronously; if the wait
    // times out, the result stays empty.
    tq::test::waitUntil([&] { return result.has_value(); });
    return result;
}

void moveFirstLayer(DocumentStore& store, double x)
{
    const QString id = store.page()->layers.first().id;
    // A named edit through the store, so it records an undo step and marks the document dirty;
    // moving the first layer gives each test a value to read back from the file.
    store.edit({id}, QStringLiteral("Move"), std::nullopt, [x](Layer& layer) { layer.frame.moveLeft(x); });
}

// Sets the bounds of native files for a while and puts the usual ones back.
class LimitsScope {
public:
    // Limits are process-wide; the destructor restores the default Limits, so a failing check that
    // returns early inside the scope still puts them back.
    explicit LimitsScope(const TavelquillFile::Limits& limits) { TavelquillFile::setLimits(limits); }
    ~LimitsScope() { TavelquillFile::setLimits(TavelquillFile::Limits{}); }
};

double firstLayerXInFile(const QString& path)
{
    const auto contents = TavelquillFile::readFile(path);
    // Returns NaN when the file cannot be read, so any numeric comparison fails instead of
    // matching 0.
    return contents ? contents->document.pages.first().layers.first().frame.x() : qQNaN();
}

// The picture entries of a native file, sorted.
QStringList pictureEntries(const QString& path)
{
    QStringList keys;
    // Pictures are stored as zip entries under "images/"; a file that cannot be opened yields an
    // empty list.
    if (const auto zip = ZipReader::open(readAll(path))) {
        for (const QString& name : (*zip)->names()) {
            if (name.startsWith(QStringLiteral("images/")))
                keys.append(name);
        }
    }
    // Sorted so the list can be compared with an expected set whatever the zip's order.
    keys.sort();
    return keys;
}

// Opens a native file in the store and waits for its first page.
bool openAndWait(DocumentStore& store, const QString& file)
{
    store.open(QUrl::fromLocalFile(file));
    // Waits up to 20 s for the open to finish, the page load to finish and a page to exist;
    // returns whether all three came.
    return tq::test::waitUntil([&] { return !store.isLoading() && !store.isPageLoading() && store.page(); }, 20000);
}

// Snapshots the dirty store into the recovery folder; the snapshot's path, empty when
// none was written.
QString snapshotOf(DocumentStore& store)
{
    // autosaveNow's result blocks until the snapshot is done; false means nothing was written.
    if (!store.autosaveNow().result())
        return {};
    // The snapshot is named after the store's autosave id with the native suffix, inside the
    // recovery folder.
    return QDir(DocumentStore::recoveryDir()).filePath(store.autosaveID() + QStringLiteral(".lq"));
}

Layer picture(const QString& id, const QByteArray& png, const QRectF& frame)
{
    // The image layer refers to its picture by the key computed from the PNG bytes, the same key
    // the picture table uses.
    Layer layer(LayerKind::makeImage(PictureKey::of(png)), id);
    layer.name = id;
    layer.frame = frame;
    return layer;
}

// A change that brings a new picture into the document.
using PictureChange = std::function<void(DocumentStore&)>;

// How a document comes into the store: from its native file, or handed over as a value.
using Opening = std::function<void(DocumentStore&, const Document&, const QString& file)>;

} // namespace

// Registers the callable types so that data rows can hold them.
Q_DECLARE_METATYPE(PictureChange)
Q_DECLARE_METATYPE(Opening)

// Save and Save As against a real folder, with the file dialog answered by the test.
class TestSave : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Test files go in the class-wide temporary folder, which lives as long as the test object.
    QString path(const QString& name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void noDocumentReportsFalseAndAsksNothing()
    {
        FakeChooser chooser;
        DocumentStore store;
        // With no document, both calls complete with false and no dialog is shown.
        QCOMPARE(saveAndWait(store), std::optional<bool>(false));
        QCOMPARE(saveAndWait(store, true), std::optional<bool>(false));
        QVERIFY(chooser.saves.isEmpty());
    }

    void untitledSaveAsksWithUntitledAndNormalisesTheName()
    {
        FakeChooser chooser;
        // The answer has no suffix, so the saved file gets ".lq" added.
        chooser.answer = path(QStringLiteral("poster"));
        DocumentStore store;
        store.adopt(pages(2), {});
        // Makes the document dirty, so the save has something to clear.
        moveFirstLayer(store, 42);
        QVERIFY(store.isDirty());
        QCOMPARE(saveAndWait(store), std::optional<bool>(true));
        QCOMPARE(chooser.saves.size(), 1);
        QCOMPARE(chooser.saves[0].proposedName, QStringLiteral("Untitled"));
        QCOMPARE(chooser.saves[0].nameLabel, QStringLiteral("Save As:"));
        QCOMPARE(chooser.saves[0].message, QStringLiteral("Saved as a Tavelquill document (.lq)"));
        // The store's url now points at the normalised name.
        QCOMPARE(store.url().toLocalFile(), path(QStringLiteral("poster.lq")));
        QCOMPARE(store.status(), QStringLiteral("Saved poster.lq"));
        QVERIFY(!store.isDirty());
        QVERIFY(!store.isLoading());
        // After saving, the store keeps a bookmark for the file, which is what lets a later rename
        // be followed.
        QVERIFY(store.urlBookmark().has_value());
        QCOMPARE(firstLayerXInFile(path(QStringLiteral("poster.lq"))), 42.0);
    }

    void cancelledSaveAsChangesNothing()
    {
        FakeChooser chooser;
        DocumentStore store;
        store.adopt(pages(1), {});
        moveFirstLayer(store, 5);
        const QString status = store.status();
        // With no answer set, the chooser acts as Cancel: the save returns false, and url,
        // dirtiness and status all stay as they were.
        QCOMPARE(saveAndWait(store), std::optional<bool>(false));
        QVERIFY(store.url().isEmpty());
        QVERIFY(store.isDirty());
        QCOMPARE(store.status(), status);
    }

    void followsAFileRenamedOnDisk()
    {
        FakeChooser chooser;
        chooser.answer = path(QStringLiteral("before.lq"));
        DocumentStore store;
        store.adopt(pages(1), {});
        QCOMPARE(saveAndWait(store, true), std::optional<bool>(true));
        QVERIFY(QFile::rename(path(QStringLiteral("before.lq")), path(QStringLiteral("after.lq"))));
        // movedLocation reports the new path, found through the bookmark.
        QCOMPARE(store.movedLocation(), std::optional<QUrl>(QUrl::fromLocalFile(path(QStringLiteral("after.lq")))));
        moveFirstLayer(store, 77);
        // The plain save writes to the renamed file without asking, so only the first Save As is
        // counted.
        QCOMPARE(saveAndWait(store), std::optional<bool>(true));
        QCOMPARE(chooser.saves.size(), 1);
        QCOMPARE(store.url().toLocalFile(), path(QStringLiteral("after.lq")));
        QCOMPARE(store.status(), QStringLiteral("Saved after.lq"));
        // The old name is not created again.
        QVERIFY(!QFile::exists(path(QStringLiteral("before.lq"))));
        QCOMPARE(firstLayerXInFile(path(QStringLiteral("after.lq"))), 77.0);
        // Once the file is saved at the new path, the store no longer reports a move.
        QCOMPARE(store.movedLocation(), std::nullopt);
    }

    void saveAsLeavesThePreviousFileAlone()
    {
        FakeChooser chooser;
        chooser.answer = path(QStringLiteral("first.lq"));
        DocumentStore store;
        store.adopt(pages(1), {});
        // The document is untitled, so this plain save asks for a name and writes first.lq.
        QCOMPARE(saveAndWait(store), std::optional<bool>(true));
        const QByteArray firstBytes = readAll(path(QStringLiteral("first.lq")));
        moveFirstLayer(store, 9);
        chooser.answer = path(QStringLiteral("second.LQ"));
        QCOMPARE(saveAndWait(store, true), std::optional<bool>(true));
        // Save As proposes the current file's name without its suffix.
        QCOMPARE(chooser.saves.last().proposedName, QStringLiteral("first"));
        // The earlier file keeps its bytes; only the new file gets the edit.
        QCOMPARE(readAll(path(QStringLiteral("first.lq"))), firstBytes);
        // A suffix that differs only in letter case is the native one: no rename.
        QCOMPARE(store.url().toLocalFile(), path(QStringLiteral("second.LQ")));
        QCOMPARE(firstLayerXInFile(path(QStringLiteral("second.LQ"))), 9.0);
        // The bookmark follows the new file: renaming it is followed.
        QVERIFY(QFile::rename(path(QStringLiteral("second.LQ")), path(QStringLiteral("third.lq"))));
        QCOMPARE(store.movedLocation(), std::optional<QUrl>(QUrl::fromLocalFile(path(QStringLiteral("third.lq")))));
    }

    void goneFolderAsksAgain()
    {
        FakeChooser chooser;
        DocumentStore store;
        store.adopt(pages(1), {});
        // A url in a folder that does not exist: the save falls back to asking, proposing the
        // file's base name.
        store.setUrl(QUrl::fromLocalFile(path(QStringLiteral("gone/drawing.lq"))));
        // The chooser has no answer here, so the save reports false.
        QCOMPARE(saveAndWait(store), std::optional<bool>(false));
        QCOMPARE(chooser.saves.size(), 1);
        QCOMPARE(chooser.saves[0].proposedName, QStringLiteral("drawing"));
    }

    void failedWriteKeepsTheDocumentDirty()
    {
        FakeChooser chooser;
        BeepCounter beeps;
        // A folder with the target's name makes the write fail in a known way.
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("taken.lq")));
        DocumentStore store;
        store.adopt(pages(1), {});
        store.setUrl(QUrl::fromLocalFile(path(QStringLiteral("taken.lq"))));
        moveFirstLayer(store, 3);
        QCOMPARE(saveAndWait(store), std::optional<bool>(false));
        // The status names both the file and the cause, and one beep signals the failure.
        QCOMPARE(store.status(), QStringLiteral("Save failed: “taken.lq” couldn't be written: A folder has that name."));
        QCOMPARE(beeps.count, 1);
        QVERIFY(store.isDirty());
        QVERIFY(!store.isLoading());
    }

    void failedWriteNamesItsCause_data()
    {
        // Each row injects an errno either at the write or at the rename that moves the finished
        // file into place.
        QTest::addColumn<AtomicWrite::Step>("step");
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("cause");
        const auto write = AtomicWrite::Step::write;
        const auto rename = AtomicWrite::Step::rename;
        QTest::newRow("full disk") << write << ENOSPC << QStringLiteral("The disk is full.");
        QTest::newRow("quota") << write << EDQUOT << QStringLiteral("The disk quota is used up.");
        QTest::newRow("permission") << write << EACCES << QStringLiteral("You don't have permission to write there.");
        QTest::newRow("read-only") << write << EROFS << QStringLiteral("The disk is read-only.");
        QTest::newRow("device error") << write << EIO << QStringLiteral("The disk reported an error.");
        QTest::newRow("too large") << write << EFBIG << QStringLiteral("The file is too large for the disk.");
        QTest::newRow("rename refused") << rename << EACCES << QStringLiteral("You don't have permission to write there.");
        QTest::newRow("rename on a read-only disk") << rename << EROFS << QStringLiteral("The disk is read-only.");
        QTest::newRow("rename: device error") << rename << EIO << QStringLiteral("The disk reported an error.");
    }

    // A write the device refuses, or a file that cannot be moved into place, names the
    // cause in the status, keeps the file on disk as it was and leaves nothing beside it.
    void failedWriteNamesItsCause()
    {
        QFETCH(AtomicWrite::Step, step);
        QFETCH(int, fault);
        QFETCH(QString, cause);
        BeepCounter beeps;
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("full.lq"));
        DocumentStore store;
        store.adopt(pages(1), {});
        // An existing file that must stay intact when the save fails.
        QVERIFY(writeAtomically(file, TavelquillFile::write(pages(1), {}).value()));
        const QByteArray before = readAll(file);
        store.setUrl(QUrl::fromLocalFile(file));
        moveFirstLayer(store, 5);
        // The fault is set only for this save; setting 0 right after clears it before anything is
        // checked.
        AtomicWrite::injectFault(fault, step);
        const std::optional<bool> result = saveAndWait(store);
        AtomicWrite::injectFault(0, step);
        QCOMPARE(result, std::optional<bool>(false));
        QCOMPARE(store.status(), QStringLiteral("Save failed: “full.lq” couldn't be written: ") + cause);
        QCOMPARE(beeps.count, 1);
        QVERIFY(store.isDirty());
        // The atomic write leaves the old file unchanged, byte for byte.
        QCOMPARE(readAll(file), before);
        // Hidden files are listed too, so a temporary file left beside the target would show up
        // here.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("full.lq")});
        // Once the device takes bytes again, the same save goes through.
        QCOMPARE(saveAndWait(store), std::optional<bool>(true));
        // The retry, once the fault is cleared, writes the edit.
        QCOMPARE(firstLayerXInFile(file), 5.0);
    }

    // A device with no room left: the writer meets the system's own "no space" answer.
    void fullDeviceIsNamedAsFull()
    {
        // Writes to /dev/full fail with ENOSPC; the test is skipped where the device is missing.
        const int device = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (device < 0)
            QSKIP("this system has no /dev/full");
        // writeAll returns the errno rather than throwing; 70000 bytes ensures at least one real
        // write is attempted.
        const int error = AtomicWrite::writeAll(device, QByteArray(70000, 'x'));
        ::close(device);
        QCOMPARE(error, ENOSPC);
        // reason turns an errno into the wording used in the status.
        QCOMPARE(AtomicWrite::reason(error), QStringLiteral("The disk is full."));
    }

    // The file made aside replaces the target whole, keeps the target's permissions and
    // writes through a symbolic link to the file it names.
    void atomicWriteKeepsModeAndLinks()
    {
        QTemporaryDir folder;
        const QString real = folder.filePath(QStringLiteral("real.lq"));
        const QString link = folder.filePath(QStringLiteral("link.lq"));
        QVERIFY(writeAtomically(real, "first"));
        // Owner read and write plus group read; the check below compares only the nine mode bits.
        QVERIFY(QFile::setPermissions(real, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        QVERIFY(QFile::link(real, link));
        // Writing through the link must replace the file the link names, not the link itself.
        QVERIFY(writeAtomically(link, "second"));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(readAll(real), QByteArray("second"));
        const QFile::Permissions modeBits = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
            | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(QFile::permissions(real) & modeBits, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        // Only real.lq and link.lq remain; no temporary file is left behind.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
    }

    // What a save killed mid-write left beside the document (no process holds its lock
    // any more) goes with the next save of that document; another document's stays.
    void nextSaveRemovesWhatAKilledSaveLeft()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("poster.lq"));
        DocumentStore store;
        store.adopt(pages(1), {});
        store.setUrl(QUrl::fromLocalFile(file));
        // A first save, so that the file exists and the store has written it.
        QCOMPARE(saveAndWait(store), std::optional<bool>(true));
        // Ours by name, and files of the user and of other programs that merely look alike.
        const QStringList others{QStringLiteral(".other.lq.tavelquill-k9Xc2Q"), QStringLiteral(".poster.lq.backup"),
                                 QStringLiteral(".poster.lq.k9Xc2Q"), QStringLiteral(".poster.lq.notes1")};
        // Only the name made of the document's name plus the writer's ".tavelquill-" marker counts
        // as this document's leftover; the other names differ in document name or marker and must
        // stay.
        for (const QString& name : others + QStringList{QStringLiteral(".poster.lq.tavelquill-k9Xc2Q")}) {
            QFile leftover(folder.filePath(name));
            QVERIFY(leftover.open(QIODevice::WriteOnly));
            QVERIFY(leftover.write(QByteArray(4096, 'x')) == 4096);
        }
        moveFirstLayer(store, 12);
        // The next save of poster.lq sweeps away its own leftover.
        QCOMPARE(saveAndWait(store), std::optional<bool>(true));
        // The names are sorted, and the dot-prefixed ones sort before "poster.lq".
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 others + QStringList{QStringLiteral("poster.lq")});
        // The files left in place also keep their contents.
        for (const QString& name : others)
            QCOMPARE(readAll(folder.filePath(name)), QByteArray(4096, 'x'));
        QCOMPARE(firstLayerXInFile(file), 12.0);
    }

    // A file nobody may write is refused by Save with its cause, as any failed write is;
    // Save As to another file still works.
    void readOnlyFileIsRefusedSaveAsWorks()
    {
        BeepCounter beeps;
        FakeChooser chooser;
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("readonly.lq"));
        QVERIFY(writeAtomically(file, TavelquillFile::write(pages(1), {}).value()));
        // Mode 0444 makes the file read-only for everyone.
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0444), 0);
        const QByteArray before = readAll(file);
        DocumentStore store;
        QVERIFY(openAndWait(store, file));
        moveFirstLayer(store, 5);
        QCOMPARE(saveAndWait(store), std::optional<bool>(false));
        // The cause given is that the file is read-only.
        QCOMPARE(store.status(), QStringLiteral("Save failed: “readonly.lq” couldn't be written: The file is read-only."));
        QCOMPARE(beeps.count, 1);
        QVERIFY(store.isDirty());
        QCOMPARE(readAll(file), before);
        chooser.answer = folder.filePath(QStringLiteral("copy.lq"));
        QCOMPARE(saveAndWait(store, true), std::optional<bool>(true));
        QCOMPARE(store.status(), QStringLiteral("Saved copy.lq"));
        QCOMPARE(firstLayerXInFile(*chooser.answer), 5.0);
        // The Save As copy did not touch the read-only file.
        QCOMPARE(readAll(file), before);
    }

    void fileChangedOnDiskIsAskedAbout_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("answer");
        using Answer = FileChooser::ChangedFileAnswer;
        // Three ways another program may change the file, each paired with each of the three
        // answers to the question.
        for (const QString& change : {QStringLiteral("replaced"), QStringLiteral("rewritten in place"), QStringLiteral("touched")}) {
            QTest::addRow("%s, overwrite", qPrintable(change)) << change << int(Answer::overwrite);
            QTest::addRow("%s, save as", qPrintable(change)) << change << int(Answer::saveAs);
            QTest::addRow("%s, cancel", qPrintable(change)) << change << int(Answer::cancel);
        }
    }

    // A file another program changed since it was opened (its inode, size or date moved) is
    // not overwritten unasked: Overwrite writes it, Save As writes elsewhere and leaves it,
    // Cancel leaves it and the document unsaved. The autosave never touches it.
    void fileChangedOnDiskIsAskedAbout()
    {
        QFETCH(QString, change);
        QFETCH(int, answer);
        BeepCounter beeps;
        FakeChooser chooser;
        // The chooser gives exactly one answer to the changed-file question.
        chooser.changedFileAnswers = {FileChooser::ChangedFileAnswer(answer)};
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("report.lq"));
        QVERIFY(writeAtomically(file, TavelquillFile::write(pages(1), {}).value()));
        DocumentStore store;
        QVERIFY(openAndWait(store, file));
        moveFirstLayer(store, 5);

        // The replacement content, a two-page document, is used only by the "replaced" row; the
        // other rows reread the file.
        QByteArray theirs = TavelquillFile::write(pages(2), {}).value();
        if (change == QLatin1String("replaced")) {
            // "Replaced": the atomic writer puts a new file in place, with different content.
            QVERIFY(writeAtomically(file, theirs));
        } else if (change == QLatin1String("rewritten in place")) {
            theirs = readAll(file);
            // Flips one bit of the last byte and writes only that byte, so the size stays the same
            // and only the content and date differ.
            theirs[theirs.size() - 1] = char(theirs.back() ^ 1);
            QFile in(file);
            QVERIFY(in.open(QIODevice::ReadWrite));
            QVERIFY(in.seek(theirs.size() - 1));
            QVERIFY(in.write(theirs.right(1)) == 1);
            in.close();
            QVERIFY(QFileInfo(file).size() == theirs.size());
            QFile touched(file);
            QVERIFY(touched.open(QIODevice::ReadWrite));
            // Moves the modification date 5 s ahead, so it differs from the date recorded at open.
            QVERIFY(touched.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
        } else {
            theirs = readAll(file);
            QFile touched(file);
            QVERIFY(touched.open(QIODevice::ReadWrite));
            // "Touched": the same bytes, with only the date moved.
            QVERIFY(touched.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
        }
        DocumentStore::setRecoveryDirOverride(path(QStringLiteral("Recovery")));
        // The recovery snapshot goes to its own folder and must not write the changed file.
        QVERIFY(store.autosaveNow().result());
        DocumentStore::setRecoveryDirOverride(std::nullopt);
        // theirs holds what the other program left, and the autosave kept it.
        QCOMPARE(readAll(file), theirs);

        chooser.answer = folder.filePath(QStringLiteral("mine.lq"));
        const std::optional<bool> saved = saveAndWait(store);
        // The question names the file; it is a question, so no beep sounds.
        QCOMPARE(chooser.changedFiles, QStringList{QStringLiteral("report.lq")});
        QCOMPARE(beeps.count, 0);
        switch (FileChooser::ChangedFileAnswer(answer)) {
        case FileChooser::ChangedFileAnswer::overwrite:
            QCOMPARE(saved, std::optional<bool>(true));
            QCOMPARE(firstLayerXInFile(file), 5.0);
            QVERIFY(!store.isDirty());
            break;
        case FileChooser::ChangedFileAnswer::saveAs:
            QCOMPARE(saved, std::optional<bool>(true));
            QCOMPARE(readAll(file), theirs);
            // Save As moves the document to the new file and leaves theirs alone.
            QCOMPARE(store.url().toLocalFile(), *chooser.answer);
            QCOMPARE(firstLayerXInFile(*chooser.answer), 5.0);
            break;
        case FileChooser::ChangedFileAnswer::cancel:
            QCOMPARE(saved, std::optional<bool>(false));
            QCOMPARE(readAll(file), theirs);
            QVERIFY(store.isDirty());
            QCOMPARE(store.status(), QStringLiteral("Not saved: “report.lq” was changed by another program"));
            // Cancel ends the test: the document stays unsaved and no follow-up save is tried.
            return;
        }
        // Once written, the file is the store's again: the next save asks nothing.
        moveFirstLayer(store, 6);
        // Once the file has been written, the next save is not questioned.
        QCOMPARE(saveAndWait(store), std::optional<bool>(true));
        // Only one question was asked in all.
        QCOMPARE(chooser.changedFiles.size(), 1);
    }

    // A file unchanged since it was opened, or only renamed, is saved without a question.
    void unchangedFileIsNotAskedAbout()
    {
        FakeChooser chooser;
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("same.lq"));
        QVERIFY(writeAtomically(file, TavelquillFile::write(pages(1), {}).value()));
        DocumentStore store;
        QVERIFY(openAndWait(store, file));
        moveFirstLayer(store, 5);
        QCOMPARE(saveAndWait(store), std::optional<bool>(true));
        // A rename alone keeps the file as it was opened, so no question is asked.
        QVERIFY(QFile::rename(file, folder.filePath(QStringLiteral("renamed.lq"))));
        moveFirstLayer(store, 6);
        QCOMPARE(saveAndWait(store), std::optional<bool>(true));
        QCOMPARE(firstLayerXInFile(folder.filePath(QStringLiteral("renamed.lq"))), 6.0);
        QVERIFY(chooser.changedFiles.isEmpty());
    }

    void saveAsOntoAFileOpenElsewhere_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::addColumn<bool>("otherUnsaved");
        QTest::newRow("replaced, the other window unchanged") << true << false;
        QTest::newRow("replaced, the other window with unsaved work") << true << true;
        QTest::newRow("kept") << false << false;
    }

    // Save As onto a file another window shows asks first; then that window lets the file
    // go (closing when it has nothing unsaved), so no two windows hold one file and a save
    // of the other never overwrites what Save As wrote.
    void saveAsOntoAFileOpenElsewhere()
    {
        QFETCH(bool, replace);
        QFETCH(bool, otherUnsaved);
        FakeChooser chooser;
        chooser.replaceOpenFile = replace;
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("shared.lq"));
        QVERIFY(writeAtomically(file, TavelquillFile::write(pages(1), {}).value()));
        // A link to the folder gives a second path to the same file; the Save As answer uses that
        // path, so matching must go by canonical path.
        QVERIFY(QFile::link(folder.path(), folder.filePath(QStringLiteral("alias"))));
        DocumentStore other;
        QVERIFY(openAndWait(other, file));
        if (otherUnsaved)
            moveFirstLayer(other, 7);
        QList<DocumentStore*> closed;
        DocumentStore::OpenHooks hooks;
        // Reports the other store as holding the file when a different store asks about a url that
        // resolves to the same file.
        hooks.otherWithFile = [&](const DocumentStore& asking, const QUrl& url) -> DocumentStore* {
            return &asking != &other && QFileInfo(url.toLocalFile()).canonicalFilePath() == QFileInfo(file).canonicalFilePath()
                ? &other : nullptr;
        };
        // Records close requests instead of closing anything.
        hooks.closeWindow = [&](DocumentStore& store) { closed.append(&store); };
        // Hooks are process-wide and are cleared right after the save.
        DocumentStore::setOpenHooks(hooks);
        DocumentStore store;
        store.adopt(pages(1), {});
        moveFirstLayer(store, 9);
        chooser.answer = folder.filePath(QStringLiteral("alias/shared.lq"));
        const std::optional<bool> saved = saveAndWait(store, true);
        DocumentStore::setOpenHooks({});
        // The question names the file that is open elsewhere.
        QCOMPARE(chooser.openFiles, QStringList{QStringLiteral("shared.lq")});
        // Replacing lets the save go ahead; keeping cancels the Save As.
        QCOMPARE(saved, std::optional<bool>(replace));
        if (!replace) {
            QCOMPARE(other.url().toLocalFile(), file);
            QVERIFY(store.url().isEmpty());
            // Kept: the file is untouched and still holds the first layer at x 0.
            QCOMPARE(firstLayerXInFile(file), 0.0);
            return;
        }
        QCOMPARE(firstLayerXInFile(file), 9.0);
        // Replaced: the other store lets go of the file.
        QVERIFY(other.url().isEmpty());
        // The other store asks to close only when it has nothing unsaved.
        QCOMPARE(closed, otherUnsaved ? QList<DocumentStore*>{} : QList<DocumentStore*>{&other});
        QCOMPARE(other.isDirty(), otherUnsaved);
        if (otherUnsaved) {
            QCOMPARE(other.status(), QStringLiteral("“shared.lq” was replaced from another window; the unsaved changes here are untitled"));
            // Its save asks for a place, the file being another's now.
            chooser.answer.reset();
            QCOMPARE(saveAndWait(other), std::optional<bool>(false));
            // Two dialogs in all: the first store's Save As and this one.
            QCOMPARE(chooser.saves.size(), 2);
        }
        // Whatever path was taken, the file keeps what Save As wrote.
        QCOMPARE(firstLayerXInFile(file), 9.0);
    }

    void damagedPageIsNotOverwritten()
    {
        BeepCounter beeps;
        const QString file = path(QStringLiteral("damaged.lq"));
        // Two pages, with page index 1 damaged; only page 0 is loaded before saving.
        const QByteArray original = withDamagedPage(pages(2), 1);
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(original);
        out.close();
        DocumentStore store;
        // Sets the source directly instead of opening, so the damage is only met when the save
        // reads the page that was never loaded.
        store.setSource(DocumentSource::lq(file).value());
        store.setUrl(QUrl::fromLocalFile(file));
        store.setPageIndex(0);
        QVERIFY(tq::test::waitUntil([&] { return store.page().has_value(); }));
        moveFirstLayer(store, 11);
        QCOMPARE(saveAndWait(store), std::optional<bool>(false));
        // The save fails, naming the page it could not read, and the file keeps its bytes.
        QVERIFY2(store.status().startsWith(QStringLiteral("Save failed: The page “P1” couldn't be read")),
                 qPrintable(store.status()));
        QCOMPARE(readAll(file), original);
        QVERIFY(store.isDirty());
    }

    void editsDuringTheWriteStayUnsaved()
    {
        FakeChooser chooser;
        chooser.answer = path(QStringLiteral("busy.lq"));
        DocumentStore store;
        store.adopt(pages(1), {});
        moveFirstLayer(store, 1);
        std::optional<bool> result;
        store.save([&](bool written) { result = written; });
        // Right after save() the write runs in the background: the store reports loading and shows
        // "Saving…".
        QVERIFY(store.isLoading());
        QCOMPARE(store.status(), QStringLiteral("Saving…"));
        moveFirstLayer(store, 2); // the background write is still running or unreported
        QVERIFY(tq::test::waitUntil([&] { return result.has_value(); }));
        QCOMPARE(result, std::optional<bool>(true));
        // The edit made during the write is not in the file, so the document stays dirty.
        QVERIFY(store.isDirty());
    }

    void savesAskedDuringAWriteRunAfterIt()
    {
        FakeChooser chooser;
        chooser.answer = path(QStringLiteral("twice.lq"));
        DocumentStore store;
        store.adopt(pages(1), {});
        moveFirstLayer(store, 1);
        QList<bool> results;
        store.save([&](bool written) { results.append(written); });
        moveFirstLayer(store, 8);
        // Asked while the first save is still writing, this save runs after it.
        store.save([&](bool written) { results.append(written); });
        QVERIFY(tq::test::waitUntil([&] { return results.size() == 2; }));
        QCOMPARE(results, (QList<bool>{true, true}));
        // Only the first save asks for a name.
        QCOMPARE(chooser.saves.size(), 1);
        QVERIFY(!store.isDirty());
        // The second save writes the later edit.
        QCOMPARE(firstLayerXInFile(path(QStringLiteral("twice.lq"))), 8.0);
    }

    void documentPastABoundFailsAndLosesNothing_data()
    {
        QTest::addColumn<QString>("bound");
        QTest::addColumn<QString>("status");
        QTest::newRow("pages") << "pages"
                               << "Save failed: The document has 2 pages, and a Tavelquill document holds at most 1.";
        QTest::newRow("page entry") << "page entry" << "Save failed: The page “P0” is too large to save: its layers take ";
        QTest::newRow("pictures") << "pictures" << "Save failed: The document's pictures are too large to save: ";
        QTest::newRow("file") << "file" << "Save failed: The document is too large to save: its file would take ";
    }

    // A document its file could not hold is refused before anything is written: the file
    // on disk stays as it was, nothing is left beside it, a Save As makes no file, and the
    // document stays open with its changes until it fits again.
    void documentPastABoundFailsAndLosesNothing()
    {
        QFETCH(QString, bound);
        QFETCH(QString, status);
        FakeChooser chooser;
        BeepCounter beeps;
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("kept.lq"));
        // The first page is the largest: the page bound lies between it and the others,
        // so that the pages not yet loaded from the file still load within it.
        Document document = pages(2);
        // Twenty extra layers make page 0 the largest page.
        for (int i = 0; i < 20; ++i)
            document.pages[0].layers.append(rect(QStringLiteral("extra %1").arg(i)));
        const QByteArray png = tq::test::solidPng(8, 8, Qt::red);
        const QString key = PictureKey::of(png);
        Layer picture(LayerKind::makeImage(key), QStringLiteral("picture"));
        picture.frame = {0, 0, 8, 8};
        // The only picture is on page 1.
        document.pages[1].layers.append(picture);
        QVERIFY(writeAtomically(file, TavelquillFile::write(document, {{key, png}}).value()));
        const QByteArray before = readAll(file);
        DocumentStore store;
        store.newDocument();
        store.open(QUrl::fromLocalFile(file));
        QVERIFY(tq::test::waitUntil([&] { return !store.isLoading() && store.page() && !store.isPageLoading(); }));
        QCOMPARE(store.url().toLocalFile(), file);
        moveFirstLayer(store, 7);

        TavelquillFile::Limits limits;
        // Each row lowers one limit just below what the document needs: one page out of two; a
        // page entry the size of page 1's text, which page 0 exceeds; pictures one byte short of
        // the PNG; or a file half the size of the saved one.
        if (bound == QLatin1String("pages"))
            limits.pages = 1;
        else if (bound == QLatin1String("page entry"))
            limits.pageEntrySize = ModelJson::pageText(document.pages[1]).size();
        else if (bound == QLatin1String("pictures"))
            limits.picturesSize = png.size() - 1;
        else
            limits.fileSize = before.size() / 2;
        std::optional<bool> saved;
        std::optional<bool> copied;
        QString savedStatus;
        {
            // Both attempts run under the lowered limits, and leaving the block restores the
            // defaults.
            const LimitsScope scope(limits);
            saved = saveAndWait(store);
            savedStatus = store.status();
            chooser.answer = folder.filePath(QStringLiteral("copy"));
            // The Save As to "copy" must also fail without making a file.
            copied = saveAndWait(store, true);
        }
        QVERIFY2(savedStatus.startsWith(status), qPrintable(savedStatus));
        QVERIFY2(store.status().startsWith(status), qPrintable(store.status()));

        QCOMPARE(saved, std::optional<bool>(false));
        QCOMPARE(copied, std::optional<bool>(false));
        // One beep for each refused save.
        QCOMPARE(beeps.count, 2);
        QVERIFY(store.isDirty());
        QCOMPARE(readAll(file), before);
        // Neither refused attempt left a file behind, whether temporary or a copy.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("kept.lq")});
        // Within the bounds again, the same document saves and reads back with the change.
        QCOMPARE(saveAndWait(store), std::optional<bool>(true));
        QCOMPARE(firstLayerXInFile(folder.filePath(QStringLiteral("copy.lq"))), 7.0);
    }

    // Saved files carry their cover page drawn small; a cover page that shows nothing
    // gives none.
    void savedFilesCarryAPreviewOfTheCoverPage()
    {
        // Installs the preview renderer; it is removed after the loop.
        FilePreview::install();
        FakeChooser chooser;
        Document document = pages(2);
        Layer red = rect(QStringLiteral("red"), QRectF(0, 0, 200, 100));
        red.fills.append(Fill{Paint::solid(Color{1, 0, 0, 1}), 1});
        // Page 1 holds only a red 200 x 100 rectangle; page 2, added below, is empty.
        document.pages[1].layers = {red};
        document.pages.append(Page(QStringLiteral("Empty")));
        QList<std::optional<QImage>> previews;
        for (const int cover : {1, 2}) {
            chooser.answer = path(QStringLiteral("cover %1.lq").arg(cover));
            DocumentStore store;
            store.adopt(document, {});
            // The cover page is 1 on the first pass and 2 on the second.
            store.setCoverPage(cover);
            QCOMPARE(saveAndWait(store), std::optional<bool>(true));
            const auto zip = ZipReader::open(readAll(*chooser.answer));
            QVERIFY(zip.ok());
            const auto png = (*zip)->read(QStringLiteral("preview.png"), 1 << 24);
            previews.append(png ? std::optional<QImage>(QImage::fromData(*png, "PNG")) : std::nullopt);
            // The preview entry does not stop the file from reading back.
            QVERIFY(TavelquillFile::readFile(*chooser.answer).ok());
        }
        TavelquillFile::setPreviewRenderer({});
        QVERIFY(previews[0].has_value());
        // The 200 x 100 page drawn at 1024 on its long side gives 1024 x 512, with red at its
        // centre.
        QCOMPARE(previews[0]->size(), QSize(1024, 512));
        QCOMPARE(previews[0]->pixelColor(512, 256), QColor(Qt::red));
        // An empty cover page gets no preview entry.
        QVERIFY(!previews[1].has_value());
    }

    // A page whose drawing would cost minutes gets a smaller preview (down to an eighth of
    // the size asked for), so the save does not wait for it; light pages keep the full size.
    void heavyCoverPagesGetASmallerPreview()
    {
        // A page of 3000 crossing strokes, which is costly to draw.
        const auto read = SVGReader().read(tq::test::crossingStrokesSvg(3000));
        QVERIFY(read.ok());
        const QList<Drawable> heavy = Compose::flatten(read->document.pages.first().layers);
        const QRectF shown(0, 0, 2000, 2000);
        // sizeFor picks the preview side for the 2000 x 2000 area when 1024 is asked for.
        const double side = FilePreview::sizeFor(heavy, shown, 1024);
        QVERIFY(side < 1024);
        QVERIFY(side >= 128);
        // The side is either the floor of an eighth, 128, or a side whose drawing cost at scale
        // side / 2000 fits within the preview budget.
        QVERIFY(side == 128 || DrawingCost::of(heavy, shown, side / 2000) <= FilePreview::previewBudget);
        const QList<Drawable> light = heavy.mid(0, 20);
        // Twenty drawables cost little to draw, so the full 1024 stays.
        QCOMPARE(FilePreview::sizeFor(light, shown, 1024), 1024.0);
    }

    // A save started while a drawing holds the thread pool's threads (as a heavy canvas
    // backdrop does for seconds) is written at once, preview included.
    void aSaveIsWrittenWhileDrawingHoldsThePool()
    {
        FilePreview::install();
        FakeChooser chooser;
        chooser.answer = path(QStringLiteral("busy.lq"));
        std::atomic<bool> saved{false};
        std::atomic<bool> gaveUp{false};
        std::thread drawing([&] {
            // 256 tasks that each spin until the save finishes, holding the shared pool's threads.
            parallelFor(256, [&](int) {
                QElapsedTimer waited;
                waited.start();
                while (!saved.load()) {
                    // Gives up after 60 s, so a save that never completes cannot hang the test;
                    // gaveUp records that this happened.
                    if (waited.elapsed() > 60000) {
                        gaveUp = true;
                        return;
                    }
                    QThread::yieldCurrentThread();
                }
            });
        });
        // Waits until the drawing actually occupies the shared pool before starting the save.
        QVERIFY(tq::test::waitUntil([] { return Workers::pool(Workers::Pool::shared).activeThreadCount() > 0; }));
        DocumentStore store;
        Document document = pages(1);
        Layer red = rect(QStringLiteral("red"), QRectF(0, 0, 200, 100));
        red.fills.append(Fill{Paint::solid(Color{1, 0, 0, 1}), 1});
        document.pages[0].layers.append(red);
        store.adopt(document, {});
        std::optional<bool> result;
        store.saveAs([&](bool written) {
            result = written;
            saved = true;
        });
        // The result arrives while the pool is still held.
        tq::test::waitUntil([&] { return result.has_value(); }, 30000);
        // Releases the spinning tasks even if the wait timed out, so that join returns.
        saved = true;
        drawing.join();
        TavelquillFile::setPreviewRenderer({});
        QCOMPARE(result, std::optional<bool>(true));
        // No task gave up, so the save finished within their wait.
        QVERIFY(!gaveUp);
        const auto zip = ZipReader::open(readAll(*chooser.answer));
        QVERIFY(zip.ok());
        QVERIFY((*zip)->read(QStringLiteral("preview.png"), 1 << 24).ok());
    }

    void undonePicturesStayOutOfTheFile_data()
    {
        QTest::addColumn<PictureChange>("change");
        QTest::addColumn<bool>("replaces"); // the photo's own picture is no longer shown after Redo
        QTest::newRow("placed") << PictureChange([](DocumentStore& store) {
            QVERIFY(store.placeImage(tq::test::solidPng(300, 200, Qt::green), QStringLiteral("Big")));
        }) << false;
        QTest::newRow("pasted pixels") << PictureChange([](DocumentStore& store) {
            QVERIFY(store.placePixels(tq::test::solidPng(300, 200, Qt::green), QRectF(0, 40, 40, 30),
                                      QStringLiteral("photo")));
        }) << false;
        QTest::newRow("pixels replaced") << PictureChange([](DocumentStore& store) {
            store.setSelection({QStringLiteral("photo")});
            store.removeBackground();
            QVERIFY(tq::test::waitUntil([&] { return store.status() == QStringLiteral("Background removed"); }, 20000));
        }) << true;
    }

    // A picture brought in and then undone is in neither the saved file nor the recovery
    // snapshot: only pictures some page shows are written, those of pages not loaded yet
    // included. The undo history keeps it: after Redo the next save holds it.
    void undonePicturesStayOutOfTheFile()
    {
        QFETCH(PictureChange, change);
        QFETCH(bool, replaces);
        const QByteArray photo = tq::test::encodedImage(tq::test::subjectPicture(), "PNG");
        const QByteArray other = tq::test::solidPng(5, 2, Qt::blue);
        Document document = pages(2);
        document.pages[0].layers.append(picture(QStringLiteral("photo"), photo, QRectF(0, 40, 150, 100)));
        document.pages[1].layers.append(picture(QStringLiteral("other"), other, QRectF(0, 40, 50, 20)));
        // The data tag goes into the file name, so rows do not share a file.
        const QString file = path(QStringLiteral("pictures %1.lq").arg(QString::fromLatin1(QTest::currentDataTag())));
        const PictureTable images{{PictureKey::of(photo), photo}, {PictureKey::of(other), other}};
        QVERIFY(writeAtomically(file, TavelquillFile::write(document, images).value()));
        // Recovery snapshots go to a folder inside the test's temporary folder.
        DocumentStore::setRecoveryDirOverride(path(QStringLiteral("Recovery")));

        DocumentStore store;
        QVERIFY(openAndWait(store, file));
        change(store);
        // Exactly one picture key beyond the two the file already had.
        QStringList added = store.source()->images().keys();
        added.removeAll(PictureKey::of(photo));
        added.removeAll(PictureKey::of(other));
        QCOMPARE(added.size(), 1);
        store.undo();
        // Page 1 is not loaded, so its picture must be written without loading that page.
        QVERIFY(!store.source()->isLoaded(1)); // "other" is shown only by a page not read yet
        QVERIFY(store.isDirty());
        QStringList shown{PictureKey::of(photo), PictureKey::of(other)};
        shown.sort();
        // The snapshot holds only the two pictures the file had.
        QCOMPARE(pictureEntries(snapshotOf(store)), shown);
        QCOMPARE(saveAndWait(store), std::optional<bool>(true));
        // The saved file holds the same two.
        QCOMPARE(pictureEntries(file), shown);

        // Redo shows the new picture again, and the next save includes it.
        store.redo();
        QCOMPARE(saveAndWait(store), std::optional<bool>(true));
        // After background removal the photo layer shows the new picture instead, so the original
        // photo is no longer written.
        if (replaces)
            shown.removeAll(PictureKey::of(photo));
        shown.append(added.first());
        shown.sort();
        QCOMPARE(pictureEntries(file), shown);
        // Restores the default recovery folder.
        DocumentStore::setRecoveryDirOverride(std::nullopt);
    }

    void editAndUndoSaveTheOpenedForm_data()
    {
        QTest::addColumn<Opening>("opening");
        QTest::newRow("native file") << Opening([](DocumentStore& store, const Document& document, const QString& file) {
            QVERIFY(writeAtomically(file, TavelquillFile::write(document, {}).value()));
            QVERIFY(openAndWait(store, file));
        });
        QTest::newRow("handed over") << Opening([](DocumentStore& store, const Document& document, const QString&) {
            store.adopt(document, {});
        });
    }

    // A group whose frame does not hug its children (as other programs' files have them)
    // opens refitted, nothing moving on the page; that is the form saved, and an edit
    // inside the group and its undo leave exactly that form.
    void editAndUndoSaveTheOpenedForm()
    {
        QFETCH(Opening, opening);
        // Children at (30, 40, 20, 10) and (60, 45, 10, 10), under a group frame (100, 100, 200,
        // 150) much larger than the area they span.
        Layer loose = group(QStringLiteral("loose"), {rect(QStringLiteral("inner"), QRectF(30, 40, 20, 10)),
                                                      rect(QStringLiteral("beside"), QRectF(60, 45, 10, 10))});
        loose.frame = QRectF(100, 100, 200, 150);
        Page page(QStringLiteral("P0"));
        page.layers = {rect(QStringLiteral("bottom")), loose};
        Document document;
        document.pages.append(page);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        FakeChooser chooser;
        DocumentStore store;
        opening(store, document, path(QStringLiteral("loose %1.lq").arg(tag)));
        // Refitting keeps the child where it was on the page: the group origin 100 plus the child
        // offsets 30 and 40 gives (130, 140).
        QCOMPARE(store.page()->absoluteOrigin(QStringLiteral("inner")), QPointF(130, 140));
        // The children span x 30..70 and y 40..55, so the refitted frame is 40 x 15 at (130, 140).
        QCOMPARE(store.page()->find(QStringLiteral("loose"))->frame, QRectF(130, 140, 40, 15));

        chooser.answer = path(QStringLiteral("opened %1.lq").arg(tag));
        QCOMPARE(saveAndWait(store, true), std::optional<bool>(true));
        const auto opened = TavelquillFile::readFile(*chooser.answer);
        QVERIFY(opened.ok());
        // The saved file holds exactly the refitted layers.
        QCOMPARE(opened->document.pages[0].layers, store.page()->layers);

        store.edit({QStringLiteral("inner")}, QStringLiteral("Move"), std::nullopt,
                   [](Layer& layer) { layer.frame.translate(-25, 3); });
        // Moving the inner child 25 to the left moves the group's left edge with it: 130 - 25 =
        // 105.
        QCOMPARE(store.page()->find(QStringLiteral("loose"))->frame.x(), 105.0);
        store.undo();
        DocumentStore::setRecoveryDirOverride(path(QStringLiteral("Recovery")));
        const auto snapshot = TavelquillFile::readFile(snapshotOf(store));
        DocumentStore::setRecoveryDirOverride(std::nullopt);
        QVERIFY(snapshot.ok());
        // After the undo, the recovery snapshot holds the same layers as the file saved right
        // after opening.
        QCOMPARE(snapshot->document.pages[0].layers, opened->document.pages[0].layers);
        chooser.answer = path(QStringLiteral("undone %1.lq").arg(tag));
        QCOMPARE(saveAndWait(store, true), std::optional<bool>(true));
        const auto undone = TavelquillFile::readFile(*chooser.answer);
        QVERIFY(undone.ok());
        QCOMPARE(undone->document.pages[0].layers, opened->document.pages[0].layers);
    }

    // Uses the same two ways of opening.
    void impossibleGeometryIsSettledAtOpen_data() { editAndUndoSaveTheOpenedForm_data(); }

    // A file with impossible geometry (an origin far past the limit, a negative width, an
    // opacity of 3) and a group wider than the limit opens in its settled form: what is
    // saved right after opening is what an edit elsewhere and its undo leave, and the wide
    // group keeps hugging its children.
    void impossibleGeometryIsSettledAtOpen()
    {
        QFETCH(Opening, opening);
        Layer far = rect(QStringLiteral("far"), QRectF(3e7, 10, 10, 10));
        Layer inverted = rect(QStringLiteral("inverted"), QRectF(50, 50, -30, 20));
        Layer bright = rect(QStringLiteral("bright"), QRectF(0, 0, 10, 10));
        bright.opacity = 3;
        // The right child ends at 9'999'990 + 60 = 10'000'050, past the coordinate limit.
        Layer wide = group(QStringLiteral("wide"), {rect(QStringLiteral("left"), QRectF(0, 0, 10, 10)),
                                                   rect(QStringLiteral("right"), QRectF(9'999'990, 0, 60, 10))});
        Page page(QStringLiteral("P0"));
        page.layers = {rect(QStringLiteral("plain")), far, inverted, bright, wide};
        Document document;
        document.pages.append(page);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        FakeChooser chooser;
        DocumentStore store;
        // Opening logs one warning naming the three repaired layers; the wide group is not among
        // them.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Repaired unusable geometry on “P0”: far, inverted, bright$")));
        opening(store, document, path(QStringLiteral("impossible %1.lq").arg(tag)));
        const LayerList opened = store.page()->layers;
        // The far origin is clamped to the page's coordinate limit.
        QCOMPARE(store.page()->find(QStringLiteral("far"))->frame.x(), Page::maxCoordinate);
        // The negative width is flipped: x = 50 - 30 = 20, with width 30.
        QCOMPARE(store.page()->find(QStringLiteral("inverted"))->frame, QRectF(20, 50, 30, 20));
        // The opacity is clamped to 1.
        QCOMPARE(store.page()->find(QStringLiteral("bright"))->opacity, 1.0);
        // The group still hugs its children, at 10'000'050 wide.
        QCOMPARE(store.page()->find(QStringLiteral("wide"))->frame.width(), 10'000'050.0);
        chooser.answer = path(QStringLiteral("opened impossible %1.lq").arg(tag));
        QCOMPARE(saveAndWait(store, true), std::optional<bool>(true));
        const QByteArray savedOpened = readAll(*chooser.answer);

        store.edit({QStringLiteral("plain")}, QStringLiteral("Move"), std::nullopt, [](Layer& layer) { layer.frame.translate(5, 0); });
        // An edit elsewhere does not trigger another repair.
        QVERIFY2(!store.status().startsWith(QStringLiteral("Repaired")), qPrintable(store.status()));
        // Nor does it change the wide group's frame.
        QCOMPARE(store.page()->find(QStringLiteral("wide"))->frame, opened.at(4).frame);
        store.undo();
        // Undo gives back the layers exactly as they were opened.
        QCOMPARE(store.page()->layers, opened);
        chooser.answer = path(QStringLiteral("undone impossible %1.lq").arg(tag));
        QCOMPARE(saveAndWait(store, true), std::optional<bool>(true));
        const auto undone = TavelquillFile::readFile(*chooser.answer);
        const auto first = TavelquillFile::readFile(path(QStringLiteral("opened impossible %1.lq").arg(tag)));
        QVERIFY(undone.ok() && first.ok());
        // The file saved after the edit and undo matches the one saved right after opening.
        QCOMPARE(undone->document.pages[0].layers, first->document.pages[0].layers);
        QVERIFY(!savedOpened.isEmpty());
    }

    void savedFilesReachTheObserver()
    {
        FakeChooser chooser;
        chooser.answer = path(QStringLiteral("noted.lq"));
        QList<QUrl> noted;
        // The observer is process-wide, so it is cleared after the save.
        DocumentStore::setSavedObserver([&](const QUrl& url) { noted.append(url); });
        DocumentStore store;
        store.adopt(pages(1), {});
        QCOMPARE(saveAndWait(store), std::optional<bool>(true));
        DocumentStore::setSavedObserver({});
        // One call, with the saved file's url.
        QCOMPARE(noted, QList<QUrl>{QUrl::fromLocalFile(path(QStringLiteral("noted.lq")))});
    }
};

TQ_TEST_MAIN(TestSave)
#include "tst_save.moc"
