#include "app/PaletteSymbols.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <QThread>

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

// Symbols are drawn again and again with the same few tints (every toolbar and inspector
// refresh asks for its icons); the drawn glyphs are kept, on the main thread only, where
// pixmaps and the pixmap cache live.
bool onMainThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

QString tintKey(const QColor& color) { return QString::number(color.rgba64(), 16); }

QPixmap drawSymbol(const QString& name, const QColor& color, int size, qreal ratio)
{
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

} // namespace

bool hasSymbol(const QString& name) { return !name.isEmpty() && QFile::exists(symbolPath(name)); }

QPixmap symbol(const QString& name, const QColor& color, int size, qreal ratio)
{
    if (name.isEmpty() || size <= 0)
        return {};
    if (!onMainThread())
        return hasSymbol(name) ? drawSymbol(name, color, size, ratio) : QPixmap();
    const QString key = QStringLiteral("tq-symbol|") + name + QLatin1Char('|') + tintKey(color) + QLatin1Char('|')
        + QString::number(size) + QLatin1Char('|') + QString::number(ratio);
    QPixmap drawn;
    if (QPixmapCache::find(key, &drawn))
        return drawn;
    if (!hasSymbol(name))
        return {};
    drawn = drawSymbol(name, color, size, ratio);
    if (!drawn.isNull())
        QPixmapCache::insert(key, drawn);
    return drawn;
}

QIcon symbolIcon(const QString& name, const QColor& color, const QColor& disabledColor)
{
    // The same icon object for the same symbol and tints, so a button handed it again
    // can tell nothing changed.
    // Kept for the whole run: icons must not outlive the application in a static's destructor.
    static auto* made = new QHash<QString, QIcon>;
    const bool cached = onMainThread();
    const QString key = name + QLatin1Char('|') + tintKey(color) + QLatin1Char('|') + tintKey(disabledColor);
    if (cached) {
        if (const auto found = made->constFind(key); found != made->cend())
            return *found;
    }
    QIcon icon;
    for (const int size : {16, 20, 24}) {
        for (const qreal ratio : {1.0, 2.0}) {
            icon.addPixmap(symbol(name, color, size, ratio), QIcon::Normal);
            icon.addPixmap(symbol(name, color, size, ratio), QIcon::Active);
            icon.addPixmap(symbol(name, disabledColor, size, ratio), QIcon::Disabled);
        }
    }
    if (cached) {
        if (made->size() >= 512)
            made->clear();
        made->insert(key, icon);
    }
    return icon;
}

} // namespace Palette
