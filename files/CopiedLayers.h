#pragma once

#include "core/model/Document.h"
#include "core/model/Layer.h"
#include "files/MadeFlavours.h"

#include <functional>
#include <memory>

// What a copy of layers puts on the clipboard. The copy itself (the layers and the
// pictures they show) is taken at once and serves pastes in this application as it is:
// nothing to encode or decode. The flavours other programs read (our layers data, PNG,
// TIFF, SVG, plain text) are made on the pool of MadeFlavours. Main thread.
class CopiedLayers : public MadeFlavours {
public:
    struct Copy {
        QList<Layer> layers; // in page order, frames at their page origins
        PictureTable images; // the pictures they show, by key
    };

    // Declares the flavours and starts making them. `pixelRatio` is the screen's, for
    // the picture flavours; `failed` hears, on the main thread, what to tell the user
    // when the layers data cannot be made (a picture and SVG of them still go out).
    static CopiedLayers* make(Copy copy, double pixelRatio, std::function<void(const QString&)> failed);

    // Our copy of layers behind clipboard data, or null when the data is not one.
    static const CopiedLayers* of(const QMimeData* data);

    const Copy& copied() const;

    // The longest side of the picture flavours, and the most bytes of SVG text written
    // (what a paste of SVG reads); pictures too large for that go into it smaller.
    static constexpr double pictureSide = 2048;
    static qint64 maxSvgBytes();

protected:
    MadeFlavours* again(std::shared_ptr<Making> making) const override;

private:
    using MadeFlavours::MadeFlavours;
};
