/*
 * Turns commands into text: a short undo-step name from summary(), the vocabulary word of an op
 * from opWord(), and unwrap(), which strips a Markdown code fence from a reply before it is
 * decoded. The helpers in the anonymous namespace map the align, add, combine and order enums to
 * the words summary() joins in, and each returns an empty string for a value outside its switch.
 */
#include "core/commands/DocumentCommand.h"

namespace {

// The characters of a fence's info string, such as "json" in "```json". unwrap skips them so that
// the language tag never ends up in front of the JSON.
bool isInfoChar(char ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-'
        || ch == '_' || ch == '+';
}

// HorizontalCenter reads "Center" and VerticalMiddle reads "Middle", so summary() gives "Align
// Center" and "Align Middle".
QString edgeWord(AlignEdge edge)
{
    switch (edge) {
    case AlignEdge::Left: return QStringLiteral("Left");
    case AlignEdge::HorizontalCenter: return QStringLiteral("Center");
    case AlignEdge::Right: return QStringLiteral("Right");
    case AlignEdge::Top: return QStringLiteral("Top");
    case AlignEdge::VerticalMiddle: return QStringLiteral("Middle");
    case AlignEdge::Bottom: return QStringLiteral("Bottom");
    }
    return {};
}

QString addWord(DocumentCommand::AddSpec::Kind kind)
{
    using Kind = DocumentCommand::AddSpec::Kind;
    switch (kind) {
    case Kind::Artboard: return QStringLiteral("Artboard");
    case Kind::Rect: return QStringLiteral("Rectangle");
    case Kind::Ellipse: return QStringLiteral("Ellipse");
    case Kind::Text: return QStringLiteral("Text");
    case Kind::Line: return QStringLiteral("Line");
    case Kind::Star: return QStringLiteral("Star");
    case Kind::Polygon: return QStringLiteral("Polygon");
    case Kind::Path: return QStringLiteral("Path");
    }
    return {};
}

QString combinationWord(DocumentCommand::Combination combination)
{
    using C = DocumentCommand::Combination;
    switch (combination) {
    case C::Union: return QStringLiteral("Union");
    case C::Subtract: return QStringLiteral("Subtract");
    case C::Intersect: return QStringLiteral("Intersect");
    case C::Difference: return QStringLiteral("Difference");
    case C::Flatten: return QStringLiteral("Flatten");
    case C::Punch: return QStringLiteral("Punch Out");
    }
    return {};
}

QString stackingWord(DocumentCommand::Stacking stacking)
{
    using S = DocumentCommand::Stacking;
    switch (stacking) {
    case S::Front: return QStringLiteral("Bring to Front");
    case S::Back: return QStringLiteral("Send to Back");
    case S::Forward: return QStringLiteral("Bring Forward");
    case S::Backward: return QStringLiteral("Send Backward");
    }
    return {};
}

} // namespace

// Example: "Here you go:\n```json\n[{...}]\n```" finds the fence, skips "json", stops at the
// newline and cuts before the closing fence, giving "[{...}]" once trimmed. A bare-JSON reply
// comes back untrimmed, exactly as given.
QByteArray DocumentCommand::unwrap(const QByteArray& reply)
{
    const QByteArray trimmed = reply.trimmed();
    // A bare JSON reply is left alone, even when a string inside it holds backticks.
    if (trimmed.startsWith('{') || trimmed.startsWith('['))
        return reply;
    const qsizetype open = reply.indexOf("```");
    if (open < 0)
        return reply;
    // Skips the three backticks of the opening fence.
    qsizetype start = open + 3;
    while (start < reply.size() && isInfoChar(reply.at(start)))
        ++start;
    // Only spaces and tabs are skipped here; the newline after the tag stays and is removed by the
    // final trim.
    while (start < reply.size() && (reply.at(start) == ' ' || reply.at(start) == '\t'))
        ++start;
    // The closing fence is looked for after the tag, so an unclosed fence yields everything up to
    // the end of the reply.
    const qsizetype close = reply.indexOf("```", start);
    const QByteArray inside = close < 0 ? reply.mid(start) : reply.mid(start, close - start);
    return inside.trimmed();
}

// Only op and detail are set; the query keeps its defaults and tolerance stays empty.
DocumentCommand DocumentCommand::simplify(double detail)
{
    DocumentCommand command;
    command.op = Op::Simplify;
    command.detail = detail;
    return command;
}

// Some names depend on the command's fields: SetVisible on visible, Flip and Distribute on axis,
// Curve and Distort on straighten, and Combine on combination (Punch reads "Punch Out").
QString DocumentCommand::summary() const
{
    switch (op) {
    case Op::Select: return QStringLiteral("Select");
    case Op::Delete: return QStringLiteral("Delete");
    case Op::SetFill: return QStringLiteral("Set Fill");
    case Op::SetStroke: return QStringLiteral("Set Stroke");
    case Op::SetOpacity: return QStringLiteral("Set Opacity");
    case Op::SetVisible: return visible ? QStringLiteral("Show") : QStringLiteral("Hide");
    case Op::Rename: return QStringLiteral("Rename");
    case Op::SetText: return QStringLiteral("Edit Text");
    case Op::Move: return QStringLiteral("Move");
    case Op::Resize: return QStringLiteral("Resize");
    case Op::Align: return QStringLiteral("Align ") + edgeWord(edge);
    case Op::Flip: return axis == Axis::Horizontal ? QStringLiteral("Flip Horizontal") : QStringLiteral("Flip Vertical");
    case Op::Distribute:
        return axis == Axis::Horizontal ? QStringLiteral("Distribute Horizontally")
                                        : QStringLiteral("Distribute Vertically");
    case Op::Order: return stackingWord(stacking);
    case Op::Sort: return QStringLiteral("Sort Layers");
    case Op::Group: return QStringLiteral("Group");
    case Op::Ungroup: return QStringLiteral("Ungroup");
    case Op::Add: return QStringLiteral("Add ") + addWord(add.kind);
    case Op::Duplicate: return QStringLiteral("Duplicate");
    case Op::Combine: return combinationWord(combination);
    case Op::Simplify: return QStringLiteral("Simplify");
    case Op::Curve: return straighten ? QStringLiteral("Straighten Text") : QStringLiteral("Curve Text");
    case Op::Distort: return straighten ? QStringLiteral("Remove Distortion") : QStringLiteral("Distort");
    case Op::EraseColor: return QStringLiteral("Erase Color");
    case Op::KeepSubjects: return QStringLiteral("Keep Subjects");
    case Op::PutBack: return QStringLiteral("Put Back");
    }
    return {};
}

// The table is indexed by the enum's integer value, so its 26 words must stay in exactly the order
// of the 26 Op enumerators; a new op needs its word at the same place.
QString DocumentCommand::opWord(Op op)
{
    static const char* const words[] = {"select", "delete", "setFill", "setStroke", "setOpacity", "setVisible",
        "rename", "setText", "move", "resize", "align", "flip", "distribute", "order", "sort", "group", "ungroup",
        "add", "duplicate", "combine", "simplify", "curve", "distort", "eraseColor", "keepSubjects", "putBack"};
    return QString::fromLatin1(words[int(op)]);
}
