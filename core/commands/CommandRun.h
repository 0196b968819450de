#pragma once

#include "core/commands/DocumentCommand.h"
#include "core/model/Page.h"

#include <QSet>
#include <QString>

#include <optional>

// What `Page::run` did: one line per command (what it changed, or why it
// changed nothing) and, when the commands chose layers, the selection to show
// afterwards.
//
// How a run works: commands run in order on the page, in place. A command
// whose query sets no criterion acts on the working set: at first the given
// selection, then what the last select matched, or the layers the last add,
// group, ungroup, duplicate or combine made. A command with a query acts on
// `Page::find` of it (the given selection serves selectedOnly). Problems are
// reported as lines of the message, never thrown; a command that cannot act
// leaves the page as it was.
struct CommandRun {
    QString message;
    std::optional<QSet<QString>> selection;
};
