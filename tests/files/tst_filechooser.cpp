#include "files/FileChooser.h"
#include "tests/support/TestSupport.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// What the dialog showed when it was answered.
struct Seen {
    bool shown = false;
    QString title;
    QString nameLabel;
    QString proposedName;
};

void confirm(QFileDialog* dialog, QLineEdit* field, const QString& name);

// Answers the next modal file dialog by typing `name` and pressing Enter, or by pressing
// Escape when `name` is empty; notes what it showed first. Waits for the dialog to come up.
void answerNextDialog(const QString& name, Seen* seen)
{
    QTimer::singleShot(50, [name, seen] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            answerNextDialog(name, seen);
            return;
        }
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        *seen = {true, dialog->windowTitle(), dialog->labelText(QFileDialog::FileName), field ? field->text() : QString()};
        if (name.isEmpty() || !field) {
            QTest::keyClick(dialog, Qt::Key_Escape);
            return;
        }
        confirm(dialog, field, name);
    });
}

// Types the name and presses Return until the dialog closes: the dialog fills in its
// folder from a background thread and may clear the field when it is done, and a
// completion list that opens late takes a Return for itself.
void confirm(QFileDialog* dialog, QLineEdit* field, const QString& name)
{
    if (field->text() != name) {
        field->selectAll();
        QTest::keyClicks(field, name);
    }
    if (QCompleter* completer = field->completer(); completer && completer->popup())
        completer->popup()->hide();
    QTest::keyClick(field, Qt::Key_Return);
    QTimer::singleShot(200, [dialog = QPointer<QFileDialog>(dialog), field = QPointer<QLineEdit>(field), name] {
        if (dialog && field && dialog->isVisible())
            confirm(dialog, field, name);
    });
}

} // namespace

// The application's file dialogs, driven by keyboard events.
class TestFileChooser : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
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
        QVERIFY(seen.shown);
        QCOMPARE(seen.title, request.message);
        QCOMPARE(seen.nameLabel, QStringLiteral("Save As:"));
        QCOMPARE(seen.proposedName, QStringLiteral("Untitled"));
        QCOMPARE(chosen, std::optional<QString>(QDir(m_dir.path()).filePath(QStringLiteral("poster"))));
    }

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

        seen = {};
        answerNextDialog(QString(), &seen);
        QCOMPARE(FileChooser::current().chooseOpenFile(request, nullptr), std::nullopt);
        QVERIFY(seen.shown);
    }
};

TQ_TEST_MAIN(TestFileChooser)
#include "tst_filechooser.moc"
