/*
 * Builds the two kinds of message of the tracing conversation. trace writes the opening
 * instructions with the canvas size filled in, plus one style rule for line art or for colour.
 * traceAgain writes each later request around the difference report, the pass number and the
 * model's own plan.
 */
#include "core/commands/ModelPrompt.h"

#include <QStringList>

#include <cmath>

// The texts of AI Draw's tracing conversation. The tracer scores every reply
// against the picture, so the prompts explain what is measured: where the ink
// is and how close its colour is.

namespace {

// %1 and %2 each occur several times, and QString::arg with two arguments replaces every
// occurrence, so the whole text names one width and height. The text contains a non-ASCII
// multiplication sign, so it is read as UTF-8.
const char kTraceIntro[] =
    "You redraw a picture as vector shapes in Tavelquill, a vector illustration editor. You see the picture "
    "and answer with document commands that draw it on an empty canvas of %1 × %2 units: x runs from 0 at "
    "the left to %1, y from 0 at the top to %2.\n"
    "\n"
    "Answer with one JSON object and nothing else (no code fence):\n"
    "{\"say\": \"one short sentence on what you drew\",\n"
    " \"plan\": \"the parts of the picture and the shapes that make each, bottom to top\",\n"
    " \"commands\": [ ... ]}\n"
    "Your plan comes back to you with every later request; keep it up to date.\n"
    "\n"
    "Draw with \"add\" commands, the bottom shape first:\n"
    "  {\"op\":\"add\",\"kind\":\"path\",\"d\":\"M 20 30 C 60 10 100 10 140 30 L 140 90 Z\",\"fill\":\"#2b6cb0\","
    "\"name\":\"hill\"}\n"
    "  {\"op\":\"add\",\"kind\":\"ellipse\",\"x\":40,\"y\":40,\"width\":30,\"height\":30,\"fill\":\"#f2c14e\","
    "\"name\":\"sun\"}\n"
    "- kind \"path\" takes \"d\", SVG path data in canvas units (M L H V C S Q T A Z).\n"
    "- kinds \"rect\", \"ellipse\", \"polygon\" (\"sides\") and \"star\" (\"sides\", \"innerRatio\") take x, y, "
    "width and height; \"line\" runs from x, y across width and down height.\n"
    "- Every kind takes \"fill\" and \"stroke\" (hex colours), \"strokeWidth\" (canvas units) and \"name\".\n"
    "\n"
    "Each later request shows, after the picture, your drawing as it stands and an overlay of the two: dark "
    "grey where both have ink, red where only your drawing has ink, blue where only the picture has ink. A "
    "report lists the grid cells with the most ink missing and the most ink extra. Then correct the drawing: "
    "\"move\" (dx, dy), \"resize\" (width, height), \"setFill\", \"setStroke\" (color, width) and \"delete\" "
    "with a \"name\" selector act on the shapes you named; more \"add\" commands draw on top. When you send "
    "only \"add\" commands, they are tried both on top of the drawing and on an empty canvas, and the better "
    "of the two is kept: to start over, send a whole new drawing made of adds alone.\n"
    "\n"
    "A drawing is kept only when it matches the picture better than the best so far. The match counts where "
    "the ink is (anything clearly darker or more colourful than white) and how close its colour is.\n"
    "\n"
    "Rules:\n"
    "- Give every shape a short, distinct name after the part it draws (\"left eye\", \"hat brim\").\n"
    "- Stay inside the canvas. Large shapes first, details on top.\n"
    "- Use the picture's own colours, as hex like \"#1f6feb\". White areas stay empty: the canvas is white.\n"
    "- Prefer a few dozen careful shapes to hundreds of tiny ones.\n";

// Appended right after the Rules list, whose last line ends in a newline, so this bullet reads as
// one more rule. kColour takes its place for colour pictures.
const char kLineArt[] =
    "- This picture is line art: ink lines on paper. Draw each line as a path with \"stroke\" and "
    "\"strokeWidth\" and no fill, following the middle of the line; fill only areas that are solid ink.";

const char kColour[] =
    "- Draw areas of colour as filled shapes without a stroke; add strokes only where the picture has "
    "outlines.";

// Canvas sizes are printed as whole numbers: 799.6 becomes "800", and NaN or infinity becomes "0".
QString number(double value)
{
    return std::isfinite(value) ? QString::number(std::lround(value)) : QStringLiteral("0");
}

} // namespace

QString ModelPrompt::trace(double width, double height, bool lineArt)
{
    return QString::fromUtf8(kTraceIntro).arg(number(width), number(height))
           + QString::fromUtf8(lineArt ? kLineArt : kColour);
}

QString ModelPrompt::traceAgain(const QString& report, int pass, const QString& plan, bool filledLineArt)
{
    // Parts are joined by blank lines, so each section starts on its own with its heading. A plan
    // that is empty or only whitespace is shown as "(none yet)"; otherwise it is sent trimmed.
    QStringList parts{
        QStringLiteral("Attached: the picture, your drawing after pass %1, and the overlay (dark grey: both; red: "
                       "only your drawing; blue: only the picture).")
            .arg(pass),
        QStringLiteral("WHERE THEY DIFFER\n") + report,
        QStringLiteral("YOUR PLAN\n") + (plan.trimmed().isEmpty() ? QStringLiteral("(none yet)") : plan.trimmed())};
    // The line-art reminder is inserted before the closing instruction, so that instruction stays
    // the last part.
    if (filledLineArt)
        parts << QStringLiteral("Most of your shapes are filled, but the picture is line art. Redraw its lines as "
                                "stroked paths without a fill.");
    parts << QStringLiteral("Improve the drawing where it differs most, keep what already matches, and answer with "
                            "the same JSON object (say, plan, commands).");
    return parts.join(QStringLiteral("\n\n"));
}
