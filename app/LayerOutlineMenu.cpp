/*
 * Finds the layer under a viewport point on the current page, returning null when there is none.
 * Unless that layer is already selected, it becomes the whole selection. A menu is then built
 * whose actions run store commands on that selection. Toggle labels (lock, mask, ignore mask,
 * visibility) reflect the layer's state when the menu opens and do not update afterwards.
 */
#include "app/LayerOutline.h"

#include "app/LayerOutlineModel.h"
#include "app/Menus.h"
#include "document/DocumentStore.h"

#include <QMenu>
#include <QPointer>
#include <QUndoStack>

// The context menu of a row: the layer commands of the store on the clicked layer (and
// the rest of the selection when the clicked layer is part of it).

namespace {

// Runs the menus' operation of that id (the clipboard items live there).
void perform(const QHash<QString, Menus::Operation>& operations, const QString& id, DocumentStore& store)
{
    // For an id missing from the table, value() returns a default-constructed operation, and it is
    // called only when it tests true.
    if (const Menus::Operation operation = operations.value(id))
        operation(store);
}

} // namespace

QMenu* LayerOutline::menuAt(const QPoint& viewportPoint)
{
    const QModelIndex index = indexAt(viewportPoint);
    const std::optional<Page>& page = m_store.page();
    if (!index.isValid() || !page)
        return nullptr;
    const QString id = m_model->idAt(index);
    const std::optional<Layer> layer = page->layer(id);
    if (!layer)
        return nullptr;
    // A click outside the selection replaces it, so the commands act on the row pointed at; a
    // click inside it keeps the whole selection.
    if (!m_store.selection().contains(id))
        m_store.setSelection({id});

    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("layerMenu"));
    // The menu is parented to the outline and frees itself once closed, so the caller never
    // deletes it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    DocumentStore& store = m_store;
    const auto operations = Menus::storeOperations();
    const auto add = [menu](const QString& title, const std::function<void()>& run) {
        menu->addAction(title, menu, run);
    };

    // Rename may fire after the model has changed: the persistent index follows the row or turns
    // invalid, and the QPointer nulls if the outline is gone, so the edit is skipped.
    const QPersistentModelIndex row(index);
    const QPointer<LayerOutline> outline(this);
    add(QStringLiteral("Rename…"), [outline, row] {
        if (outline && row.isValid())
            outline->edit(row);
    });
    const bool locked = m_model->data(index, LayerOutlineModel::LockedRole).toBool();
    add(locked ? QStringLiteral("Unlock") : QStringLiteral("Lock"), [&store] { store.toggleLock(); });
    menu->addSeparator();
    add(QStringLiteral("Cut"), [&store, operations] {
        // Copy runs before the delete, so the clipboard holds the layers before they leave the
        // page.
        perform(operations, QStringLiteral("copy"), store);
        store.deleteSelection();
    });
    add(QStringLiteral("Copy"), [&store, operations] { perform(operations, QStringLiteral("copy"), store); });
    add(QStringLiteral("Paste"), [&store, operations] { perform(operations, QStringLiteral("paste"), store); });
    add(QStringLiteral("Duplicate"), [&store, operations] { Menus::duplicate(store, operations); });
    menu->addSeparator();
    add(QStringLiteral("Group"), [&store] { store.groupSelection(); });
    // Ungroup is offered only when the clicked row is a container.
    if (m_model->data(index, LayerOutlineModel::ContainerRole).toBool())
        add(QStringLiteral("Ungroup"), [&store] { store.ungroupSelection(); });
    menu->addSeparator();
    add(QStringLiteral("Bring to Front"), [&store] { store.bringToFront(); });
    add(QStringLiteral("Bring Forward"), [&store] { store.bringForward(); });
    add(QStringLiteral("Send Backward"), [&store] { store.sendBackward(); });
    add(QStringLiteral("Send to Back"), [&store] { store.sendToBack(); });
    menu->addSeparator();
    add(layer->isMask ? QStringLiteral("Remove Mask") : QStringLiteral("Use as Mask"), [&store] { store.toggleMask(); });
    add(layer->ignoresMask ? QStringLiteral("Honour Mask") : QStringLiteral("Ignore Mask"),
        [&store] { store.toggleIgnoreMask(); });
    add(layer->visible ? QStringLiteral("Hide Layer") : QStringLiteral("Show Layer"),
        [&store] { store.toggleLockOrHide(true); });
    menu->addSeparator();
    add(QStringLiteral("Delete"), [&store] { store.deleteSelection(); });
    return menu;
}
