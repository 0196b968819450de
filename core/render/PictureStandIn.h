#pragma once

#include "core/model/Layer.h"
#include "core/render/PictureCache.h"

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <optional>

// What a live frame shows of a picture layer right after an edit changed the pixels it
// shows (a stroke, an erased box, oval or colour, a crop or trim) while the picture itself
// is still being made at full size on the pool: the picture as the cache holds it from
// before the latest edits, at about the size it is drawn, with those edits laid on at that
// size. So a stroke shows the stroked pixels as soon as it is let go, never a blank
// picture and never the pixels from before it.
//
// Made on the calling thread from held images only (a stand-in has at most `maxPixels`,
// so it takes milliseconds) and held among the cache's drawn images under its own key, so
// the frames that follow, and a stand-in for the edit after this one, find it. Nothing
// here waits for a picture or makes one. Thread-safe.
namespace PictureStandIn {

// Stand-ins have at most this many pixels, however large the picture is drawn.
constexpr qint64 maxPixels = 4 * 1024 * 1024;
// The most edits laid on a held picture.
constexpr qsizetype maxEdits = 16;

// The stand-in for the layer's picture drawn at `drawn` device pixels; none when the
// cache holds nothing it can be made from (then nothing shows until the picture is made).
std::optional<QImage> afterEdits(const QByteArray& bytes, const QString& ref, const Layer& layer, QSizeF drawn,
                                 PictureCache& cache);

} // namespace PictureStandIn
