#pragma once

#include "core/commands/DocumentCommand.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// One decoded model reply: what to tell the user, the document commands to
// run, the problems met while decoding them, and the drawing plan a tracing
// model keeps between passes. A plain value.
struct ModelTurn {
    QString say;
    QList<DocumentCommand> commands;
    QStringList problems;
    QString plan;

    // Decodes a reply (already without a Markdown fence). Never fails: prose,
    // broken JSON or wrong member types give an empty `say`, no commands and
    // a problem saying why. JSON surrounded by prose is found and read.
    static ModelTurn decode(const QByteArray& reply);

    // Whether the user should confirm before commands that would affect
    // `affecting` layers run (see the thresholds in ModelTurn.cpp).
    bool needsConfirmation(int affecting) const;
};
