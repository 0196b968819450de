#include "core/render/text/TextOutline.h"

#include <QCache>
#include <QTextLine>
#include <QHash>
#include <QDataStream>
#include <QMutex>
#include <QRawFont>
#include <QTextLayout>
#include <QtMath>

#include <atomic>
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

// Glyph outlines made once per glyph of a face at a size for the whole process: a
// drawing of many short texts repeats a few dozen glyphs, and loading an outline
// (hinted by the font's own program) costs far more than copying it. Outlines are
// shared copies, so a caller appends from its own while others read theirs. The
// font engines are asked under the lock only: one face is not safe to use from two
// threads at once.
class GlyphShapes {
public:
    static GlyphShapes& shared()
    {
        static GlyphShapes shapes;
        return shapes;
    }

    // The outlines of the run's glyphs, in the run's order.
    QList<QPainterPath> of(const QGlyphRun& run)
    {
        const QRawFont font = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        QList<QPainterPath> shapes;
        shapes.reserve(glyphs.size());
        QMutexLocker locker(&m_lock);
        const quint64 face = quint64(faceId(font)) << 32;
        for (const quint32 glyph : glyphs) {
            ++m_counts.requested;
            if (const QPainterPath* held = m_shapes.object(face | glyph)) {
                shapes.append(*held);
                continue;
            }
            const QPainterPath shape = font.pathForGlyph(glyph);
            ++m_counts.made;
            m_shapes.insert(face | glyph, new QPainterPath(shape), std::max(1, int(shape.elementCount())));
            shapes.append(shape);
        }
        return shapes;
    }

    TextOutline::GlyphOutlineCounts counts()
    {
        QMutexLocker locker(&m_lock);
        TextOutline::GlyphOutlineCounts counts = m_counts;
        counts.held = m_shapes.size();
        return counts;
    }

private:
    // About half a million path elements (some 12 MB): every glyph of a few faces at
    // a few dozen sizes.
    static constexpr int maxElements = 500'000;

    // A number for the face and size, from what tells faces apart: names, weight,
    // size, hinting and the font file's own header (its dates and checksum).
    int faceId(const QRawFont& font)
    {
        QByteArray key = font.familyName().toUtf8() + '|' + font.styleName().toUtf8() + '|'
            + QByteArray::number(font.weight()) + '|' + QByteArray::number(int(font.style())) + '|'
            + QByteArray::number(font.pixelSize(), 'g', 17) + '|' + QByteArray::number(int(font.hintingPreference()))
            + '|' + font.fontTable("head");
        const auto found = m_faces.constFind(key);
        if (found != m_faces.constEnd())
            return *found;
        const int id = int(m_faces.size());
        m_faces.insert(key, id);
        return id;
    }

    QMutex m_lock;
    QHash<QByteArray, int> m_faces;
    QCache<quint64, QPainterPath> m_shapes{maxElements};
    TextOutline::GlyphOutlineCounts m_counts;
};

using Placement = std::function<QTransform(QPointF, double)>;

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

// Appends the run's glyphs, each moved to its place; `advances` are needed only by
// placements that turn a glyph about its middle.
void appendRun(QPainterPath& path, const QGlyphRun& run, const Placement& place, const QList<QPointF>& advances = {})
{
    const QList<QPainterPath> shapes = GlyphShapes::shared().of(run);
    const QList<QPointF> positions = run.positions();
    for (qsizetype i = 0; i < shapes.size() && i < positions.size(); ++i) {
        if (shapes[i].isEmpty())
            continue;
        const double advance = i < advances.size() ? advances[i].x() : 0.0;
        appendGlyph(path, shapes[i], place(positions[i], advance));
    }
}

// The glyphs of straight text, each outline with its place, taken while the text is laid
// out: a run's font is never asked again later. Its face belongs to the laying-out
// thread's font library, which goes when that thread does (a pool thread that idled),
// and painting happens on other threads, later.
struct PlacedGlyphs {
    QList<QPainterPath> shapes;
    QList<QPointF> positions;

    void add(const QGlyphRun& run)
    {
        const QList<QPainterPath> made = GlyphShapes::shared().of(run);
        const QList<QPointF> at = run.positions();
        for (qsizetype i = 0; i < made.size() && i < at.size(); ++i) {
            if (made[i].isEmpty())
                continue;
            shapes.append(made[i]);
            positions.append(at[i]);
        }
    }

    QPainterPath path() const
    {
        QPainterPath path;
        for (qsizetype i = 0; i < shapes.size(); ++i)
            appendGlyph(path, shapes[i], QTransform::fromTranslate(positions[i].x(), positions[i].y()));
        return path;
    }
};

PlacedGlyphs placedGlyphs(const QList<QGlyphRun>& runs)
{
    PlacedGlyphs glyphs;
    for (const QGlyphRun& run : runs)
        glyphs.add(run);
    glyphs.shapes.squeeze();
    glyphs.positions.squeeze();
    return glyphs;
}

// A path whose bounds are worked out before any other thread sees it.
QPainterPath settled(QPainterPath path)
{
    path.setFillRule(Qt::WindingFill);
    (void)path.boundingRect();
    (void)path.controlPointRect();
    return path;
}

// Gathers the glyph runs of straight text into pieces of at least glyphsPerPiece glyphs.
// A text that fits one piece gets exact bounds from its outline made once now, and
// keeps its runs only; longer texts get pieces made when first drawn, bounded by their
// runs' boxes grown by half the font's size.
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
            if (!m_runs.isEmpty())
                if (TextLayout::Piece piece(m_runs); piece.estimatedElements() > 0)
                    m_pieces.append(std::move(piece));
            m_runs.clear();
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
        for (const QGlyphRun& glyphs : runs) {
            result.glyphCount += int(glyphs.glyphIndexes().size());
            pieces.addRun(glyphs);
        }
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
    for (const QGlyphRun& glyphs : layout.glyphRuns()) {
        const QList<QPointF> advances = glyphs.rawFont().advancesForGlyphIndexes(glyphs.glyphIndexes());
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
        }, advances);
    }
    if (!path.isEmpty())
        result.pieces.append(TextLayout::Piece(path));
    result.ink = inkOf(result.pieces);
    return result;
}

} // namespace

struct TextLayout::Piece::Shape {
    std::once_flag made;
    std::atomic<bool> holds = false;
    bool keeps = true;
    PlacedGlyphs glyphs;
    QPainterPath path;
    int elements = 0;
};

TextLayout::Piece::Piece(QPainterPath path)
    : bounds(path.boundingRect())
    , m_shape(std::make_shared<Shape>())
{
    m_shape->path = settled(std::move(path));
    m_shape->holds = true;
    std::call_once(m_shape->made, [] {});
}

TextLayout::Piece::Piece(const QList<QGlyphRun>& runs, const QRectF& box)
    : bounds(box)
    , m_shape(std::make_shared<Shape>())
{
    m_shape->glyphs = placedGlyphs(runs);
}

TextLayout::Piece::Piece(const QList<QGlyphRun>& runs)
    : m_shape(std::make_shared<Shape>())
{
    m_shape->glyphs = placedGlyphs(runs);
    const QPainterPath path = m_shape->glyphs.path();
    bounds = path.boundingRect();
    m_shape->keeps = false;
    m_shape->elements = path.elementCount();
}

const QPainterPath& TextLayout::Piece::path() const
{
    static const QPainterPath none;
    if (!m_shape)
        return none;
    std::call_once(m_shape->made, [shape = m_shape.get()] {
        shape->path = settled(shape->glyphs.path());
        if (shape->keeps)
            shape->glyphs = {};
        shape->holds = true;
    });
    return m_shape->path;
}

QPainterPath TextLayout::Piece::drawn() const
{
    if (!m_shape || m_shape->keeps)
        return path();
    return settled(m_shape->glyphs.path());
}

bool TextLayout::Piece::holdsOutline() const
{
    return m_shape && m_shape->holds;
}

int TextLayout::Piece::estimatedElements() const
{
    if (!m_shape)
        return 0;
    if (!m_shape->keeps)
        return m_shape->elements;
    // About this many elements a glyph (letters of two curves and some lines each).
    const qsizetype glyphs = m_shape->glyphs.shapes.size();
    return glyphs > 0 ? int(glyphs) * 24 : m_shape->path.elementCount();
}

QPainterPath TextLayout::outline() const
{
    if (pieces.size() == 1)
        return pieces.first().drawn();
    QPainterPath whole;
    whole.setFillRule(Qt::WindingFill);
    for (const Piece& piece : pieces)
        appendGlyph(whole, piece.drawn(), QTransform());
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

GlyphOutlineCounts glyphOutlineCounts()
{
    return GlyphShapes::shared().counts();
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
