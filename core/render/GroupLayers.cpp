/*
 * Paints a list of drawables bottom first, compositing each run of drawables that shares a group
 * at the current depth as one image. Walk::range scans for runs, paints loose drawables straight
 * away, and hands each run to layer. layer paints the run into an offscreen device-space piece by
 * calling range one depth deeper, then lays the piece down at the group's opacity. Walk holds
 * references to the list and the filter, so it lives only for one call.
 */
#include "core/render/GroupLayers.h"

namespace {

class Walk {
public:
    Walk(const QList<const Drawable*>& drawables, const std::function<bool(qsizetype)>& meets)
        : m_drawables(drawables), m_meets(meets)
    {
    }

    // Paints [begin, end), whose drawables all lie within the same `depth` outer groups.
    void range(QPainter& painter, qsizetype begin, qsizetype end, qsizetype depth, const QTransform& pageToWorld,
               const QRect& area, const DrawablePainter::Context& context) const
    {
        for (qsizetype i = begin; i < end;) {
            const Drawable& d = *m_drawables[i];
            // A drawable with no group at this depth is painted directly, subject to the filter.
            if (d.groups.size() <= depth) {
                if (shows(i))
                    DrawablePainter::paint(painter, d, pageToWorld, area, context);
                ++i;
                continue;
            }
            const Drawable::GroupLayer& group = d.groups[depth];
            qsizetype next = i + 1;
            // A run ends at the first drawable whose group at this depth differs. For example, ids
            // A, A, none, A give two separate runs of A.
            while (next < end && m_drawables[next]->groups.size() > depth
                   && m_drawables[next]->groups[depth].id == group.id)
                ++next;
            layer(painter, i, next, depth, group.opacity, pageToWorld, area, context);
            i = next;
        }
    }

private:
    // With no filter given, every drawable is painted.
    bool shows(qsizetype i) const { return !m_meets || m_meets(i); }

    void layer(QPainter& painter, qsizetype begin, qsizetype end, qsizetype depth, double opacity,
               const QTransform& pageToWorld, const QRect& area, const DrawablePainter::Context& context) const
    {
        const QTransform pageToDevice = pageToWorld * context.worldToDevice;
        QRectF covered;
        for (qsizetype i = begin; i < end; ++i) {
            if (shows(i) && DrawablePainter::isDrawn(*m_drawables[i], context.honorsExportFlags))
                covered = covered.united(pageToDevice.mapRect(m_drawables[i]->bounds));
        }
        // The region grows by a pixel on each side for antialiased edges and is clipped to the
        // painted area.
        const QRect region = covered.toAlignedRect().adjusted(-1, -1, 1, 1).intersected(area);
        if (covered.isNull() || region.isEmpty())
            return;
        QImage piece(region.size(), QImage::Format_ARGB32_Premultiplied);
        painter.save();
        // The image is null when its pixels could not be allocated.
        if (piece.isNull()) {
            // No memory for the piece: the members are laid down one by one instead.
            painter.setOpacity(painter.opacity() * opacity);
            range(painter, begin, end, depth + 1, pageToWorld, area, context);
            painter.restore();
            return;
        }
        piece.fill(Qt::transparent);
        {
            QPainter inner(&piece);
            DrawablePainter::Context own = context;
            // The inner painter maps page space straight to the piece's pixels. That means
            // pageToDevice is shifted by the region's corner, with an identity device mapping, so
            // content painted beforehand can still be used.
            own.worldToDevice = QTransform();
            range(inner, begin, end, depth + 1, pageToDevice * QTransform::fromTranslate(-region.x(), -region.y()),
                  QRect(QPoint(0, 0), region.size()), own);
        }
        // Undoing the device mapping puts the piece back at device pixels, where region.topLeft()
        // was measured.
        painter.setWorldTransform(context.worldToDevice.inverted());
        // The group's opacity multiplies the painter's current one, so nested groups compound.
        painter.setOpacity(painter.opacity() * opacity);
        painter.drawImage(region.topLeft(), piece);
        painter.restore();
    }

    const QList<const Drawable*>& m_drawables;
    const std::function<bool(qsizetype)>& m_meets;
};

} // namespace

namespace GroupLayers {

void paint(QPainter& painter, const QList<const Drawable*>& drawables, const QTransform& pageToWorld,
           const QRect& area, const DrawablePainter::Context& context, const std::function<bool(qsizetype)>& meets)
{
    // The walk starts at depth zero over the whole list.
    Walk(drawables, meets).range(painter, 0, drawables.size(), 0, pageToWorld, area, context);
}

} // namespace GroupLayers
