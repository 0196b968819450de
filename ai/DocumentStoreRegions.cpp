#include "document/DocumentStore.h"

// The Remove and Extend rectangles of the canvas. The picture operations behind them
// are not part of this build yet: a box on a picture the tools may change says so.

void DocumentStore::removeRegion(const QString& id, const QRectF&, bool)
{
    if (editablePicture(id))
        setStatus(QStringLiteral("Remove is not available yet"));
}

void DocumentStore::extendRegion(const QString& id, const QRectF&, bool)
{
    if (editablePicture(id))
        setStatus(QStringLiteral("Extend Image is not available yet"));
}
