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

private:
    QHash<QString, QByteArray> m_images;
    AssetMode m_assetMode;
};
