#pragma once

#include "core/formats/svg/SVGReader.h"
#include "core/formats/svg/SvgPathData.h"
#include "core/formats/svg/SvgStyle.h"
#include "core/formats/svg/SvgValues.h"
#include "core/model/Layer.h"

#include <pugixml.hpp>

#include <QTransform>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace svg {

// Where an element is drawn: its user space mapped to page space, its
// computed style and the viewport that percentages refer to.
struct State {
    QTransform ctm;
    Style style;
    QSizeF viewport{100, 100};

    double diagonal() const;
    // A length attribute in user units; `axis` is 'x', 'y' or 'd' (diagonal).
    double length(const pugi::xml_node& element, const char* name, char axis, double fallback) const;
};

// Everything one read shares: the DOM, ids, the style sheet, notes and the
// budgets that bound the work a hostile file can cause.
class Context {
public:
    Context(std::shared_ptr<pugi::xml_document> doc, const SVGReader::Limits& limits);

    pugi::xml_node root() const { return m_doc->document_element(); }
    pugi::xml_node byId(std::string_view id) const;
    // The element an href (or xlink:href) names within the document, if any.
    pugi::xml_node referenced(const pugi::xml_node& element) const;
    // Whether the element is in the SVG namespace (prefixes resolved).
    bool isSvg(const pugi::xml_node& element) const;

    // The style an element inherits where it is defined: its ancestors' computed style,
    // starting from `initialStyle` at the root. Each ancestor is resolved once per read.
    const Style& inheritedStyle(const pugi::xml_node& element);

    void note(const QString& text);
    const QStringList& notes() const { return m_notes; }

    // Counts layers and path segments; false once a budget is spent.
    bool takeLayer();
    size_t segmentsLeft() const { return m_segmentsLeft; }
    void spendSegments(size_t count);
    bool exhausted() const { return m_exhausted; }
    int layersLeft() const { return m_layersLeft; }
    void spendLayers(int count);
    // A layer taken for a container before its children were made, given back when the
    // container ends up making none of its own.
    void giveBackLayer() { ++m_layersLeft; }
    // Counts one <use> expansion or one element drawn inside one; false, with a note and the
    // read stopped, once the budget is spent.
    bool takeInstance();

    StyleSheet sheet;
    StyleResolver resolver{sheet};
    QHash<QString, QByteArray> images;
    std::vector<std::string> useStack;
    std::vector<std::string> clipStack; // clip paths being resolved, outermost first
    int clipSteps = 0;                  // clip-path children resolved in this read
    // Path points measured for the boxes of clipped or masked groups; past it, frames are used.
    size_t measurePointsLeft = 4000000;
    const SVGReader::Limits limits;
    Style initialStyle; // what the root inherits
    int nesting = 0;    // SVG pictures this drawing lies in
    qsizetype nestedBytesLeft = 0; // SVG picture text this read may still take

private:
    std::shared_ptr<pugi::xml_document> m_doc;
    std::unordered_map<std::string, pugi::xml_node> m_ids;
    QStringList m_notes;
    std::unordered_map<const void*, Style> m_computed; // computed styles of ancestors, by node
    size_t m_segmentsLeft;
    int m_layersLeft;
    int m_instancesLeft;
    bool m_exhausted = false;
};

// --- Elements (SvgElements.cpp): converts an element into layers appended
// to `out`, with frames in page space.
void convertElement(Context& context, const pugi::xml_node& element, const State& parent, std::vector<Layer>& out);
void convertChildren(Context& context, const pugi::xml_node& element, const State& state, std::vector<Layer>& out);
// The element's own transform (attribute or style), identity when none or invalid.
QTransform elementTransform(Context& context, const pugi::xml_node& element);
// A group of the layers named after the element, framed around them.
Layer makeGroup(const pugi::xml_node& element, std::vector<Layer> children);
// Cuts the layers at `viewport` (user space under `ctm`) with a clipping mask below
// them, unless they lie within it.
void clipAt(const QRectF& viewport, const QTransform& ctm, std::vector<Layer>& layers);
// The mapping of a viewBox with preserveAspectRatio into a viewport rectangle.
QTransform viewBoxTransform(const pugi::xml_node& element, const QRectF& viewBox, const QRectF& viewport);
std::optional<QRectF> parseViewBox(const pugi::xml_node& element);

// --- Shapes (SvgShapes.cpp)
// The element's outline in its user space, or nothing for a non-shape or a
// shape that draws nothing.
std::optional<PathData> shapeGeometry(Context& context, const pugi::xml_node& element, const State& state);
// `userBounds`, when given, receives the outline's bounds in its user space.
std::optional<Layer> shapeLayer(Context& context, const pugi::xml_node& element, const State& state,
                                QRectF* userBounds = nullptr);
// A path layer for page-space geometry (the frame hugs it), unstyled.
std::optional<Layer> pathLayer(const QPainterPath& pagePath, WindingRule rule, bool closed);
std::optional<Layer> pathLayer(const PathData& data, const QTransform& ctm, WindingRule rule);

// --- Paint (SvgPaint.cpp): fills and borders of a shape whose user-space
// bounds are `bbox`, drawn into a layer whose page-space frame is `frame`.
void applyPaint(Context& context, Layer& layer, const pugi::xml_node& element, const State& state, const QRectF& bbox);
// The stroke's paint and opacity as a fill of a layer framed at `frame`; none when
// nothing is stroked.
std::optional<Fill> strokeAsFill(Context& context, const State& state, const QRectF& bbox, const QRectF& frame);

// --- Gradient spreads (SvgSpread.cpp)
// How a gradient goes on past its ends.
enum class Spread { Pad, Reflect, Repeat };
// The colour a fraction `f` of the way from `a` to `b`, each component (alpha too) on its own,
// as gradient stops mix.
Color mixedColor(const Color& a, const Color& b, double f);
// Runs of a gradient drawn at most, one run being from its start to its end.
constexpr double kMaxGradientPeriods = 64;
// Stops a gradient made from another (unrolled, or graded by a mask) may take.
constexpr double kMaxGradientStops = 4096;
// The stops that draw the stretch t0..t1 of a gradient's own run (0 at its start, 1 at its
// end, `stops` in order) as stops over 0..1: reflect and repeat draw the run again in every
// period, pad holds the end colours. Empty when the stretch spans more than
// kMaxGradientPeriods periods or would take more than kMaxGradientStops stops (reflect,
// repeat), or is empty.
QList<Gradient::Stop> spreadStops(const QList<Gradient::Stop>& stops, Spread spread, double t0, double t1);

// The fill's paint and opacity folded into one paint for a layer framed at `frame` (page
// space); none when nothing is filled.
std::optional<Paint> fillPaint(Context& context, const State& state, const QRectF& bbox, const QRectF& frame);
// Whether the stroke is painted with a gradient, which a border cannot hold.
bool strokesWithGradient(Context& context, const State& state, const QRectF& bbox, const QRectF& frame);

// --- Strokes as outlines (SvgStrokes.cpp)
// The stroke's dashes as a border's list (alternating dash and gap lengths from the path's
// start, times `scale`): the dash offset is folded in by turning the pattern, square caps
// become dashes longer by the width (the same outline wherever a dash runs straight).
// Empty for a solid stroke.
QList<double> borderDashes(const Style& style, double scale);
// Whether the transform stretches every direction alike (turns, mirrors, even scales),
// so that one border width says the stroke.
bool isEven(const QTransform& ctm);
// The stroke of `userPath` (user space: width, caps, joins, miter limit and dashes as
// styled) as a filled layer in page space, where `state.ctm` gives it the width each
// direction gets; none when nothing is stroked.
std::optional<Layer> strokeOutline(Context& context, const State& state, const QPainterPath& userPath,
                                   const QRectF& bbox);

// --- Text and pictures (SvgText.cpp, SvgImage.cpp)
void convertText(Context& context, const pugi::xml_node& element, const State& state, std::vector<Layer>& out);
std::optional<Layer> imageLayer(Context& context, const pugi::xml_node& element, const State& state);
// The viewport an <image> gives a picture of `intrinsic` size (width and height, either
// from the other side's proportion when missing or auto); empty when it shows nothing.
QRectF imageViewport(const pugi::xml_node& element, const State& state, QSizeF intrinsic);

// --- SVG pictures (SvgNested.cpp): an <image> holding SVG (or gzipped SVG) bytes,
// read with this read's budgets and placed in its viewport as a group clipped to it.
std::optional<Layer> svgPicture(Context& context, const pugi::xml_node& element, const State& state,
                                QByteArray bytes);

// --- Whole drawings (SVGReader.cpp)
// The size a root states: its width and height, else its viewBox's; none when neither.
std::optional<QSizeF> drawingSize(const pugi::xml_node& root);
// The root's content in page space: mapped by the root's transform and viewBox (onto a
// viewport of `size`, 100 × 100 when none), then by `base`; the root's opacity applied
// (several layers take it as one group). Nothing for a root of zero width or height (noted).
// With `each`, the root's layers are handed to it one by one as they are made instead,
// unless the root's opacity needs them all; what is returned is what was not handed over.
std::vector<Layer> convertDrawing(Context& context, const std::optional<QSizeF>& size, const QTransform& base,
                                  const std::function<void(Layer&&)>& each = {});

// --- Clipping by a basic shape (SvgClipShape.cpp): circle(), ellipse(), inset(), polygon()
// or path(), with an optional geometry box, as a path in user space; `fillBox` is the
// element's bounding box there. Nothing when the text is not a basic shape.
std::optional<QPainterPath> basicShape(std::string_view text, const QRectF& fillBox, const State& state,
                                       size_t maxSegments);

// --- Masks as paint (SvgMaskPaint.cpp): a mask of one unstroked shape painted with one
// colour or gradient, over one path of solid fills, becomes what the mask lets through:
// the layer's opacity for a colour, its fills' alpha along the gradient otherwise (the mask
// keeps cutting at its outline). False, the layer unchanged, when the mask is not of that kind.
bool gradeByMask(Context& context, const std::string& id, const State& state, const QRectF& bbox, Layer& content);

// --- Clipping (SvgClip.cpp): wraps the layers in a group clipped by the
// element's clip path or mask, when it has one. `bbox` is the element's
// bounding box in its user space (what objectBoundingBox units refer to).
void applyClipAndMask(Context& context, const pugi::xml_node& element, const State& state, std::vector<Layer>& layers,
                      const QRectF& bbox);

// The union of the frames (page space), null when none.
QRectF unitedFrames(const std::vector<Layer>& layers);
// The bounds of what the layers draw, mapped by `toUser` (from page space): paths by their
// outline (their frame once `pointsLeft` is spent), other layers by their frame, clipping
// masks left out. Null when none.
QRectF drawnBounds(const std::vector<Layer>& layers, const QTransform& toUser, size_t& pointsLeft);
// Name from data-name, a label or the id attribute.
QString layerName(const pugi::xml_node& element);

} // namespace svg
