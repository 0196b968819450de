#pragma once

#include "core/model/Page.h"

#include <QByteArray>
#include <QHash>
#include <QRectF>
#include <QString>

#include <optional>

// Writes a page, or a rectangle of it, as a standalone SVG document that
// other programs draw as we do, and that SVGReader reads back into the same
// layers. Layer names and what SVG cannot say (artboards, clipping masks,
// border positions) travel in data-* attributes that other programs ignore.
//
// Hidden layers and layers left out of exports are not written. Paths are
// written as they draw (corners rounded, combined shapes combined), so a
// combined shape reads back as one path. Pictures are written as they are
// stored; their adjustments and erasing are not applied.
//
// A writer holds no state between calls: one instance may serve many pages
// and threads at once (text needs a QGuiApplication for exact metrics).
class SVGWriter {
public:
    // How pictures are written: embedded as data URIs, or linked by their
    // picture key as a relative path (for a folder that holds the pictures).
    enum class AssetMode { Embed, Link };

    explicit SVGWriter(QHash<QString, QByteArray> images = {}, AssetMode assetMode = AssetMode::Embed);

    // The SVG text of the page. `bounds` (page units) is the rectangle to
    // show; none shows everything the page draws (an empty page gives an
    // empty 0 × 0 drawing).
    QString svg(const Page& page, const std::optional<QRectF>& bounds = std::nullopt) const;

    // The SVG text of the page, written only as far as `maxBytes` allows. Embedded
    // pictures are counted before anything is written and each picture before it is
    // encoded, and writing stops at the first layer after the limit was passed, so a
    // drawing too large for the caller costs little. `svg` holds the whole text unless
    // writing stopped (it may still pass the limit by what its last layer added: compare
    // its size); `atLeast` is a lower bound of the UTF-8 bytes of the whole text.
    struct Bounded {
        std::optional<QString> svg;
        qint64 atLeast = 0;
    };
    Bounded svgWithin(qint64 maxBytes, const Page& page, const std::optional<QRectF>& bounds = std::nullopt) const;

private:
    QHash<QString, QByteArray> m_images;
    AssetMode m_assetMode;
};
