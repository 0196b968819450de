#pragma once

#include "core/model/Page.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// A document's pictures: picture key (see core/source/PictureKey.h) -> the stored bytes.
using PictureTable = QHash<QString, QByteArray>;

// A whole document: its pages in order.
struct Document {
    QList<Page> pages;

    friend bool operator==(const Document&, const Document&) = default;
};

// What to add to a page: `kind` is "rect", "ellipse", "text", "artboard", "star" or
// "polygon"; (x, y) is the new layer's origin in page units. Width and height stay
// unset to give the new layer the kind's default size.
struct AddSpec {
    QString kind = QStringLiteral("rect");
    double x = 0;
    double y = 0;
    std::optional<double> width;
    std::optional<double> height;
    QString name; // empty: the kind's default name
    QString text; // for "text"

    friend bool operator==(const AddSpec&, const AddSpec&) = default;
};
