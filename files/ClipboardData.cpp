#include "files/ClipboardData.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

QString ClipboardData::layersType() { return QStringLiteral("com.tavelquill.layers"); }
QString ClipboardData::hintType() { return QStringLiteral("com.tavelquill.pixel-hint"); }
QString ClipboardData::pngType() { return QStringLiteral("image/png"); }
QString ClipboardData::tiffType() { return QStringLiteral("image/tiff"); }

ClipboardData ClipboardData::current() { return of(QGuiApplication::clipboard()->mimeData()); }

ClipboardData ClipboardData::of(const QMimeData* data)
{
    ClipboardData result;
    if (!data)
        return result;
    result.hasLayers = data->hasFormat(layersType());
    if (result.hasLayers)
        result.layers = data->data(layersType());
    result.hasHint = data->hasFormat(hintType());
    if (result.hasHint)
        result.hint = data->data(hintType());
    if (data->hasFormat(pngType()))
        result.png = data->data(pngType());
    if (data->hasFormat(tiffType()))
        result.tiff = data->data(tiffType());
    if (data->hasText())
        result.text = data->text();
    if (data->hasUrls())
        result.urls = data->urls();
    return result;
}

int ClipboardData::indexIn(const LayerList& siblings, const QString& id)
{
    for (int i = 0; i < siblings.size(); ++i) {
        if (siblings.at(i).id == id)
            return i;
    }
    return 0;
}
