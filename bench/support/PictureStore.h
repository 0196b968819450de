#pragma once

#include "core/model/Document.h"
#include "core/source/PictureKey.h"
#include "document/DocumentStore.h"
#include "models/Credentials.h"

#include <QRectF>

#include <memory>

// What the picture tools' benchmarks start from: a store holding one picture, selected, and
// a keyring that keeps nothing.
namespace tq::bench {

// Keeps nothing: a token set then lasts for this run, in memory.
class NoSecrets : public Credentials::Store {
public:
    std::optional<QByteArray> read(const QString&, const QString&) override { return std::nullopt; }
    bool write(const QString&, const QString&, const QByteArray&) override { return false; }
    Status remove(const QString&, const QString&) override { return Done{}; }
};

// A store whose one page holds the encoded picture as layer "pic" in `frame`, selected.
inline std::unique_ptr<DocumentStore> pictureStore(const QByteArray& bytes, const QRectF& frame)
{
    const QString key = PictureKey::of(bytes);
    Layer picture(LayerKind::makeImage(key), QStringLiteral("pic"));
    picture.name = QStringLiteral("Picture");
    picture.frame = frame;
    Page page(QStringLiteral("Page 1"));
    page.layers.append(picture);
    Document document;
    document.pages.append(page);
    auto store = std::make_unique<DocumentStore>();
    store->adopt(document, {{key, bytes}});
    store->setSelection({QStringLiteral("pic")});
    return store;
}

} // namespace tq::bench
