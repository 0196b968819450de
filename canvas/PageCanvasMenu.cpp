#include "canvas/PageCanvas.h"

#include "app/PaletteSymbols.h"
#include "canvas/Cursors.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>

#include <cmath>

// The cursor for what lies under the pointer, and the context menu: the layers
// under the pointer and a few commands on the selection.

namespace {

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

} // namespace

double PageCanvas::handleAngle(Handle handle) const
{
    static const double bases[] = {45, 90, -45, 0, 45, 90, -45, 0};
    double turn = 0;
    if (m_page && m_selected.size() == 1) {
        if (const Layer* layer = m_page->find(*m_selected.begin()))
            turn = layer->rotation;
    }
    return bases[int(handle)] - turn;
}

double PageCanvas::rotateAngle(Handle handle) const
{
    static const double bases[] = {225, 0, 315, 0, 45, 0, 135, 0};
    double turn = 0;
    if (m_page && m_selected.size() == 1) {
        if (const Layer* layer = m_page->find(*m_selected.begin()))
            turn = layer->rotation;
    }
    return bases[int(handle)] - turn;
}

void PageCanvas::updateCursor(QPointF p)
{
    if (m_pixelSelectID || drawsShapes(m_tool)) {
        setCursor(Qt::CrossCursor);
        return;
    }
    if (m_tool == Tool::scissors) {
        setCursor(VectorCursors::scissors(devicePixelRatioF()));
        return;
    }
    if (m_tool == Tool::brush || m_tool == Tool::erase) {
        setCursor(Qt::CrossCursor);
        return;
    }
    if (m_tool == Tool::remove || m_tool == Tool::extend) {
        setCursor(Qt::CrossCursor);
    } else if (m_tool == Tool::pen) {
        const bool closes = m_penPoints.size() >= 2
            && distance(m_penPoints.first().anchor, p) <= 7 / std::max(m_scale, minScale);
        setCursor(VectorCursors::pen(closes ? VectorCursors::Badge::close : VectorCursors::Badge::add,
                                      devicePixelRatioF()));
    } else if (m_editPath) {
        if (m_hoveredPoint || m_hoveredHandle)
            setCursor(VectorCursors::movePoint(devicePixelRatioF()));
        else if (m_insertPreview)
            setCursor(VectorCursors::pen(VectorCursors::Badge::add, devicePixelRatioF()));
        else
            setCursor(Qt::ArrowCursor);
    } else if (selectionAllLocked()) {
        setCursor(Qt::ArrowCursor);
    } else if (const std::optional<Handle> corner = rotateCornerUnder(p)) {
        setCursor(HandleCursors::rotate(rotateAngle(*corner), devicePixelRatioF()));
    } else if (const std::optional<Handle> handle = handleUnder(p)) {
        setCursor(HandleCursors::resize(handleAngle(*handle), devicePixelRatioF()));
    } else {
        setCursor(Qt::ArrowCursor);
    }
}

void PageCanvas::refreshCursor()
{
    if (m_hoverPoint) {
        refreshHover(m_hoverPoint);
        refreshInsertPreview();
        updateCursor(*m_hoverPoint);
        return;
    }
    if (m_pixelSelectID)
        setCursor(Qt::CrossCursor);
    else if (m_tool == Tool::pen)
        setCursor(VectorCursors::pen(VectorCursors::Badge::add, devicePixelRatioF()));
    else if (m_tool == Tool::scissors)
        setCursor(VectorCursors::scissors(devicePixelRatioF()));
    else if (drawsShapes(m_tool))
        setCursor(Qt::CrossCursor);
    else
        setCursor(Qt::ArrowCursor);
}

QMenu* PageCanvas::contextMenu(QPointF viewPoint)
{
    if (m_tool != Tool::select)
        return nullptr;
    const QPointF p = pagePoint(viewPoint);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("canvasMenu"));
    const QPointer<PageCanvas> self(this);
    const auto item = [&](const QString& title, bool checked, const std::function<void(PageCanvas&)>& run) {
        QAction* action = menu->addAction(title);
        action->setCheckable(checked);
        action->setChecked(checked);
        connect(action, &QAction::triggered, this, [self, run] {
            if (self)
                run(*self);
        });
        return action;
    };
    QStringList here;
    for (auto it = m_composed.crbegin(); it != m_composed.crend(); ++it) {
        const Drawable& d = *it;
        if (d.skip || (d.clip && !d.clip->contains(p)))
            continue;
        bool under = false;
        if (d.path) {
            // The page outline is made on asking; the box rules most shapes out first.
            QPainterPath filled = d.bounds.adjusted(-1, -1, 1, 1).contains(p) ? *d.outline() : QPainterPath();
            filled.setFillRule(Qt::WindingFill);
            under = filled.contains(p);
        } else if (d.role == Drawable::Role::Text || d.pictureKey) {
            under = d.transform.map(QPolygonF(QRectF(0, 0, d.layer().frame.width(), d.layer().frame.height())))
                        .containsPoint(p, Qt::WindingFill);
        }
        const std::optional<Layer> target = under ? selectionTarget(d.layer(), false) : std::nullopt;
        if (target && !here.contains(target->id))
            here.append(target->id);
    }
    if (!here.isEmpty()) {
        menu->addSection(QStringLiteral("Layers Here"));
        for (const QString& id : std::as_const(here)) {
            const Layer* layer = m_page ? m_page->find(id) : nullptr;
            const QString title = layer && !layer->name.isEmpty() ? layer->name : QStringLiteral("Layer");
            QAction* action = item(QStringLiteral("    ") + title, m_selected.contains(id), [id](PageCanvas& canvas) {
                if (canvas.onSelect)
                    canvas.onSelect(id, false);
            });
            // The lock is a drawn symbol: an emoji shows as an empty box without an emoji font.
            if (lockedDeep(id)) {
                QColor dimmed = palette().color(QPalette::WindowText);
                dimmed.setAlphaF(0.4f);
                action->setIcon(Palette::symbolIcon(QStringLiteral("lock.fill"),
                                                    palette().color(QPalette::WindowText), dimmed));
            }
        }
        menu->addSeparator();
    }
    if (!m_selected.isEmpty()) {
        addSelectionItems(*menu);
    }
    if (menu->actions().isEmpty()) {
        delete menu;
        return nullptr;
    }
    return menu;
}

void PageCanvas::addSelectionItems(QMenu& menu)
{
    const QPointer<PageCanvas> self(this);
    const auto add = [&](const QString& title, std::function<void()> PageCanvas::*callback) {
        QAction* action = menu.addAction(title);
        connect(action, &QAction::triggered, this, [self, callback] {
            if (self && (*self).*callback)
                ((*self).*callback)();
        });
    };
    bool allLocked = true;
    bool anyShown = false;
    for (const QString& id : m_selected) {
        const Layer* layer = m_page ? m_page->find(id) : nullptr;
        allLocked = allLocked && layer && layer->locked;
        anyShown = anyShown || (layer && layer->visible);
    }
    add(allLocked ? QStringLiteral("Unlock") : QStringLiteral("Lock"), &PageCanvas::onToggleLock);
    // The store shows the selection when none of it is visible, so the item says so.
    add(anyShown ? QStringLiteral("Hide") : QStringLiteral("Show"), &PageCanvas::onToggleHide);
    const Layer* only = m_selected.size() == 1 && m_page ? m_page->find(*m_selected.begin()) : nullptr;
    if (only && only->kind.isImage() && only->distortion.size() == 4)
        add(QStringLiteral("Flatten Distort"), &PageCanvas::onFlattenDistort);
    else if (only && (only->skewX != 0 || only->skewY != 0))
        add(QStringLiteral("Remove Skew"), &PageCanvas::onUnskew);
    menu.addSeparator();
    add(QStringLiteral("Delete"), &PageCanvas::onDelete);
}

void PageCanvas::contextMenuEvent(QContextMenuEvent* event)
{
    const QPointF at = event->reason() == QContextMenuEvent::Mouse
        ? QPointF(event->pos())
        : (m_hoverPoint ? pageToView().map(*m_hoverPoint) : QPointF(rect().center()));
    QMenu* menu = contextMenu(at);
    if (!menu)
        return;
    event->accept();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
