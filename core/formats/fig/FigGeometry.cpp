/*
 * Decodes Figma node geometry into model shapes. matrixOf and sizeOf read a node's transform and
 * size, replacing bad values. placementOf splits the matrix into a frame, a rotation and a flip.
 * commandsPath and networkRegions parse binary blobs through BlobReader, which gives nullopt
 * instead of reading past the end. A vector network is read as vertices, then segments that index
 * them, then regions whose loops index segments; loopSteps orients each loop head to tail, and
 * appendContour turns the walked steps into VectorPoints with handles. A bad count, index or
 * non-finite number makes the whole blob decode to nullopt rather than a partial shape.
 */
#include "core/formats/fig/FigGeometry.h"

#include <QtEndian>

#include <cmath>
#include <cstring>

namespace FigImport {

namespace {

// Little-endian reads from a blob, refusing to run past its end.
class BlobReader {
public:
    explicit BlobReader(const QByteArray& blob) : m_blob(blob) {}
    qsizetype remaining() const { return m_blob.size() - m_at; }
    std::optional<uint32_t> u32()
    {
        if (remaining() < 4)
            return std::nullopt;
        const uint32_t v = qFromLittleEndian<quint32>(m_blob.constData() + m_at);
        m_at += 4;
        return v;
    }
    std::optional<float> f32()
    {
        const std::optional<uint32_t> bits = u32();
        if (!bits)
            return std::nullopt;
        float v;
        std::memcpy(&v, &*bits, 4);
        // The bits are reinterpreted as a float. NaN or infinity counts as a failed read, so
        // callers refuse such blobs just as they refuse truncated ones.
        return std::isfinite(v) ? std::optional<float>(v) : std::nullopt;
    }
    std::optional<QPointF> point()
    {
        // Both coordinates are always read, so a non-finite x still uses up y's bytes. Every
        // caller abandons the blob on any failure, so the position left behind does not matter.
        const std::optional<float> x = f32();
        const std::optional<float> y = f32();
        return x && y ? std::optional<QPointF>(QPointF(*x, *y)) : std::nullopt;
    }
    std::optional<uint8_t> byte()
    {
        if (remaining() < 1)
            return std::nullopt;
        return static_cast<uint8_t>(m_blob[m_at++]);
    }

private:
    // Held by reference, so the QByteArray must outlive the reader.
    const QByteArray& m_blob;
    qsizetype m_at = 0;
};

// The position is in the network's own units, before the scale is applied.
struct Vertex {
    uint32_t style = 0;
    QPointF at;
};
// start and end are vertex indices. The tangents are offsets from those vertices, not absolute
// points, because appendContour adds them to the anchor.
struct Segment {
    uint32_t start = 0;
    uint32_t end = 0;
    QPointF startTangent;
    QPointF endTangent;
};

// One segment walked in a chosen direction: from, to, and their control points.
struct Step {
    uint32_t from;
    uint32_t to;
    QPointF fromTangent;
    QPointF toTangent;
};

// Walking backward swaps the ends together with their tangents, so each tangent stays attached to
// its own vertex.
Step forward(const Segment& s) { return {s.start, s.end, s.startTangent, s.endTangent}; }
Step backward(const Segment& s) { return {s.end, s.start, s.endTangent, s.startTangent}; }

// Appends one contour walked along `steps`; consecutive steps share vertices.
void appendContour(NetworkRegion& out, const std::vector<Step>& steps, const std::vector<Vertex>& vertices,
    const QSizeF& scale, bool closed)
{
    // Anchors and handles are scaled alike, so the handles keep their shape relative to the
    // anchors.
    const auto scaled = [&](QPointF p) { return QPointF(p.x() * scale.width(), p.y() * scale.height()); };
    // Index of this contour's first point, so several contours can be appended to one region's
    // path.
    const qsizetype first = out.path.points.size();
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        const QPointF anchor = vertices[step.from].at;
        VectorPoint point = VectorPoint::corner(scaled(anchor));
        // A null tangent means the segment leaves the point straight. outHandle is still set,
        // equal to the anchor.
        point.hasOut = !step.fromTangent.isNull();
        point.outHandle = scaled(anchor + step.fromTangent);
        // Only contours after the first mark their first point, so the path's opening point never
        // carries the flag.
        point.startsContour = i == 0 && first > 0;
        out.path.points.append(point);
        out.pointStyles.append(vertices[step.from].style);
    }
    // A closed contour reuses its first point as the end of its last step. An open one adds the
    // last step's end vertex, giving one more point than steps.
    if (!closed && !steps.empty()) {
        const Step& last = steps.back();
        out.path.points.append(VectorPoint::corner(scaled(vertices[last.to].at)));
        out.pointStyles.append(vertices[last.to].style);
    }
    // Each step's end control belongs to the next point's incoming handle.
    const qsizetype count = out.path.points.size() - first;
    for (size_t i = 0; i < steps.size(); ++i) {
        // Example: a closed contour of 3 steps has 3 points, and step 2's end handle wraps to
        // point 0. An open contour of 3 steps has 4 points, and step i feeds point i+1.
        const qsizetype next = (qsizetype(i) + 1) % count;
        if (!closed && next == 0)
            continue;
        VectorPoint& point = out.path.points[first + next];
        point.hasIn = !steps[i].toTangent.isNull();
        point.inHandle = scaled(vertices[steps[i].to].at + steps[i].toTangent);
    }
    for (qsizetype i = first; i < out.path.points.size(); ++i) {
        VectorPoint& point = out.path.points[i];
        // Any handle makes the point Free, since its two handles come from different segments and
        // need not line up. A point with no handles is Straight.
        point.mode = point.hasIn || point.hasOut ? CurveMode::Free : CurveMode::Straight;
    }
}

// Orders a region loop's segments head to tail. None when they do not join up.
std::optional<std::vector<Step>> loopSteps(const std::vector<uint32_t>& loop, const std::vector<Segment>& segments)
{
    std::vector<Step> steps;
    for (uint32_t index : loop) {
        const Segment& s = segments[index];
        // The first segment is taken forward for now; the next segment may reverse it.
        if (steps.empty()) {
            steps.push_back(forward(s));
        } else if (s.start == steps.back().to) {
            steps.push_back(forward(s));
        } else if (s.end == steps.back().to) {
            steps.push_back(backward(s));
        } else if (steps.size() == 1 && (s.start == steps[0].from || s.end == steps[0].from)) {
            steps[0] = backward(segments[loop[0]]);
            steps.push_back(s.start == steps[0].to ? forward(s) : backward(s));
        } else {
            // A segment that touches neither end of the chain breaks the loop, and the whole blob
            // is refused. An empty loop returns no steps, which the caller skips.
            return std::nullopt;
        }
    }
    return steps;
}

} // namespace

QTransform matrixOf(const KiwiValue& m)
{
    if (!m.isObject())
        return QTransform();
    // The fields m00 to m12 are the rows of a column-vector affine matrix, and QTransform takes
    // them in transposed order. The result is x' = m00·x + m01·y + m02 and y' = m10·x + m11·y +
    // m12.
    const auto f = [&m](const char* name) { return m[QString::fromLatin1(name)].toDouble(); };
    const QTransform t(f("m00"), f("m10"), f("m01"), f("m11"), f("m02"), f("m12"));
    const bool finite = std::isfinite(t.m11()) && std::isfinite(t.m12()) && std::isfinite(t.m21())
        && std::isfinite(t.m22()) && std::isfinite(t.dx()) && std::isfinite(t.dy());
    // A non-object or any non-finite entry gives the identity, so the node is still placed.
    return finite ? t : QTransform();
}

QSizeF sizeOf(const KiwiValue& node)
{
    const KiwiValue& size = node[QStringLiteral("size")];
    const double w = size[QStringLiteral("x")].toDouble();
    const double h = size[QStringLiteral("y")].toDouble();
    // A negative or non-finite dimension becomes 0.
    return QSizeF(std::isfinite(w) ? std::max(w, 0.0) : 0, std::isfinite(h) ? std::max(h, 0.0) : 0);
}

Placement placementOf(const QSizeF& size, const QTransform& m)
{
    Placement placement;
    const double a = m.m11(), c = m.m12(), b = m.m21(), d = m.m22();
    // A negative determinant means a reflection. Any reflection equals a horizontal flip followed
    // by a rotation, so flippedVertically is never set here.
    const bool mirrored = a * d - b * c < 0;
    placement.flippedHorizontally = mirrored;
    // With a horizontal flip applied first, the first column carries the flip.
    // The matrix turns clockwise on the page (y down) by atan2(c, a).
    placement.rotation = -qRadiansToDegrees(mirrored ? std::atan2(-c, -a) : std::atan2(c, a));
    // Snaps tiny values, including the −0 that atan2 gives for a pure mirror, to exactly 0.
    if (std::abs(placement.rotation) < 1e-9)
        placement.rotation = 0;
    const double lengthX = std::hypot(a, c), lengthY = std::hypot(b, d);
    // Exact only when both columns have unit length and are perpendicular, each within 1e-3.
    placement.exact = std::abs(lengthX - 1) < 1e-3 && std::abs(lengthY - 1) < 1e-3 && std::abs(a * b + c * d) < 1e-3;
    // The frame keeps the unscaled size and is centred where the matrix puts the local centre.
    // Example: size 100×50 with translation (10, 20) puts the centre at (60, 45), so the frame is
    // (10, 20, 100, 50).
    const QPointF centre = m.map(QPointF(size.width() / 2, size.height() / 2));
    placement.frame = QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size);
    return placement;
}

std::optional<QPainterPath> commandsPath(const QByteArray& blob)
{
    BlobReader in(blob);
    QPainterPath path;
    // While bytes remain, byte() cannot fail. Each opcode is followed by its operand points.
    while (in.remaining() > 0) {
        const uint8_t op = *in.byte();
        std::optional<QPointF> p1, p2, p3;
        switch (op) {
        case 0:
            path.closeSubpath();
            break;
        case 1:
        case 2:
            if (!(p1 = in.point()))
                return std::nullopt;
            op == 1 ? path.moveTo(*p1) : path.lineTo(*p1);
            break;
        case 3:
            if (!(p1 = in.point()) || !(p2 = in.point()))
                return std::nullopt;
            path.quadTo(*p1, *p2);
            break;
        case 4:
            if (!(p1 = in.point()) || !(p2 = in.point()) || !(p3 = in.point()))
                return std::nullopt;
            path.cubicTo(*p1, *p2, *p3);
            break;
        default:
            return std::nullopt;
        }
    }
    // An empty blob gives an empty path, not nullopt.
    return path;
}

std::optional<std::vector<NetworkRegion>> networkRegions(const QByteArray& blob, QSizeF scale)
{
    BlobReader in(blob);
    const auto vertexCount = in.u32(), segmentCount = in.u32(), regionCount = in.u32();
    if (!vertexCount || !segmentCount || !regionCount)
        return std::nullopt;
    // The counts must fit in the bytes left before any vector is sized. Each vertex needs 12 bytes
    // (a u32 style and two floats), each segment 28 (three u32s and two points), and each region
    // at least 8 (two u32s). The sum is done in 64 bits so it cannot overflow.
    if (uint64_t(*vertexCount) * 12 + uint64_t(*segmentCount) * 28 + uint64_t(*regionCount) * 8 > uint64_t(in.remaining()))
        return std::nullopt;
    std::vector<Vertex> vertices(*vertexCount);
    for (Vertex& v : vertices) {
        const auto style = in.u32();
        const auto at = in.point();
        if (!style || !at)
            return std::nullopt;
        v = {*style, *at};
    }
    std::vector<Segment> segments(*segmentCount);
    for (Segment& s : segments) {
        // The first u32 of each segment is read only to step past it.
        in.u32();
        const auto start = in.u32();
        const auto startTangent = in.point();
        const auto end = in.u32();
        const auto endTangent = in.point();
        // Vertex indices out of range are refused, so later vertices[] lookups stay in bounds.
        if (!start || !startTangent || !end || !endTangent || *start >= *vertexCount || *end >= *vertexCount)
            return std::nullopt;
        s = {*start, *end, *startTangent, *endTangent};
    }

    std::vector<NetworkRegion> regions;
    for (uint32_t r = 0; r < *regionCount; ++r) {
        const auto styleAndRule = in.u32();
        const auto loopCount = in.u32();
        // Each declared loop needs at least its 4-byte length word, which bounds the loop count
        // before any loop is read.
        if (!styleAndRule || !loopCount || uint64_t(*loopCount) * 4 > uint64_t(in.remaining()))
            return std::nullopt;
        NetworkRegion region;
        // Bit 0 chooses the winding rule (1 NonZero, 0 EvenOdd) and the remaining bits are the
        // style id. Example: 7 gives style 3 with NonZero.
        region.style = *styleAndRule >> 1;
        region.rule = (*styleAndRule & 1) ? WindingRule::NonZero : WindingRule::EvenOdd;
        region.path.closed = true;
        for (uint32_t l = 0; l < *loopCount; ++l) {
            const auto length = in.u32();
            if (!length || uint64_t(*length) * 4 > uint64_t(in.remaining()))
                return std::nullopt;
            std::vector<uint32_t> loop(*length);
            for (uint32_t& index : loop) {
                const auto value = in.u32();
                if (!value || *value >= *segmentCount)
                    return std::nullopt;
                index = *value;
            }
            const std::optional<std::vector<Step>> steps = loopSteps(loop, segments);
            if (!steps)
                return std::nullopt;
            if (!steps->empty())
                appendContour(region, *steps, vertices, scale, true);
        }
        // A region whose loops were all empty adds nothing.
        if (!region.path.isEmpty())
            regions.push_back(std::move(region));
    }
    // When regions are declared, the result is nullopt if none produced a contour. The segment
    // fallback below runs only when the region count is zero.
    if (*regionCount > 0)
        return regions.empty() ? std::nullopt : std::optional<std::vector<NetworkRegion>>(std::move(regions));

    // No regions: chains of segments in their stored order, broken where they do not join.
    std::vector<std::vector<Step>> chains;
    for (const Segment& s : segments) {
        // A new chain starts whenever a segment's start is not the previous segment's end.
        // Example: 0→1, 1→2, 5→6 give the chains [0→1, 1→2] and [5→6].
        if (chains.empty() || chains.back().back().to != s.start)
            chains.emplace_back();
        chains.back().push_back(forward(s));
    }
    // The fallback region is closed only if every chain ends where it starts, so one open chain
    // leaves all contours open. With no segments there are no chains, and the empty path yields
    // nullopt.
    bool allClosed = !chains.empty();
    for (const std::vector<Step>& chain : chains)
        allClosed = allClosed && chain.front().from == chain.back().to;
    NetworkRegion open;
    for (const std::vector<Step>& chain : chains)
        appendContour(open, chain, vertices, scale, allClosed);
    open.path.closed = allClosed;
    if (open.path.isEmpty())
        return std::nullopt;
    return std::vector<NetworkRegion>{std::move(open)};
}

VectorPath rectanglePath(const QSizeF& size)
{
    VectorPath path;
    path.points = {VectorPoint::corner({0, 0}), VectorPoint::corner({size.width(), 0}),
        VectorPoint::corner({size.width(), size.height()}), VectorPoint::corner({0, size.height()})};
    path.closed = true;
    return path;
}

VectorPath ellipsePath(const QSizeF& size)
{
    // Control distance of a quarter circle drawn as one cubic.
    constexpr double kappa = 0.5522847498;
    // Anchors sit at the top, right, bottom and left. Tangents point clockwise on the page, so
    // each in handle is anchor − tangent. Example: for 100×50 the top anchor is (50, 0), with
    // handles near (22.4, 0) and (77.6, 0).
    const double rx = size.width() / 2, ry = size.height() / 2;
    const QPointF c(rx, ry);
    const auto point = [&](QPointF anchor, QPointF tangent) {
        VectorPoint p = VectorPoint::corner(anchor);
        p.inHandle = anchor - tangent;
        p.outHandle = anchor + tangent;
        p.hasIn = p.hasOut = true;
        // Mirrored keeps the two handles symmetric if the point is later edited.
        p.mode = CurveMode::Mirrored;
        return p;
    };
    VectorPath path;
    path.points = {point(c + QPointF(0, -ry), QPointF(kappa * rx, 0)), point(c + QPointF(rx, 0), QPointF(0, kappa * ry)),
        point(c + QPointF(0, ry), QPointF(-kappa * rx, 0)), point(c + QPointF(-rx, 0), QPointF(0, -kappa * ry))};
    path.closed = true;
    return path;
}

} // namespace FigImport
