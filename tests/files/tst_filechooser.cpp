/*
 * Exercises FileChooser's save, open and folder dialogs without a user. Before each call,
 * answerNextDialog queues the text to type into the next dialog, where an empty string cancels it,
 * together with a Seen record that the dialog fills with its title, labels, proposed name and
 * starting folder. Each test builds a request and calls the chooser from FileChooser::current()
 * with no parent window, then checks both the returned path and what the dialog showed. The
 * starting-folder test depends on order: it first clears the remembered folder and the Pictures
 * folder, and each accepted dialog then changes where the next folderless one starts.
 */
#include "files/FileChooser.h"
#include "platform/Defaults.h"
#include "tests/files/DialogDriver.h"
#include "tests/support/TestSupport.h"

#include <QStandardPaths>
#include <QTemporaryDir>

using dialogdriver::answerNextDialog;
using dialogdriver::Seen;

// The application's file dialogs, driven by keyboard events.
class TestFileChooser : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    // The request's message becomes the dialog's title. The typed "poster" is joined to the
    // requested folder unchanged, since no name filters or default suffix are set.
    void saveDialogShowsTheRequest()
    {
        FileChooser::SaveRequest request;
        request.message = QStringLiteral("Saved as a Tavelquill document (.lq)");
        request.nameLabel = QStringLiteral("Save As:");
        request.proposedName = QStringLiteral("Untitled");
        request.folder = m_dir.path();
        Seen seen;
        answerNextDialog(QStringLiteral("poster"), &seen);
        const std::optional<QString> chosen = FileChooser::current().chooseSaveFile(request, nullptr);
        // Checking shown first tells a dialog that never opened apart from one that returned the
        // expected path.
        QVERIFY(seen.shown);
        QCOMPARE(seen.title, request.message);
        QCOMPARE(seen.nameLabel, QStringLiteral("Save As:"));
        QCOMPARE(seen.proposedName, QStringLiteral("Untitled"));
        QCOMPARE(chosen, std::optional<QString>(QDir(m_dir.path()).filePath(QStringLiteral("poster"))));
    }

    // A name typed without an extension gets the request's; one with its own keeps it.
    void defaultSuffixCompletesABareName_data()
    {
        // The "bare" row gains ".png" from defaultSuffix. The "own extension" row must stay
        // "logo.png" rather than become "logo.png.png".
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("bare") << QStringLiteral("logo") << QStringLiteral("logo.png");
        QTest::newRow("own extension") << QStringLiteral("logo.png") << QStringLiteral("logo.png");
    }

    void defaultSuffixCompletesABareName()
    {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        FileChooser::SaveRequest request;
        request.folder = m_dir.path();
        request.nameFilters = {QStringLiteral("PNG (*.png)")};
        request.defaultSuffix = QStringLiteral("png");
        Seen seen;
        answerNextDialog(typed, &seen);
        const std::optional<QString> chosen = FileChooser::current().chooseSaveFile(request, nullptr);
        QCOMPARE(chosen, std::optional<QString>(QDir(m_dir.path()).filePath(written)));
    }

    // Dialogs start in the document's folder, else where the last one was answered, else
    // in the user's Pictures folder, else at home.
    void dialogsStartWhereTheUserWorks()
    {
        // Forgetting the remembered folder and removing Pictures leaves home as the only fallback,
        // so the cancelled folder dialog must return nullopt and start at QDir::homePath().
        Defaults::standard().remove(QString::fromLatin1(FileChooser::lastFolderKey));
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        QDir(pictures).removeRecursively();
        FileChooser::FolderRequest request;
        Seen seen;
        answerNextDialog(QString(), &seen);
        QCOMPARE(FileChooser::current().chooseFolder(request, nullptr), std::nullopt);
        QCOMPARE(seen.folder, QDir::homePath());

        // Once Pictures exists again it outranks home. It is compared as an absolute path because
        // that is how the dialog reports its folder.
        QVERIFY(QDir().mkpath(pictures));
        answerNextDialog(QString(), &seen);
        FileChooser::current().chooseFolder(request, nullptr);
        QCOMPARE(seen.folder, QFileInfo(pictures).absoluteFilePath());

        // Choosing a file notes its folder for the next dialog that has none of its own.
        QTemporaryDir work;
        // The save request names its own folder, and accepting "poster.lq" there records work as
        // the remembered folder.
        FileChooser::SaveRequest save;
        save.folder = work.path();
        answerNextDialog(QStringLiteral("poster.lq"), &seen);
        QVERIFY(FileChooser::current().chooseSaveFile(save, nullptr));
        QCOMPARE(seen.folder, QFileInfo(work.path()).absoluteFilePath());
        FileChooser::OpenRequest open;
        answerNextDialog(QString(), &seen);
        // This open request has no folder, so it starts where the save was answered, ahead of
        // Pictures.
        FileChooser::current().chooseOpenFile(open, nullptr);
        QCOMPARE(seen.folder, QFileInfo(work.path()).absoluteFilePath());

        // A requested folder wins; one that is gone is passed over.
        open.folder = m_dir.path();
        answerNextDialog(QString(), &seen);
        FileChooser::current().chooseOpenFile(open, nullptr);
        QCOMPARE(seen.folder, QFileInfo(m_dir.path()).absoluteFilePath());
        // "gone" is never created. The cancelled open of m_dir recorded nothing, so the fallback
        // is still the remembered work folder, not m_dir.
        open.folder = m_dir.filePath(QStringLiteral("gone"));
        answerNextDialog(QString(), &seen);
        FileChooser::current().chooseOpenFile(open, nullptr);
        QCOMPARE(seen.folder, QFileInfo(work.path()).absoluteFilePath());
    }

    // An empty answer cancels: the result is nullopt, yet shown is true, so the dialog did open.
    void escapeCancels()
    {
        FileChooser::SaveRequest request;
        request.folder = m_dir.path();
        Seen seen;
        answerNextDialog(QString(), &seen);
        QCOMPARE(FileChooser::current().chooseSaveFile(request, nullptr), std::nullopt);
        QVERIFY(seen.shown);
    }

    // The open panel takes one existing file; Escape cancels.
    void openDialogChoosesAnExistingFile()
    {
        // An empty file is written so that the open dialog, which takes only an existing file, can
        // accept this path.
        const QString path = m_dir.filePath(QStringLiteral("poster.lq"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        FileChooser::OpenRequest request;
        request.message = QStringLiteral("Open a document");
        Seen seen;
        answerNextDialog(path, &seen);
        QCOMPARE(FileChooser::current().chooseOpenFile(request, nullptr), std::optional<QString>(path));
        QCOMPARE(seen.title, request.message);

        // Resetting seen makes the later shown check prove that the second dialog ran, rather than
        // reading the flag left by the first.
        seen = {};
        answerNextDialog(QString(), &seen);
        QCOMPARE(FileChooser::current().chooseOpenFile(request, nullptr), std::nullopt);
        QVERIFY(seen.shown);
    }
};

TQ_TEST_MAIN(TestFileChooser)
#include "tst_filechooser.moc"
