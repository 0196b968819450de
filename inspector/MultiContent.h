#pragma once

#include "core/model/Layer.h"

#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class AlignRow;
class ColorField;
class ColorPopoverButton;
class DocumentStore;
class NumberField;
class PropertiesPanel;
class ElidedLabel;
class QLabel;

// The several-layers view: a count header, the align and flip row, X, Y, W, H,
// Opacity and Angle over all selected layers ("Mixed" where they differ), and the
// colour of their first fill and first border (with the border's width) when every
// layer has one. Each commit is one step over all selected ids.
class MultiContent : public QWidget {
    Q_OBJECT
public:
    // What the view shows, computed in one pass over the layers.
    struct Common {
        std::optional<double> x, y, w, h, opacity, angle, borderWidth;
        bool fillGroup = true;
        bool borderGroup = true;
        // Set when every layer's first fill (border) colour agrees and the first has one.
        bool fillAgrees = false;
        bool borderAgrees = false;
        Color fillColor = Color::black();
        Color borderColor = Color::black();
    };
    static Common common(const QList<const Layer*>& layers);
    // The layers of `ids` found in `layers` (nested ones too), the first of them in page
    // order, and what they have in common when there are two or more: the same as
    // common() over them, worked out on the thread pool for thousands of ids.
    struct Gathered {
        qsizetype count = 0;
        const Layer* first = nullptr;
        Common common;
    };
    static Gathered gather(const LayerList& layers, const QSet<QString>& ids);
    // Appends the layers of `layers` whose ids are wanted, in page order (each before its
    // children), to `found` (a list of layer pointers).
    template <typename List>
    static void collect(const LayerList& layers, const QSet<QString>& wanted, List& found)
    {
        for (const Layer& layer : layers) {
            if (wanted.contains(layer.id))
                found.push_back(&layer);
            if (layer.kind.hasChildren())
                collect(layer.kind.children, wanted, found);
        }
    }
    // The colour's key for agreement: its hex, "/", the shortest text of its alpha.
    static QString agreementKey(const Color& color);
    // The coalescing key of colour changes to a set of layers: the prefix, then each
    // id (sorted) with its length before it, so no two id sets share a key.
    static QString coalescingKey(const QString& prefix, QStringList ids);

    // From this many ids, the set a view served before is let go off the main thread.
    static constexpr qsizetype letGoAsideFrom = 2000;

    MultiContent(PropertiesPanel& panel, const QSet<QString>& ids, QWidget* parent = nullptr);
    // Serves another set of selected ids (the panel reuses a view it kept aside); what
    // it shows comes with the next show().
    void showFor(const QSet<QString>& ids);
    // Shows the values of `count` layers (worked out by common() or gather()).
    void show(const Common& shown, qsizetype count, const std::optional<QString>& pageName);

    void applyFill(const Color& color);
    void applyBorderColor(const Color& color);
    // True while one of the view's own changes goes to the store.
    bool committing() const { return m_committing; }

private:
    NumberField* multiEditable(const QString& label, const QString& suffix, std::function<void(Layer&, double)> apply);
    void editSelected(const QStringList& ids, const QString& name, const std::optional<QString>& coalescing,
                      const std::function<void(Layer&)>& change);
    QWidget* colorRow(bool fill);

    PropertiesPanel& m_panel;
    DocumentStore& m_store;
    QSet<QString> m_ids;
    bool m_committing = false;
    QLabel* m_count = nullptr;
    ElidedLabel* m_caption = nullptr;
    AlignRow* m_alignRow = nullptr;
    QList<NumberField*> m_fields; // X, Y, W, H, Opacity, Angle
    QWidget* m_fillGroup = nullptr;
    QWidget* m_borderGroup = nullptr;
    ColorField* m_fillField = nullptr;
    ColorField* m_borderField = nullptr;
    QWidget* m_fillMixed = nullptr;
    QWidget* m_borderMixed = nullptr;
    ColorPopoverButton* m_fillSwatch = nullptr;
    ColorPopoverButton* m_borderSwatch = nullptr;
    NumberField* m_borderWidth = nullptr;
};
