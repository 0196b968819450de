/*
 * Runs the parts of Extend Image that need no document: growing a picture locally and encoding it,
 * working out the layer's new frame, choosing the texts by grow error, and checking and merging a
 * model's answer. grow and mergeAnswer each end in a PNG and can run on any thread; offMainThread
 * in the header brings their result back to the context's thread. grownFrame keeps the old pixels
 * fixed in the parent's space by comparing the layer's transform before and after the frame
 * changes.
 */
#include "ai/ExtendSteps.h"

#include "core/geometry/Compose.h"
#include "core/render/BitmapImage.h"
#include "core/render/Renderer.h"
#include "models/ModelConnector.h"

#include <cmath>

namespace ExtendSteps {

ExtendGrown grow(const QImage& picture, const QRectF& pixelBox)
{
    ExtendGrown grown;
    grown.result = Extend::grow(picture, pixelBox);
    // The PNG is made only when the grow gave a result, so a grow that gives none leaves both
    // fields empty.
    if (grown.result)
        grown.png = Renderer::png(grown.result->image);
    return grown;
}

QRectF grownFrame(const Layer& layer, QSize shown, QSize grown, QPoint offset)
{
    const QRectF unturned = Extend::grownFrame(layer.frame, shown, grown, offset);
    Layer moved = layer;
    moved.frame = unturned;
    const QPointF old = layer.frame.topLeft() - unturned.topLeft(); // the old pixels inside, in layer units
    // Subtracts where the same old pixels land under the new transform from where the old frame's
    // origin lands under the old one. For an unturned layer both are the same point and the drift
    // is zero; rotation about the new, larger frame's centre would otherwise shift them.
    const QPointF drift = Compose::transform(layer).map(QPointF(0, 0)) - Compose::transform(moved).map(old);
    return unturned.translated(drift);
}

Report report(double error)
{
    const QString priceText = ModelConnector::credits(price);
    // Below 10 the grow counts as good; 10 and above gets the texts that ask the user to look
    // first.
    if (error < 10)
        return {QStringLiteral("Grew it from what was already at the edge. Nothing was sent anywhere."),
                QStringLiteral("Extended"),
                QStringLiteral("Not quite right? The model can redraw the new part for ") + priceText +
                    QLatin1Char('.')};
    return {QStringLiteral("Grew it, but the picture was going somewhere \u2014 look before you keep it."),
            QStringLiteral("Extended \u2014 check it"),
            QStringLiteral("The picture was going somewhere I can't follow. The model can redraw the new part for ") +
                priceText + QLatin1Char('.')};
}

bool saneAnswer(QSize answer, QSize sent)
{
    if (answer.isEmpty() || sent.isEmpty())
        return false;
    // Each side must lie between a quarter of the sent side and four times it: a sent width of
    // 1000 allows 250 to 4000. `wanted` is widened to qint64 before it is multiplied by four.
    const auto within = [](int side, int wanted) { return 4 * side >= wanted && side <= 4 * qint64(wanted); };
    if (!within(answer.width(), sent.width()) || !within(answer.height(), sent.height()))
        return false;
    const double shape = double(answer.width()) / answer.height();
    const double wanted = double(sent.width()) / sent.height();
    // The shape must be within 10 % of the sent one: sent 1000×500 (2.0) accepts 1.8 to 2.2, so
    // 2000×1000 passes and 2000×800 (2.5) does not.
    return std::abs(shape / wanted - 1) <= 0.1;
}

std::optional<QByteArray> mergeAnswer(const QByteArray& answer, QSize sent, const QImage& grown, const QRectF& region)
{
    const std::optional<BitmapImage> decoded = BitmapImage::load(answer, false);
    // A failed decode or an answer of the wrong size ends with none before any merge is tried.
    if (!decoded || !saneAnswer(decoded->pixelSize, sent))
        return std::nullopt;
    const std::optional<QImage> merged = Extend::merge(decoded->image, grown, region);
    return merged ? Renderer::png(*merged) : std::nullopt;
}

} // namespace ExtendSteps
