#pragma once

#include <QImage>
#include <QList>
#include <QRect>

#include <algorithm>

#include <optional>

// Cutting a picture's subject free of its background. Pure and thread-safe: run it
// on any thread (it takes seconds on a large photo).
namespace Subjects {

// `picture` (ARGB32) with its background made transparent. The background is what
// looks like the picture's border; the subject is what stands out from it inside.
// None for a null picture or when nothing stands out.
std::optional<QImage> lifted(const QImage& picture);

// Keeping some of the subjects of a lifted picture. Its subjects are the 8-connected
// regions of pixels with alpha above half, of at least `minPixels` pixels, numbered
// from 1 largest first (so "S1" names the same region to whoever asks with the same
// picture).
struct Kept {
    QImage erase;      // white where a pixel is not in a chosen subject, black elsewhere (Format_RGB32)
    int subjects = 0;  // how many subjects the picture has
    int chosen = 0;    // how many of them are kept
    QList<QRect> bounds; // each subject's pixel bounds, S1 first
};
// Regions smaller than a thousandth of a picture of `size` (and than 4 pixels) are
// specks, not subjects.
inline int minSubjectPixels(QSize size) { return std::max(4, size.width() * size.height() / 1000); }
// The chosen subjects are those with the given numbers, or every one when `numbers`
// is empty; numbers that name no subject are passed over.
Kept keep(const QImage& lifted, const QList<int>& numbers, int minPixels);

} // namespace Subjects
