#include "core/formats/svg/SvgWriterSession.h"

#include "core/render/BitmapAdjust.h"
#include "core/render/Renderer.h"
#include "core/render/fonts/Faces.h"
#include "core/render/text/TextOutline.h"

#include <QGuiApplication>

namespace svg {

namespace {

QString mimeType(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xD8"))
        return QStringLiteral("image/jpeg");
    if (bytes.startsWith("GIF8"))
        return QStringLiteral("image/gif");
    if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QStringLiteral("image/webp");
    return QStringLiteral("image/png");
}

// The picture as the layer shows it, as PNG bytes, when the layer changes its pixels
// (colour adjustments, distortion, erase or brush strokes); none when it shows the
// stored picture as it is (a crop alone is written as a clip) or it cannot be made.
std::optional<QByteArray> editedPixels(const Layer& layer, const QByteArray& bytes)
{
    if (writtenAsStored(layer))
        return std::nullopt;
    const std::optional<QImage> shown = BitmapAdjust::displayImage(bytes, layer.kind.imageKey, layer);
    return shown ? Renderer::png(*shown) : std::nullopt;
}

bool guiAvailable()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

} // namespace

bool writtenAsStored(const Layer& layer)
{
    return BitmapAdjust::isNeutral(layer) && layer.distortion.size() != 4 && layer.eraseStrokes.isEmpty();
}

void WriterSession::writeText(const Layer& layer)
{
    const TextRun& run = layer.kind.text;
    const QSizeF box = layer.frame.size();
    const bool gui = guiAvailable();
    if (run.arc) {
        // Text on a circle has no plain SVG form that draws alike: write its outlines.
        if (!gui)
            return;
        const TextLayout laidOut = TextOutline::layout(run, box.width(), box);
        m_out.writeEmptyElement(QStringLiteral("path"));
        writeCommon(layer);
        m_out.writeAttribute(QStringLiteral("d"), pathData(laidOut.outline()));
        writePaint(layer.fills.isEmpty() ? nullptr : &layer.fills.first(), nullptr, box);
        return;
    }
    // The lines as the canvas lays them out (wrapped at the frame's width); without
    // fonts, the run's own lines at an estimated height.
    QList<TextLayout::Line> lines;
    if (gui) {
        const TextLayout laidOut = TextOutline::layout(run, box.width());
        if (laidOut.face)
            lines = laidOut.lines;
    }
    // Lines the layout wrapped (more lines than the run has paragraphs) need the width
    // they wrap at to come back the same when the file is read.
    const bool wraps = lines.size() > run.string.count(QLatin1Char('\n')) + 1;
    if (lines.isEmpty()) {
        const QStringList given = run.string.split(QLatin1Char('\n'));
        const double between = 1.2 * run.size + run.lineSpacing + std::max(run.paragraphSpacing, 0.0);
        for (int i = 0; i < given.size(); ++i)
            lines.append({given[i], 0.8 * run.size + i * between, 0, 0, true});
    }
    const TextAlignment alignment = TextAlignment(run.alignment);
    const double x = alignment == TextAlignment::Center ? box.width() / 2
        : alignment == TextAlignment::Right             ? box.width()
                                                        : 0;
    const QString face = Faces::face(run.fontName);
    m_out.writeStartElement(QStringLiteral("text"));
    writeCommon(layer);
    m_out.writeAttribute(QStringLiteral("data-text"), run.string);
    if (wraps)
        m_out.writeAttribute(QStringLiteral("data-width"), number(box.width()));
    m_out.writeAttribute(QStringLiteral("font-family"), Faces::family(run.fontName));
    m_out.writeAttribute(QStringLiteral("font-size"), number(run.size));
    if (face.contains(QLatin1StringView("Bold")))
        m_out.writeAttribute(QStringLiteral("font-weight"), QStringLiteral("bold"));
    if (face.contains(QLatin1StringView("Italic")) || face.contains(QLatin1StringView("Oblique")))
        m_out.writeAttribute(QStringLiteral("font-style"), QStringLiteral("italic"));
    if (x > 0)
        m_out.writeAttribute(QStringLiteral("text-anchor"), x < box.width() ? QStringLiteral("middle") : QStringLiteral("end"));
    if (run.kern != 0)
        m_out.writeAttribute(QStringLiteral("letter-spacing"), number(run.kern));
    m_out.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
    writePaint(layer.fills.isEmpty() ? nullptr : &layer.fills.first(),
               layer.borders.isEmpty() ? nullptr : &layer.borders.first(), box);
    const bool justified = alignment == TextAlignment::Justified;
    for (const TextLayout::Line& line : std::as_const(lines)) {
        m_out.writeStartElement(QStringLiteral("tspan"));
        m_out.writeAttribute(QStringLiteral("x"), number(x));
        m_out.writeAttribute(QStringLiteral("y"), number(line.baseline));
        if (justified && !line.endsParagraph && line.width > 0) {
            m_out.writeAttribute(QStringLiteral("textLength"), number(box.width()));
            m_out.writeAttribute(QStringLiteral("lengthAdjust"), QStringLiteral("spacing"));
        }
        m_out.writeCharacters(line.text);
        m_out.writeEndElement();
    }
    m_out.writeEndElement();
}

void WriterSession::writePicture(const Layer& layer)
{
    const QString& key = layer.kind.imageKey;
    const QByteArray bytes = m_images.value(key);
    QString href;
    if (m_assetMode == SVGWriter::AssetMode::Link) {
        href = key;
    } else {
        if (bytes.isEmpty())
            return;
    }
    const QSizeF box = layer.frame.size();
    QRectF placed(QPointF(), box);
    QString clip;
    const std::optional<QByteArray> shown =
        m_assetMode == SVGWriter::AssetMode::Link ? std::nullopt : editedPixels(layer, bytes);
    if (m_assetMode == SVGWriter::AssetMode::Embed) {
        // Encoded only when it fits what is left.
        const QByteArray& embedded = shown ? *shown : bytes;
        if (passes((embedded.size() + 2) / 3 * 4))
            return;
        href = QStringLiteral("data:") + (shown ? QStringLiteral("image/png") : mimeType(bytes)) + QStringLiteral(";base64,")
            + QString::fromLatin1(embedded.toBase64());
    }
    // Cropped, distorted, erased, painted and adjusted already, a picture fills the box as
    // it is; a crop alone places the whole picture so the cropped part fills the box.
    if (!shown && layer.crop && layer.crop->width() > 0 && layer.crop->height() > 0) {
        // The whole picture, placed so the cropped part fills the box, clipped to the box.
        const QRectF crop = *layer.crop;
        const QSizeF whole(box.width() / crop.width(), box.height() / crop.height());
        placed = QRectF(QPointF(-crop.x() * whole.width(), -crop.y() * whole.height()), whole);
        QPainterPath shape;
        shape.addRect(QRectF(QPointF(), box));
        clip = clipReference(shape, Qt::WindingFill);
    }
    m_out.writeEmptyElement(QStringLiteral("image"));
    writeCommon(layer);
    m_out.writeAttribute(QStringLiteral("x"), number(placed.x()));
    m_out.writeAttribute(QStringLiteral("y"), number(placed.y()));
    m_out.writeAttribute(QStringLiteral("width"), number(placed.width()));
    m_out.writeAttribute(QStringLiteral("height"), number(placed.height()));
    m_out.writeAttribute(QStringLiteral("preserveAspectRatio"), QStringLiteral("none"));
    if (!clip.isEmpty()) {
        const QRectF crop = *layer.crop;
        m_out.writeAttribute(QStringLiteral("clip-path"), QStringLiteral("url(#%1)").arg(clip));
        m_out.writeAttribute(QStringLiteral("data-crop"), QStringLiteral("%1 %2 %3 %4").arg(number(crop.x()), number(crop.y()),
                                                                                  number(crop.width()), number(crop.height())));
    }
    m_out.writeAttribute(QStringLiteral("href"), href);
}

} // namespace svg
