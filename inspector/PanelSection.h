#pragma once

#include "core/model/Layer.h"

#include <QString>
#include <QWidget>

#include <functional>

class DocumentStore;
class NumberField;
class PropertiesPanel;
class QButtonGroup;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

// One section of the one-layer state: a divider, then its rows in a leading-aligned
// column 8 px apart. A section is made once per shown layer and brought up to date
// in place by `refresh` after every store change while it shows.
class PanelSection : public QWidget {
    Q_OBJECT
public:
    PanelSection(PropertiesPanel& panel, const QString& layerID, bool divider = true);

    virtual void refresh(const Layer& layer) = 0;
    const QString& layerID() const { return m_id; }
    // The section shows and edits the layer `layerID` from now on; a refresh with that
    // layer follows.
    virtual void rebind(const QString& layerID) { m_id = layerID; }

protected:
    DocumentStore& store() const;
    PropertiesPanel& panel() const { return m_panel; }
    QVBoxLayout* rows() const { return m_rows; }
    // A grid 12 px between columns and 7 between rows, added to the rows.
    QGridLayout* grid();
    // A number field whose commits change this section's layer as one step named
    // "Change <label>", applying `apply` to the layer as it is on the page then.
    NumberField* editable(const QString& label, const QString& suffix, std::function<void(Layer&, double)> apply);
    // One edit of this section's layer.
    void editLayer(const QString& actionName, const std::function<void(Layer&)>& change);

private:
    PropertiesPanel& m_panel;
    QString m_id;
    QVBoxLayout* m_rows = nullptr;
};

// Small pieces the sections share.
namespace PanelParts {
// A row of a secondary label, a flexible space and a one-line value (callout font).
QWidget* row(const QString& label, QLabel** value, QWidget* parent);
// A horizontal box with no margins and the spacing.
QWidget* hbox(QWidget* parent, int spacing, QHBoxLayout** layout);
// A row of checkable buttons in an exclusive group that reads as one segmented
// control; ids count from 0. A segment with a symbol shows the symbol, with its
// title as tooltip; the others show their title.
QWidget* segmented(QWidget* parent, QButtonGroup* group, const QStringList& titles, const QStringList& names,
                   const QStringList& symbols = {});
} // namespace PanelParts
