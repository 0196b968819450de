#pragma once

#include "inspector/PanelSection.h"

class QLabel;
class QToolButton;

// A list section's header: its title, a flexible space and an "add" button.
QWidget* listHeader(const QString& title, const QString& help, QToolButton** add, QWidget* parent);

// A section listing one block per element of a layer's list (fills, borders, shadows),
// blocks identified by index and kept while the list keeps its length; a divider
// stands between blocks, and `emptyText` shows when the list is empty.
class ListSection : public PanelSection {
    Q_OBJECT
public:
    ListSection(PropertiesPanel& panel, const QString& layerID, const QString& title, const QString& addHelp,
                const QString& emptyText);
    void refresh(const Layer& layer) override;
    void rebind(const QString& layerID) override;

    // The block at an index (tests look inside).
    QWidget* block(int index) const { return m_blocks.value(index); }
    int blockCount() const { return int(m_blocks.size()); }

protected:
    virtual int count(const Layer& layer) const = 0;
    virtual void add() = 0;
    virtual QWidget* makeBlock(int index) = 0;
    virtual void refreshBlock(QWidget* block, int index, const Layer& layer) = 0;

private:
    // Blocks past the first `kept` go.
    void dropBlocks(qsizetype kept);

    QList<QWidget*> m_blocks;
    QList<QWidget*> m_dividers;
    QLabel* m_empty = nullptr;
    class QVBoxLayout* m_list = nullptr;
};

// "Fill": solid colours and gradients with their direction, reverse, preview and stops.
class FillsSection : public ListSection {
    Q_OBJECT
public:
    FillsSection(PropertiesPanel& panel, const QString& layerID);
    // "Start" and "End" for a two-stop gradient, else the position in percent.
    static QString stopLabel(int index, const struct Gradient& gradient);

protected:
    int count(const Layer& layer) const override { return int(layer.fills.size()); }
    void add() override;
    QWidget* makeBlock(int index) override;
    void refreshBlock(QWidget* block, int index, const Layer& layer) override;
};

// "Border": colour, width, position and dash style of each border.
class BordersSection : public ListSection {
    Q_OBJECT
public:
    BordersSection(PropertiesPanel& panel, const QString& layerID);
    // The style a border shows: solid without dashes, dotted when the first dash is
    // short for the width, else dashed.
    static int styleOf(const struct Border& border);

protected:
    int count(const Layer& layer) const override { return int(layer.borders.size()); }
    void add() override;
    QWidget* makeBlock(int index) override;
    void refreshBlock(QWidget* block, int index, const Layer& layer) override;
};

// "Shadow": colour, offset, blur and spread, and the offset as an angle and a distance.
class ShadowsSection : public ListSection {
    Q_OBJECT
public:
    ShadowsSection(PropertiesPanel& panel, const QString& layerID);
    // Degrees clockwise from up (0 up, 90 right); 180 for an offset of nothing.
    static double angleOf(double x, double y);

protected:
    int count(const Layer& layer) const override { return int(layer.shadows.size()); }
    void add() override;
    QWidget* makeBlock(int index) override;
    void refreshBlock(QWidget* block, int index, const Layer& layer) override;
};
