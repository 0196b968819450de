/*
 * Asks the user for files and folders and about conflicting files, through modal Qt dialogs by
 * default or through whatever chooser was installed with setCurrent. Each dialog starts in a
 * folder picked by startFolder, and each accepted answer records its folder in the user defaults
 * so the next dialog can start there. The save, open and folder choosers share one exec-and-read
 * routine; the two alerts make Cancel both the default and the Escape button.
 */
#include "files/FileChooser.h"
#include "platform/Defaults.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

namespace {

// Modal Qt file dialogs. The name field's label and the accepting button take the texts
// of the request, so the dialogs read as the commands that open them.
class DialogChooser final : public FileChooser {
public:
    // Only non-empty request fields change the dialog, so an empty label or prompt keeps Qt's own
    // text and an empty filter list allows any file.
    std::optional<QString> chooseSaveFile(const SaveRequest& request, QWidget* parent) override
    {
        QFileDialog dialog(parent, request.message, startFolder(request.folder));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (!request.nameFilters.isEmpty())
            dialog.setNameFilters(request.nameFilters);
        if (!request.defaultSuffix.isEmpty())
            dialog.setDefaultSuffix(request.defaultSuffix);
        if (!request.nameLabel.isEmpty())
            dialog.setLabelText(QFileDialog::FileName, request.nameLabel);
        if (!request.prompt.isEmpty())
            dialog.setLabelText(QFileDialog::Accept, request.prompt);
        dialog.selectFile(request.proposedName);
        return answer(dialog, false);
    }

    // ShowDirsOnly with Directory mode lets the user pick or create only a folder.
    std::optional<QString> chooseFolder(const FolderRequest& request, QWidget* parent) override
    {
        QFileDialog dialog(parent, request.message, startFolder(request.folder));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        if (!request.prompt.isEmpty())
            dialog.setLabelText(QFileDialog::Accept, request.prompt);
        return answer(dialog, true);
    }

    // ExistingFile mode means the answer is always one file that is already on disk.
    std::optional<QString> chooseOpenFile(const OpenRequest& request, QWidget* parent) override
    {
        QFileDialog dialog(parent, request.message, startFolder(request.folder));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (!request.nameFilters.isEmpty())
            dialog.setNameFilters(request.nameFilters);
        return answer(dialog, false);
    }

private:
    // A rejected dialog or an empty selection gives none; otherwise the first selected path is
    // returned and its folder remembered, with folder telling noteChosen whether the path is
    // itself the folder.
    static std::optional<QString> answer(QFileDialog& dialog, bool folder)
    {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        const QString chosen = dialog.selectedFiles().constFirst();
        noteChosen(chosen, folder);
        return chosen;
    }
};

// Null selects the built-in dialog chooser in current.
FileChooser* g_chooser = nullptr;

} // namespace

// The base class has no open panel, so it answers as if cancelled.
std::optional<QString> FileChooser::chooseOpenFile(const OpenRequest&, QWidget*) { return std::nullopt; }

// Closing the alert any way other than Overwrite or Save As, including Escape, counts as cancel.
FileChooser::ChangedFileAnswer FileChooser::askAboutChangedFile(const QString& fileName, QWidget* parent)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Tavelquill"),
                    QStringLiteral("“%1” was changed by another program").arg(fileName), QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("changedFileAlert"));
    box.setInformativeText(QStringLiteral("The file on disk is no longer the one you opened or last saved. "
                                          "Saving over it replaces what the other program wrote."));
    QPushButton* overwrite = box.addButton(QStringLiteral("Overwrite"), QMessageBox::DestructiveRole);
    QPushButton* saveAs = box.addButton(QStringLiteral("Save As…"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == overwrite)
        return ChangedFileAnswer::overwrite;
    return box.clickedButton() == saveAs ? ChangedFileAnswer::saveAs : ChangedFileAnswer::cancel;
}

// Only an explicit click on Replace returns true; Escape and closing the box return false.
bool FileChooser::confirmReplacingOpenFile(const QString& fileName, QWidget* parent)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Tavelquill"),
                    QStringLiteral("“%1” is open in another window").arg(fileName), QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("openFileAlert"));
    box.setInformativeText(QStringLiteral("Saving here replaces it. The other window closes; unsaved changes in it "
                                          "stay there as an untitled document."));
    QPushButton* replace = box.addButton(QStringLiteral("Replace"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == replace;
}

// A folder counts only if it is non-empty and still a directory, so a stale remembered folder
// falls through to Pictures and finally home.
QString FileChooser::startFolder(const QString& requested)
{
    const auto exists = [](const QString& folder) { return !folder.isEmpty() && QFileInfo(folder).isDir(); };
    if (exists(requested))
        return requested;
    const QString last = Defaults::standard().stringOr(QString::fromLatin1(lastFolderKey), QString());
    if (exists(last))
        return last;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (exists(pictures))
        return pictures;
    return QDir::homePath();
}

// A chosen file /a/b/c.png stores /a/b; a chosen folder /a/b stores /a/b itself. An empty path
// leaves the stored folder unchanged.
void FileChooser::noteChosen(const QString& path, bool isFolder)
{
    if (path.isEmpty())
        return;
    const QString folder = isFolder ? QFileInfo(path).absoluteFilePath() : QFileInfo(path).absolutePath();
    Defaults::standard().set(QString::fromLatin1(lastFolderKey), folder);
}

// The dialog chooser is a function-local static, built on first use and shared for every later
// call.
FileChooser& FileChooser::current()
{
    static DialogChooser dialogs;
    return g_chooser ? *g_chooser : dialogs;
}

// The pointer is only stored, so the caller must keep the chooser alive until it is replaced or
// reset with null.
void FileChooser::setCurrent(FileChooser* chooser) { g_chooser = chooser; }
