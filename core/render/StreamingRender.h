#pragma once

#include "core/model/Layer.h"
#include "core/render/Renderer.h"

#include <QImage>
#include <QRectF>

#include <optional>

// Draws a page's top-level layers into one picture as they come, a batch at a time,
// and lets each batch go once it is drawn: for turning a drawing that nobody edits
// into a picture (a converter reading a large file) without holding its whole model
// and every shape's outline at once. The picture is the one Renderer::render gives
// for the page made of the same layers over the same bounds.
//
// A clipping mask clips the layers above it in the same list, so from the first
// top-level mask on the layers are held and drawn together at the end.
class StreamingRender {
public:
    // What a batch weighs before it is drawn: path points, plus one for each layer and
    // eight for each letter of a text.
    static constexpr qsizetype defaultBatch = 65536;

    // As Renderer(images, background, honorsExportFlags) rendering over `bounds` (page
    // space) with its longer side `maxDimension` pixels.
    StreamingRender(std::optional<Color> background, bool honorsExportFlags, double maxDimension,
                    const QRectF& bounds, qsizetype batch = defaultBatch);

    // The next layer up, with the document's pictures known so far (those it refers to
    // among them). Does nothing once the picture is known to be none.
    void add(Layer layer, const Renderer::Pictures& images);
    // The picture with every layer added drawn; none where Renderer::render gives none.
    std::optional<QImage> finish();

private:
    void draw();
    static qsizetype weight(const Layer& layer);

    std::optional<Color> m_background;
    bool m_honorsExportFlags;
    Renderer::Pictures m_images;
    std::optional<Renderer::Target> m_target;
    LayerList m_pending;
    qsizetype m_weight = 0;
    qsizetype m_batch;
    bool m_holding = false; // a mask came: keep everything to the end
};
