#include "document/DocumentStore.h"

// The Remove rectangle of the canvas. The picture operation behind it is not part of
// this build yet: a box on a picture the tool may change says so.

void DocumentStore::removeRegion(const QString& id, const QRectF&, bool)
{
    if (editablePicture(id))
        setStatus(QStringLiteral("Remove is not available yet"));
}
