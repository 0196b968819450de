/*
 * Builds the two texts of a chat request. The system text is the fixed introduction, the shared
 * vocabulary and the fixed rules, joined in that order. The user text puts the document and the
 * request under separate headings.
 */
#include "core/commands/ModelPrompt.h"

#include "core/commands/Vocabulary.h"

namespace {

const char kIntro[] =
    "You are the assistant inside Tavelquill, a vector illustration editor. The user asks for a change to "
    "the open document and you make it by answering with document commands, which the editor runs on the "
    "current page as one undoable step.\n"
    "\n"
    "Each request comes with the document: its name, its pages, the selection, and the current page's "
    "layers, one line each with the layer's kind, its name in quotes, its size and position, its fills and "
    "strokes, and \"N points\" for paths. Children are indented under their artboard or group. When a "
    "picture is attached, a PICTURE section describes it.\n"
    "\n";

// Starts with two newlines so the rules stand apart from the vocabulary text placed just before
// them.
const char kRules[] =
    "\n"
    "\n"
    "Rules:\n"
    "- Name only layers, boards and pictures that appear in the document; never invent them.\n"
    "- Colours are hex, like \"#1f6feb\".\n"
    "- If the request does not need an edit, or you cannot do it with these commands, say so in \"say\" "
    "and send no commands.\n"
    "- Answer with the JSON object alone, without a code fence or any other text.";

} // namespace

QString ModelPrompt::system()
{
    // A function-local static, so the three parts are joined on the first call only, and every
    // later call returns that same text.
    static const QString text = QString::fromUtf8(kIntro) + Vocabulary::text() + QString::fromUtf8(kRules);
    return text;
}

QString ModelPrompt::user(const QString& document, const QString& request)
{
    return QStringLiteral("DOCUMENT\n") + document + QStringLiteral("\n\nREQUEST\n") + request;
}
