#pragma once

#include "inspector/PanelSection.h"

#include <QRectF>

class ColorField;
class NumberField;
class QCheckBox;
class QComboBox;
class QLabel;
class QToolButton;

// The six alignment buttons and the two flips. The alignment group is disabled (and
// faded) unless `refresh` enables it; the flips always act on the whole selection.
class AlignRow : public QWidget {
    Q_OBJECT
public:
    AlignRow(DocumentStore& store, QWidget* parent = nullptr);
    // Enables or fades the alignment group; tooltips name "Points" while two or more
    // path points are selected.
    void refresh(bool alignEnabled);
    QList<QToolButton*> alignButtons() const { return m_align; }

private:
    DocumentStore& m_store;
    QWidget* m_group = nullptr;
    QList<QToolButton*> m_align;
};

// "Position & Size": alignment, X, Y, W, H with the ratio lock, Opacity, Angle, the
// skews, Visible, the flipped note, the Boolean picker, the Mask note and, for an
// artboard, its background colour and whether exports include it.
class GeometrySection : public PanelSection {
    Q_OBJECT
public:
    GeometrySection(PropertiesPanel& panel, const QString& layerID);
    void refresh(const Layer& layer) override;

    // The box X, Y, W and H show, in the parent's space: what is visible for a layer
    // holding a clipping mask, the drawn box of an upright shape (what the canvas
    // outlines), else the frame.
    static QRectF shownBounds(const Layer& layer);
    // Whether a combined shape holds the layer at any depth.
    bool isInsideCombinedShape(const Layer& layer) const;
    // The operation that joins the layer to the members below it: the combined shape's
    // own when it has one (it then wins over the members'), else the layer's.
    BooleanOp joiningOperation(const Layer& layer) const;

private:
    void buildArtboard();
    void resize(Layer& layer, double value, bool width) const;
    static QRectF shownBounds(const Layer& layer, bool holdsMask);
    // Whether one of the layer's children is a clipping mask. The answer for a group of
    // thousands is kept with the children it was found for: shown again unchanged (the
    // group selected after its Redo, a move of the group) it is not looked for again.
    bool holdsMask(const Layer& layer);

    AlignRow* m_alignRow = nullptr;
    NumberField* m_x = nullptr;
    NumberField* m_y = nullptr;
    NumberField* m_w = nullptr;
    NumberField* m_h = nullptr;
    NumberField* m_opacity = nullptr;
    NumberField* m_angle = nullptr;
    NumberField* m_skewX = nullptr;
    NumberField* m_skewY = nullptr;
    QToolButton* m_lock = nullptr;
    QCheckBox* m_visible = nullptr;
    QLabel* m_flipped = nullptr;
    QWidget* m_booleanRow = nullptr;
    QComboBox* m_boolean = nullptr;
    QWidget* m_maskRow = nullptr;
    QWidget* m_artboard = nullptr;
    ColorField* m_boardColor = nullptr;
    QCheckBox* m_includeFill = nullptr;
    QRectF m_shown;
    Layer m_layer;
    LayerList m_maskLookedIn; // the children of thousands last looked into for a mask
    bool m_maskFound = false;
    static constexpr int maskAnswerKeptFrom = 256;
};
