#pragma once

#include "core/imaging/Extend.h"
#include "core/model/Layer.h"
#include "platform/Background.h"

#include <QByteArray>
#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QString>

#include <optional>

// The steps of Extend Image that the store runs off the main thread, and the texts
// that depend on how well a grow went. Private to ai/.

// What the local grow hands back: the grown picture and its PNG (none when the box
// is already inside the picture, or the PNG could not be written).
struct ExtendGrown {
    std::optional<Extend::Result> result;
    std::optional<QByteArray> png;
};

namespace ExtendSteps {

// The most PNG bytes a picture sent to the service may take.
constexpr qint64 payloadLimit = 12'582'912;
// What a model run costs, in credits as the service counts them.
constexpr double price = 0.4;

// Grows the picture into the pixel box and encodes the result. Any thread.
ExtendGrown grow(const QImage& picture, const QRectF& pixelBox);

// The frame of `layer` once its picture of `shown` pixels is grown to `grown` pixels
// with the old pixels at `offset`: the old frame grown as if the layer were not turned,
// then moved so that the old pixels stay where they were in the parent's space also
// when the layer is rotated, flipped or skewed about its centre.
QRectF grownFrame(const Layer& layer, QSize shown, QSize grown, QPoint offset);

// How a simple grow reads in the chat and the status line: an error under 10 of 255
// is a good grow.
struct Report {
    QString ending;    // the activity's closing text
    QString status;    // the status line
    QString offerNote; // the note of the paid redraw offer
};
Report report(double error);

// Whether an answer of `answer` pixels can stand for the canvas of `sent` pixels:
// each side between a quarter and four times the sent side, and the shape (width over
// height) within a tenth of the sent one. Anything else is not a drawing of that canvas.
bool saneAnswer(QSize answer, QSize sent);

// The service's answer decoded (bounded reader), checked against the canvas it was
// sent, merged into `grown` over `region` (pixels of `grown`) and encoded as PNG; none
// when any of that fails. Any thread.
std::optional<QByteArray> mergeAnswer(const QByteArray& answer, QSize sent, const QImage& grown, const QRectF& region);

// Runs `work` on the thread pool and hands its result to `done` on `context`'s thread
// on a later turn of its event loop; nothing when `context` is gone by then.
template <typename Work, typename Done>
void offMainThread(QObject* context, Work work, Done done)
{
    using Value = decltype(work());
    const QPointer<QObject> guard(context);
    Background::run(context, std::move(work), [guard, done](const Value& value) {
        if (guard)
            QMetaObject::invokeMethod(guard.data(), [done, value] { done(value); }, Qt::QueuedConnection);
    });
}

} // namespace ExtendSteps
