#pragma once

// The edge of a lifted subject made clean at full size (Subjects.cpp only: this
// header brings OpenCV in).

#include <opencv2/core.hpp>

namespace SubjectEdge {

// The subject's coverage (CV_8UC1, the size of `px`) from `coarse`, a 0/255 mask
// found on `small`, the copy of `px` (BGR) shrunk to the mask's size, or `px` itself.
// Only the pixels within two copy pixels of the mask's edge are decided again, at
// full size: each is placed between the colours of the subject and of the background
// that lie near it (means of the surely decided pixels around it), and counts as
// subject when it is nearer the subject's. A pixel with no surely-subject colour near
// it is background, so a thin line the copy took for subject (the rim of a dark shape
// in the background) does not survive. A colour that is no mix of the two goes with
// the nearest of the subject's, the background's there and the border's. Coverage is
// 0 or 255 except on the pixels either side of the decided edge, which take their
// share (a feather of at most one pixel); those pixels of `px` (BGRA) also lose the
// background's tint, so no light fringe is left. Thread-safe; splits the work over
// OpenCV's threads.
cv::Mat refine(cv::Mat& px, const cv::Mat& small, const cv::Mat& coarse);

} // namespace SubjectEdge
