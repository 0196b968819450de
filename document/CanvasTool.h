#pragma once

// The canvas tool of a document window (`DocumentStore::Tool`). In a header of its own so
// that the canvas, which only follows the tool, does not depend on the whole store.
enum class CanvasTool { select, pen, brush, erase, remove, extend, rect, oval, text, scissors };

// Whether the tool drags out a box that DocumentStore::placeShape turns into a new layer.
constexpr bool drawsShapes(CanvasTool tool)
{
    return tool == CanvasTool::rect || tool == CanvasTool::oval || tool == CanvasTool::text;
}
