/*
 * Sets the case count of each stored enumeration by specialising ModelTraits::caseCount, whose
 * default of 0 leaves no value in range. Each count must match its enum's declaration;
 * BorderPosition has three cases, so stored values 0 to 2 pass.
 */
#pragma once

#include "core/model/Layer.h"
#include "core/model/ModelTraits.h"

// Case counts of the stored enumerations (cases run 0 .. count - 1).
namespace ModelTraits {

template <> inline constexpr int caseCount<BooleanOp> = 5;
template <> inline constexpr int caseCount<CurveMode> = 4;
template <> inline constexpr int caseCount<AlignEdge> = 6;
template <> inline constexpr int caseCount<Axis> = 2;
template <> inline constexpr int caseCount<CornerStyle> = 2;
template <> inline constexpr int caseCount<WindingRule> = 2;
template <> inline constexpr int caseCount<GradientDirection> = 2;
template <> inline constexpr int caseCount<BorderPosition> = 3;
// Five keeps Natural (4) in range, even though readers show it as left.
template <> inline constexpr int caseCount<TextAlignment> = 5;
template <> inline constexpr int caseCount<Gradient::Kind> = 3;
template <> inline constexpr int caseCount<Paint::Kind> = 2;
template <> inline constexpr int caseCount<EraseStroke::Shape> = 3;
template <> inline constexpr int caseCount<AutoShape::Kind> = 3;
template <> inline constexpr int caseCount<LayerKind::Type> = 5;

} // namespace ModelTraits
