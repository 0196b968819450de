#pragma once

#include "core/model/Color.h"
#include "core/model/Gradient.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QToolButton;

// Screen colour sampling for the picker's eyedropper. The default sampler lays a
// full-screen snapshot over every screen (X11) and takes the colour under the next
// click; Escape cancels. Where the desktop refuses screen grabs (Wayland) there is no
// default and the eyedropper is disabled. Tests install their own.
namespace ScreenColorSampler {
using Done = std::function<void(std::optional<QColor>)>;
using Sampler = std::function<void(QWidget* near, Done done)>;
// Replaces the sampler; an empty one puts the default back.
void setSampler(Sampler sampler);
// Whether sampling is possible here.
bool available();
// Starts sampling; `done` runs once on the main thread, with none when cancelled.
void sample(QWidget* near, Done done);
} // namespace ScreenColorSampler

// The colour picker shown by a swatch: a saturation/brightness square, a hue rail,
// an alpha rail (with opacity), R/G/B fields, an eyedropper, a hex field and an
// alpha percentage. It holds the colour as hue, saturation, brightness and alpha,
// seeded once from the colour it opens with, and reports every change the user makes
// through `picked`, continuously while dragging. Main thread only.
class ColorPickerPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 232;

    ColorPickerPane(const Color& color, bool supportsOpacity, QWidget* parent = nullptr);

    double hue() const { return m_hue; }
    double saturation() const { return m_sat; }
    double brightness() const { return m_bri; }
    double alpha() const { return m_alpha; }
    bool supportsOpacity() const { return m_supportsOpacity; }
    // The colour of the four values, in sRGB.
    Color current() const;
    // The red, green and blue of `current`, 0 to 255.
    std::array<int, 3> rgb255() const;

    // Rewrites the hex text from `current` and reports it.
    void push();
    // Takes the hue (unless the colour is a grey), saturation and brightness of a
    // colour, keeps the alpha, and reports.
    void adopt(const QColor& color);
    // Takes the hex field's text; an entry that is not a colour is replaced.
    void commitHex();
    // Sets one channel (0 red, 1 green, 2 blue), clamped to 0…255.
    void setChannel(int index, int value);
    void setAlphaPercent(int percent);
    // What the eyedropper does with a sampled colour (none: cancelled).
    void takeSample(const std::optional<QColor>& color);

    QWidget* square() const { return m_square; }
    QWidget* hueRail() const { return m_hueRail; }
    QWidget* alphaRail() const { return m_alphaRail; }
    QLineEdit* channelField(int index) const { return m_channels[size_t(index)]; }
    QLineEdit* hexField() const { return m_hex; }
    QLineEdit* alphaField() const { return m_alphaField; }
    QToolButton* eyedropper() const { return m_eyedropper; }

    // Used by the square and the rails while the pointer is down.
    void setSatBri(double sat, double bri);
    void setHue(double hue);
    void setAlpha(double alpha);

Q_SIGNALS:
    void picked(const Color& color);

private:
    QWidget* box(QWidget* content, int width = 0);
    void refreshFields();
    void commitChannel(int index);
    void commitAlpha();

    bool m_supportsOpacity = true;
    double m_hue = 0;
    double m_sat = 0;
    double m_bri = 0;
    double m_alpha = 1;
    QWidget* m_square = nullptr;
    QWidget* m_hueRail = nullptr;
    QWidget* m_alphaRail = nullptr;
    std::array<QLineEdit*, 3> m_channels{};
    QLineEdit* m_hex = nullptr;
    QLineEdit* m_alphaField = nullptr;
    QToolButton* m_eyedropper = nullptr;
};

// The 44 × 20 swatch that opens the colour picker in a popup under itself. The
// checkerboard shows through translucent colours when opacity may be edited.
class ColorPopoverButton : public QAbstractButton {
    Q_OBJECT
public:
    ColorPopoverButton(const Color& color, bool supportsOpacity, QWidget* parent = nullptr);

    Color color() const { return m_color; }
    void setColor(const Color& color);
    bool supportsOpacity() const { return m_supportsOpacity; }
    // The picker while it is open, else null.
    ColorPickerPane* pane() const { return m_pane; }
    bool isOpen() const { return m_popup; }
    void setOpen(bool open);

    QSize sizeHint() const override { return {44, 20}; }

Q_SIGNALS:
    // Every colour the picker reports.
    void colorPicked(const Color& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Color m_color;
    bool m_supportsOpacity = true;
    QPointer<QWidget> m_popup;
    QPointer<ColorPickerPane> m_pane;
};

// A swatch of a gradient over the checkerboard: linear gradients follow their points
// (unit points of the swatch), radial and angular ones run from the left edge's
// middle to the right edge's middle. The owner gives it its size.
class GradientPreview : public QWidget {
    Q_OBJECT
public:
    explicit GradientPreview(QWidget* parent = nullptr);
    void setGradient(const Gradient& gradient);
    const Gradient& gradient() const { return m_gradient; }
    // The line the preview's colours run along, in a box of `size`.
    static QLineF axis(const Gradient& gradient, const QSizeF& size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Gradient m_gradient;
};
