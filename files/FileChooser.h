#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

// Where the file commands ask the user for a file name or a folder, and what to do about a
// file that is not as the document left it. The application uses modal dialogs; tests
// install a chooser that answers without any window. Main thread.
class FileChooser {
public:
    struct SaveRequest {
        QString message;      // the dialog's title line ("Export “Cover” as SVG")
        QString nameLabel;    // label of the name field ("Save As:")
        QString prompt;       // the accepting button ("Export"); empty: the dialog's own
        QString proposedName; // the file name shown in the name field
        QString folder;       // where the dialog starts; empty: see `startFolder`
        QStringList nameFilters; // empty: any file
        QString defaultSuffix; // added to a typed name that has no extension ("png")
    };

    struct FolderRequest {
        QString message;
        QString prompt; // "Export Here"
        QString folder; // where the dialog starts; empty: see `startFolder`
    };

    struct OpenRequest {
        QString message;         // the dialog's title line
        QStringList nameFilters; // empty: any file; the first is selected
        QString folder;          // where the dialog starts; empty: see `startFolder`
    };

    // The user-defaults key of the folder where the last file dialog was answered.
    static constexpr const char* lastFolderKey = "files.lastFolder";

    virtual ~FileChooser() = default;

    // The chosen file path, or none when the user cancelled.
    virtual std::optional<QString> chooseSaveFile(const SaveRequest& request, QWidget* parent) = 0;
    // The chosen folder (may be new), or none when the user cancelled.
    virtual std::optional<QString> chooseFolder(const FolderRequest& request, QWidget* parent) = 0;
    // One existing file (never a folder), or none when the user cancelled. A chooser
    // that has no open panel of its own answers as cancelled.
    virtual std::optional<QString> chooseOpenFile(const OpenRequest& request, QWidget* parent);

    enum class ChangedFileAnswer { overwrite, saveAs, cancel };
    // Another program changed the document's file since it was opened or last saved:
    // replace it anyway, save elsewhere, or stop. Asks with a modal alert.
    virtual ChangedFileAnswer askAboutChangedFile(const QString& fileName, QWidget* parent);
    // Save As chose a file another window shows: true to write it anyway (that window
    // lets the file go). Asks with a modal alert.
    virtual bool confirmReplacingOpenFile(const QString& fileName, QWidget* parent);

    // Where a dialog starts: the requested folder (the document's own), else the folder
    // last used in any file dialog, else the user's Pictures folder, else home. Folders
    // that no longer exist are passed over.
    static QString startFolder(const QString& requested);
    // Remembers the folder of a chosen file (or a chosen folder itself) for `startFolder`.
    static void noteChosen(const QString& path, bool isFolder);

    // The chooser in use: the one set last, else the file dialogs.
    static FileChooser& current();
    // Not owned; null restores the file dialogs.
    static void setCurrent(FileChooser* chooser);
};
