/*
 * Turns the selector words of a command into a LayerQuery and tests single layers against it.
 * `read` pulls each present, non-skipped selector through the shared JsonFields reader, so type
 * and range errors become problems of that reader; `fromJson` wraps it for raw bytes with a
 * private problem list and succeeds only if no read failed. `kindFromWord`, `word` and `kindOf`
 * translate between kind words, the enum and the layer model, and `matchesLayer` applies only the
 * criteria that need nothing but the layer itself, skipping each unset one.
 */
#include "core/commands/LayerQuery.h"

#include "core/commands/JsonFields.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace {

// kMaxSize caps widths, kMaxCount caps point counts and the limit.
constexpr double kMaxSize = 1e7;
constexpr int kMaxCount = 100000000;

bool containsText(const QString& haystack, const QString& needle)
{
    return haystack.contains(needle, Qt::CaseInsensitive);
}

bool hasSolidFill(const Layer& layer, const Color& color)
{
    for (const Fill& fill : layer.fills)
        if (fill.paint.isSolid() && fill.paint.color.matches(color))
            return true;
    return false;
}

bool hasBorder(const Layer& layer, const Color& color)
{
    for (const Border& border : layer.borders)
        if (border.color.matches(color))
            return true;
    return false;
}

} // namespace

// Holds the same fourteen words that `read` checks, in the same order; a new selector needs both.
const QStringList& LayerQuery::fieldNames()
{
    static const QStringList names = {"name", "in", "type", "fill", "stroke", "text", "visible", "minWidth",
        "maxWidth", "minPoints", "maxPoints", "empty", "selectedOnly", "limit"};
    return names;
}

bool LayerQuery::isEmpty() const
{
    // Relies on the defaulted == over every field, so a criterion set to false, such as visible
    // false, still makes the query non-empty.
    return *this == LayerQuery();
}

LayerQuery LayerQuery::read(JsonFields& fields, const QStringList& skip)
{
    LayerQuery q;
    // Absent keys never reach a reader; skipped keys stay unread, so they count as unknown unless
    // the caller takes them.
    const auto wanted = [&](const char* key) {
        const QString k = QString::fromLatin1(key);
        return fields.has(k) && !skip.contains(k);
    };
    if (wanted("name"))
        q.name = fields.string(QStringLiteral("name"));
    if (wanted("in"))
        q.in = fields.string(QStringLiteral("in"));
    if (wanted("type")) {
        // A non-string leaves the string reader's problem; a string that names no kind adds this
        // problem and leaves `type` unset.
        if (const std::optional<QString> word = fields.string(QStringLiteral("type"))) {
            q.type = kindFromWord(*word);
            if (!q.type)
                fields.problem(QStringLiteral("unknown type \"%1\" (artboard, group, shapeGroup, path, text or image).")
                                   .arg(*word));
        }
    }
    if (wanted("fill"))
        q.fill = fields.color(QStringLiteral("fill"));
    if (wanted("stroke"))
        q.stroke = fields.color(QStringLiteral("stroke"));
    if (wanted("text"))
        q.text = fields.string(QStringLiteral("text"));
    if (wanted("visible"))
        q.visible = fields.boolean(QStringLiteral("visible"));
    if (wanted("minWidth"))
        q.minWidth = fields.number(QStringLiteral("minWidth"), 0, kMaxSize);
    if (wanted("maxWidth"))
        q.maxWidth = fields.number(QStringLiteral("maxWidth"), 0, kMaxSize);
    if (wanted("minPoints"))
        q.minPoints = fields.integer(QStringLiteral("minPoints"), 0, kMaxCount);
    if (wanted("maxPoints"))
        q.maxPoints = fields.integer(QStringLiteral("maxPoints"), 0, kMaxCount);
    if (wanted("empty"))
        q.empty = fields.boolean(QStringLiteral("empty"));
    if (wanted("selectedOnly"))
        q.selectedOnly = fields.boolean(QStringLiteral("selectedOnly"));
    // A limit of 0 is within range and accepted.
    if (wanted("limit"))
        q.limit = fields.integer(QStringLiteral("limit"), 0, kMaxCount);
    return q;
}

std::optional<LayerQuery> LayerQuery::fromJson(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Bad syntax or a top level that is not an object gives none without any problem text.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    QStringList problems;
    JsonFields fields(document.object(), QStringLiteral("Query"), problems);
    // reportUnknown is never called here, so extra members are ignored, and the collected problems
    // are discarded.
    const LayerQuery query = read(fields);
    if (fields.failed())
        return std::nullopt;
    return query;
}

std::optional<LayerQuery::Kind> LayerQuery::kindFromWord(const QString& word)
{
    static const std::pair<const char*, Kind> words[] = {{"artboard", Kind::Artboard}, {"group", Kind::Group},
        {"shapeGroup", Kind::ShapeGroup}, {"path", Kind::Path}, {"text", Kind::Text}, {"image", Kind::Image}};
    // Matching trims and ignores case, so " Path " gives Path and "shapegroup" gives ShapeGroup.
    const QString trimmed = word.trimmed();
    for (const auto& [text, kind] : words)
        if (trimmed.compare(QLatin1String(text), Qt::CaseInsensitive) == 0)
            return kind;
    return std::nullopt;
}

QString LayerQuery::word(Kind kind)
{
    switch (kind) {
    case Kind::Artboard: return QStringLiteral("artboard");
    case Kind::Group: return QStringLiteral("group");
    case Kind::ShapeGroup: return QStringLiteral("shapeGroup");
    case Kind::Path: return QStringLiteral("path");
    case Kind::Text: return QStringLiteral("text");
    case Kind::Image: return QStringLiteral("image");
    }
    // Reached only for a value outside the listed enumerators.
    return {};
}

LayerQuery::Kind LayerQuery::kindOf(const Layer& layer)
{
    switch (layer.kind.type) {
    // Artboards are groups with the flag, so a "group" query never matches an artboard.
    case LayerKind::Type::Group: return layer.isArtboard ? Kind::Artboard : Kind::Group;
    case LayerKind::Type::ShapeGroup: return Kind::ShapeGroup;
    case LayerKind::Type::Path: return Kind::Path;
    case LayerKind::Type::Text: return Kind::Text;
    case LayerKind::Type::Image: return Kind::Image;
    }
    return Kind::Group;
}

bool LayerQuery::matchesLayer(const Layer& layer) const
{
    if (name && !containsText(layer.name, *name))
        return false;
    if (type && kindOf(layer) != *type)
        return false;
    if (fill && !hasSolidFill(layer, *fill))
        return false;
    if (stroke && !hasBorder(layer, *stroke))
        return false;
    // Non-text layers fail whenever `text` is set, whatever their name.
    if (text && !(layer.kind.isText() && containsText(layer.kind.text.string, *text)))
        return false;
    if (visible && layer.visible != *visible)
        return false;
    // Bounds are inclusive: minWidth 10 keeps a layer exactly 10 wide.
    if (minWidth && layer.frame.width() < *minWidth)
        return false;
    if (maxWidth && layer.frame.width() > *maxWidth)
        return false;
    if (minPoints || maxPoints) {
        const std::optional<int> points = layer.pointCount();
        // A layer without a point count fails whenever either bound is set.
        if (!points || (minPoints && *points < *minPoints) || (maxPoints && *points > *maxPoints))
            return false;
    }
    if (empty) {
        // Non-containers count as not empty, so empty false keeps them along with filled
        // containers.
        const bool isEmptyContainer = layer.kind.hasChildren() && layer.children().isEmpty();
        if (isEmptyContainer != *empty)
            return false;
    }
    return true;
}
