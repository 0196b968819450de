#pragma once

#include "core/source/TavelquillFile.h"
#include "core/source/ZipArchive.h"
#include "files/FileChooser.h"
#include "platform/Beep.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// Helpers for tests of the file commands: a chooser that answers without dialogs, a beep
// counter and native files with a damaged page.
namespace filefixtures {

class FakeChooser final : public FileChooser {
public:
    std::optional<QString> answer; // none: the user cancels
    QList<SaveRequest> saves;
    QList<FolderRequest> folders;
    QList<OpenRequest> opens;
    // The answers about a file changed on disk, first to last (cancel once they run out),
    // and the files asked about.
    QList<ChangedFileAnswer> changedFileAnswers;
    QStringList changedFiles;
    // Whether Save As may replace a file another window shows, and the files asked about.
    bool replaceOpenFile = false;
    QStringList openFiles;

    FakeChooser() { FileChooser::setCurrent(this); }
    ~FakeChooser() override { FileChooser::setCurrent(nullptr); }

    std::optional<QString> chooseSaveFile(const SaveRequest& request, QWidget*) override
    {
        saves.append(request);
        return answer;
    }
    std::optional<QString> chooseFolder(const FolderRequest& request, QWidget*) override
    {
        folders.append(request);
        return answer;
    }
    std::optional<QString> chooseOpenFile(const OpenRequest& request, QWidget*) override
    {
        opens.append(request);
        return answer;
    }
    ChangedFileAnswer askAboutChangedFile(const QString& fileName, QWidget*) override
    {
        changedFiles.append(fileName);
        return changedFileAnswers.isEmpty() ? ChangedFileAnswer::cancel : changedFileAnswers.takeFirst();
    }
    bool confirmReplacingOpenFile(const QString& fileName, QWidget*) override
    {
        openFiles.append(fileName);
        return replaceOpenFile;
    }
};

class BeepCounter {
public:
    int count = 0;
    BeepCounter() { Beep::setRinger([this] { ++count; }); }
    ~BeepCounter() { Beep::setRinger({}); }
};

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A native file of the document whose page at `damaged` holds bytes that are no page.
inline QByteArray withDamagedPage(const Document& document, int damaged)
{
    const QByteArray good = TavelquillFile::write(document, {}).value();
    const auto reader = ZipReader::open(good);
    ZipWriter writer;
    const QString broken = QStringLiteral("pages/%1.json").arg(document.pages[damaged].id);
    for (const QString& name : (*reader)->names())
        writer.add(name, name == broken ? QByteArray("{not a page") : (*reader)->read(name, 1 << 26).value(), true);
    return writer.finish().value();
}

} // namespace filefixtures
