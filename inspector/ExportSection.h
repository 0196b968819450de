#pragma once

#include "inspector/PanelSection.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;

// "Export": SVG, PNG or JPG, a scale of 1x to 3x for the raster formats, and the button
// that exports the selection. The choices live in the panel, not here.
class ExportSection : public PanelSection {
    Q_OBJECT
public:
    ExportSection(PropertiesPanel& panel, const QString& layerID);
    void refresh(const Layer& layer) override;

    // "Artboard" for any artboard, else the kind: "Group", "Combined Shape", "Open Path",
    // "Path", "Text", "Image".
    static QString kindWord(const Layer& layer);

private:
    void showChoices();

    QButtonGroup* m_formats = nullptr;
    QComboBox* m_scale = nullptr;
    QPushButton* m_button = nullptr;
    QLabel* m_caption = nullptr;
    bool m_artboard = false;
};
