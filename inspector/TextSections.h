#pragma once

#include "inspector/PanelSection.h"

class FontPopUp;
class NumberField;
class QButtonGroup;
class QCheckBox;
class QLabel;

// "Text": family and face, size, kern, alignment and line spacing, and the text's
// setting on a curve (radius, angle, flip).
class TextSection : public PanelSection {
    Q_OBJECT
public:
    TextSection(PropertiesPanel& panel, const QString& layerID);
    void refresh(const Layer& layer) override;

private:
    NumberField* editableText(const QString& label, std::function<void(TextRun&, double)> apply);
    void pickFamily(const QString& family);

    FontPopUp* m_family = nullptr;
    FontPopUp* m_face = nullptr;
    NumberField* m_size = nullptr;
    NumberField* m_kern = nullptr;
    NumberField* m_line = nullptr;
    QButtonGroup* m_alignment = nullptr;
    QCheckBox* m_curve = nullptr;
    QWidget* m_curveItems = nullptr;
    NumberField* m_radius = nullptr;
    NumberField* m_angle = nullptr;
    QCheckBox* m_flip = nullptr;
    TextRun m_run;
};

// "Point Type": the type of the path point last touched on the canvas; a choice asks
// the canvas to convert it.
class PointTypeSection : public PanelSection {
    Q_OBJECT
public:
    PointTypeSection(PropertiesPanel& panel, const QString& layerID);
    void refresh(const Layer& layer) override;

private:
    QButtonGroup* m_types = nullptr;
    QLabel* m_explanation = nullptr;
};
