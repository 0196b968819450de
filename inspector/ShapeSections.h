#pragma once

#include "inspector/PanelSection.h"

class NumberField;
class QComboBox;
class QLabel;
class QPushButton;

// "Corners": the radius of the whole shape or of the points selected on the canvas,
// the corner style, and notes on the scope, the style and what cannot be rounded.
class CornersSection : public PanelSection {
    Q_OBJECT
public:
    CornersSection(PropertiesPanel& panel, const QString& layerID);
    void refresh(const Layer& layer) override;

private:
    NumberField* m_radius = nullptr;
    QComboBox* m_style = nullptr;
    QLabel* m_scope = nullptr;
    QLabel* m_styleNote = nullptr;
    QLabel* m_roundable = nullptr;
    CornerStyle m_shownStyle = CornerStyle::Rounded;
};

// "Star" or "Polygon": the point (side) count and, for a star, the inner ratio.
class AutoShapeSection : public PanelSection {
    Q_OBJECT
public:
    AutoShapeSection(PropertiesPanel& panel, const QString& layerID);
    void refresh(const Layer& layer) override;
    // The whole side count a typed number asks for, within 3…60 (none: 3).
    static int sidesFor(double value);

private:
    QLabel* m_title = nullptr;
    NumberField* m_points = nullptr;
    NumberField* m_sides = nullptr;
    NumberField* m_inner = nullptr;
    QLabel* m_help = nullptr;
};

// "Combined Shape": how many shapes, the winding rule, and "Flatten to One Path".
class CombinedSection : public PanelSection {
    Q_OBJECT
public:
    CombinedSection(PropertiesPanel& panel, const QString& layerID);
    void refresh(const Layer& layer) override;

private:
    QLabel* m_shapes = nullptr;
    QLabel* m_winding = nullptr;
};
