#include "core/render/ColorAdjust.h"

#include "core/render/Parallel.h"

#include <array>
#include <cmath>

namespace ColorAdjust {

namespace {

double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

} // namespace

bool isNeutral(double brightness, double contrast, double saturation)
{
    return brightness == 0 && contrast == 1 && saturation == 1;
}

QImage apply(const QImage& image, double brightness, double contrast, double saturation)
{
    if (image.isNull() || isNeutral(brightness, contrast, saturation))
        return image;
    brightness = finiteOr(brightness, 0);
    contrast = finiteOr(contrast, 1);
    saturation = finiteOr(saturation, 1);

    // Brightness and contrast act on each component alone: one table for both.
    // Saturation mixes components, so it runs first, per pixel, in fixed point.
    // Indexed by a component times 4, for the finer steps the saturation mix gives.
    std::array<quint8, 1021> tone;
    for (int i = 0; i < int(tone.size()); ++i) {
        const double c = double(i) / 1020;
        const double v = (c + brightness - 0.5) * contrast + 0.5;
        tone[size_t(i)] = quint8(std::lround(std::clamp(v, 0.0, 1.0) * 255));
    }
    const int s = int(std::lround(saturation * 1024));
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    const int width = out.width();
    parallelFor(out.height(), [&](int y) {
        QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb p = row[x];
            const int r = qRed(p), g = qGreen(p), b = qBlue(p);
            // Luminance times 4: weights 0.2126, 0.7152, 0.0722 in units of 1/4096.
            const int lum4 = (r * 870 + g * 2930 + b * 296) >> 10;
            const auto component = [&](int c) {
                const int mixed = lum4 + (((c * 4 - lum4) * s) >> 10);
                return int(tone[size_t(std::clamp(mixed, 0, 1020))]);
            };
            row[x] = qRgba(component(r), component(g), component(b), qAlpha(p));
        }
    });
    return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace ColorAdjust
