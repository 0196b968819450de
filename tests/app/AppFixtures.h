#pragma once

#include "core/model/Document.h"
#include "core/model/Page.h"
#include "core/source/TavelquillFile.h"

#include <QAction>
#include <QFile>
#include <QList>
#include <QString>

// Small helpers of the shell tests.
namespace appfixtures {

// Writes a native document of one empty page at `path`; false when it could not.
inline bool writeOnePageDocument(const QString& path)
{
    Document document;
    document.pages.append(Page(QStringLiteral("Page 1")));
    const Result<QByteArray> bytes = TavelquillFile::write(document, {});
    QFile file(path);
    return bytes && file.open(QIODevice::WriteOnly) && file.write(bytes.value()) == bytes.value().size();
}

// The first of the actions with the text; null when none has it.
inline QAction* actionTitled(const QList<QAction*>& actions, const QString& text)
{
    for (QAction* action : actions)
        if (action->text() == text || action->text() == QLatin1Char('&') + text)
            return action;
    return nullptr;
}

} // namespace appfixtures
