#pragma once

#include "core/Result.h"
#include "core/model/Document.h"

#include <QByteArray>
#include <QHash>
#include <QSizeF>
#include <QStringList>

#include <functional>
#include <optional>

// Reads an SVG document into editable layers: one page ("Page 1") whose
// top-level layers are the drawing's content in the root viewport's
// coordinates (y down). Transforms are applied to the geometry, so paths
// keep their look without a transform of their own. What the model cannot
// hold is left out or simplified and described in `notes`.
//
// Never fetches anything: only pictures embedded as data URIs are read (an
// embedded SVG or SVGZ picture is read the same way, as a group of layers);
// entity declarations are refused; element count, nesting, path commands and
// <use> expansion are bounded. Stateless; safe to use from any thread.
class SVGReader {
public:
    struct Result {
        Document document;
        QHash<QString, QByteArray> images;  // picture key -> bytes, for embedded pictures
        QStringList notes;                  // what was simplified or left out, each once
        std::optional<QSizeF> size;         // the drawing's size when the file states one
    };

    struct Limits {
        qsizetype maxBytes = 64 * 1024 * 1024;
        int maxElements = 250000;
        int maxDepth = 256;
        size_t maxPathSegments = 4000000;  // over the whole document
        int maxLayers = 250000;
        int maxUseDepth = 24;
        // <use> expansions and the elements drawn inside them, counted as they are expanded,
        // over the whole read: what repeats content past it is left out.
        int maxUseInstances = 200000;
        qsizetype maxPictureBytes = 64 * 1024 * 1024;
        int maxPictureNesting = 4;                    // SVG pictures inside SVG pictures
        qsizetype maxNestedBytes = 64 * 1024 * 1024; // SVG picture text (inflated) read in all
    };

    // Takes a drawing's top-level layers one by one as they are read, in drawing order.
    class Sink {
    public:
        virtual ~Sink() = default;
        // Once, before any layer: the drawing's size when the file states one.
        virtual void start(const std::optional<QSizeF>& size) = 0;
        // A top-level layer, as the page would hold it, with the pictures read so far
        // (those it refers to among them).
        virtual void take(Layer&& layer, const QHash<QString, QByteArray>& images) = 0;
    };

    SVGReader() = default;
    explicit SVGReader(const Limits& limits) : m_limits(limits) {}

    // The drawing, or a failure whose message says why the bytes are unreadable.
    ::Result<Result> read(const QByteArray& data) const;
    // The same read, but each top-level layer goes to `sink` as soon as it is made rather
    // than into the page, so that a caller that only draws the drawing never holds all of
    // it: the result's page is empty, its pictures, notes and size as read(data) gives
    // them. A root translucent as a whole gives its layers at the end, as read(data) does.
    // Bytes handed over (moved in) are let go of with the XML tree, before the last layer.
    ::Result<Result> read(QByteArray data, Sink& sink) const;

private:
    ::Result<Result> read(QByteArray data, Sink* sink) const;

    Limits m_limits;
};
