#include "core/formats/svg/SVGReader.h"
#include "core/render/Renderer.h"
#include "platform/MemoryRelease.h"

#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>

#include <cstdio>
#include <cstdlib>
#include <malloc.h>

// Reads an SVG file and writes it drawn as a PNG whose longer side is WIDTH pixels, as the
// SVG benchmark does in its own process, so its peak memory and CPU time can be taken
// alone beside another program's:
//   tq_svg_to_png WIDTH IN.svg OUT.png
int main(int argc, char** argv)
{
    MemoryRelease::limitArenas();
    const int width = argc == 4 ? std::atoi(argv[1]) : 0;
    if (width <= 0) {
        std::fputs("usage: tq_svg_to_png WIDTH IN.svg OUT.png\n", stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QFile in(QFile::decodeName(argv[2]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    // The document and what drawing it made are let go of, and their memory handed back
    // to the system, before the picture is encoded: the encoder's buffers then take the
    // place of the document's, not room beside it.
    std::optional<QImage> image;
    {
        const auto result = SVGReader().read(in.readAll());
        in.close();
        if (!result || result->document.pages.isEmpty()) {
            std::fprintf(stderr, "%s is no readable SVG\n", argv[2]);
            return 1;
        }
        const Renderer renderer(result->images, std::nullopt, false);
        image = renderer.render(result->document.pages.first(), width,
                                QRectF(QPointF(), result->size.value_or(QSizeF(width, width))));
    }
    malloc_trim(0);
    const std::optional<QByteArray> png = image ? Renderer::png(*image) : std::nullopt;
    image.reset();
    QSaveFile out(QFile::decodeName(argv[3]));
    if (!png || !out.open(QIODevice::WriteOnly) || out.write(*png) != png->size() || !out.commit()) {
        std::fprintf(stderr, "cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
