/*
 * Lists each model type's stored fields as one template per type, calling a visitor v(key, field)
 * in a fixed order. Fields are passed by non-const reference, so the same list serves a visitor
 * that fills them while reading and one that reads them while saving or signing. Keys are unique
 * only within one type: "kind" appears in Gradient, Paint, AutoShape and Layer, so a visitor must
 * track which type it is in. Renaming a key changes what is written and what older files are read
 * by.
 */
#pragma once

#include "core/model/Layer.h"

// Every stored field of the model types, listed once with its key in the native file.
// The JSON codec and the content signature both walk these lists, so a field added
// here is saved, read back and signed without further work. A visitor is called as
// v(key, field) for each field; it recurses into nested values through visitFields.
namespace ModelFields {

// Channels are stored under single-letter keys, not under the member names.
template <class V> void visitFields(V& v, Color& c)
{
    v("r", c.red);
    v("g", c.green);
    v("b", c.blue);
    v("a", c.alpha);
}

template <class V> void visitFields(V& v, Gradient::Stop& s)
{
    v("position", s.position);
    v("color", s.color);
}

template <class V> void visitFields(V& v, Gradient& g)
{
    v("kind", g.kind);
    v("start", g.start);
    v("end", g.end);
    // The stops list is handed over whole; a visitor can tell lists apart with ModelTraits::isList
    // and visit each Stop itself.
    v("stops", g.stops);
}

template <class V> void visitFields(V& v, Paint& p)
{
    v("kind", p.kind);
    v("color", p.color);
    v("gradient", p.gradient);
}

template <class V> void visitFields(V& v, Fill& f)
{
    v("paint", f.paint);
    v("opacity", f.opacity);
}

template <class V> void visitFields(V& v, Border& b)
{
    v("color", b.color);
    v("thickness", b.thickness);
    v("position", b.position);
    v("dash", b.dash);
}

template <class V> void visitFields(V& v, Shadow& s)
{
    v("color", s.color);
    // Keys need not match members: offsetX is stored as "x", so renaming the member leaves files
    // unchanged.
    v("x", s.offsetX);
    v("y", s.offsetY);
    v("blur", s.blur);
    v("spread", s.spread);
}

template <class V> void visitFields(V& v, TextArc& a)
{
    v("radius", a.radius);
    v("angle", a.angle);
    v("flip", a.flip);
}

template <class V> void visitFields(V& v, TextRun& t)
{
    v("string", t.string);
    v("fontName", t.fontName);
    v("size", t.size);
    v("kern", t.kern);
    v("lineSpacing", t.lineSpacing);
    v("paragraphSpacing", t.paragraphSpacing);
    v("alignment", t.alignment);
    v("arc", t.arc);
}

template <class V> void visitFields(V& v, VectorPoint& p)
{
    v("anchor", p.anchor);
    // The out handle is visited before the in handle; hasOut and hasIn follow them.
    v("out", p.outHandle);
    v("in", p.inHandle);
    v("hasOut", p.hasOut);
    v("hasIn", p.hasIn);
    v("mode", p.mode);
    v("radius", p.cornerRadius);
    v("startsContour", p.startsContour);
}

template <class V> void visitFields(V& v, VectorPath& p)
{
    v("points", p.points);
    v("closed", p.closed);
}

template <class V> void visitFields(V& v, EraseStroke& s)
{
    v("shape", s.shape);
    v("rect", s.rect);
    v("rings", s.rings);
    v("points", s.points);
    v("radius", s.radius);
    v("softness", s.softness);
    v("paint", s.paint);
}

template <class V> void visitFields(V& v, AutoShape& a)
{
    v("kind", a.kind);
    v("sides", a.sides);
    v("innerRatio", a.innerRatio);
}

template <class V> void visitFields(V& v, LayerKind& k)
{
    v("type", k.type);
    // Children is a LayerList, so a visitor that handles it walks each child Layer back through
    // visitFields, which makes the whole tree recursive.
    v("children", k.children);
    v("winding", k.windingRule);
    v("path", k.path);
    v("text", k.text);
    // The field holds imageKey under the shorter key "image".
    v("image", k.imageKey);
}

template <class V> void visitFields(V& v, Layer& l)
{
    // The id is visited first, before the name and the kind that holds the children.
    v("id", l.id);
    v("name", l.name);
    v("kind", l.kind);
    v("frame", l.frame);
    v("rotation", l.rotation);
    v("skewX", l.skewX);
    v("skewY", l.skewY);
    // Flips, mask and artboard flags are stored under shortened keys such as "flipH", "mask" and
    // "artboard".
    v("flipH", l.flippedHorizontally);
    v("flipV", l.flippedVertically);
    v("visible", l.visible);
    v("locked", l.locked);
    v("lockRatio", l.lockRatio);
    v("artboard", l.isArtboard);
    v("artboardColor", l.artboardColor);
    v("includeFillInExport", l.includeFillInExport);
    v("clipsContent", l.clipsContent);
    v("mask", l.isMask);
    v("ignoresMask", l.ignoresMask);
    v("opacity", l.opacity);
    v("excludedFromExport", l.excludedFromExport);
    v("fills", l.fills);
    v("borders", l.borders);
    v("shadows", l.shadows);
    v("pointModes", l.pointModes);
    v("pointRadii", l.pointRadii);
    v("cornerRadius", l.cornerRadius);
    v("cornerStyle", l.cornerStyle);
    v("booleanOp", l.booleanOp);
    v("autoShape", l.autoShape);
    v("distortion", l.distortion);
    v("crop", l.crop);
    v("eraseStrokes", l.eraseStrokes);
    v("brightness", l.brightness);
    v("contrast", l.contrast);
    v("saturation", l.saturation);
    v("hue", l.hue);
}

} // namespace ModelFields
