#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// Symbol masters and shared styles of a Sketch document, and the rewriting of a
// master's layers by the overrides an instance carries.
namespace sketch {

class SymbolTable {
public:
    // Masters anywhere in the page's layer tree.
    void addPage(const QJsonObject& page);
    // Foreign symbols and the shared layer and text styles of document.json.
    void addDocument(const QJsonObject& document);

    const QJsonObject* master(const QString& symbolID) const;
    // The style a shared layer or text style holds; none when unknown.
    const QJsonObject* sharedStyle(const QString& id) const;

private:
    void addMaster(const QJsonObject& layer, int depth);
    void addStyles(const QJsonArray& objects);

    QHash<QString, QJsonObject> m_masters;
    QHash<QString, QJsonObject> m_styles;
};

// Overrides keyed by the path of object ids under the instance ("A/B"), then by the
// property ("stringValue", "image", "symbolID", "layerStyle", "textStyle").
using Overrides = QHash<QString, QHash<QString, QJsonValue>>;

// The instance's overrides, from its overrideValues and from the dictionary older
// files keep; of two for the same path and property the later wins (overrideValues
// over the dictionary; an enclosing instance's entries are appended after the
// instance's own).
Overrides overridesOf(const QJsonObject& instance);

// The layer with overrides for its id applied and its children rewritten likewise;
// a nested instance takes the overrides aimed inside it. None when the layer is
// swapped to no symbol at all.
std::optional<QJsonObject> overridden(const QJsonObject& layer, const Overrides& overrides, const SymbolTable& table,
                                      int depth = 0);

// The layer's style with a shared style it refers to put in place.
QJsonObject withSharedStyle(const QJsonObject& layer, const QString& styleID, const SymbolTable& table);

} // namespace sketch
