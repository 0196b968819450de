#include "core/render/text/TextOutline.h"

#include <QCache>
#include <QTextLine>
#include <QHash>
#include <QDataStream>
#include <QMutex>
#include <QRawFont>
#include <QTextLayout>
#include <QtMath>

#include <cmath>
#include <mutex>

namespace {

Qt::Alignment alignmentOf(int value)
{
    switch (TextAlignment(value)) {
    case TextAlignment::Right: return Qt::AlignRight;
    case TextAlignment::Center: return Qt::AlignHCenter;
    case TextAlignment::Justified: return Qt::AlignJustify;
    default: return Qt::AlignLeft;
    }
}

QString layoutText(const TextRun& run, bool singleLine)
{
    QString text = run.string;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), singleLine ? QChar(QLatin1Char(' ')) : QChar(QChar::LineSeparator));
    return text;
}

struct Prepared {
    std::optional<FontFace> face;
    QFont font;
    QList<FontSubstitution> substitutions;
};

Prepared prepare(const TextRun& run)
{
    Prepared prepared;
    const std::optional<FontMatch> match = FontService::shared().resolve(run.fontName);
    if (!match) {
        prepared.substitutions.append({run.fontName, QString()});
        return prepared;
    }
    if (match->substituted)
        prepared.substitutions.append({run.fontName, match->face.postScriptName});
    prepared.face = match->face;
    const double size = std::isfinite(run.size) && run.size > 0 ? run.size : 1.0;
    prepared.font = FontService::qfont(match->face, size);
    if (std::isfinite(run.kern) && run.kern != 0)
        prepared.font.setLetterSpacing(QFont::AbsoluteSpacing, run.kern);
    return prepared;
}

double spacingOf(double value)
{
    return std::isfinite(value) ? std::max(value, 0.0) : 0.0;
}

// Lines of the layout, placed top-down, `lineSpacing` apart and `paragraphSpacing` more
// after a line that ends a paragraph; returns the total height and widest line.
QSizeF placeLines(QTextLayout& layout, double width, double lineSpacing, double paragraphSpacing = 0)
{
    const double extra = spacingOf(lineSpacing);
    const double afterParagraph = spacingOf(paragraphSpacing);
    const QString& text = layout.text();
    double y = 0;
    double widest = 0;
    int count = 0;
    bool paragraphEnded = false;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        if (width > 0)
            line.setLineWidth(width);
        else
            line.setLineWidth(1e7);
        if (count > 0)
            y += extra + (paragraphEnded ? afterParagraph : 0.0);
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
        const int last = line.textStart() + line.textLength() - 1;
        paragraphEnded = last >= 0 && last < text.size() && text.at(last) == QChar::LineSeparator;
        ++count;
    }
    layout.endLayout();
    return QSizeF(widest, y);
}

// Glyph outlines of one font, made once per glyph while a path is built: a long text
// repeats a few dozen glyphs many thousand times.
class GlyphShapes {
public:
    using Shapes = QHash<quint32, QPainterPath>;
    Shapes& of(const QRawFont& font)
    {
        const QString key = font.familyName() + QLatin1Char('|') + font.styleName() + QLatin1Char('|')
            + QString::number(int(font.weight())) + QLatin1Char('|') + QString::number(font.pixelSize());
        return m_fonts[key];
    }

private:
    QHash<QString, Shapes> m_fonts;
};

using Placement = std::function<QTransform(QPointF, double)>;

QTransform translation(QPointF position, double) { return QTransform::fromTranslate(position.x(), position.y()); }

// Appends a glyph element by element: QPainterPath::addPath copies more than the path it
// adds, which dominated laying out long texts.
void appendGlyph(QPainterPath& path, const QPainterPath& glyph, const QTransform& transform)
{
    const int count = glyph.elementCount();
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element e = glyph.elementAt(i);
        const QPointF at = transform.map(QPointF(e.x, e.y));
        switch (e.type) {
        case QPainterPath::MoveToElement: path.moveTo(at); break;
        case QPainterPath::LineToElement: path.lineTo(at); break;
        case QPainterPath::CurveToElement:
            if (i + 2 < count) {
                const QPainterPath::Element c2 = glyph.elementAt(i + 1);
                const QPainterPath::Element end = glyph.elementAt(i + 2);
                path.cubicTo(at, transform.map(QPointF(c2.x, c2.y)), transform.map(QPointF(end.x, end.y)));
                i += 2;
            }
            break;
        case QPainterPath::CurveToDataElement: break;
        }
    }
}

void appendRun(QPainterPath& path, const QGlyphRun& run, const Placement& place, GlyphShapes& cache)
{
    const QRawFont font = run.rawFont();
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    const QList<QPointF> advances = font.advancesForGlyphIndexes(glyphs);
    GlyphShapes::Shapes& shapes = cache.of(font);
    for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
        auto found = shapes.find(glyphs[i]);
        if (found == shapes.end())
            found = shapes.insert(glyphs[i], font.pathForGlyph(glyphs[i]));
        if (found->isEmpty())
            continue;
        const double advance = i < advances.size() ? advances[i].x() : 0.0;
        appendGlyph(path, *found, place(positions[i], advance));
    }
}

// A path whose bounds are worked out before any other thread sees it.
QPainterPath settled(QPainterPath path)
{
    path.setFillRule(Qt::WindingFill);
    (void)path.boundingRect();
    (void)path.controlPointRect();
    return path;
}

int glyphCount(const QList<QGlyphRun>& runs)
{
    int count = 0;
    for (const QGlyphRun& run : runs)
        count += int(run.glyphIndexes().size());
    return count;
}

// Gathers the glyph runs of straight text into pieces of at least glyphsPerPiece glyphs.
// A text that fits one piece gets it made at once; longer texts get pieces made when
// first drawn, bounded by their runs' boxes grown by half the font's size.
class PieceBuilder {
public:
    PieceBuilder(QList<TextLayout::Piece>& pieces, double fontSize) : m_pieces(pieces), m_grow(fontSize) {}

    // Runs come in reading order; a piece ends between runs once it holds enough glyphs,
    // so one long unwrapped line is cut into pieces too.
    void addRun(const QGlyphRun& run)
    {
        const int glyphs = int(run.glyphIndexes().size());
        if (glyphs == 0)
            return;
        m_glyphs += glyphs;
        m_runs.append(run);
        m_box = m_box.united(run.boundingRect());
        if (m_glyphs >= TextLayout::glyphsPerPiece)
            close();
    }
    void finish()
    {
        if (m_pieces.isEmpty()) {
            // The whole text in one piece: made now, with exact bounds.
            QPainterPath path;
            GlyphShapes cache;
            for (const QGlyphRun& run : std::as_const(m_runs))
                appendRun(path, run, translation, cache);
            m_runs.clear();
            if (!path.isEmpty())
                m_pieces.append(TextLayout::Piece(path));
            return;
        }
        close();
    }

private:
    void close()
    {
        if (!m_runs.isEmpty())
            m_pieces.append(TextLayout::Piece(m_runs, m_box.adjusted(-m_grow, -m_grow / 2, m_grow, m_grow / 2)));
        m_runs.clear();
        m_box = QRectF();
        m_glyphs = 0;
    }

    QList<TextLayout::Piece>& m_pieces;
    double m_grow = 0;
    QList<QGlyphRun> m_runs;
    QRectF m_box;
    int m_glyphs = 0;
};

QRectF inkOf(const QList<TextLayout::Piece>& pieces)
{
    QRectF ink;
    for (const TextLayout::Piece& piece : pieces)
        ink = ink.united(piece.bounds);
    return ink;
}

QList<TextLayout::Line> linesOf(const QTextLayout& layout)
{
    QList<TextLayout::Line> lines;
    const QString& text = layout.text();
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        QString letters = text.mid(line.textStart(), line.textLength());
        const bool breaks = letters.endsWith(QChar::LineSeparator) || i + 1 == layout.lineCount();
        letters.remove(QChar::LineSeparator);
        if (!breaks) {
            while (!letters.isEmpty() && letters.back().isSpace())
                letters.chop(1);
        }
        const QRectF box = line.naturalTextRect();
        lines.append({letters, line.y() + line.ascent(), box.left(), line.naturalTextWidth(), breaks});
    }
    return lines;
}

TextLayout straightLayout(const TextRun& run, double width, Prepared prepared, bool outlines)
{
    TextLayout result;
    result.face = prepared.face;
    result.substitutions = prepared.substitutions;
    QTextLayout layout(layoutText(run, false), prepared.font);
    QTextOption option(alignmentOf(run.alignment));
    option.setWrapMode(width > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::ManualWrap);
    layout.setTextOption(option);
    QSizeF size = placeLines(layout, width, run.lineSpacing, run.paragraphSpacing);
    if (width <= 0 && layout.lineCount() > 1 && alignmentOf(run.alignment) != Qt::AlignLeft) {
        // Align the lines within the widest one.
        size = placeLines(layout, std::max(size.width(), 1.0), run.lineSpacing, run.paragraphSpacing);
    }
    result.naturalSize = QSizeF(width > 0 ? width : size.width(), size.height());
    if (layout.lineCount() > 0)
        result.firstBaseline = layout.lineAt(0).y() + layout.lineAt(0).ascent();
    result.lines = linesOf(layout);
    if (!outlines)
        return result;
    // Line by line: QTextLayout::glyphRuns() merges the runs of every line into one per
    // font, copying the growing run again for each line, which costs the square of the
    // text's length.
    PieceBuilder pieces(result.pieces, prepared.font.pixelSize() > 0 ? prepared.font.pixelSize() : run.size);
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QList<QGlyphRun> runs = layout.lineAt(i).glyphRuns();
        result.glyphRuns += runs;
        for (const QGlyphRun& glyphs : runs)
            pieces.addRun(glyphs);
    }
    pieces.finish();
    result.ink = inkOf(result.pieces);
    return result;
}

TextLayout arcLayout(const TextRun& run, const TextArc& arc, QSizeF frame, Prepared prepared)
{
    TextLayout result;
    result.face = prepared.face;
    result.substitutions = prepared.substitutions;
    QTextLayout layout(layoutText(run, true), prepared.font);
    layout.setTextOption(QTextOption(Qt::AlignLeft));
    const QSizeF line = placeLines(layout, 0, 0);
    const double radius = std::isfinite(arc.radius) ? std::max(arc.radius, 1.0) : 1.0;
    const double angle = std::isfinite(arc.angle) ? arc.angle : 0.0;
    const QPointF centre(frame.width() / 2, frame.height() / 2);
    const double baseline = layout.lineCount() > 0 ? layout.lineAt(0).ascent() : 0.0;
    const double half = line.width() / 2;
    result.naturalSize = frame;
    QPainterPath path;
    GlyphShapes cache;
    for (const QGlyphRun& glyphs : layout.glyphRuns()) {
        appendRun(path, glyphs, [&](QPointF position, double advance) {
            // Arc length from the text's middle to the glyph's middle, as an angle.
            const double along = qRadiansToDegrees((position.x() + advance / 2 - half) / radius);
            const double at = arc.flip ? angle + 180 - along : angle + along;
            const double spin = arc.flip ? at - 180 : at;
            const double radians = qDegreesToRadians(at);
            const QPointF onCircle = centre + QPointF(std::sin(radians), -std::cos(radians)) * radius;
            QTransform transform;
            transform.translate(onCircle.x(), onCircle.y());
            transform.rotate(spin);
            transform.translate(-advance / 2, 0);
            transform.translate(0, position.y() - baseline);
            return transform;
        }, cache);
    }
    if (!path.isEmpty())
        result.pieces.append(TextLayout::Piece(path));
    result.ink = inkOf(result.pieces);
    return result;
}

} // namespace

struct TextLayout::Piece::Shape {
    std::once_flag made;
    QList<QGlyphRun> runs;
    QPainterPath path;
    int glyphs = 0;
};

TextLayout::Piece::Piece(QPainterPath path)
    : bounds(path.boundingRect())
    , m_shape(std::make_shared<Shape>())
{
    m_shape->path = settled(std::move(path));
    std::call_once(m_shape->made, [] {});
}

TextLayout::Piece::Piece(QList<QGlyphRun> runs, const QRectF& box)
    : bounds(box)
    , m_shape(std::make_shared<Shape>())
{
    m_shape->glyphs = glyphCount(runs);
    m_shape->runs = std::move(runs);
}

const QPainterPath& TextLayout::Piece::path() const
{
    static const QPainterPath none;
    if (!m_shape)
        return none;
    std::call_once(m_shape->made, [shape = m_shape.get()] {
        QPainterPath path;
        GlyphShapes cache;
        for (const QGlyphRun& run : std::as_const(shape->runs))
            appendRun(path, run, translation, cache);
        shape->path = settled(std::move(path));
        shape->runs.clear();
    });
    return m_shape->path;
}

int TextLayout::Piece::estimatedElements() const
{
    if (!m_shape)
        return 0;
    // About this many elements a glyph (letters of two curves and some lines each).
    return m_shape->glyphs > 0 ? m_shape->glyphs * 24 : m_shape->path.elementCount();
}

QPainterPath TextLayout::outline() const
{
    if (pieces.size() == 1)
        return pieces.first().path();
    QPainterPath whole;
    whole.setFillRule(Qt::WindingFill);
    for (const Piece& piece : pieces)
        appendGlyph(whole, piece.path(), QTransform());
    return whole;
}

int TextLayout::elementCount() const
{
    int count = 0;
    for (const Piece& piece : pieces)
        count += piece.estimatedElements();
    return count;
}

namespace TextOutline {

TextLayout layout(const TextRun& run, double width, QSizeF frame)
{
    Prepared prepared = prepare(run);
    if (!prepared.face) {
        TextLayout empty;
        empty.substitutions = prepared.substitutions;
        return empty;
    }
    if (run.arc)
        return arcLayout(run, *run.arc, frame, std::move(prepared));
    return straightLayout(run, std::isfinite(width) ? width : 0.0, std::move(prepared), true);
}

namespace {

// Lines and sizes only, without glyph runs or outlines: what measuring needs.
TextLayout metrics(const TextRun& run, double width)
{
    Prepared prepared = prepare(run);
    if (!prepared.face) {
        TextLayout empty;
        empty.substitutions = prepared.substitutions;
        return empty;
    }
    return straightLayout(run, std::isfinite(width) ? width : 0.0, std::move(prepared), false);
}

} // namespace

std::shared_ptr<const TextLayout> cached(const TextRun& run, double width, QSizeF frame)
{
    using Entry = std::shared_ptr<const TextLayout>;
    // About 4 million path elements (roughly 100 MB of outlines) at most.
    static QCache<QByteArray, Entry> cache(4'000'000);
    static QMutex lock;
    QByteArray key;
    {
        QDataStream out(&key, QIODevice::WriteOnly);
        out << run.string << run.fontName << run.size << run.kern << run.lineSpacing << run.paragraphSpacing << run.alignment << width
            << bool(run.arc);
        if (run.arc)
            out << run.arc->radius << run.arc->angle << run.arc->flip << frame;
    }
    {
        QMutexLocker locker(&lock);
        if (Entry* found = cache.object(key))
            return *found;
    }
    auto laidOut = std::make_shared<const TextLayout>(layout(run, width, frame));
    QMutexLocker locker(&lock);
    cache.insert(key, new Entry(laidOut), std::max(1, laidOut->elementCount()));
    return laidOut;
}

std::optional<double> naturalHeight(const TextRun& run, double width)
{
    TextRun straight = run;
    straight.arc.reset();
    const TextLayout laidOut = metrics(straight, width);
    if (!laidOut.face)
        return std::nullopt;
    return laidOut.naturalSize.height();
}

double naturalWidth(const TextRun& run)
{
    TextRun straight = run;
    straight.arc.reset();
    return metrics(straight, 0).naturalSize.width();
}

QRectF fittedFrame(const TextRun& run, const QRectF& frame)
{
    const QPointF centre = frame.center();
    if (run.arc) {
        TextRun straight = run;
        straight.arc.reset();
        straight.string = layoutText(run, true);
        const double letters = naturalHeight(straight, 0).value_or(run.size);
        const double radius = std::isfinite(run.arc->radius) ? std::max(run.arc->radius, 1.0) : 1.0;
        const double side = 2 * (radius + letters);
        return QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side);
    }
    // A little room so the line does not wrap when laid out at exactly its width.
    const double width = std::ceil(std::max(naturalWidth(run), 1.0)) + 1;
    const double height = std::max(naturalHeight(run, width).value_or(frame.height()), 1.0);
    return QRectF(centre.x() - width / 2, centre.y() - height / 2, width, height);
}

} // namespace TextOutline
