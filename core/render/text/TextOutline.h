#pragma once

#include "core/model/TextRun.h"
#include "core/render/fonts/FontService.h"

#include <QGlyphRun>
#include <QList>
#include <QPainterPath>
#include <QRectF>

#include <memory>
#include <optional>

// A text run laid out in its layer's space: page units, y down, origin at the
// top-left corner of the layer's frame.
//
// Straight text wraps at the layout width (none when the width is 0 or less),
// each line aligned within that width (left, right, centre, justified; the
// natural value and unknown values count as left). Lines are the font's line
// height apart plus `lineSpacing` extra, and `paragraphSpacing` more after a line
// that ends a paragraph (not after one wrapped); `kern` is extra space after every
// letter. Text on an arc is one line set along a circle centred in the frame,
// whose middle sits `angle` degrees clockwise from the top (from the bottom
// with `flip`, where it reads left to right, upright).
struct TextLayout {
    // One laid-out line of straight text: its letters (no line break, no spaces it
    // wrapped at), its baseline, where it starts once aligned, its width, and whether
    // it ends its paragraph (justified lines that do not are stretched to the width).
    struct Line {
        QString text;
        double baseline = 0;
        double left = 0;
        double width = 0;
        bool endsParagraph = true;
    };

    // The glyph outlines (non-zero fill) in pieces of whole glyph runs in reading order: one piece for
    // short texts, several for long ones, so that a painter drawing a part of the text
    // (a tile) meets only the pieces in that part. A piece holds its glyphs' outlines
    // (shared by the whole process, one per glyph of a face at a size) and places, taken
    // while the text is laid out: its font is never asked again. A short text's piece
    // outlines itself anew each time it is drawn, so a drawing of many short texts holds
    // their glyphs, never every outline at once. A piece of a long text makes its path
    // when it is first asked for (once, whichever thread asks first; the others wait)
    // and keeps it.
    class Piece {
    public:
        Piece() = default;
        explicit Piece(QPainterPath path);                   // made at once: bounds exact
        Piece(const QList<QGlyphRun>& runs, const QRectF& bounds); // made when first asked for
        explicit Piece(const QList<QGlyphRun>& runs);               // bounds exact; made each time drawn
        // The outline, made once and kept from then on.
        const QPainterPath& path() const;
        // The outline to paint: the kept one, or for a piece made each time drawn a new
        // one that nothing keeps.
        QPainterPath drawn() const;
        // Whether the piece holds its outline now.
        bool holdsOutline() const;
        int estimatedElements() const;

        QRectF bounds; // layer space: where the piece's ink can lie

    private:
        struct Shape;
        std::shared_ptr<Shape> m_shape;
    };
    QList<Piece> pieces;
    QRectF ink;                    // the bounds of every piece
    int glyphCount = 0;            // straight text only: the glyphs laid out (no glyph run is kept:
                                   // its font's face goes with the thread that laid it out)
    QList<Line> lines;             // straight text only, top down
    QSizeF naturalSize;            // width of the widest line (or the layout width) and total height
    double firstBaseline = 0;      // y of the first line's baseline
    std::optional<FontFace> face;  // the face drawn; absent when no font is installed at all
    QList<FontSubstitution> substitutions; // the run's font when it was not installed

    bool isEmpty() const { return pieces.isEmpty(); }
    // Every piece in one path (for hit tests, outlines and exports); costs a copy of the
    // outline for long texts.
    QPainterPath outline() const;
    int elementCount() const;

    // Glyphs per piece, at least: runs are gathered into a piece until it holds this many;
    // a text of fewer glyphs is one piece made at once.
    static constexpr int glyphsPerPiece = 2048;
};

// Text layout over QTextLayout with the faces of FontService. Pure functions of
// their arguments; safe to call from any thread while a QGuiApplication exists.
namespace TextOutline {

// Lays the run out at `width` (0 or less: lines only break at line breaks).
// `frame` size centres an arc; ignored for straight text.
TextLayout layout(const TextRun& run, double width, QSizeF frame = {});

// Lines and sizes only, as straight text, without glyph runs or outlines: what
// measuring needs (the same sizes and baselines as layout()).
TextLayout metrics(const TextRun& run, double width);

// The outlines of glyphs, made once per glyph of a face at a size and shared by every
// layout of the process (bounded by their size): how often one was asked for, how
// often one was made from its font, and how many are held now.
struct GlyphOutlineCounts {
    qint64 requested = 0;
    qint64 made = 0;
    qsizetype held = 0;
};
GlyphOutlineCounts glyphOutlineCounts();

// The same layout, shared from a process-wide cache keyed by content (bounded
// by the size of the outlines it holds). Thread-safe.
std::shared_ptr<const TextLayout> cached(const TextRun& run, double width, QSizeF frame = {});

// The height of the run laid out at `width`; nothing when it cannot be
// measured (no font installed at all).
std::optional<double> naturalHeight(const TextRun& run, double width);

// The width of the run's widest line with no wrapping.
double naturalWidth(const TextRun& run);

// The frame a text layer takes after its arc is switched on or off or its
// radius changes: with an arc, a square around the circle and the letters'
// height, centred where the frame was; without one, the unwrapped natural
// size, keeping the frame's centre.
QRectF fittedFrame(const TextRun& run, const QRectF& frame);

} // namespace TextOutline
