/*
 * Folds hue and saturation into one fixed-point 3×3 matrix, and brightness and contrast into one
 * 1,021-entry table. Every pixel of a straight-alpha copy then runs through both, with rows split
 * across threads, and the result is converted back to premultiplied. Non-finite settings fall back
 * to their neutral values.
 */
#include "core/render/ColorAdjust.h"

#include "core/render/Parallel.h"

#include <array>
#include <cmath>

namespace ColorAdjust {

namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

// The weights sum to one, so every row of both matrices also sums to one and grey stays grey.
constexpr double lumR = 0.213, lumG = 0.715, lumB = 0.072;

double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

// A plain row-by-column product. Applied to a pixel, multiply(S, H) turns the hue first and then
// mixes saturation.
Matrix multiply(const Matrix& a, const Matrix& b)
{
    Matrix out{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                out[i][j] += a[i][k] * b[k][j];
    return out;
}

// At s = 1 this is the identity. At s = 0 every row is the luminance weights, so all three
// components become the luminance.
Matrix saturationMatrix(double s)
{
    return {{{lumR + (1 - lumR) * s, lumG - lumG * s, lumB - lumB * s},
             {lumR - lumR * s, lumG + (1 - lumG) * s, lumB - lumB * s},
             {lumR - lumR * s, lumG - lumG * s, lumB + (1 - lumB) * s}}};
}

// The luminance-keeping hue turn.
Matrix hueMatrix(double degrees)
{
    const double a = std::cos(degrees * M_PI / 180);
    const double b = std::sin(degrees * M_PI / 180);
    return {{{lumR + a * (1 - lumR) - b * lumR, lumG - a * lumG - b * lumG, lumB - a * lumB + b * (1 - lumB)},
             {lumR - a * lumR + b * 0.143, lumG + a * (1 - lumG) + b * 0.140, lumB - a * lumB - b * 0.283},
             {lumR - a * lumR - b * (1 - lumR), lumG - a * lumG + b * lumG, lumB + a * (1 - lumB) + b * lumB}}};
}

} // namespace

bool isNeutral(double brightness, double contrast, double saturation, double hue)
{
    // fmod keeps the sign, so 360 and -720 count as neutral, but a NaN or infinite hue does not;
    // apply() replaces a non-finite hue with 0 before asking.
    return brightness == 0 && contrast == 1 && saturation == 1 && std::fmod(hue, 360) == 0;
}

QImage apply(const QImage& image, double brightness, double contrast, double saturation, double hue)
{
    if (image.isNull() || isNeutral(brightness, contrast, saturation, finiteOr(hue, 0)))
        return image;
    brightness = finiteOr(brightness, 0);
    contrast = finiteOr(contrast, 1);
    saturation = finiteOr(saturation, 1);
    hue = finiteOr(hue, 0);

    // Hue and saturation mix components: one matrix in fixed point (1/1024).
    // Brightness and contrast act on each component alone: one table, indexed
    // by a component times 4 for the finer steps the mix gives.
    const Matrix mix = multiply(saturationMatrix(saturation), hueMatrix(hue));
    std::array<std::array<int, 3>, 3> fixed;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            fixed[size_t(i)][size_t(j)] = int(std::lround(mix[size_t(i)][size_t(j)] * 4096));
    std::array<quint8, 1021> tone;
    for (int i = 0; i < int(tone.size()); ++i) {
        // Index i stands for component i / 4 out of 255. With brightness 0.1 and contrast 2, i =
        // 510 gives (0.5 + 0.1 - 0.5) × 2 + 0.5 = 0.7, stored as 179.
        const double c = double(i) / 1020;
        const double v = (c + brightness - 0.5) * contrast + 0.5;
        tone[size_t(i)] = quint8(std::lround(std::clamp(v, 0.0, 1.0) * 255));
    }

    // Straight ARGB32 is needed because the matrix and the table work on unpremultiplied
    // components.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    // An ARGB32 input comes back shared, and a non-const scanLine() detaches: take
    // the pixels once here so the rows below never detach from several threads.
    uchar* const bits = out.bits();
    const qsizetype stride = out.bytesPerLine();
    const int width = out.width();
    parallelFor(out.height(), [&](int y) {
        QRgb* row = reinterpret_cast<QRgb*>(bits + y * stride);
        for (int x = 0; x < width; ++x) {
            const QRgb p = row[x];
            const int in[3] = {qRed(p), qGreen(p), qBlue(p)};
            int result[3];
            for (int i = 0; i < 3; ++i) {
                const auto& m = fixed[size_t(i)];
                const int mixed = (m[0] * in[0] + m[1] * in[1] + m[2] * in[2]) >> 10; // times 4
                // A mix can fall outside 0-1020 when hue or saturation overshoots, so it is
                // clamped before the lookup.
                result[i] = tone[size_t(std::clamp(mixed, 0, 1020))];
            }
            row[x] = qRgba(result[0], result[1], result[2], qAlpha(p));
        }
    });
    return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace ColorAdjust
