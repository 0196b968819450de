/*
 * A colour picker pane built from a spectrum square, a hue rail, an optional alpha rail, R/G/B
 * fields, an eyedropper, a hex field and an optional alpha field. All of its state is four
 * doubles: hue, saturation, brightness and alpha. Every editing path (drags, typed fields, arrow
 * steps, a sampled colour) sets those doubles and then calls push. push rewrites the hex text,
 * refreshes the number fields, repaints the square and rails, and emits picked. Typed fields
 * commit on editingFinished, and entries that do not parse are put back to the shown value.
 */
#include "inspector/ColorPopover.h"

#include "inspector/InspectorStyle.h"
#include "inspector/NumberField.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/render/Checkerboard.h"

#include <algorithm>
#include <cmath>

using namespace InspectorStyle;

namespace {

// This is the thumb diameter and also the rail height. The rails inset the thumb's travel by half
// of it at each end, so the thumb stays inside the capsule.
constexpr int thumbSize = 14;

// NaN and infinities become 0 instead of passing through std::clamp.
double clamp01(double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0; }

// 0.5 becomes 127.5, which rounds to 128.
int to255(double component) { return int(std::round(clamp01(component) * 255)); }

QColor opaque(double hue, double sat, double bri) { return QColor::fromHsvF(float(hue), float(sat), float(bri)); }

void drawThumb(QPainter& painter, const QPointF& centre, const QColor& fill)
{
    // A faint dark ring half a pixel outside the circle, then a 2 px white ring filled with the
    // colour, keeps the thumb visible on light and dark ground alike.
    const QRectF circle(centre.x() - thumbSize / 2.0, centre.y() - thumbSize / 2.0, thumbSize, thumbSize);
    painter.setPen(QPen(QColor(0, 0, 0, 84), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle.adjusted(-0.5, -0.5, 0.5, 0.5));
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(fill);
    painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
}

// A box that follows the pointer from the press on, while the button is down.
class DragArea : public QWidget {
public:
    using QWidget::QWidget;

protected:
    virtual void track(QPointF at) = 0;
    // A press tracks at once; a move tracks only while the left button is held.
    void mousePressEvent(QMouseEvent* event) override { track(event->position()); }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (event->buttons() & Qt::LeftButton)
            track(event->position());
    }
};

// The saturation (x) and brightness (y, up) square over the pure hue.
class SpectrumSquare : public DragArea {
public:
    explicit SpectrumSquare(ColorPickerPane* pane) : DragArea(pane), m_pane(pane)
    {
        setObjectName(QStringLiteral("spectrumSquare"));
        setFixedHeight(140);
        setCursor(Qt::CrossCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(rect(), 7, 7);
        painter.setClipPath(clip);
        // The layers are the pure hue, then white fading out to the right, then black fading in
        // downwards. So a point at x = sat × width, y = (1 − bri) × height shows that saturation
        // and brightness.
        painter.fillRect(rect(), opaque(m_pane->hue(), 1, 1));
        QLinearGradient white(0, 0, width(), 0);
        white.setColorAt(0, Qt::white);
        white.setColorAt(1, QColor(255, 255, 255, 0));
        painter.fillRect(rect(), white);
        QLinearGradient black(0, 0, 0, height());
        black.setColorAt(0, QColor(0, 0, 0, 0));
        black.setColorAt(1, Qt::black);
        painter.fillRect(rect(), black);
        const QPointF at(m_pane->saturation() * width(), (1 - m_pane->brightness()) * height());
        drawThumb(painter, at, opaque(m_pane->hue(), m_pane->saturation(), m_pane->brightness()));
    }
    void track(QPointF p) override
    {
        // This is the inverse of the thumb position. std::max(1, …) avoids division by zero before
        // layout. With width 208, x = 52 gives saturation 0.25.
        m_pane->setSatBri(clamp01(p.x() / std::max(1, width())), clamp01(1 - p.y() / std::max(1, height())));
    }
    ColorPickerPane* m_pane;
};

// A 14 px capsule with a gradient and a thumb; the hue rail or the alpha rail.
class Rail : public DragArea {
public:
    Rail(ColorPickerPane* pane, bool alpha) : DragArea(pane), m_pane(pane), m_alpha(alpha)
    {
        setObjectName(alpha ? QStringLiteral("alphaRail") : QStringLiteral("hueRail"));
        setFixedHeight(thumbSize);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath capsule;
        capsule.addRoundedRect(rect(), height() / 2.0, height() / 2.0);
        painter.setClipPath(capsule);
        QLinearGradient gradient(0, 0, width(), 0);
        double value = 0;
        QColor thumb;
        if (m_alpha) {
            // The checkerboard under a gradient from clear to opaque shows how opacity reads.
            painter.fillPath(Checkerboard::path(rect()), color(this, Tone::quaternary));
            QColor base = opaque(m_pane->hue(), m_pane->saturation(), m_pane->brightness());
            QColor clear = base;
            clear.setAlphaF(0);
            gradient.setColorAt(0, clear);
            gradient.setColorAt(1, base);
            value = m_pane->alpha();
            thumb = base;
            // The thumb carries the real translucency of the current alpha.
            thumb.setAlphaF(float(value));
        } else {
            for (int i = 0; i <= 6; ++i)
                gradient.setColorAt(i / 6.0, opaque(std::min(i / 6.0, 0.9999), 1, 1));
            value = m_pane->hue();
            thumb = opaque(value, 1, 1);
        }
        painter.fillRect(rect(), gradient);
        // The thumb centre runs from thumbSize/2 to width − thumbSize/2. With width 208 and value
        // 0.5, the centre is 7 + 0.5 × 194 = 104.
        drawThumb(painter, QPointF(thumbSize / 2.0 + value * (width() - thumbSize), height() / 2.0), thumb);
    }
    void track(QPointF at) override
    {
        // This is the inverse of the thumb mapping: x = 104 on a 208-wide rail gives (104 − 7) /
        // 194 = 0.5.
        const double value = clamp01((at.x() - thumbSize / 2.0) / std::max(1, width() - thumbSize));
        if (m_alpha)
            m_pane->setAlpha(value);
        else
            m_pane->setHue(value);
    }
    ColorPickerPane* m_pane;
    bool m_alpha;
};

// A plain line edit for the picker's small boxes.
QLineEdit* boxField(QWidget* parent, int width, Qt::Alignment alignment)
{
    auto* field = new QLineEdit(parent);
    field->setFrame(false);
    field->setFont(monospaced(Text::callout));
    field->setAlignment(alignment);
    field->setStyleSheet(QStringLiteral("background: transparent;"));
    // A width of 0 leaves the width to the layout's stretch.
    if (width > 0)
        field->setFixedWidth(width);
    return field;
}

} // namespace

ColorPickerPane::ColorPickerPane(const Color& color, bool supportsOpacity, QWidget* parent)
    : QWidget(parent), m_supportsOpacity(supportsOpacity)
{
    setObjectName(QStringLiteral("colorPicker"));
    setFixedWidth(width);
    // Components are clamped before the conversion, so out-of-range or non-finite colour values
    // cannot reach QColor.
    QColor start = QColor::fromRgbF(float(clamp01(color.red)), float(clamp01(color.green)), float(clamp01(color.blue)),
                                    float(clamp01(color.alpha)));
    // QColor reports hue −1 for achromatic colours, which is lifted to 0 here.
    m_hue = std::max(0.0, double(start.hsvHueF())); // greys read as hue 0
    m_sat = start.hsvSaturationF();
    m_bri = start.valueF();
    m_alpha = clamp01(color.alpha);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    m_square = new SpectrumSquare(this);
    m_hueRail = new Rail(this, false);
    layout->addWidget(m_square);
    layout->addWidget(m_hueRail);
    if (supportsOpacity) {
        m_alphaRail = new Rail(this, true);
        layout->addWidget(m_alphaRail);
    }

    auto* channels = new QHBoxLayout;
    channels->setSpacing(6);
    const QStringList names{QStringLiteral("R"), QStringLiteral("G"), QStringLiteral("B")};
    for (int i = 0; i < 3; ++i) {
        auto* content = new QWidget(this);
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(3);
        row->addWidget(label(names[i], Text::callout, Tone::tertiary, content));
        QLineEdit* field = boxField(content, 0, Qt::AlignRight | Qt::AlignVCenter);
        field->setObjectName(QStringLiteral("channel-") + names[i]);
        row->addWidget(field, 1);
        // Each field commits on editingFinished. ArrowStepping gets a callback that adds its step
        // to the channel's current 0–255 value, and setChannel clamps the result, so stepping past
        // 255 stays at 255.
        m_channels[size_t(i)] = field;
        connect(field, &QLineEdit::editingFinished, this, [this, i] { commitChannel(i); });
        new ArrowStepping(field, [this, i](int step) { setChannel(i, rgb255()[size_t(i)] + step); });
        channels->addWidget(box(content), 1);
    }
    layout->addLayout(channels);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(6);
    m_eyedropper = iconButton(QStringLiteral("eyedropper"), QStringLiteral("Pick a color from the screen"), this);
    m_eyedropper->setObjectName(QStringLiteral("eyedropper"));
    // When no sampler can run here, the button stays visible but disabled, with a tooltip saying
    // why.
    if (!ScreenColorSampler::available()) {
        m_eyedropper->setEnabled(false);
        m_eyedropper->setToolTip(QStringLiteral("This desktop does not let applications read the screen"));
    }
    connect(m_eyedropper, &QToolButton::clicked, this, [this] {
        // The sampler may answer after the popup has closed and deleted this pane. The QPointer
        // then reads null and the sample is dropped.
        QPointer<ColorPickerPane> self(this);
        ScreenColorSampler::sample(this, [self](std::optional<QColor> color) {
            if (self)
                self->takeSample(color);
        });
    });
    bottom->addWidget(m_eyedropper);

    auto* hexContent = new QWidget(this);
    auto* hexRow = new QHBoxLayout(hexContent);
    hexRow->setContentsMargins(0, 0, 0, 0);
    hexRow->setSpacing(3);
    hexRow->addWidget(label(QStringLiteral("#"), Text::callout, Tone::tertiary, hexContent));
    m_hex = boxField(hexContent, 0, Qt::AlignLeft | Qt::AlignVCenter);
    m_hex->setObjectName(QStringLiteral("pickerHex"));
    hexRow->addWidget(m_hex, 1);
    connect(m_hex, &QLineEdit::editingFinished, this, &ColorPickerPane::commitHex);
    bottom->addWidget(box(hexContent), 1);

    if (supportsOpacity) {
        auto* alphaContent = new QWidget(this);
        auto* alphaRow = new QHBoxLayout(alphaContent);
        alphaRow->setContentsMargins(0, 0, 0, 0);
        alphaRow->setSpacing(2);
        m_alphaField = boxField(alphaContent, 30, Qt::AlignRight | Qt::AlignVCenter);
        m_alphaField->setObjectName(QStringLiteral("pickerAlpha"));
        alphaRow->addWidget(m_alphaField);
        alphaRow->addWidget(label(QStringLiteral("%"), Text::callout, Tone::tertiary, alphaContent));
        connect(m_alphaField, &QLineEdit::editingFinished, this, &ColorPickerPane::commitAlpha);
        new ArrowStepping(m_alphaField, [this](int step) { setAlphaPercent(int(std::round(m_alpha * 100)) + step); });
        bottom->addWidget(box(alphaContent, 62));
    }
    layout->addLayout(bottom);
    // refreshFields does not touch the hex text. The constructor writes it from the incoming
    // colour rather than from current(), so the opening text matches that colour exactly instead
    // of an HSV round trip.
    refreshFields();
    m_hex->setText(color.hex().toUpper().mid(1));
}

QWidget* ColorPickerPane::box(QWidget* content, int boxWidth)
{
    auto* frame = new QWidget(this);
    frame->setObjectName(QStringLiteral("pickerBox"));
    frame->setAttribute(Qt::WA_StyledBackground, true);
    const QColor fill = color(this, Tone::quaternary);
    frame->setStyleSheet(QStringLiteral("#pickerBox { background: rgba(%1, %2, %3, %4); border-radius: 5px; }")
                             .arg(fill.red()).arg(fill.green()).arg(fill.blue()).arg(fill.alphaF() * 0.5 * 255, 0, 'f', 0));
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->addWidget(content);
    if (boxWidth > 0)
        frame->setFixedWidth(boxWidth);
    return frame;
}

Color ColorPickerPane::current() const
{
    // QColor converts HSV to RGB; the result's alpha is m_alpha as a double, not QColor's float
    // copy.
    const QColor c = QColor::fromHsvF(float(m_hue), float(m_sat), float(m_bri), float(m_alpha)).toRgb();
    return {c.redF(), c.greenF(), c.blueF(), m_alpha};
}

std::array<int, 3> ColorPickerPane::rgb255() const
{
    const Color c = current();
    return {to255(c.red), to255(c.green), to255(c.blue)};
}

void ColorPickerPane::refreshFields()
{
    const std::array<int, 3> rgb = rgb255();
    for (int i = 0; i < 3; ++i)
        m_channels[size_t(i)]->setText(QLocale().toString(rgb[size_t(i)]));
    if (m_alphaField)
        m_alphaField->setText(QString::number(int(std::round(m_alpha * 100))));
    update();
    // Without opacity, m_alphaRail is null and is skipped.
    for (QWidget* part : {m_square, m_hueRail, m_alphaRail}) {
        if (part)
            part->update();
    }
}

void ColorPickerPane::push()
{
    const Color colour = current();
    // The "#" is dropped because the field sits after a "#" label.
    m_hex->setText(colour.hex().toUpper().mid(1));
    refreshFields();
    Q_EMIT picked(colour);
}

void ColorPickerPane::adopt(const QColor& color)
{
    const QColor hsv = color.toHsv();
    // For greys (saturation 0) or an undefined hue, the previous hue is kept. Typing 808080 and
    // then dragging saturation back up resumes the old hue instead of jumping to red.
    if (hsv.hsvSaturationF() > 0 && hsv.hsvHueF() >= 0)
        m_hue = hsv.hsvHueF();
    m_sat = hsv.hsvSaturationF();
    m_bri = hsv.valueF();
    push();
}

void ColorPickerPane::commitHex()
{
    // adopt reads only hue, saturation and value, so the alpha stays m_alpha whatever the text
    // holds.
    const std::optional<Color> parsed = Color::fromHex(m_hex->text(), m_alpha);
    if (!parsed) {
        m_hex->setText(current().hex().toUpper().mid(1));
        return;
    }
    // Only a parsed hex reaches adopt; a rejected one has already put the current colour's hex
    // back.
    adopt(parsed->toQColor());
}

void ColorPickerPane::setChannel(int index, int value)
{
    std::array<int, 3> rgb = rgb255();
    rgb[size_t(index)] = std::clamp(value, 0, 255);
    // The colour is rebuilt from 0–255 integers, so the other two channels snap to the values the
    // fields show.
    adopt(QColor(rgb[0], rgb[1], rgb[2]));
}

void ColorPickerPane::setAlphaPercent(int percent)
{
    // 150 clamps to 100 and gives alpha 1.0; −5 gives 0.
    m_alpha = std::clamp(percent, 0, 100) / 100.0;
    push();
}

void ColorPickerPane::commitChannel(int index)
{
    QLineEdit* field = m_channels[size_t(index)];
    bool ok = false;
    // The text is parsed with the same locale that formatted it; on failure the shown value is
    // restored.
    const qlonglong typed = QLocale().toLongLong(field->text().trimmed(), &ok);
    const int shown = rgb255()[size_t(index)];
    if (!ok) {
        field->setText(QLocale().toString(shown));
        return;
    }
    const int value = int(std::clamp<qlonglong>(typed, 0, 255));
    // An entry equal to the shown value only has its text normalised (" 12" becomes "12"), and
    // nothing is reported.
    if (value != shown)
        setChannel(index, value);
    else
        field->setText(QLocale().toString(shown));
}

void ColorPickerPane::commitAlpha()
{
    bool ok = false;
    const qlonglong typed = QLocale().toLongLong(m_alphaField->text().trimmed(), &ok);
    const int shown = int(std::round(m_alpha * 100));
    // The entry is clamped before the comparison, so typing 250 while 100 is shown just resets the
    // text without a report.
    if (!ok || std::clamp<qlonglong>(typed, 0, 100) == shown) {
        m_alphaField->setText(QString::number(shown));
        return;
    }
    setAlphaPercent(int(std::clamp<qlonglong>(typed, 0, 100)));
}

void ColorPickerPane::takeSample(const std::optional<QColor>& color)
{
    // Cancelled or invalid samples change nothing and report nothing.
    if (!color || !color->isValid())
        return;
    const QColor hsv = color->toHsv();
    // Unlike adopt, a sampled grey resets the hue to 0 instead of keeping the previous one.
    m_hue = std::max(0.0, double(hsv.hsvHueF())); // the eyedropper takes a grey's hue 0
    m_sat = hsv.hsvSaturationF();
    m_bri = hsv.valueF();
    push();
}

void ColorPickerPane::setSatBri(double sat, double bri)
{
    // There is no clamping here; the square passes values already clamped to 0…1.
    m_sat = sat;
    m_bri = bri;
    push();
}

void ColorPickerPane::setHue(double hue)
{
    // The hue rail passes a value already clamped to 0…1.
    m_hue = hue;
    push();
}

void ColorPickerPane::setAlpha(double alpha)
{
    // The alpha rail passes a value already clamped to 0…1.
    m_alpha = alpha;
    push();
}
