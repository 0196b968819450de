#include "core/imaging/PictureBrief.h"

#include "core/imaging/Subjects.h"
#include "core/model/Layer.h"

#include <QBuffer>
#include <QImage>

#include <cmath>

namespace {

// At most this many subjects are listed.
constexpr int kListedSubjects = 9;

// The subjects that stand out in the picture, numbered as keepSubjects numbers them,
// each with its box in the layer's units; empty when nothing stands out.
QString subjectsNote(const QImage& sent, QSizeF frame)
{
    const std::optional<QImage> lifted = Subjects::lifted(sent);
    if (!lifted)
        return {};
    const Subjects::Kept kept = Subjects::keep(*lifted, {}, Subjects::minSubjectPixels(sent.size()));
    if (kept.bounds.isEmpty())
        return {};
    const double sx = frame.width() / sent.width();
    const double sy = frame.height() / sent.height();
    QStringList listed;
    for (qsizetype i = 0; i < std::min<qsizetype>(kept.bounds.size(), kListedSubjects); ++i) {
        const QRect& b = kept.bounds.at(i);
        listed << QStringLiteral("S%1 at (%2, %3), %4 × %5")
                      .arg(i + 1)
                      .arg(std::round(b.x() * sx))
                      .arg(std::round(b.y() * sy))
                      .arg(std::round(b.width() * sx))
                      .arg(std::round(b.height() * sy));
    }
    return QStringLiteral(" Subjects standing out from the background, largest first (boxes in the layer's "
                          "units from its top-left): %1.")
        .arg(listed.join(QStringLiteral("; ")));
}

} // namespace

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
    note += subjectsNote(sent, frame.size());
    return Made{note, png};
}
