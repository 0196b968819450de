#pragma once

#include "core/model/Document.h"
#include "core/model/Layer.h"
#include "document/DocumentStore.h"

#include <QTest>

// A store holding one page made of the given top-level layers, and lookups on it.
namespace onepage {

inline void open(DocumentStore& store, const QList<Layer>& layers)
{
    Document document;
    Page page(QStringLiteral("P0"));
    for (const Layer& layer : layers)
        page.layers.append(layer);
    document.pages.append(page);
    store.adopt(document, {});
}

// The layer as the store holds it now; a default layer (and a failed check) when missing.
inline Layer layer(const DocumentStore& store, const QString& id)
{
    const Layer* found = store.page() ? store.page()->find(id) : nullptr;
    if (!found)
        QTest::qFail(qPrintable(QStringLiteral("no layer ") + id), __FILE__, __LINE__);
    return found ? *found : Layer();
}

inline QSet<QString> ids(std::initializer_list<const char*> names)
{
    QSet<QString> set;
    for (const char* name : names)
        set.insert(QString::fromLatin1(name));
    return set;
}

} // namespace onepage
