/*
 * Draws a 270-degree arc that a 50 ms timer turns 30 degrees per tick, a full turn every 600 ms,
 * ticking only between show and hide.
 */
#include "platform/Spinner.h"

#include <QPainter>
#include <QTimer>

Spinner::Spinner(int side, QWidget* parent) : QWidget(parent), m_side(side), m_timer(new QTimer(this))
{
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer->setInterval(50);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

QSize Spinner::sizeHint() const { return {m_side, m_side}; }

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor colour = palette().color(QPalette::WindowText);
    colour.setAlphaF(0.6f);
    // The pen is an eighth of the side, at least 1.5, and the box is inset by it so the stroke is
    // not clipped.
    const qreal pen = std::max(1.5, m_side / 8.0);
    painter.setPen(QPen(colour, pen, Qt::SolidLine, Qt::RoundCap));
    const QRectF box = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    // Angles are in sixteenths of a degree; the negative start turns the arc clockwise.
    painter.drawArc(box, -m_angle * 16, 270 * 16);
}

void Spinner::showEvent(QShowEvent*) { m_timer->start(); }

void Spinner::hideEvent(QHideEvent*) { m_timer->stop(); }
