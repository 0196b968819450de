#include "core/formats/svg/SVGReader.h"
#include "core/render/PngEncoder.h"
#include "core/render/StreamingRender.h"
#include "platform/MemoryRelease.h"

#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>

#include <cstdio>
#include <cstdlib>
#include <malloc.h>

namespace {

// Draws the layers as the reader makes them, over the drawing's stated size (WIDTH
// square when it states none), so that the whole document is never held.
class Drawing : public SVGReader::Sink {
public:
    explicit Drawing(int width) : m_width(width) {}

    void start(const std::optional<QSizeF>& size) override
    {
        m_render.emplace(std::nullopt, false, m_width, QRectF(QPointF(), size.value_or(QSizeF(m_width, m_width))));
    }
    void take(Layer&& layer, const QHash<QString, QByteArray>& images) override
    {
        m_render->add(std::move(layer), images);
    }
    std::optional<QImage> finish() { return m_render ? m_render->finish() : std::nullopt; }

private:
    int m_width;
    std::optional<StreamingRender> m_render;
};

} // namespace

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
    // The layers are drawn as they are read, a batch at a time, and the reader's and the
    // drawing's memory handed back to the system before the picture is encoded: the
    // encoder's buffers then take the place of the reader's, not room beside it.
    std::optional<QImage> image;
    {
        Drawing drawing(width);
        const auto result = SVGReader().read(in.readAll(), drawing);
        in.close();
        if (!result) {
            std::fprintf(stderr, "%s is no readable SVG\n", argv[2]);
            return 1;
        }
        image = drawing.finish();
    }
    malloc_trim(0);
    // The PNG goes to the file band by band, never held whole.
    QSaveFile out(QFile::decodeName(argv[3]));
    if (!image || !out.open(QIODevice::WriteOnly) || !PngEncoder::write(*image, out) || !out.commit()) {
        std::fprintf(stderr, "cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
