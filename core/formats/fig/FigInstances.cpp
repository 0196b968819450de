#include "core/formats/fig/FigMapper.h"

// Instance expansion: an INSTANCE draws its component's children, with the
// overrides it (and any instance around it) carries applied by key path.

namespace FigImport {

namespace {

// Instances inside instances deeper than this are left empty.
constexpr int MaxInstanceNesting = 32;

NodeKey overrideKeyOf(const KiwiValue& node)
{
    const KiwiValue& key = node[QStringLiteral("overrideKey")];
    return keyOf(key.isObject() ? key : node[QStringLiteral("guid")]);
}

QList<NodeKey> keyPath(const KiwiValue& guidPath)
{
    QList<NodeKey> path;
    for (const KiwiValue& guid : guidPath[QStringLiteral("guids")].elements())
        path.append(keyOf(guid));
    return path;
}

// The node with every field the override sets replaced or added, except the
// fields that say where the node is.
KiwiValue merged(const KiwiValue& node, const KiwiValue& override)
{
    static const QStringList kept{QStringLiteral("guid"), QStringLiteral("guidPath"), QStringLiteral("parentIndex"),
        QStringLiteral("type"), QStringLiteral("overrideKey")};
    const KiwiValue::Object* base = node.object();
    const KiwiValue::Object* over = override.object();
    if (!base || !over || base->definition != over->definition)
        return node;
    KiwiValue::Object out = *base;
    for (const auto& [index, value] : over->fields) {
        if (kept.contains(base->definition->fields[size_t(index)].name))
            continue;
        auto existing = std::find_if(out.fields.begin(), out.fields.end(),
            [index = index](const auto& field) { return field.first == index; });
        if (existing != out.fields.end())
            existing->second = value;
        else
            out.fields.emplace_back(index, value);
    }
    return KiwiValue(std::move(out));
}

} // namespace

const KiwiValue& Mapper::withOverrides(const KiwiValue& node, const Scope& scope)
{
    if (scope.overrides.empty())
        return node;
    QList<NodeKey> path = scope.path;
    path.append(overrideKeyOf(node));
    std::vector<std::pair<int, const KiwiValue*>> matching;
    for (const auto& [target, entry] : scope.overrides) {
        if (target == path)
            matching.push_back(entry);
    }
    if (matching.empty())
        return node;
    // Inner instances first, so the outer ones (set later by the user) win.
    std::stable_sort(matching.begin(), matching.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    KiwiValue result = node;
    for (const auto& [level, override] : matching)
        result = merged(result, *override);
    m_merged.push_back(std::move(result));
    return m_merged.back();
}

std::optional<Mapper::Scope> Mapper::instanceScope(const KiwiValue& instance, const Scope& outer, const KiwiValue*& symbol)
{
    const KiwiValue& data = instance[QStringLiteral("symbolData")];
    const NodeKey symbolKey = keyOf(data[QStringLiteral("symbolID")]);
    symbol = m_context.tree.node(symbolKey);
    if (!symbol) {
        m_context.note(QStringLiteral("Instances whose component is missing were imported empty."));
        return std::nullopt;
    }
    if (outer.symbols.contains(symbolKey) || outer.symbols.size() >= MaxInstanceNesting) {
        m_context.note(QStringLiteral("Instances that contain themselves were imported empty."));
        return std::nullopt;
    }
    Scope inner = outer;
    // Inside an instance, key paths start at the outermost instance's children.
    if (!outer.symbols.isEmpty())
        inner.path.append(overrideKeyOf(instance));
    inner.symbols.append(symbolKey);
    const int level = int(inner.symbols.size());
    for (const KiwiValue& override : data[QStringLiteral("symbolOverrides")].elements()) {
        QList<NodeKey> target = inner.path;
        target.append(keyPath(override[QStringLiteral("guidPath")]));
        inner.overrides.push_back({target, {level, &override}});
    }
    return inner;
}

} // namespace FigImport
