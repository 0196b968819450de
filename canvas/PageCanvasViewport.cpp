#include "canvas/PageCanvas.h"
#include "canvas/MinimapPainting.h"

#include "app/Palette.h"
#include "core/geometry/Minimap.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QWheelEvent>

#include <cmath>

namespace {

int settleDelay = 100;

// One wheel notch (a line) pans by this many view points.
constexpr double lineStep = 40;

// How far from the view's edges a revealed rectangle is kept, in view points.
constexpr double revealMargin = 24;

const QSizeF minimapSize(160, 120);
constexpr double minimapPadding = 10;

double clampScale(double s)
{
    if (std::isnan(s))
        return PageCanvas::maxScale;
    return std::max(std::min(s, PageCanvas::maxScale), PageCanvas::minScale);
}

} // namespace

int PageCanvas::settleDelayMs() { return settleDelay; }
void PageCanvas::setSettleDelayMs(int ms) { settleDelay = ms; }

QTransform PageCanvas::pageToView() const
{
    return QTransform::fromTranslate(-m_origin.x(), -m_origin.y()) * QTransform::fromScale(m_scale, m_scale);
}

QPointF PageCanvas::pagePoint(QPointF viewPoint) const { return m_origin + viewPoint / m_scale; }

QRectF PageCanvas::visibleArea() const { return QRectF(m_origin, QSizeF(size()) / m_scale); }

void PageCanvas::setViewport(QPointF origin, double scale)
{
    m_origin = origin;
    m_scale = clampScale(scale);
    viewportDidChange();
}

void PageCanvas::viewportDidChange()
{
    layoutLabelHits();
    publishViewport();
    followViewportWithEditor();
    update();
}

void PageCanvas::zoom(double newScale, QPointF around)
{
    const double target = clampScale(newScale);
    if (target == m_scale)
        return;
    const double old = m_scale;
    m_scale = target;
    m_origin.setX(m_origin.x() + (around.x() - m_origin.x()) * (target - old) / target);
    m_origin.setY(m_origin.y() + (around.y() - m_origin.y()) * (target - old) / target);
    viewportDidChange();
}

void PageCanvas::fit(const QRectF& rect)
{
    if (!(rect.width() > 0 && rect.height() > 0) || width() <= 1 || height() <= 1)
        return;
    m_scale = clampScale(std::min(width() / rect.width(), height() / rect.height()) * 0.94);
    m_origin = QPointF(rect.center().x() - width() / (2 * m_scale), rect.center().y() - height() / (2 * m_scale));
    viewportDidChange();
}

void PageCanvas::reveal(const QRectF& rect)
{
    if (!rect.isValid() || width() <= 1 || height() <= 1)
        return;
    const QRectF visible = visibleArea();
    if (visible.contains(rect))
        return;
    const double margin = revealMargin / m_scale;
    const QRectF wanted = rect.adjusted(-margin, -margin, margin, margin);
    if (wanted.width() > visible.width() || wanted.height() > visible.height()) {
        fit(rect);
        return;
    }
    // The least move along each axis that puts the rectangle inside the view.
    const auto shift = [](double low, double high, double from, double to) {
        if (low < from)
            return low - from;
        return high > to ? high - to : 0.0;
    };
    m_origin += QPointF(shift(wanted.left(), wanted.right(), visible.left(), visible.right()),
                        shift(wanted.top(), wanted.bottom(), visible.top(), visible.bottom()));
    viewportDidChange();
}

void PageCanvas::fitContentWhenSized()
{
    if (m_composition.pending()) {
        // The content's box comes with the composition: the fit is made when it lands.
        m_fitOnComposed = true;
        m_fitFromOrigin = m_origin;
        m_fitFromScale = m_scale;
        return;
    }
    if (width() > 1 && height() > 1) {
        m_fitPending = false;
        fit(m_page ? contentBounds() : QRectF(rect()));
    } else {
        m_fitPending = true;
    }
}

void PageCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_fitPending && width() > 1 && height() > 1)
        fitContentWhenSized();
    else
        publishViewport(); // the same origin and scale now show more or less of the page
}

void PageCanvas::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        update();
}

void PageCanvas::wheelEvent(QWheelEvent* event)
{
    const bool precise = !event->pixelDelta().isNull();
    QPointF delta = precise ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta()) / 120.0;
    if (delta.isNull())
        delta = QPointF(event->angleDelta()) / 120.0 * 10;
    event->accept();
    // A wheel turned with Shift pans sideways: a plain wheel has no other way to.
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (!precise && mods.testFlag(Qt::ShiftModifier) && !mods.testFlag(Qt::ControlModifier) && delta.x() == 0)
        delta = QPointF(delta.y(), 0);
    if (!event->modifiers().testFlag(Qt::ControlModifier)) {
        const double step = precise ? 1 : lineStep;
        m_origin.setX(m_origin.x() - delta.x() * step / m_scale);
        m_origin.setY(m_origin.y() - delta.y() * step / m_scale);
        viewportDidChange();
        return;
    }
    if (delta.y() == 0)
        return;
    const double factor = std::exp(delta.y() * (precise ? 0.01 : 0.06));
    zoom(m_scale * factor, pagePoint(event->position()));
}

bool PageCanvas::event(QEvent* event)
{
    // What the pointer acts on is the page as it is (its drawables, its artboards' labels):
    // a press waits for a composition on its way, with what comes after it.
    if (holdForComposition(event))
        return true;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        m_mods = static_cast<QInputEvent*>(event)->modifiers();
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // The key's own flag may or may not be in the event yet: set it from the key.
        const auto* key = static_cast<QKeyEvent*>(event);
        m_mods = key->modifiers();
        if (key->key() == Qt::Key_Shift)
            m_mods.setFlag(Qt::ShiftModifier, event->type() == QEvent::KeyPress);
        break;
    }
    default:
        break;
    }
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            zoom(m_scale * (1 + gesture->value()), pagePoint(gesture->position()));
            return true;
        }
    }
    return QWidget::event(event);
}

// --- Minimap

std::optional<QRectF> PageCanvas::minimapBox() const
{
    // A page whose composition is on its way shows no minimap until it lands; an edit's
    // shows the content as it was until its own box lands with it.
    if (!m_page || m_editPath || (m_composition.pending() && !composingEdit()))
        return std::nullopt;
    const QRectF content = shownContentBounds();
    const QRectF visible = visibleArea();
    if (!Minimap::isNeeded(content, visible))
        return std::nullopt;
    return QRectF(16, height() - minimapSize.height() - 40, minimapSize.width(), minimapSize.height());
}

bool PageCanvas::minimapJump(QPointF viewPoint)
{
    const std::optional<QRectF> box = minimapBox();
    if (!box || !box->contains(viewPoint))
        return false;
    const QRectF visible = visibleArea();
    const QTransform map = Minimap::transform(shownContentBounds(), visible, minimapSize, minimapPadding);
    const QPointF m = map.inverted().map(viewPoint - box->topLeft());
    m_origin = m - QPointF(width() / (2 * m_scale), height() / (2 * m_scale));
    viewportDidChange();
    return true;
}

void PageCanvas::drawMinimap(QPainter& painter)
{
    const std::optional<QRectF> box = minimapBox();
    if (!box)
        return;
    const QRectF content = shownContentBounds();
    const QRectF visible = visibleArea();
    MinimapLook look;
    look.panel = Palette::rail().resolve(palette());
    look.panel.setAlphaF(0.92f);
    look.border = Palette::divider().resolve(palette());
    look.shape = palette().color(QPalette::WindowText);
    look.shape.setAlphaF(0.35f * 0.6f);
    look.visible = accent();
    QList<QRectF> shapes;
    for (const ArtboardLabel& label : m_artboards)
        shapes.append(label.frame);
    if (shapes.isEmpty())
        shapes.append(content);
    painter.save();
    paintMinimap(painter, *box, Minimap::transform(content, visible, minimapSize, minimapPadding), shapes, visible,
                 look);
    painter.restore();
}

// --- Accessibility

QString PageCanvas::viewportValue() const
{
    return QStringLiteral("%1,%2,%3")
        .arg(qint64(std::trunc(m_origin.x())))
        .arg(qint64(std::trunc(m_origin.y())))
        .arg(QString::asprintf("%.3f", m_scale));
}

void PageCanvas::publishViewport()
{
    setAccessibleName(QStringLiteral("canvas-viewport"));
    setAccessibleDescription(viewportValue());
    Q_EMIT viewportChanged();
}
