#include "files/FilePreview.h"

#include "core/geometry/Compose.h"
#include "core/render/DrawingCost.h"
#include "core/render/Renderer.h"
#include "core/source/TavelquillFile.h"

#include <algorithm>

namespace FilePreview {

double sizeFor(const QList<Drawable>& drawables, const QRectF& shown, double maxSide)
{
    const double longer = std::max(shown.width(), shown.height());
    if (!(longer > 0))
        return maxSide;
    // Halved while the drawing would cost more than the budget, down to an eighth, where
    // most strokes are thinner than a pixel and drawn without the stroker.
    const auto tooHeavy = [&](double side) {
        return DrawingCost::of(drawables, shown, side / longer, previewBudget * 2) > previewBudget;
    };
    double side = maxSide;
    for (int halvings = 0; halvings < 3 && tooHeavy(side); ++halvings)
        side /= 2;
    return side;
}

void install()
{
    // The page as the canvas shows it, on a clear background, its longer side at the size
    // the writer asks for, or smaller for a page so heavy that drawing it would hold up the
    // save; nothing when the page shows nothing.
    TavelquillFile::setPreviewRenderer([](const Page& page, const PictureTable& images, double maxSide) {
        const Renderer renderer(images, std::nullopt, false);
        const QList<Drawable> drawables = Compose::flatten(page.layers);
        const double side = sizeFor(drawables, renderer.shownBounds(drawables), maxSide);
        const std::optional<QImage> image = renderer.render(drawables, side, std::nullopt);
        return image ? *image : QImage();
    });
}

} // namespace FilePreview
