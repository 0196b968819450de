#include "canvas/CanvasRepresentable.h"

#include "app/Palette.h"
#include "core/geometry/Compose.h"
#include "core/render/Renderer.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

CanvasRepresentable::CanvasRepresentable(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(1, 1);
}

void CanvasRepresentable::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    const bool newPage = m_inputs.pageToken != m_seenPageToken;
    const bool newRevision = m_inputs.revision != m_seenRevision;
    const bool newZoom = m_inputs.zoom.serial != m_seenZoomSerial;
    m_seenPageToken = m_inputs.pageToken;
    m_seenRevision = m_inputs.revision;
    m_seenZoomSerial = m_inputs.zoom.serial;
    // This view always shows the whole content, so every zoom intent fits.
    if (newPage || newRevision || newZoom)
        invalidate();
}

void CanvasRepresentable::invalidate()
{
    m_picture = QImage();
    update();
}

void CanvasRepresentable::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    invalidate();
}

void CanvasRepresentable::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        invalidate();
}

void CanvasRepresentable::fit()
{
    m_pageToView = QTransform();
    if (!m_inputs.page)
        return;
    const QRectF bounds = m_inputs.page->contentBounds();
    if (!bounds.isValid() || !std::isfinite(bounds.width()) || !std::isfinite(bounds.height()))
        return;
    const QRectF room = QRectF(rect()).adjusted(fitMargin, fitMargin, -fitMargin, -fitMargin);
    if (room.width() <= 0 || room.height() <= 0)
        return;
    const double scale = std::min(room.width() / bounds.width(), room.height() / bounds.height());
    m_pageToView = QTransform::fromTranslate(-bounds.center().x(), -bounds.center().y())
        * QTransform::fromScale(scale, scale) * QTransform::fromTranslate(room.center().x(), room.center().y());
}

QImage CanvasRepresentable::drawPage() const
{
    const qreal ratio = devicePixelRatioF();
    QImage image(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Palette::canvas().resolve(palette()));
    if (!m_inputs.page || m_pageToView.isIdentity())
        return image;

    const QTransform toDevice = m_pageToView * QTransform::fromScale(ratio, ratio);
    const QRectF visible = m_pageToView.inverted().mapRect(QRectF(rect()));
    const QList<Drawable> drawables = Compose::flatten(m_inputs.page->layers);
    Renderer(m_inputs.images, std::nullopt, false).drawInto(drawables, image, toDevice, visible);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Palette::divider().resolve(palette()), 1));
    for (const Layer& layer : m_inputs.page->layers) {
        if (layer.isArtboard && layer.visible)
            painter.drawRect(m_pageToView.mapRect(layer.frame));
    }
    return image;
}

void CanvasRepresentable::paintEvent(QPaintEvent*)
{
    if (m_picture.isNull() || m_picture.size() != size() * devicePixelRatioF()) {
        fit();
        m_picture = drawPage();
    }
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), m_picture);
}
