/*
 * Builds Sketch documents as JSON objects and packs them into a zip archive, for the readers'
 * tests and benchmarks. Small helpers make frames, curve points, fills and shape layers, and
 * sketchIcon combines three shape members into a shape group. sketchFile wraps an array of layers
 * in a page, optionally inside an artboard. It adds a document that refers to that page as
 * "pages/P" and a meta object carrying the SketchForm's numbers, then writes the three JSON
 * entries with ZipWriter. The same SketchForm is passed down to every sketchShape call, so the
 * place where points are stored always agrees with the version written to meta.json.
 */
#pragma once

#include "core/source/ZipArchive.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

// Sketch files written here for the readers' tests and benchmarks: a page of icons made of
// combined shapes, in the form of the document format asked for.
namespace tq::test {

// sketchShape reads version to decide where points go, and sketchFile copies both fields into
// meta.json; the defaults give format 121 with app version "59".
struct SketchForm {
    int version = 121;        // the document format; before 101 a shape keeps its points in "path"
    QString appVersion = QStringLiteral("59");
};

// sketchShape reads the x and y of this object back to build the layer's object ID, so they double
// as part of its identity.
inline QJsonObject sketchFrame(double x, double y, double width, double height)
{
    return QJsonObject{{QStringLiteral("_class"), QStringLiteral("rect")}, {QStringLiteral("x"), x}, {QStringLiteral("y"), y},
                       {QStringLiteral("width"), width}, {QStringLiteral("height"), height}};
}

// Points are strings in the "{x, y}" form, copied as Latin-1. A control point that is not given
// falls back to the point itself, with its has-flag false. curveMode depends only on `from`: for
// example, sketchPoint("{0, 0}") gives both controls "{0, 0}", both flags false and mode 1.
inline QJsonObject sketchPoint(const char* at, const char* from = nullptr, const char* to = nullptr)
{
    return QJsonObject{{QStringLiteral("_class"), QStringLiteral("curvePoint")},
                       {QStringLiteral("point"), QString::fromLatin1(at)},
                       {QStringLiteral("curveFrom"), QString::fromLatin1(from ? from : at)},
                       {QStringLiteral("curveTo"), QString::fromLatin1(to ? to : at)},
                       {QStringLiteral("hasCurveFrom"), from != nullptr},
                       {QStringLiteral("hasCurveTo"), to != nullptr},
                       {QStringLiteral("curveMode"), from ? 2 : 1},
                       {QStringLiteral("cornerRadius"), 0}};
}

// A shape layer of `kind` with its points where the form keeps them: on the layer from format
// 101 on (101 writes both), in a nested "path" object before.
inline QJsonObject sketchShape(const QString& kind, const QJsonObject& frame, const QJsonArray& points, bool closed,
                               const SketchForm& form, int booleanOperation = -1)
{
    // The ID joins kind, x and y with dashes, so an oval at (8, 8) becomes "oval-8-8". IDs differ
    // only while kind or origin differ. booleanOperation defaults to -1 for the first member of a
    // group.
    QJsonObject shape{{QStringLiteral("_class"), kind},
                      {QStringLiteral("do_objectID"), QStringLiteral("%1-%2-%3").arg(kind).arg(frame.value(QStringLiteral("x")).toDouble()).arg(frame.value(QStringLiteral("y")).toDouble())},
                      {QStringLiteral("name"), kind},
                      {QStringLiteral("frame"), frame},
                      {QStringLiteral("booleanOperation"), booleanOperation},
                      {QStringLiteral("isVisible"), true}};
    // From format 101 on, the points and the closed flag sit directly on the layer, so format 121
    // writes only this form.
    if (form.version >= 101) {
        shape.insert(QStringLiteral("points"), points);
        shape.insert(QStringLiteral("isClosed"), closed);
    }
    // Up to and including 101, the points also go into a nested object of class "path"; format 100
    // gets only this form.
    if (form.version <= 101)
        shape.insert(QStringLiteral("path"), QJsonObject{{QStringLiteral("_class"), QStringLiteral("path")},
                                                         {QStringLiteral("isClosed"), closed},
                                                         {QStringLiteral("points"), points}});
    return shape;
}

// Four points at the edge midpoints of the unit square, in the order top, right, bottom, left.
// Each handle lies 0.276 from its point along the edge (0.776 − 0.5), the usual cubic
// approximation of a quarter ellipse, so the closed path fills the frame as an oval.
inline QJsonArray sketchOvalPoints()
{
    return QJsonArray{sketchPoint("{0.5, 0}", "{0.776, 0}", "{0.224, 0}"), sketchPoint("{1, 0.5}", "{1, 0.776}", "{1, 0.224}"),
                      sketchPoint("{0.5, 1}", "{0.224, 1}", "{0.776, 1}"), sketchPoint("{0, 0.5}", "{0, 0.224}", "{0, 0.776}")};
}

// Corners of the unit square in the order top left, top right, bottom right, bottom left. They
// have no handles, so every corner is sharp and gets curveMode 1.
inline QJsonArray sketchBoxPoints()
{
    return QJsonArray{sketchPoint("{0, 0}"), sketchPoint("{1, 0}"), sketchPoint("{1, 1}"), sketchPoint("{0, 1}")};
}

// A style holding one enabled fill of fillType 0 with the given colour at alpha 1. Each component
// is expected in the range 0 to 1.
inline QJsonObject sketchFill(double red, double green, double blue)
{
    return QJsonObject{{QStringLiteral("_class"), QStringLiteral("style")},
                       {QStringLiteral("fills"), QJsonArray{QJsonObject{
                            {QStringLiteral("_class"), QStringLiteral("fill")}, {QStringLiteral("isEnabled"), true}, {QStringLiteral("fillType"), 0},
                            {QStringLiteral("color"), QJsonObject{{QStringLiteral("_class"), QStringLiteral("color")}, {QStringLiteral("red"), red},
                                                                  {QStringLiteral("green"), green}, {QStringLiteral("blue"), blue},
                                                                  {QStringLiteral("alpha"), 1}}}}}}};
}

// An icon: a ring (a circle less a smaller one), a bar across it and an open stroke.
inline QJsonObject sketchIcon(double x, double y, int index, const SketchForm& form)
{
    // Member frames are relative to the icon's 48 × 40 frame.
    QJsonArray members;
    members.append(sketchShape(QStringLiteral("oval"), sketchFrame(0, 0, 40, 40), sketchOvalPoints(), true, form));
    // The inner circle's x moves with index % 5. Index 0 gives x 8, which centres the 24-wide
    // circle in the 40-wide one (8 + 12 = 20). Index 7 gives x 10, so neighbouring icons differ
    // slightly.
    members.append(sketchShape(QStringLiteral("oval"), sketchFrame(8 + index % 5, 8, 24, 24), sketchOvalPoints(), true, form, 1));
    // The bar runs from x −4 to 44, overhanging the 40-wide circle by 4 on each side. Its 6-unit
    // height from y 17 centres it on y 20.
    members.append(sketchShape(QStringLiteral("rectangle"), sketchFrame(-4, 17, 48, 6), sketchBoxPoints(), true, form, 0));
    // Red cycles with index % 7, so index 9 gives 2/7 ≈ 0.286; green and blue stay fixed.
    QJsonObject icon{{QStringLiteral("_class"), QStringLiteral("shapeGroup")},
                     {QStringLiteral("do_objectID"), QStringLiteral("icon-%1").arg(index)},
                     {QStringLiteral("name"), QStringLiteral("Icon %1").arg(index)},
                     {QStringLiteral("frame"), sketchFrame(x, y, 48, 40)},
                     {QStringLiteral("style"), sketchFill((index % 7) / 7.0, 0.4, 0.8)},
                     {QStringLiteral("layers"), members}};
    return icon;
}

// Compact output keeps the zip entries small.
inline QByteArray sketchJson(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A .sketch archive of one page holding `layers` (an artboard of 700 × 1900 around them
// when `board`).
inline QByteArray sketchFile(const QJsonArray& layers, const SketchForm& form = {}, bool board = true)
{
    // 700 × 1900 holds shapeHeavySketch's defaults. Rows start at x 8 and are 11 × 56 = 616 wide.
    // The last row ends at y 8 + 38 × 48 + 40 = 1872.
    const QJsonObject artboard{{QStringLiteral("_class"), QStringLiteral("artboard")},
                               {QStringLiteral("do_objectID"), QStringLiteral("board")},
                               {QStringLiteral("name"), QStringLiteral("Icons")},
                               {QStringLiteral("frame"), sketchFrame(0, 0, 700, 1900)},
                               {QStringLiteral("layers"), layers}};
    // When board is false, the layers sit directly on the page, with no artboard between.
    const QJsonObject page{{QStringLiteral("_class"), QStringLiteral("page")},
                           {QStringLiteral("do_objectID"), QStringLiteral("P")},
                           {QStringLiteral("name"), QStringLiteral("Page 1")},
                           {QStringLiteral("layers"), board ? QJsonArray{artboard} : layers}};
    // The document lists its single page by reference, "pages/P", which matches the page's
    // do_objectID and the entry written below as pages/P.json.
    const QJsonObject document{{QStringLiteral("_class"), QStringLiteral("document")},
                               {QStringLiteral("pages"), QJsonArray{QJsonObject{{QStringLiteral("_class"), QStringLiteral("MSJSONFileReference")},
                                                                                {QStringLiteral("_ref"), QStringLiteral("pages/P")}}}}};
    const QJsonObject meta{{QStringLiteral("appVersion"), form.appVersion}, {QStringLiteral("version"), form.version}};
    ZipWriter writer;
    writer.add(QStringLiteral("document.json"), sketchJson(document), true);
    writer.add(QStringLiteral("meta.json"), sketchJson(meta), true);
    writer.add(QStringLiteral("pages/P.json"), sketchJson(page), true);
    // If finish fails, the result is an empty byte array rather than an error.
    return writer.finish().valueOr(QByteArray());
}

// A page as heavy as a real icon kit's: `groups` groups of `icons` combined shapes of three
// members each on one artboard (39 × 11 makes 1,756 layers).
inline QByteArray shapeHeavySketch(int groups = 39, int icons = 11, const SketchForm& form = {})
{
    // index counts across all rows, so every icon gets its own ID, red value and inner offset.
    // With the defaults, 429 icons of four layers each plus 39 row groups plus the artboard give
    // 1,756 layers.
    QJsonArray rows;
    int index = 0;
    for (int g = 0; g < groups; ++g) {
        QJsonArray members;
        for (int i = 0; i < icons; ++i)
            members.append(sketchIcon(i * 56, 0, index++, form));
        // Rows are 48 apart vertically, so row 2 sits at y 104. Its width, icons × 56, matches the
        // spacing of the icons inside it.
        rows.append(QJsonObject{{QStringLiteral("_class"), QStringLiteral("group")},
                                {QStringLiteral("do_objectID"), QStringLiteral("row-%1").arg(g)},
                                {QStringLiteral("name"), QStringLiteral("Row %1").arg(g)},
                                {QStringLiteral("frame"), sketchFrame(8, 8 + g * 48, icons * 56, 40)},
                                {QStringLiteral("layers"), members}});
    }
    return sketchFile(rows, form);
}

} // namespace tq::test
