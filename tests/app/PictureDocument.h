#pragma once

#include "core/model/Document.h"
#include "core/source/PictureKey.h"
#include "document/DocumentStore.h"
#include "tests/support/TestSupport.h"

#include <QImage>
#include <QPainter>
#include <QUrl>

// Gives the store a page holding a picture "pic" (black squares on white: a drawing,
// which AI Draw takes on), selected, saved under `url` so its conversation is kept.
inline void openPicture(DocumentStore& store, const QUrl& url)
{
    QImage image(120, 120, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(QRect(10, 10, 30, 30), Qt::black);
    painter.fillRect(QRect(70, 60, 30, 30), Qt::black);
    painter.end();
    const QByteArray bytes = tq::test::encodedImage(image, "PNG");
    const QString key = PictureKey::of(bytes);
    Layer picture(LayerKind::makeImage(key), QStringLiteral("pic"));
    picture.frame = QRectF(0, 0, 120, 120);
    Page page(QStringLiteral("Page 1"));
    page.layers.append(picture);
    Document document;
    document.pages.append(page);
    store.adopt(document, {{key, bytes}});
    store.setUrl(url);
    store.setSelection({QStringLiteral("pic")});
}
