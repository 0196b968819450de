#pragma once

#include "core/model/Layer.h"

#include <QWidget>

#include <array>
#include <functional>

class ElidedLabel;
class PanelSection;
class PropertiesPanel;
class QLabel;
class QVBoxLayout;

// The one-layer view: the header (kind symbol, name, kind, hidden mark) and the
// sections that apply to the layer, in a fixed order. A section is made the first time
// it applies and hidden (not destroyed) when it stops applying.
class LayerContent : public QWidget {
    Q_OBJECT
public:
    // The sections in the order they stand.
    enum class Slot { geometry, corners, autoShape, fills, borders, image, brush, eraser, shadows, text, pointType,
                      combined, exportSettings, count };

    LayerContent(PropertiesPanel& panel, const QString& layerID, QWidget* parent = nullptr);
    void refresh(const Layer& layer);
    // Shows the layer `layerID` from now on in the sections made so far (the others are
    // made when they first apply); a refresh with that layer follows.
    void rebind(const QString& layerID);
    const QString& layerID() const { return m_id; }
    // Makes every section not made yet, hidden, ahead of any layer: a view made while the
    // window idles then shows its first layer without building widgets.
    void prepare();

    // The section in the slot when it was made, else null.
    PanelSection* section(Slot slot) const { return m_sections[size_t(slot)]; }
    // Whether the slot's section shows now.
    bool shows(Slot slot) const;
    // Whether the slot's section belongs to the layer (the point type follows the
    // store's edited point whatever the layer).
    bool applies(Slot slot, const Layer& layer) const;

    // "Artboard", "Group", "Combined Shape", "Path", "Open Path", "Text", "Image".
    static QString kindName(const Layer& layer);
    static QString kindSymbol(const Layer& layer);

private:
    PanelSection* make(Slot slot);
    // Makes the slot's section and puts it in its place in the column.
    PanelSection* place(Slot slot);

    PropertiesPanel& m_panel;
    QString m_id;
    QVBoxLayout* m_column = nullptr;
    QLabel* m_symbol = nullptr;
    ElidedLabel* m_name = nullptr;
    QLabel* m_kind = nullptr;
    QLabel* m_hidden = nullptr;
    QString m_shownSymbol;
    std::array<PanelSection*, size_t(Slot::count)> m_sections{};
};
