#pragma once

#include "core/formats/PictureFill.h"
#include "core/formats/sketch/SketchArchive.h"
#include "core/model/Page.h"
#include "core/render/fonts/FontService.h"

#include <QHash>
#include <QJsonObject>
#include <QStringList>

#include <optional>

namespace sketch {

class SymbolTable;

// Turns Sketch page JSON into our pages and layers, collecting the pictures
// the layers refer to and notes on what was left out.
class LayerBuilder {
public:
    explicit LayerBuilder(SketchArchive& archive) : m_archive(archive) {}

    // The masters and shared styles that instances and styled layers refer to.
    void setSymbols(const SymbolTable* symbols) { m_symbols = symbols; }

    Page page(const QJsonObject& json);
    void note(const QString& text);

    const QHash<QString, QByteArray>& images() const { return m_images; }
    const QStringList& notes() const { return m_notes; }
    const QList<FontSubstitution>& missingFonts() const { return m_missingFonts; }

    static constexpr int kMaxDepth = 128;
    static constexpr int kMaxLayers = 500000;
    static constexpr int kMaxInstanceNesting = 32;

private:
    // A container laid out at another size than it was drawn at: its children move and
    // resize as their resizing constraints say.
    struct Resize {
        QSizeF from;
        QSizeF to;
    };

    std::optional<Layer> layer(const QJsonObject& source, int depth);
    std::optional<Layer> build(const QJsonObject& json, int depth, const std::optional<Resize>& outer);
    LayerList children(const QJsonObject& json, int depth);
    // The layer's frame in its container once the container is resized.
    static QRectF placedFrame(const QRectF& frame, const QJsonObject& json, const Resize& outer);
    // Puts a made layer at its placed frame; a layer whose children were laid out for
    // that size already takes the frame, any other scales its content to it.
    static void place(Layer& layer, const QJsonObject& json, const Resize& outer, bool laidOut);
    // Both return the picture fills, which the layer cannot hold itself.
    QList<PicturePaint> applyCommon(Layer& layer, const QJsonObject& json);
    QList<PicturePaint> applyStyle(Layer& layer, const QJsonObject& style);
    std::optional<PicturePaint> picture(const QJsonObject& fill);
    Layer withPictureFills(Layer shape, const QList<PicturePaint>& pictures, bool plainBox);
    // The picture entry's key in the picture table; empty (with a note) when unusable.
    QString pictureKey(const QJsonObject& reference);
    VectorPath path(const QJsonObject& json, const QSizeF& size, QList<double>* radii);
    std::optional<Layer> text(const QJsonObject& json);
    std::optional<Layer> bitmap(const QJsonObject& json);
    // The master's layers for an instance drawn at `size`.
    std::optional<Layer> instance(const QJsonObject& json, int depth, const QSizeF& size);
    void noteFont(const QString& name);

    SketchArchive& m_archive;
    const SymbolTable* m_symbols = nullptr;
    QStringList m_expanding; // symbol ids of the instances being expanded, outermost first
    std::optional<Resize> m_resize; // of the container whose children are being made
    QHash<QString, QByteArray> m_images;
    qint64 m_pictureBytes = 0; // bytes of the pictures taken so far
    QHash<QString, QString> m_keysByEntry;
    QStringList m_notes;
    QList<FontSubstitution> m_missingFonts;
    int m_layers = 0;
    bool m_inShapeGroup = false; // parts of a combined shape stay paths
};

} // namespace sketch
