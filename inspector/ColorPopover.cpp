/*
 * Screen colour sampling and the swatch widgets of the inspector. ScreenColorSampler hands each
 * request to an installed sampler if one is set. Otherwise it shows a SampleOverlay with a
 * snapshot of one screen, and its callback runs once: with the clicked pixel, or with none when
 * the overlay closes any other way. ColorPopoverButton toggles a PopoverFrame popup holding a
 * ColorPickerPane, places it under itself within the screen, and forwards each picked colour as
 * colorPicked. GradientPreview and the swatch button both draw through paintSwatch.
 */
#include "inspector/ColorPopover.h"

#include "core/render/Checkerboard.h"
#include "inspector/InspectorStyle.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <memory>

using namespace InspectorStyle;

// --- Screen sampling

namespace {

// A full-screen snapshot over one screen; the colour under the next click wins.
class SampleOverlay : public QWidget {
public:
    SampleOverlay(QScreen* screen, ScreenColorSampler::Done done)
        : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint), m_done(std::move(done))
    {
        // When the overlay closes it is deleted, and the destructor then reports none if no colour
        // was reported first. Escape, a click outside the image and any other close all cancel.
        setAttribute(Qt::WA_DeleteOnClose);
        setCursor(Qt::CrossCursor);
        // Grabbing window 0 takes the whole screen, before the overlay is shown, so the overlay is
        // not in the shot.
        m_shot = screen->grabWindow(0).toImage();
        setGeometry(screen->geometry());
    }
    ~SampleOverlay() override { finish(std::nullopt); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(rect(), m_shot);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        // The shot can be larger than the widget on scaled displays; at a scale of 2, a click at
        // (100, 50) reads pixel (200, 100).
        const QPointF scale(m_shot.width() / double(std::max(1, width())), m_shot.height() / double(std::max(1, height())));
        const QPoint pixel(int(event->position().x() * scale.x()), int(event->position().y() * scale.y()));
        // A point outside the image reports nothing here, so the close that follows reports none.
        if (m_shot.valid(pixel))
            finish(m_shot.pixelColor(pixel));
        close();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape)
            close();
    }

private:
    void finish(std::optional<QColor> color)
    {
        if (!m_done)
            return;
        // The callback is moved out and cleared before it runs, so a close inside it, and the
        // destructor's finish, cannot run it a second time.
        auto done = std::move(m_done);
        m_done = nullptr;
        done(color);
    }
    QImage m_shot;
    ScreenColorSampler::Done m_done;
};

ScreenColorSampler::Sampler& installedSampler()
{
    // This is empty until setSampler installs one.
    static ScreenColorSampler::Sampler sampler;
    return sampler;
}

// Grabs are refused on Wayland platforms, judged by the Qt platform name.
bool grabsRefused() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

} // namespace

namespace ScreenColorSampler {

void setSampler(Sampler sampler) { installedSampler() = std::move(sampler); }

bool available() { return bool(installedSampler()) || !grabsRefused(); }

void sample(QWidget* near, Done done)
{
    if (installedSampler()) {
        installedSampler()(near, std::move(done));
        return;
    }
    // A null widget falls back to the primary screen.
    QScreen* screen = near ? near->screen() : QGuiApplication::primaryScreen();
    if (grabsRefused() || !screen) {
        // Here done runs at once, before sample returns.
        done(std::nullopt);
        return;
    }
    // The overlay has no parent and deletes itself on close.
    auto* overlay = new SampleOverlay(screen, std::move(done));
    overlay->show();
}

} // namespace ScreenColorSampler

// --- Swatches

namespace {

// A rounded swatch filling the widget: the checkerboard (when asked) under the paint,
// outlined by a thin separator line, stronger while the widget has focus.
void paintSwatch(QWidget& widget, double radius, bool checkered, const QBrush& paint, bool focused)
{
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1 px outline on pixel centres.
    const QRectF box = QRectF(widget.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    painter.save();
    painter.setClipPath(shape);
    if (checkered) {
        // The base colour and checkerboard sit under the paint, so translucent paint shows the
        // pattern.
        painter.fillRect(box, widget.palette().color(QPalette::Base));
        painter.fillPath(Checkerboard::path(QRectF(widget.rect())), InspectorStyle::color(&widget, Tone::quaternary));
    }
    painter.fillRect(box, paint);
    painter.restore();
    QColor edge = InspectorStyle::color(&widget, Tone::primary);
    // Focus raises the outline's alpha from 0.18 to 0.5.
    edge.setAlphaF(focused ? 0.5f : 0.18f);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

// The popover's own window: the picker on the panel's colour, set off from the panel
// below by a rounded edge and a shadow along its lower and right sides (drawn, so it
// shows without a compositing window manager).
class PopoverFrame : public QWidget {
public:
    static constexpr int edge = 1;
    static constexpr int shadow = 3;

    explicit PopoverFrame(QWidget* owner) : QWidget(owner, Qt::Popup)
    {
        setAutoFillBackground(false);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QColor background = palette().color(QPalette::Window);
        painter.fillRect(rect(), background);
        // The panel leaves `shadow` pixels free on the right and bottom for the drawn shadow.
        const QRectF panel = QRectF(rect()).adjusted(0, 0, -shadow, -shadow);
        // The shadow: a few steps darker than what it lies on, fading outwards.
        for (int step = shadow; step >= 1; --step) {
            QColor shade = Qt::black;
            // Offsets 3, 2 and 1 get alpha 0.07, 0.14 and 0.21. The rectangles overlap, so the
            // shadow darkens toward the panel.
            shade.setAlphaF(0.07f * float(shadow - step + 1));
            painter.fillRect(panel.translated(step, step), shade);
        }
        // Repainting the panel hides the parts of the shadow rectangles that fall under it.
        painter.fillRect(panel, background);
        QColor line = palette().color(QPalette::WindowText);
        line.setAlphaF(0.28f);
        painter.setPen(QPen(line, edge));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(panel.adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

} // namespace

// --- Swatch button

ColorPopoverButton::ColorPopoverButton(const Color& color, bool supportsOpacity, QWidget* parent)
    : QAbstractButton(parent), m_color(color), m_supportsOpacity(supportsOpacity)
{
    setFixedSize(44, 20);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("Color"));
    connect(this, &QAbstractButton::clicked, this, [this] { setOpen(!isOpen()); });
}

void ColorPopoverButton::setColor(const Color& color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void ColorPopoverButton::setOpen(bool open)
{
    // m_popup is a QPointer, so once the popup closes and deletes itself, isOpen reads false
    // again.
    if (open == isOpen())
        return;
    if (!open) {
        m_popup->close();
        return;
    }
    // A Qt::Popup window closes when the user clicks outside it; WA_DeleteOnClose then frees the
    // frame and its pane.
    auto* popup = new PopoverFrame(this);
    popup->setObjectName(QStringLiteral("colorPopover"));
    popup->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(popup);
    const int inner = PopoverFrame::edge + 2;
    // The right and bottom margins include the shadow, so the pane sits inside the drawn panel.
    layout->setContentsMargins(inner, inner, inner + PopoverFrame::shadow, inner + PopoverFrame::shadow);
    auto* pane = new ColorPickerPane(m_color, m_supportsOpacity, popup);
    layout->addWidget(pane);
    connect(pane, &ColorPickerPane::picked, this, [this](const Color& color) {
        // The swatch is updated before the signal, so listeners that read color() see the new one.
        setColor(color);
        Q_EMIT colorPicked(color);
    });
    m_popup = popup;
    m_pane = pane;
    popup->adjustSize();
    // The popup is centred under the button with a 4 px gap.
    const QPoint below = mapToGlobal(QPoint(width() / 2 - popup->width() / 2, height() + 4));
    QRect place(below, popup->size());
    if (const QScreen* screen = this->screen()) {
        const QRect room = screen->availableGeometry();
        // The popup is kept within the screen horizontally; std::max covers a popup wider than the
        // available room.
        place.moveLeft(std::clamp(place.left(), room.left(), std::max(room.left(), room.right() - place.width())));
        if (place.bottom() > room.bottom())
            place.moveBottom(mapToGlobal(QPoint(0, -4)).y());
    }
    popup->move(place.topLeft());
    popup->show();
}

void ColorPopoverButton::paintEvent(QPaintEvent*)
{
    QColor fill = m_color.toQColor();
    // Without opacity the swatch is painted opaque and without the checkerboard.
    if (!m_supportsOpacity)
        fill.setAlphaF(1);
    paintSwatch(*this, 5, m_supportsOpacity, fill, hasFocus());
}

// --- Gradient preview

GradientPreview::GradientPreview(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("gradientPreview"));
}

void GradientPreview::setGradient(const Gradient& gradient)
{
    if (gradient == m_gradient)
        return;
    m_gradient = gradient;
    update();
}

QLineF GradientPreview::axis(const Gradient& gradient, const QSizeF& size)
{
    if (gradient.kind != Gradient::Kind::Linear)
        return QLineF(0, size.height() / 2, size.width(), size.height() / 2);
    // Unit points are scaled to the box: start (0, 0) and end (1, 1) in a 100 × 20 box run corner
    // to corner.
    return QLineF(gradient.start.x() * size.width(), gradient.start.y() * size.height(),
                  gradient.end.x() * size.width(), gradient.end.y() * size.height());
}

void GradientPreview::paintEvent(QPaintEvent*)
{
    const QLineF line = axis(m_gradient, size());
    QLinearGradient fill(line.p1(), line.p2());
    for (const Gradient::Stop& stop : m_gradient.stops) {
        // Stops with non-finite positions are skipped, and the others are clamped into 0…1.
        if (std::isfinite(stop.position))
            fill.setColorAt(std::clamp(stop.position, 0.0, 1.0), stop.color.toQColor());
    }
    paintSwatch(*this, 4, true, QBrush(fill), false);
}
