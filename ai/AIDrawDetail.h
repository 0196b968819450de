#pragma once

#include "core/commands/DocumentCommand.h"
#include "core/model/Page.h"
#include "models/ModelConnector.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

// What the tracer and its opening share: the run's fixed numbers, drawing a reply
// and the percentage in their texts.
namespace AIDraw::Detail {

constexpr int statisticsSamples = 144;
constexpr int agreementResolution = 240;
constexpr int overlayResolution = 512;
constexpr int reportCells = 12;
constexpr int parallelOpenings = 5;
constexpr int passLimit = 6;
constexpr double goodEnough = 0.55;
constexpr int patience = 1;
constexpr double tidyBudget = 30.0;
inline const char* const scratchPageName = "trace";
// The longest side of the picture the tracer works with (renders, scores, requests).
constexpr int workingSide = 1024;

// A reply's commands run on a copy of a page, its render over the drawing area
// (none when it could not be made) and the render's ink agreement with the picture
// (0 without a render).
struct Drawn {
    Page page;
    std::optional<QImage> render;
    double score = 0;
};
Drawn draw(const Page& base, const QList<DocumentCommand>& commands, const QRectF& bounds, const QImage& source);

// The score times 100, rounded half away from zero, as a whole number.
QString percentage(double score);

} // namespace AIDraw::Detail

namespace AIDraw::Detail {

// Whether the drawing has more leaf layers that are only filled than leaf layers with a
// border. Groups and artboards are walked into; combined shapes count as leaves.
bool filled(const LayerList& layers);

// The messages with pictures kept only on the last message that carries any.
QList<ModelConnector::Message> trimmed(const QList<ModelConnector::Message>& messages);

} // namespace AIDraw::Detail
