#include "files/FilePreview.h"

#include "core/render/Renderer.h"
#include "core/source/TavelquillFile.h"

namespace FilePreview {

void install()
{
    // The page as the canvas shows it, on a clear background, its longer side at the size
    // the writer asks for; nothing when the page shows nothing.
    TavelquillFile::setPreviewRenderer([](const Page& page, const PictureTable& images, double maxSide) {
        const std::optional<QImage> image = Renderer(images, std::nullopt, false).render(page, maxSide, std::nullopt);
        return image ? *image : QImage();
    });
}

} // namespace FilePreview
