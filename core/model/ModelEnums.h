#pragma once

#include <array>

// The small enumerations of the document model. The order of the cases is
// load-bearing: pickers, number keys and stored files follow it.

enum class BooleanOp { None, Union, Subtract, Intersect, Difference };
inline constexpr std::array<BooleanOp, 5> allBooleanOps{BooleanOp::None, BooleanOp::Union,
    BooleanOp::Subtract, BooleanOp::Intersect, BooleanOp::Difference};

// How a path point's handles relate: Straight has no handles, Mirrored keeps both
// handles opposite and equally long, Aligned keeps them opposite, Free leaves them be.
enum class CurveMode { Straight, Mirrored, Aligned, Free };
inline constexpr std::array<CurveMode, 4> allCurveModes{CurveMode::Straight, CurveMode::Mirrored,
    CurveMode::Aligned, CurveMode::Free};

enum class AlignEdge { Left, HorizontalCenter, Right, Top, VerticalMiddle, Bottom };
inline constexpr std::array<AlignEdge, 6> allAlignEdges{AlignEdge::Left, AlignEdge::HorizontalCenter,
    AlignEdge::Right, AlignEdge::Top, AlignEdge::VerticalMiddle, AlignEdge::Bottom};

enum class Axis { Horizontal, Vertical };

enum class CornerStyle { Rounded, Smooth };
inline constexpr std::array<CornerStyle, 2> allCornerStyles{CornerStyle::Rounded, CornerStyle::Smooth};

enum class WindingRule { NonZero, EvenOdd };

enum class GradientDirection { Horizontal, Vertical };

// Where a border's stroke sits relative to the outline.
enum class BorderPosition { Center, Inside, Outside };
inline constexpr std::array<BorderPosition, 3> allBorderPositions{BorderPosition::Center,
    BorderPosition::Inside, BorderPosition::Outside};

// Text alignment, stored as its raw number (0 left, 1 right, 2 centre, 3 justified,
// 4 natural). Readers show anything other than 1 to 3 as left.
enum class TextAlignment { Left = 0, Right = 1, Center = 2, Justified = 3, Natural = 4 };
