/*
 * Decodes a batch by splitting the JSON into items and handing each one to decodeOne, which feeds
 * one shared problem list. decodeOne resolves the op word through a table (an alias such as "hide"
 * or "union" also fixes a parameter), wraps the object in JsonFields under a "Command N (word)"
 * context, and reads the op's own parameters. It reads the selector query only after that, because
 * the parameters record in `skip` the selector-named members they have already used. A "where"
 * object is then merged over the inline selectors, and unread members are reported last, after
 * every reader has had its turn.
 */
#include "core/commands/DocumentCommand.h"

#include "core/commands/JsonFields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

// Decoding of outside command objects. Every member is checked for its type
// and range; a command with any problem is dropped whole, so a misspelt
// selector can never widen what a command touches.

namespace {

using Op = DocumentCommand::Op;
using Combination = DocumentCommand::Combination;

// Limits passed to f.number: ±1e6 for positions and offsets, 0 to 1e6 for sizes, in page units.
constexpr double kMaxCoordinate = 1e6;
constexpr double kMaxLength = 1e6;

// One accepted spelling of an op. When combination or visible is set, the word itself fixes that
// parameter, so "hide" is setVisible with visible false and "punch" is combine with Punch.
struct OpWord {
    const char* word;
    Op op;
    std::optional<Combination> combination;
    std::optional<bool> visible;
};

// Several spellings can name one op (skew, perspective and warp all give Distort). The matched
// entry's word, not the text that was sent, goes into the context of every problem line, so
// "UNION" is reported as "Command 2 (union)".
const OpWord kOpWords[] = {
    {"select", Op::Select, {}, {}}, {"delete", Op::Delete, {}, {}}, {"setFill", Op::SetFill, {}, {}},
    {"setStroke", Op::SetStroke, {}, {}}, {"setOpacity", Op::SetOpacity, {}, {}},
    {"setVisible", Op::SetVisible, {}, {}}, {"show", Op::SetVisible, {}, true},
    {"hide", Op::SetVisible, {}, false}, {"rename", Op::Rename, {}, {}}, {"setText", Op::SetText, {}, {}},
    {"move", Op::Move, {}, {}}, {"resize", Op::Resize, {}, {}}, {"align", Op::Align, {}, {}},
    {"flip", Op::Flip, {}, {}}, {"distribute", Op::Distribute, {}, {}}, {"order", Op::Order, {}, {}},
    {"sort", Op::Sort, {}, {}}, {"group", Op::Group, {}, {}}, {"ungroup", Op::Ungroup, {}, {}},
    {"add", Op::Add, {}, {}}, {"duplicate", Op::Duplicate, {}, {}}, {"combine", Op::Combine, {}, {}},
    {"union", Op::Combine, Combination::Union, {}}, {"subtract", Op::Combine, Combination::Subtract, {}},
    {"intersect", Op::Combine, Combination::Intersect, {}},
    {"difference", Op::Combine, Combination::Difference, {}},
    {"flatten", Op::Combine, Combination::Flatten, {}}, {"punch", Op::Combine, Combination::Punch, {}},
    {"simplify", Op::Simplify, {}, {}}, {"curve", Op::Curve, {}, {}}, {"distort", Op::Distort, {}, {}},
    {"skew", Op::Distort, {}, {}}, {"perspective", Op::Distort, {}, {}}, {"warp", Op::Distort, {}, {}},
    {"eraseColor", Op::EraseColor, {}, {}}, {"removeColor", Op::EraseColor, {}, {}},
    {"knockout", Op::EraseColor, {}, {}}, {"keepSubjects", Op::KeepSubjects, {}, {}},
    {"putBack", Op::PutBack, {}, {}},
};

// A case-insensitive linear scan that returns the first entry matching; the caller trims the word
// beforehand. Null means the op is unknown.
const OpWord* findOp(const QString& word)
{
    for (const OpWord& entry : kOpWords)
        if (word.compare(QLatin1String(entry.word), Qt::CaseInsensitive) == 0)
            return &entry;
    return nullptr;
}

// Reads a word member and maps it through `choices`; none (with a problem)
// for a word outside them.
template <typename T>
std::optional<T> choice(JsonFields& f, const QString& key, std::initializer_list<std::pair<const char*, T>> choices)
{
    // An absent or unreadable member gives none here without choice adding a problem of its own.
    // Callers that require the member therefore check f.has or call need themselves.
    const std::optional<QString> word = f.string(key);
    if (!word)
        return std::nullopt;
    QStringList allowed;
    for (const auto& [text, v] : choices) {
        // The word is trimmed and compared case-insensitively, so " Left " selects "left".
        if (word->trimmed().compare(QLatin1String(text), Qt::CaseInsensitive) == 0)
            return v;
        allowed << QString::fromLatin1(text);
    }
    // Lists every spelling joined by '|', for example "\"axis\" must be one of
    // horizontal|vertical, not \"diagonal\"."
    f.problem(QStringLiteral("\"%1\" must be one of %2, not \"%3\".").arg(key, allowed.join(QLatin1Char('|')), *word));
    return std::nullopt;
}

// The first of several accepted spellings that is present.
QString firstPresent(const JsonFields& f, std::initializer_list<const char*> keys)
{
    // Keys are tried in the listed order, so when both "color" and "value" are present, "color"
    // wins. An empty result means none was present.
    for (const char* key : keys)
        if (f.has(QString::fromLatin1(key)))
            return QString::fromLatin1(key);
    return {};
}

// Adds "needs X." when `present` is false, which drops the command. Callers add `|| f.failed()` so
// that a member which was given but rejected is not reported a second time as missing.
void need(JsonFields& f, bool present, const char* what)
{
    if (!present)
        f.problem(QStringLiteral("needs ") + QString::fromLatin1(what) + QLatin1Char('.'));
}

// A colour parameter; when none of its own spellings is given, the selector
// word of the same meaning ("fill" for setFill) is taken as the new colour.
void readColor(DocumentCommand& c, JsonFields& f, const char* selectorWord, QStringList& skip)
{
    // Example: setFill with {"fill": "#ff0000"} and no "color" takes "fill" as the new colour and
    // puts it in `skip`, so it is not also read as a fill selector. When both are given, "color"
    // is the colour and "fill" stays a selector.
    QString key = firstPresent(f, {"color", "hex", "value"});
    if (key.isEmpty() && f.has(QString::fromLatin1(selectorWord))) {
        key = QString::fromLatin1(selectorWord);
        skip << key;
    }
    if (!key.isEmpty())
        c.color = f.color(key);
    need(f, c.color.has_value() || f.failed(), "a hex colour in \"color\"");
}

// "add" reads no selectors (decodeOne skips the query), so members such as name, fill and x
// describe the new layer. Every member is optional and kind keeps its default when absent;
// "rectangle" and "oval" are accepted as aliases.
void readAdd(DocumentCommand& c, JsonFields& f)
{
    using Kind = DocumentCommand::AddSpec::Kind;
    DocumentCommand::AddSpec& a = c.add;
    if (f.has(QStringLiteral("kind")))
        if (const auto kind = choice<Kind>(f, QStringLiteral("kind"),
                {{"artboard", Kind::Artboard}, {"rect", Kind::Rect}, {"ellipse", Kind::Ellipse},
                 {"text", Kind::Text}, {"line", Kind::Line}, {"star", Kind::Star}, {"polygon", Kind::Polygon},
                 {"path", Kind::Path}, {"rectangle", Kind::Rect}, {"oval", Kind::Ellipse}}))
            a.kind = *kind;
    a.name = f.string(QStringLiteral("name"));
    a.x = f.number(QStringLiteral("x"), -kMaxCoordinate, kMaxCoordinate);
    a.y = f.number(QStringLiteral("y"), -kMaxCoordinate, kMaxCoordinate);
    a.width = f.number(QStringLiteral("width"), 0, kMaxLength);
    a.height = f.number(QStringLiteral("height"), 0, kMaxLength);
    a.fill = f.color(QStringLiteral("fill"));
    a.stroke = f.color(QStringLiteral("stroke"));
    a.strokeWidth = f.number(QStringLiteral("strokeWidth"), 0, 10000);
    a.text = f.string(QStringLiteral("text"));
    a.font = f.string(QStringLiteral("font"));
    a.fontSize = f.number(QStringLiteral("fontSize"), 0.1, 10000);
    a.sides = f.integer(QStringLiteral("sides"), 3, 1000);
    a.innerRatio = f.number(QStringLiteral("innerRatio"), 0, 1);
    a.d = f.string(QStringLiteral("d"));
    a.parent = f.string(QStringLiteral("parent"));
    // A path without "d" always records a problem, so the whole add is dropped.
    if (a.kind == Kind::Path && !a.d)
        need(f, false, "SVG path data in \"d\"");
}

// Reads the operation's own parameters. `skip` collects the selector words
// the operation reads as parameters instead.
void readParameters(DocumentCommand& c, JsonFields& f, QStringList& skip, const OpWord& word)
{
    switch (c.op) {
    case Op::Select:
    case Op::Delete:
    case Op::Ungroup:
        break;
    case Op::SetFill:
        readColor(c, f, "fill", skip);
        break;
    case Op::SetStroke:
        readColor(c, f, "stroke", skip);
        // The stroke width may be spelled "width" or "strokeWidth" and must lie in 0–10000.
        if (const QString key = firstPresent(f, {"width", "strokeWidth"}); !key.isEmpty())
            c.width = f.number(key, 0, 10000);
        break;
    // Accepts 0–100, and any value above 1 is read as a percentage: 50 becomes 0.5 while 0.5 stays
    // 0.5. A value of 1 therefore means fully opaque, not 1 %.
    case Op::SetOpacity: {
        const QString key = firstPresent(f, {"value", "opacity"});
        if (const auto v = key.isEmpty() ? std::nullopt : f.number(key, 0, 100))
            c.value = *v > 1 ? *v / 100 : *v;
        need(f, !key.isEmpty(), "an opacity in \"value\"");
        break;
    }
    case Op::SetVisible: {
        // "show" and "hide" fix the state and read no member at all.
        if (word.visible) {
            c.visible = *word.visible;
            break;
        }
        // "visible" is also a selector; without "value" it is read as the new state.
        QString key = f.has(QStringLiteral("value")) ? QStringLiteral("value") : QString();
        if (key.isEmpty() && f.has(QStringLiteral("visible"))) {
            key = QStringLiteral("visible");
            skip << key;
        }
        if (const auto v = key.isEmpty() ? std::nullopt : f.boolean(key))
            c.visible = *v;
        need(f, !key.isEmpty(), "\"value\": true or false");
        break;
    }
    // An empty pattern counts as missing, just like an absent one.
    case Op::Rename: {
        const QString key = firstPresent(f, {"pattern", "to", "newName"});
        if (const auto v = key.isEmpty() ? std::nullopt : f.string(key))
            c.pattern = *v;
        need(f, !c.pattern.isEmpty() || f.failed(), "a new name in \"pattern\"");
        break;
    }
    case Op::SetText: {
        // "text" is put in `skip` before it is read, so for setText it is always the new text and
        // never a text selector.
        skip << QStringLiteral("text");
        c.text = f.string(QStringLiteral("text"));
        c.font = f.string(QStringLiteral("font"));
        const QString sizeKey = firstPresent(f, {"size", "fontSize"});
        if (!sizeKey.isEmpty())
            c.size = f.number(sizeKey, 0.1, 10000);
        need(f, c.text || c.font || c.size || f.failed(), "\"text\", \"font\" or \"size\"");
        break;
    }
    // When neither dx nor dy is given, a duplicate is offset by 10 on both axes, while a move is
    // refused. When one is given, the other defaults to 0: a duplicate with {"dx": 5} moves by (5,
    // 0).
    case Op::Move:
    case Op::Duplicate: {
        const bool given = f.has(QStringLiteral("dx")) || f.has(QStringLiteral("dy"));
        const double fallback = c.op == Op::Duplicate ? 10 : 0;
        c.dx = f.number(QStringLiteral("dx"), -kMaxCoordinate, kMaxCoordinate).value_or(given ? 0 : fallback);
        c.dy = f.number(QStringLiteral("dy"), -kMaxCoordinate, kMaxCoordinate).value_or(given ? 0 : fallback);
        if (c.op == Op::Move)
            need(f, given, "\"dx\" or \"dy\"");
        else
            c.times = f.integer(QStringLiteral("times"), 1, 100).value_or(1);
        break;
    }
    case Op::Resize:
        // Sizes start at 0.01, so a resize can never reach zero; one side alone is enough.
        c.width = f.number(QStringLiteral("width"), 0.01, kMaxLength);
        c.height = f.number(QStringLiteral("height"), 0.01, kMaxLength);
        need(f, c.width || c.height || f.failed(), "\"width\" or \"height\"");
        break;
    // "centre" is also accepted. need checks only that "edge" is present, so a wrong word gets the
    // choice problem and nothing more.
    case Op::Align:
        if (const auto edge = choice<AlignEdge>(f, QStringLiteral("edge"),
                {{"left", AlignEdge::Left}, {"center", AlignEdge::HorizontalCenter}, {"right", AlignEdge::Right},
                 {"top", AlignEdge::Top}, {"middle", AlignEdge::VerticalMiddle}, {"bottom", AlignEdge::Bottom},
                 {"centre", AlignEdge::HorizontalCenter}}))
            c.edge = *edge;
        need(f, f.has(QStringLiteral("edge")), "an \"edge\"");
        break;
    case Op::Flip:
    case Op::Distribute:
        if (f.has(QStringLiteral("axis")))
            if (const auto axis = choice<Axis>(f, QStringLiteral("axis"),
                    {{"horizontal", Axis::Horizontal}, {"vertical", Axis::Vertical}}))
                c.axis = *axis;
        break;
    case Op::Order:
        // For order, "where" is the stacking word, so its selectors must be written inline. A
        // "where" object here records this problem and is still read as selectors by decodeOne, so
        // the command is dropped either way.
        if (f.value(QStringLiteral("where")).isString()) {
            using S = DocumentCommand::Stacking;
            if (const auto s = choice<S>(f, QStringLiteral("where"),
                    {{"front", S::Front}, {"back", S::Back}, {"forward", S::Forward}, {"backward", S::Backward}}))
                c.stacking = *s;
        } else {
            need(f, false, "\"where\": front, back, forward or backward");
        }
        break;
    case Op::Sort:
        if (f.has(QStringLiteral("by")))
            if (const auto key = choice<DocumentCommand::SortKey>(f, QStringLiteral("by"),
                    {{"position", DocumentCommand::SortKey::Position}, {"name", DocumentCommand::SortKey::Name}}))
                c.sortKey = *key;
        break;
    case Op::Group:
        // "name" is the new group's name and is put in `skip` so that it is not read as a name
        // selector.
        skip << QStringLiteral("name");
        c.name = f.string(QStringLiteral("name"));
        break;
    case Op::Add:
        readAdd(c, f);
        break;
    case Op::Combine:
        // A combining word (union, punch, …) fixes the mode. Otherwise "operation" or "mode" is
        // read, and without either the default, Union, is kept.
        if (word.combination) {
            c.combination = *word.combination;
        } else if (const QString key = firstPresent(f, {"operation", "mode"}); !key.isEmpty()) {
            using C = Combination;
            if (const auto v = choice<C>(f, key, {{"union", C::Union}, {"subtract", C::Subtract},
                    {"intersect", C::Intersect}, {"difference", C::Difference}, {"flatten", C::Flatten},
                    {"punch", C::Punch}}))
                c.combination = *v;
        }
        break;
    case Op::Simplify:
        // Both members are optional: tolerance in 0.001–10000, detail in 0–1.
        c.tolerance = f.number(QStringLiteral("tolerance"), 0.001, 10000);
        c.detail = f.number(QStringLiteral("detail"), 0, 1);
        break;
    case Op::Curve:
        c.radius = f.number(QStringLiteral("radius"), 0.1, kMaxLength);
        c.angle = f.number(QStringLiteral("angle"), -kMaxCoordinate, kMaxCoordinate);
        c.flipped = f.boolean(QStringLiteral("flipped")).value_or(false);
        c.straighten = f.boolean(QStringLiteral("straighten")).value_or(false);
        break;
    case Op::Distort:
        c.straighten = f.boolean(QStringLiteral("straighten")).value_or(false);
        // The corners are read with a count of 8 and bounds of −10 to 10. With straighten set, no
        // corners are needed.
        c.corners = f.numbers(QStringLiteral("corners"), 8, -10, 10).value_or(QList<double>());
        need(f, c.straighten || !c.corners.isEmpty() || f.failed(), "eight \"corners\" or \"straighten\"");
        break;
    case Op::EraseColor:
        readColor(c, f, "color", skip);
        c.exact = f.boolean(QStringLiteral("exact")).value_or(false);
        c.everywhere = f.boolean(QStringLiteral("everywhere")).value_or(false);
        // A colour tolerance in 0–255, defaulting to 20 when absent.
        c.colorTolerance = f.number(QStringLiteral("tolerance"), 0, 255).value_or(DocumentCommand::defaultColorTolerance);
        c.patches = f.integers(QStringLiteral("patches"), 1, 100000, 10000).value_or(QList<int>());
        break;
    // The subject list may stay empty, unlike putBack, which needs at least one E number.
    case Op::KeepSubjects:
        c.subjects = f.integers(QStringLiteral("subjects"), 1, 100000, 10000).value_or(QList<int>());
        break;
    case Op::PutBack:
        c.erases = f.integers(QStringLiteral("erases"), 1, 100000, 10000).value_or(QList<int>());
        need(f, !c.erases.isEmpty() || f.failed(), "the E numbers to put back in \"erases\"");
        break;
    }
}

// Fields of `over` that are set replace those of `base`.
LayerQuery merged(LayerQuery base, const LayerQuery& over)
{
    // Copies only the fields that `over` sets, so a where object's selectors override the inline
    // ones of the same name and the rest are kept. Every LayerQuery field must appear here, or
    // that selector is lost when it is given in "where".
    const auto take = [](auto& to, const auto& from) {
        if (from)
            to = from;
    };
    take(base.name, over.name);
    take(base.in, over.in);
    take(base.type, over.type);
    take(base.fill, over.fill);
    take(base.stroke, over.stroke);
    take(base.text, over.text);
    take(base.visible, over.visible);
    take(base.minWidth, over.minWidth);
    take(base.maxWidth, over.maxWidth);
    take(base.minPoints, over.minPoints);
    take(base.maxPoints, over.maxPoints);
    take(base.empty, over.empty);
    take(base.selectedOnly, over.selectedOnly);
    take(base.limit, over.limit);
    return base;
}

std::optional<DocumentCommand> decodeOne(const QJsonValue& item, int position, QStringList& problems)
{
    // Positions are 1-based and appear in every problem line, e.g. "Command 3".
    const QString number = QStringLiteral("Command %1").arg(position);
    if (!item.isObject()) {
        problems << number + QStringLiteral(" is not an object.");
        return std::nullopt;
    }
    const QJsonObject object = item.toObject();
    const QJsonValue opValue = object.value(QStringLiteral("op"));
    if (!opValue.isString()) {
        problems << number + QStringLiteral(" has no \"op\".");
        return std::nullopt;
    }
    const OpWord* word = findOp(opValue.toString().trimmed());
    if (!word) {
        problems << number + QStringLiteral(": unknown op \"%1\".").arg(opValue.toString());
        return std::nullopt;
    }
    JsonFields f(object, QStringLiteral("%1 (%2)").arg(number, QString::fromLatin1(word->word)), problems);
    // "op" has already been handled, so it is taken before the unknown members are reported.
    f.take(QStringLiteral("op"));
    DocumentCommand command;
    command.op = word->op;
    QStringList skip;
    // Parameters are read before the query so that `skip` is filled by the time LayerQuery::read
    // runs.
    readParameters(command, f, skip, *word);
    bool whereFailed = false;
    if (command.op != Op::Add) {
        command.query = LayerQuery::read(f, skip);
        const QJsonValue where = f.value(QStringLiteral("where"));
        // Order's string "where" has already been used as its stacking word.
        if (f.has(QStringLiteral("where")) && !(command.op == Op::Order && where.isString())) {
            f.take(QStringLiteral("where"));
            if (!where.isObject()) {
                f.problem(QStringLiteral("\"where\" must be an object of selector fields."));
            } else {
                // The nested reader shares the problem list and labels its lines "… where", e.g.
                // "Command 3 (union) where".
                JsonFields w(where.toObject(), f.context() + QStringLiteral(" where"), problems);
                command.query = merged(command.query, LayerQuery::read(w));
                if (w.has(QStringLiteral("where"))) {
                    w.take(QStringLiteral("where"));
                    w.problem(QStringLiteral("\"where\" cannot hold another \"where\"."));
                }
                w.reportUnknown();
                // Problems found in the where object do not mark `f` as failed, so they are
                // carried over separately.
                whereFailed = w.failed();
            }
        }
    }
    f.reportUnknown();
    // Any problem drops this command only; the batch goes on with the next one.
    if (f.failed() || whereFailed)
        return std::nullopt;
    return command;
}

} // namespace

// A parse error yields one problem with Qt's message and byte offset, and no commands.
DocumentCommand::Report DocumentCommand::decodeReport(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        Report report;
        report.problems << QStringLiteral("The commands are not valid JSON (%1 at byte %2).")
                               .arg(error.errorString())
                               .arg(error.offset);
        return report;
    }
    return decodeReport(document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object()));
}

// Three shapes are accepted: a list, a single object with "op", or an object whose "commands" is a
// list. "op" is tested first, so an object carrying both is taken as one command.
DocumentCommand::Report DocumentCommand::decodeReport(const QJsonValue& commands)
{
    Report report;
    QJsonArray items;
    if (commands.isArray()) {
        items = commands.toArray();
    } else if (commands.isObject() && commands.toObject().contains(QStringLiteral("op"))) {
        items.append(commands);
    } else if (commands.isObject() && commands.toObject().value(QStringLiteral("commands")).isArray()) {
        items = commands.toObject().value(QStringLiteral("commands")).toArray();
    } else {
        report.problems << QStringLiteral("The commands must be a list of command objects.");
        return report;
    }
    // A batch of more than 1000 is refused whole, before any command is decoded.
    if (items.size() > maxCommands) {
        report.problems << QStringLiteral("Too many commands (%1); at most %2 run in one batch.")
                               .arg(items.size())
                               .arg(maxCommands);
        return report;
    }
    // Dropped commands leave gaps: if command 2 fails, `commands` holds commands 1 and 3, and a
    // problem names Command 2.
    for (int i = 0; i < items.size(); ++i)
        if (std::optional<DocumentCommand> command = decodeOne(items.at(i), i + 1, report.problems))
            report.commands.append(std::move(*command));
    return report;
}
