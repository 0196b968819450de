#pragma once

#include "inspector/PanelSection.h"

#include <QPushButton>

class ColorPopoverButton;
class NumberField;
class QButtonGroup;
class QLabel;
class QPushButton;
class QToolButton;

// A push button whose title is shortened with an ellipsis to the width the layout
// gives it (the full title stays its tooltip and accessible name), so a long title
// never widens its column.
class FittingButton : public QPushButton {
    Q_OBJECT
public:
    explicit FittingButton(QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const { return m_title; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();
    QString m_title;
};

// "Image": brightness, contrast and saturation, the crop toggle, "Reset color" and
// "Remove crop".
class ImageSection : public PanelSection {
    Q_OBJECT
public:
    ImageSection(PropertiesPanel& panel, const QString& layerID);
    void refresh(const Layer& layer) override;
    // The Crop button's title while this picture is being cropped.
    static QString croppingTitle();

private:
    NumberField* m_bright = nullptr;
    NumberField* m_contrast = nullptr;
    NumberField* m_sat = nullptr;
    FittingButton* m_crop = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_removeCrop = nullptr;
};

// "Brush": arms the brush on this picture; its colour, size and softness (user settings,
// no undo).
class BrushSection : public PanelSection {
    Q_OBJECT
public:
    BrushSection(PropertiesPanel& panel, const QString& layerID);
    void refresh(const Layer& layer) override;

private:
    QToolButton* m_arm = nullptr;
    ColorPopoverButton* m_color = nullptr;
    NumberField* m_size = nullptr;
    NumberField* m_soft = nullptr;
};

// "Eraser": how the eraser picks pixels, its size and softness or the wand's tolerance,
// what to do next, and how many erase strokes "Restore" would take away.
class EraserSection : public PanelSection {
    Q_OBJECT
public:
    EraserSection(PropertiesPanel& panel, const QString& layerID);
    void refresh(const Layer& layer) override;

private:
    QButtonGroup* m_picks = nullptr;
    NumberField* m_size = nullptr;
    NumberField* m_soft = nullptr;
    NumberField* m_tolerance = nullptr;
    QLabel* m_instruction = nullptr;
    QWidget* m_strokesRow = nullptr;
    QLabel* m_strokes = nullptr;
};
