#pragma once

#include "core/model/Layer.h"

#include <QImage>
#include <QList>
#include <QString>

#include <optional>

struct DocumentCommand;

// What a request reads of the window's document and how it changes it. All
// calls on the main thread. The document must outlive the session that uses
// it (the store owns its session).
class ChatDocument {
public:
    // The picture in focus: the picture as it is shown, its layer, a name
    // for it and the colour picked with the magic wand ("#rrggbb"), if any.
    struct Picture {
        QImage visible;
        Layer layer;
        QString name;
        std::optional<QString> wandHex;
    };

    virtual ~ChatDocument() = default;

    // The text that tells the model about the document, its pages, the
    // selection and the current page's layers.
    virtual QString describeDocument() = 0;
    virtual std::optional<Picture> chatPicture() = 0;
    // How many layers the commands would affect on the current page now.
    virtual int countAffected(const QList<DocumentCommand>& commands) = 0;
    // The question asked before commands that touch many layers run.
    virtual QString describeAffected(const QList<DocumentCommand>& commands) = 0;
    // Runs the commands on the current page as one undo step; the report has
    // one line per thing done (or said).
    virtual QString run(const QList<DocumentCommand>& commands) = 0;
    // A mark that moves with every committed change of the document and every change
    // of the selection, so a run that leaves it where it was changed nothing; none
    // when the document cannot tell.
    virtual std::optional<quint64> changeMark() const { return std::nullopt; }
};
