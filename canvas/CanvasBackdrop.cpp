/*
 * Keeps the backdrop bitmap with the key, page area and scale it was drawn for, and the single
 * drawing under way. A serial ties each drawing to its result, so drawingFor turns away results of
 * any earlier drawing.
 */
#include "canvas/CanvasBackdrop.h"

#include <utility>

void CanvasBackdrop::hold(QImage image, const QString& key, const QRectF& rect, double scale, bool coarse)
{
    m_image = std::move(image);
    m_key = key;
    m_rect = rect;
    m_scale = scale;
    m_coarse = coarse;
    m_stale = false;
    // Each take adds to exactly one of the two tallies, chosen by coarseness.
    ++(coarse ? m_standInBuilds : m_builds);
}

void CanvasBackdrop::follow(const QString& key, QPointF offset)
{
    m_key = key;
    m_rect.translate(offset);
}

void CanvasBackdrop::forget()
{
    m_image = QImage();
    m_key.clear();
}

QImage CanvasBackdrop::takeUnshared()
{
    if (!m_image.isDetached())
        return QImage();
    m_key.clear();
    return std::exchange(m_image, QImage());
}

CanvasBackdrop::Drawing& CanvasBackdrop::beginDrawing(Drawing drawing)
{
    cancelDrawing();
    // Serials start at 1, so a serial of 0 never matches a drawing begun here.
    drawing.serial = ++m_drawingSerial;
    m_drawing = std::move(drawing);
    return *m_drawing;
}

CanvasBackdrop::Drawing* CanvasBackdrop::drawingFor(quint64 serial)
{
    if (!m_drawing || m_drawing->serial != serial || m_drawing->failed)
        return nullptr;
    return &*m_drawing;
}

void CanvasBackdrop::cancelDrawing()
{
    if (!m_drawing)
        return;
    retire(m_drawing->job);
    m_drawing.reset();
}

void CanvasBackdrop::retire(const BackdropDrawing::JobHandle& job)
{
    if (job)
        job->cancel();
}
