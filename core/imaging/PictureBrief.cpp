#include "core/imaging/PictureBrief.h"

#include "core/model/Layer.h"

#include <QBuffer>
#include <QImage>

std::optional<PictureBrief::Made> PictureBrief::make(const QImage& visible, const Layer& layer, const QString& name,
                                                     const std::optional<QString>& wandHex)
{
    if (visible.isNull() || visible.width() <= 0 || visible.height() <= 0)
        return std::nullopt;
    QImage sent = visible;
    if (std::max(sent.width(), sent.height()) > maximumSide)
        sent = sent.scaled(maximumSide, maximumSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!sent.save(&buffer, "PNG") || png.isEmpty())
        return std::nullopt;

    const QRectF frame = layer.frame;
    QString note = QStringLiteral("picture in focus: \u201C%1\u201D (layer id %2), shown at %3 × %4 at (%5, %6); "
                                  "the attached image is what it shows, %7 × %8 pixels.")
                       .arg(name, layer.id)
                       .arg(frame.width(), 0, 'g', 6)
                       .arg(frame.height(), 0, 'g', 6)
                       .arg(frame.x(), 0, 'g', 6)
                       .arg(frame.y(), 0, 'g', 6)
                       .arg(sent.width())
                       .arg(sent.height());
    if (wandHex)
        note += QStringLiteral(" The colour picked with the magic wand is %1.").arg(*wandHex);
    return Made{note, png};
}
