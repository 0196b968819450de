#pragma once

#include <QList>
#include <QSizeF>
#include <QString>

#include <optional>

class QImage;

// What kind of picture this is, measured on a small copy laid over white: how
// much of it a few colours cover, how much of it is ink, how busy its texture is
// and how wide its lines are. The tracer uses it to turn photographs away and to
// describe the picture to the model. Pure and thread-safe.
struct ImageStats {
    enum class Verdict {
        LineArt,      // ink lines on paper: two colours cover nearly everything
        Flat,         // flat-colour illustration: a small palette covers most of it
        Shaded,       // illustration with gradients: many colours, little texture
        Photograph,   // many colours and busy texture everywhere
    };

    struct Swatch {
        QString hex;  // "#rrggbb", the centre of the colour's bin
        double share; // of all pixels, 0 to 1
    };

    Verdict verdict = Verdict::LineArt;
    int width = 0;            // of the measured copy
    int height = 0;
    int colours = 0;          // distinct colours after 4 bits per channel
    double paletteShare = 0;  // share of pixels in the 16 commonest colours
    double twoColourShare = 0;// share of pixels in the 2 commonest colours
    double ink = 0;           // share of pixels that are not near white
    double texture = 0;       // share of pixels whose neighbourhood is busy
    double lineWidth = 0;     // typical width of ink lines, in fractions of the longer side
    QList<Swatch> palette;    // the commonest colours, at most 8, commonest first
    QString summary;          // a few sentences describing the picture

    // Measures `picture` on a copy sampled (nearest pixel, so colours stay pure) with
    // its longer side at `samples` pixels. A null
    // picture or fewer than 8 samples gives empty statistics of a blank line-art page.
    static ImageStats measure(const QImage& picture, int samples);

    // A hint on line widths for a drawing of `size` page units, for line art whose
    // lines could be measured; none otherwise.
    std::optional<QString> strokeWidthHint(const QSizeF& size) const;

    static QString name(Verdict verdict);
};
