#pragma once

#include <QBrush>
#include <QPainter>
#include <QPainterPath>

// Fills with a conical (angular) gradient brush without an arc tangent per
// pixel: the gradient is laid into a device-space texture over the part of
// the outline the painter can reach, with a polynomial angle (well under one
// entry of the gradient's 1,024-colour table off) and Qt's own colour table,
// then filled as a plain texture. Gives the pixels QPainter's conical
// gradient gives. The texture of a whole outline is held in a cache, by the
// gradient and its placement, for later frames.
class PictureCache;

namespace ConicalFill {

// Fills `outline` (in the painter's world coordinates) with `brush`, a
// conical gradient brush, holding textures in `cache` when one is given.
// False, having drawn nothing, when the painter's device is not a plain
// image drawn at one device pixel per world unit; the caller then fills as
// usual.
bool fill(QPainter& painter, const QPainterPath& outline, const QBrush& brush, PictureCache* cache = nullptr);

} // namespace ConicalFill
