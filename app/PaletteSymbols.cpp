#include "app/PaletteSymbols.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

static void initSymbolResources()
{
    Q_INIT_RESOURCE(symbols);
    Q_INIT_RESOURCE(chatsymbols);
}

namespace Palette {
namespace {

QString symbolPath(const QString& name)
{
    static const bool ready = (initSymbolResources(), true);
    Q_UNUSED(ready);
    return QStringLiteral(":/symbols/") + name + QStringLiteral(".svg");
}

} // namespace

bool hasSymbol(const QString& name) { return !name.isEmpty() && QFile::exists(symbolPath(name)); }

QPixmap symbol(const QString& name, const QColor& color, int size, qreal ratio)
{
    if (!hasSymbol(name) || size <= 0)
        return {};
    QSvgRenderer renderer(symbolPath(name));
    if (!renderer.isValid())
        return {};
    const int pixels = qMax(1, qRound(size * ratio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
        // Keep the glyph's coverage, replace its colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    image.setDevicePixelRatio(ratio);
    return QPixmap::fromImage(image);
}

QIcon symbolIcon(const QString& name, const QColor& color, const QColor& disabledColor)
{
    QIcon icon;
    for (const int size : {16, 20, 24}) {
        for (const qreal ratio : {1.0, 2.0}) {
            icon.addPixmap(symbol(name, color, size, ratio), QIcon::Normal);
            icon.addPixmap(symbol(name, color, size, ratio), QIcon::Active);
            icon.addPixmap(symbol(name, disabledColor, size, ratio), QIcon::Disabled);
        }
    }
    return icon;
}

} // namespace Palette
