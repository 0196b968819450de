#pragma once

#include "core/model/Document.h"
#include "core/model/Layer.h"

#include <QMimeData>

#include <functional>
#include <memory>

class QObject;

// What a copy of layers puts on the clipboard. The copy itself (the layers and the
// pictures they show) is taken at once and serves pastes in this application as it is:
// nothing to encode or decode. The flavours other programs read (our layers data, PNG,
// TIFF, SVG, plain text) are made on a pool of their own, so a large picture never holds
// up the window; they are on offer from the start and each holds its bytes once made.
// Another program that asks for one before it is made gets nothing; when that happened
// the clipboard is offered again once all are made, so clipboard managers fetch them
// then. A flavour that cannot be made is taken off the offer. Main thread.
class CopiedLayers : public QMimeData {
public:
    struct Copy {
        QList<Layer> layers; // in page order, frames at their page origins
        PictureTable images; // the pictures they show, by key
    };

    // Declares the flavours and starts making them. `pixelRatio` is the screen's, for
    // the picture flavours; `failed` hears, on the main thread, what to tell the user
    // when the layers data cannot be made (a picture and SVG of them still go out).
    static CopiedLayers* make(Copy copy, double pixelRatio, std::function<void(const QString&)> failed);
    ~CopiedLayers() override;

    // Our copy behind clipboard data, or null when the data is not ours.
    static const CopiedLayers* of(const QMimeData* data);

    const Copy& copied() const;
    // The flavour is on offer and still being made.
    bool isPending(const QString& type) const;
    // Every flavour is made or taken off the offer.
    bool isComplete() const;
    // Calls `done` on the main thread once `type` is made or taken off the offer (at
    // once when it is not pending), unless `context` is gone by then.
    void whenMade(const QString& type, QObject* context, std::function<void()> done) const;

    QStringList formats() const override;
    bool hasFormat(const QString& type) const override;

    // The longest side of the picture flavours, and the most bytes of SVG text written
    // (what a paste of SVG reads); pictures too large for that go into it smaller.
    static constexpr double pictureSide = 2048;
    static qint64 maxSvgBytes();

    struct Making;

protected:
    QVariant retrieveData(const QString& type, QMetaType meta) const override;

private:
    explicit CopiedLayers(std::shared_ptr<Making> making);
    std::shared_ptr<Making> m_making;
};
