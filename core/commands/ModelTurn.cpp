/*
 * Turns a model's raw reply into a ModelTurn and decides whether its commands need the user's
 * confirmation. Decoding first tries the whole trimmed reply as JSON, then the span from the first
 * '{' to the last '}'. A top-level array is the command list. An object gives "say", "plan" and
 * either a "commands" member or, when it holds "op", itself as one command. Confirmation depends
 * on how many layers are affected and whether any command is destructive.
 */
#include "core/commands/ModelTurn.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

// Any edit that reaches this many layers asks first.
constexpr int kConfirmAny = 25;
// Edits that remove or rewrite what is there ask first from this many layers.
constexpr int kConfirmDestructive = 6;

bool isDestructive(const DocumentCommand& command)
{
    using Op = DocumentCommand::Op;
    switch (command.op) {
    case Op::Delete:
    case Op::Combine:
    case Op::Simplify:
    case Op::Ungroup:
    case Op::EraseColor:
    case Op::KeepSubjects:
    case Op::Distort:
    case Op::SetText:
        return true;
    default:
        return false;
    }
}

std::optional<QJsonDocument> parse(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return std::nullopt;
    return document;
}

// The outermost {...} of a reply that wraps its JSON in prose.
std::optional<QJsonDocument> embeddedObject(const QByteArray& reply)
{
    const qsizetype open = reply.indexOf('{');
    // Example: in 'Sure: {"say":"ok"} done' open is 6 and close is 17, so mid(6, 12) is exactly
    // the object; two separate objects in the prose would be spanned together and fail to parse.
    const qsizetype close = reply.lastIndexOf('}');
    if (open < 0 || close <= open)
        return std::nullopt;
    return parse(reply.mid(open, close - open + 1));
}

} // namespace

ModelTurn ModelTurn::decode(const QByteArray& reply)
{
    ModelTurn turn;
    std::optional<QJsonDocument> document = parse(reply.trimmed());
    if (!document)
        document = embeddedObject(reply);
    if (!document) {
        turn.problems << QStringLiteral("The reply is not JSON.");
        return turn;
    }
    if (document->isArray()) {
        DocumentCommand::Report report = DocumentCommand::decodeReport(QJsonValue(document->array()));
        turn.commands = std::move(report.commands);
        turn.problems = std::move(report.problems);
        return turn;
    }
    const QJsonObject object = document->object();
    const QJsonValue say = object.value(QStringLiteral("say"));
    // A missing or null "say" is accepted silently; any other non-string type adds a problem but
    // decoding goes on.
    if (say.isString())
        turn.say = say.toString();
    else if (!say.isUndefined() && !say.isNull())
        turn.problems << QStringLiteral("\"say\" must be a string.");
    const QJsonValue plan = object.value(QStringLiteral("plan"));
    if (plan.isString())
        turn.plan = plan.toString();
    // An object with "op" but no "commands" is taken whole as a single command and handed to
    // decodeReport.
    const QJsonValue commands = object.contains(QStringLiteral("commands")) ? object.value(QStringLiteral("commands"))
                              : object.contains(QStringLiteral("op"))     ? QJsonValue(object)
                                                                          : QJsonValue();
    // A reply that only talks: no commands and no problem.
    if (commands.isNull() || commands.isUndefined())
        return turn;
    DocumentCommand::Report report = DocumentCommand::decodeReport(commands);
    turn.commands = std::move(report.commands);
    turn.problems << report.problems;
    return turn;
}

bool ModelTurn::needsConfirmation(int affecting) const
{
    // Example: 30 layers always ask, 10 layers ask only if some command is destructive, and 5
    // never ask.
    if (affecting >= kConfirmAny)
        return true;
    if (affecting < kConfirmDestructive)
        return false;
    return std::any_of(commands.cbegin(), commands.cend(), isDestructive);
}
