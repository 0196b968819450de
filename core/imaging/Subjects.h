#pragma once

#include <QImage>

#include <optional>

// Cutting a picture's subject free of its background. Pure and thread-safe: run it
// on any thread (it takes seconds on a large photo).
namespace Subjects {

// `picture` (ARGB32) with its background made transparent. The background is what
// looks like the picture's border; the subject is what stands out from it inside.
// None for a null picture or when nothing stands out.
std::optional<QImage> lifted(const QImage& picture);

} // namespace Subjects
