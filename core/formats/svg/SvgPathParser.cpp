/*
 * Turns "d" and "points" attribute text into PathData. parsePathData runs a PathParser, which
 * takes one command letter at a time from a Scanner, reads as many arguments as that command
 * needs, and appends lines and cubics to the last subpath. It keeps the current point and the
 * previous command's last control point for the smooth commands. Both readers stop at a caller's
 * segment limit and set truncated. On bad text they set malformed and keep what came before it.
 */
#include "core/formats/svg/SvgPathData.h"
#include "core/formats/svg/SvgScanner.h"

namespace svg {

namespace {

// Setting bit 0x20 folds case, so 'M' and 'm' give the same count. -1 marks a character that is
// not a command, which tells run a new command from an implicit repeat.
int argumentCount(char command)
{
    switch (command | 0x20) {
    case 'm': case 'l': case 't': return 2;
    case 'h': case 'v': return 1;
    case 's': case 'q': return 4;
    case 'c': return 6;
    case 'a': return 7;
    case 'z': return 0;
    default: return -1;
    }
}

class PathParser {
public:
    PathParser(std::string_view text, size_t maxSegments) : m_scanner(text), m_maxSegments(maxSegments) {}

    // A number where a letter could stand repeats the previous command, except at the start or
    // after closepath, where it is an error. The first command must be a moveto, so open() and
    // closepath always find a subpath.
    PathData run()
    {
        char command = 0;
        while (true) {
            m_scanner.skipSpaces();
            if (m_scanner.atEnd())
                break;
            const char c = m_scanner.peek();
            if (argumentCount(c) >= 0) {
                command = c;
                m_scanner.advance();
            } else if (command == 0 || (command | 0x20) == 'z') {
                m_data.malformed = true;
                break;
            }
            if (m_data.subpaths.empty() && (command | 0x20) != 'm') {
                m_data.malformed = true;
                break;
            }
            if (!step(command))
                break;
            // Coordinates after a moveto are implicit linetos.
            if (command == 'M')
                command = 'L';
            else if (command == 'm')
                command = 'l';
        }
        return std::move(m_data);
    }

private:
    // Arc arguments 3 and 4 are flags read as single characters, so "a10 10 0 1150 50" gives flags
    // 1 and 1, then x 50 and y 50. Trailing separators are skipped so run's next peek sees a
    // letter or a number.
    bool readArguments(char command, double* args)
    {
        const int count = argumentCount(command);
        for (int i = 0; i < count; ++i) {
            m_scanner.skipCommaSpaces();
            const bool isFlag = (command | 0x20) == 'a' && (i == 3 || i == 4);
            if (isFlag) {
                bool value = false;
                if (!m_scanner.flag(&value))
                    return false;
                args[i] = value ? 1 : 0;
            } else if (!m_scanner.number(&args[i])) {
                return false;
            }
        }
        m_scanner.skipCommaSpaces();
        return true;
    }

    // Starts a fresh subpath at the current point after a closepath.
    PathData::Subpath& open()
    {
        // After z the current point is the closed subpath's start, so a drawing command with no
        // new moveto begins an open subpath there.
        if (m_data.subpaths.back().closed)
            m_data.moveTo(m_current, false);
        return m_data.subpaths.back();
    }

    bool full()
    {
        if (m_segments < m_maxSegments)
            return false;
        m_data.truncated = true;
        return true;
    }

    void addCubic(QPointF c1, QPointF c2, QPointF end)
    {
        open().segments.push_back({c1, c2, end, true});
        ++m_segments;
        m_current = end;
    }

    void addLine(QPointF end)
    {
        open().segments.push_back({m_current, end, end, false});
        ++m_segments;
        m_current = end;
    }

    // Arguments are read before the limit check, so bad text is reported as malformed rather than
    // truncated.
    bool step(char command)
    {
        double a[7] = {};
        if (!readArguments(command, a)) {
            m_data.malformed = true;
            return false;
        }
        const char lower = command | 0x20;
        if (lower != 'z' && full())
            return false;
        // Lowercase commands are relative: with the current point at (10,5), "l 2 3" reaches
        // (12,8).
        const bool relative = command == lower;
        const QPointF base = relative ? m_current : QPointF();
        auto point = [&](int i) { return base + QPointF(a[i], a[i + 1]); };
        QPointF nextCubic, nextQuad;
        bool hasCubic = false, hasQuad = false;
        switch (lower) {
        case 'm':
            m_current = point(0);
            m_data.moveTo(m_current, false);
            break;
        case 'z': {
            PathData::Subpath& subpath = m_data.subpaths.back();
            subpath.closed = true;
            m_current = subpath.start;
            break;
        }
        case 'l': addLine(point(0)); break;
        case 'h': addLine(QPointF(relative ? m_current.x() + a[0] : a[0], m_current.y())); break;
        case 'v': addLine(QPointF(m_current.x(), relative ? m_current.y() + a[0] : a[0])); break;
        case 'c':
            nextCubic = point(2);
            hasCubic = true;
            addCubic(point(0), nextCubic, point(4));
            break;
        case 's': {
            // Reflects the previous cubic's second control through the current point: current
            // (10,0) and control (8,2) give c1 (12,-2). If the previous command was not c or s,
            // the current point is used.
            const QPointF c1 = m_hasCubic ? 2 * m_current - m_lastCubic : m_current;
            nextCubic = point(0);
            hasCubic = true;
            addCubic(c1, nextCubic, point(2));
            break;
        }
        case 'q':
            nextQuad = point(0);
            hasQuad = true;
            addQuad(nextQuad, point(2));
            break;
        case 't':
            nextQuad = m_hasQuad ? 2 * m_current - m_lastQuad : m_current;
            hasQuad = true;
            addQuad(nextQuad, point(0));
            break;
        case 'a': {
            const QPointF end = point(5);
            PathData::Subpath& subpath = open();
            const size_t before = subpath.segments.size();
            appendArc(subpath.segments, m_current, a[0], a[1], a[2], a[3] != 0, a[4] != 0, end);
            m_segments += subpath.segments.size() - before;
            m_current = end;
            break;
        }
        }
        // Every command overwrites this state, so an s or t after a line, arc or moveto reflects
        // nothing.
        m_hasCubic = hasCubic;
        m_lastCubic = nextCubic;
        m_hasQuad = hasQuad;
        m_lastQuad = nextQuad;
        return true;
    }

    void addQuad(QPointF control, QPointF end)
    {
        // Raises the quadratic to a cubic by putting each control two thirds of the way from an
        // end point toward the quadratic control. Start (0,0), control (3,3) and end (6,0) give
        // (2,2) and (4,2).
        const QPointF c1 = m_current + 2.0 / 3.0 * (control - m_current);
        const QPointF c2 = end + 2.0 / 3.0 * (control - end);
        addCubic(c1, c2, end);
    }

    Scanner m_scanner;
    size_t m_maxSegments;
    size_t m_segments = 0;
    PathData m_data;
    QPointF m_current;
    QPointF m_lastCubic, m_lastQuad;
    bool m_hasCubic = false, m_hasQuad = false;
};

} // namespace

PathData parsePathData(std::string_view text, size_t maxSegments)
{
    return PathParser(text, maxSegments).run();
}

// Each pair after the first adds a line, and the limit counts the one subpath's segments. A lone
// trailing number is consumed and dropped without setting malformed, because the cursor is then at
// the end. Any other leftover text sets malformed.
PathData parsePoints(std::string_view text, bool closed, size_t maxSegments)
{
    PathData data;
    Scanner scanner(text);
    while (true) {
        scanner.skipCommaSpaces();
        double x = 0, y = 0;
        if (!scanner.number(&x))
            break;
        scanner.skipCommaSpaces();
        if (!scanner.number(&y))
            break;
        if (data.subpaths.empty()) {
            data.moveTo(QPointF(x, y), closed);
            continue;
        }
        if (data.subpaths.back().segments.size() >= maxSegments) {
            data.truncated = true;
            break;
        }
        data.lineTo(QPointF(x, y));
    }
    scanner.skipCommaSpaces();
    if (!scanner.atEnd())
        data.malformed = true;
    return data;
}

} // namespace svg
