#include "files/FileChooser.h"

#include <QFileDialog>

namespace {

// Modal Qt file dialogs. The name field's label and the accepting button take the texts
// of the request, so the dialogs read as the commands that open them.
class DialogChooser final : public FileChooser {
public:
    std::optional<QString> chooseSaveFile(const SaveRequest& request, QWidget* parent) override
    {
        QFileDialog dialog(parent, request.message, request.folder);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (!request.nameFilters.isEmpty())
            dialog.setNameFilters(request.nameFilters);
        if (!request.nameLabel.isEmpty())
            dialog.setLabelText(QFileDialog::FileName, request.nameLabel);
        if (!request.prompt.isEmpty())
            dialog.setLabelText(QFileDialog::Accept, request.prompt);
        dialog.selectFile(request.proposedName);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().constFirst();
    }

    std::optional<QString> chooseFolder(const FolderRequest& request, QWidget* parent) override
    {
        QFileDialog dialog(parent, request.message);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        if (!request.prompt.isEmpty())
            dialog.setLabelText(QFileDialog::Accept, request.prompt);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().constFirst();
    }

    std::optional<QString> chooseOpenFile(const OpenRequest& request, QWidget* parent) override
    {
        QFileDialog dialog(parent, request.message);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (!request.nameFilters.isEmpty())
            dialog.setNameFilters(request.nameFilters);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().constFirst();
    }
};

FileChooser* g_chooser = nullptr;

} // namespace

std::optional<QString> FileChooser::chooseOpenFile(const OpenRequest&, QWidget*) { return std::nullopt; }

FileChooser& FileChooser::current()
{
    static DialogChooser dialogs;
    return g_chooser ? *g_chooser : dialogs;
}

void FileChooser::setCurrent(FileChooser* chooser) { g_chooser = chooser; }
