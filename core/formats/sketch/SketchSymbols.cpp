#include "core/formats/sketch/SketchSymbols.h"

#include "core/formats/sketch/SketchJson.h"

#include <QJsonArray>

namespace sketch {

namespace {

constexpr int kMaxRewriteDepth = 128;

QLatin1StringView key(const char* text)
{
    return QLatin1StringView(text);
}

// Text layers keep their look in the attributes of each run: a text style replaces them.
QJsonObject withTextAttributes(QJsonObject layer, const QJsonObject& encoded)
{
    QJsonObject attributed = object(layer, key("attributedString"));
    QJsonArray runs = array(attributed, key("attributes"));
    for (qsizetype i = 0; i < runs.size(); ++i) {
        QJsonObject run = runs.at(i).toObject();
        QJsonObject attributes = object(run, key("attributes"));
        for (auto it = encoded.begin(); it != encoded.end(); ++it)
            attributes.insert(it.key(), it.value());
        run.insert(QStringLiteral("attributes"), attributes);
        runs.replace(i, run);
    }
    attributed.insert(QStringLiteral("attributes"), runs);
    layer.insert(QStringLiteral("attributedString"), attributed);
    return layer;
}

QJsonObject withString(QJsonObject layer, const QString& string)
{
    QJsonObject attributed = object(layer, key("attributedString"));
    attributed.insert(QStringLiteral("string"), string);
    // Every run starts inside the new string; the last reaches its end.
    QJsonArray runs = array(attributed, key("attributes"));
    QJsonArray kept;
    for (const QJsonValue& value : runs) {
        QJsonObject run = value.toObject();
        if (!kept.isEmpty() && number(run, key("location")) >= string.size())
            break;
        kept.append(run);
    }
    if (!kept.isEmpty()) {
        QJsonObject last = kept.last().toObject();
        last.insert(QStringLiteral("length"), std::max<qsizetype>(0, string.size() - qsizetype(number(last, key("location")))));
        kept.replace(kept.size() - 1, last);
    }
    attributed.insert(QStringLiteral("attributes"), kept);
    layer.insert(QStringLiteral("attributedString"), attributed);
    return layer;
}

// The enclosing instance's entries that reach inside the nested instance `id`.
QJsonArray reachingInside(const Overrides& overrides, const QString& id)
{
    QJsonArray out;
    const QString prefix = id + QLatin1Char('/');
    for (auto path = overrides.begin(); path != overrides.end(); ++path) {
        if (!path.key().startsWith(prefix))
            continue;
        const QString rest = path.key().mid(prefix.size());
        for (auto property = path->begin(); property != path->end(); ++property)
            out.append(QJsonObject{{QStringLiteral("overrideName"), QString(rest + QLatin1Char('_') + property.key())},
                                   {QStringLiteral("value"), property.value()}});
    }
    return out;
}

// Older files keep an instance's overrides as a dictionary keyed by object id: a
// string replaces a text, a picture reference a picture, and a dictionary reaches
// into a nested instance, its "symbolID" swapping that instance's symbol.
void addDictionary(const QJsonObject& dictionary, const QString& prefix, Overrides& out, int depth)
{
    if (depth > kMaxRewriteDepth)
        return;
    for (auto it = dictionary.begin(); it != dictionary.end(); ++it) {
        if (it.key().isEmpty() || it.key().startsWith(QLatin1Char('_')) || it.key() == QLatin1StringView("symbolID"))
            continue;
        const QString path = prefix.isEmpty() ? it.key() : prefix + QLatin1Char('/') + it.key();
        if (it->isString()) {
            out[path].insert(QStringLiteral("stringValue"), *it);
            continue;
        }
        const QJsonObject inner = it->toObject();
        if (inner.contains(key("_ref"))) {
            out[path].insert(QStringLiteral("image"), inner);
            continue;
        }
        if (inner.value(key("symbolID")).isString())
            out[path].insert(QStringLiteral("symbolID"), inner.value(key("symbolID")));
        addDictionary(inner, path, out, depth + 1);
    }
}

} // namespace

void SymbolTable::addPage(const QJsonObject& page)
{
    addMaster(page, 0);
}

void SymbolTable::addMaster(const QJsonObject& layer, int depth)
{
    if (depth > kMaxRewriteDepth)
        return;
    if (text(layer, key("_class")) == QLatin1StringView("symbolMaster")) {
        const QString id = text(layer, key("symbolID"));
        if (!id.isEmpty() && !m_masters.contains(id))
            m_masters.insert(id, layer);
    }
    for (const QJsonValue& child : array(layer, key("layers")))
        if (child.isObject())
            addMaster(child.toObject(), depth + 1);
}

void SymbolTable::addDocument(const QJsonObject& document)
{
    for (const QJsonValue& value : array(document, key("foreignSymbols"))) {
        const QJsonObject master = object(value.toObject(), key("symbolMaster"));
        const QString id = text(master, key("symbolID"));
        if (!id.isEmpty() && !m_masters.contains(id))
            m_masters.insert(id, master);
    }
    addStyles(array(object(document, key("layerStyles")), key("objects")));
    addStyles(array(object(document, key("layerTextStyles")), key("objects")));
    for (const char* foreign : {"foreignLayerStyles", "foreignTextStyles"}) {
        QJsonArray local;
        for (const QJsonValue& value : array(document, key(foreign)))
            local.append(object(value.toObject(), key("localSharedStyle")));
        addStyles(local);
    }
}

void SymbolTable::addStyles(const QJsonArray& objects)
{
    for (const QJsonValue& value : objects) {
        const QJsonObject shared = value.toObject();
        const QString id = text(shared, key("do_objectID"));
        if (!id.isEmpty() && shared.value(key("value")).isObject())
            m_styles.insert(id, object(shared, key("value")));
    }
}

const QJsonObject* SymbolTable::master(const QString& symbolID) const
{
    auto found = m_masters.constFind(symbolID);
    return found == m_masters.constEnd() ? nullptr : &*found;
}

const QJsonObject* SymbolTable::sharedStyle(const QString& id) const
{
    auto found = m_styles.constFind(id);
    return found == m_styles.constEnd() ? nullptr : &*found;
}

Overrides overridesOf(const QJsonObject& instance)
{
    Overrides out;
    // The oldest files wrap the dictionary once more, under "0".
    const QJsonObject dictionary = object(instance, key("overrides"));
    const QJsonValue wrapped = dictionary.value(key("0"));
    addDictionary(wrapped.isObject() ? wrapped.toObject() : dictionary, {}, out, 0);
    for (const QJsonValue& value : array(instance, key("overrideValues"))) {
        const QJsonObject entry = value.toObject();
        const QString name = text(entry, key("overrideName"));
        const qsizetype split = name.lastIndexOf(QLatin1Char('_'));
        if (split <= 0 || split == name.size() - 1 || !entry.contains(key("value")))
            continue;
        out[name.left(split)].insert(name.mid(split + 1), entry.value(key("value")));
    }
    return out;
}

QJsonObject withSharedStyle(const QJsonObject& layer, const QString& styleID, const SymbolTable& table)
{
    const QJsonObject* shared = table.sharedStyle(styleID);
    if (!shared)
        return layer;
    QJsonObject out = layer;
    out.insert(QStringLiteral("style"), *shared);
    const QJsonObject encoded = object(object(*shared, key("textStyle")), key("encodedAttributes"));
    if (!encoded.isEmpty() && text(layer, key("_class")) == QLatin1StringView("text"))
        out = withTextAttributes(out, encoded);
    return out;
}

std::optional<QJsonObject> overridden(const QJsonObject& layer, const Overrides& overrides, const SymbolTable& table,
                                      int depth)
{
    if (overrides.isEmpty() || depth > kMaxRewriteDepth)
        return layer;
    QJsonObject out = layer;
    const QString id = text(layer, key("do_objectID"));
    const bool isInstance = text(layer, key("_class")) == QLatin1StringView("symbolInstance");
    const QHash<QString, QJsonValue> own = overrides.value(id);
    for (auto it = own.begin(); it != own.end(); ++it) {
        const QString property = it.key();
        if (property == QLatin1StringView("stringValue") && it->isString()) {
            out = withString(out, it->toString());
        } else if (property == QLatin1StringView("image") && it->isObject()) {
            out.insert(QStringLiteral("image"), *it);
        } else if (property == QLatin1StringView("symbolID") && isInstance && it->isString()) {
            if (it->toString().isEmpty())
                return std::nullopt; // swapped to "no symbol"
            out.insert(QStringLiteral("symbolID"), *it);
        } else if ((property == QLatin1StringView("layerStyle") || property == QLatin1StringView("textStyle"))
                   && it->isString()) {
            out = withSharedStyle(out, it->toString(), table);
        }
    }
    if (isInstance) {
        QJsonArray values = array(out, key("overrideValues"));
        for (const QJsonValue& entry : reachingInside(overrides, id))
            values.append(entry);
        out.insert(QStringLiteral("overrideValues"), values);
        return out;
    }
    if (!out.contains(key("layers")))
        return out;
    QJsonArray children;
    for (const QJsonValue& child : array(out, key("layers"))) {
        if (!child.isObject())
            continue;
        if (std::optional<QJsonObject> rewritten = overridden(child.toObject(), overrides, table, depth + 1))
            children.append(*rewritten);
    }
    out.insert(QStringLiteral("layers"), children);
    return out;
}

} // namespace sketch
