#include "core/render/StreamingRender.h"

#include "core/geometry/Compose.h"

StreamingRender::StreamingRender(std::optional<Color> background, bool honorsExportFlags, double maxDimension,
                                 const QRectF& bounds, qsizetype batch)
    : m_background(background),
      m_honorsExportFlags(honorsExportFlags),
      m_target(Renderer({}, background, honorsExportFlags).target(maxDimension, bounds)),
      m_batch(batch)
{
}

void StreamingRender::add(Layer layer, const Renderer::Pictures& images)
{
    if (!m_target)
        return;
    m_holding = m_holding || layer.isMask;
    m_weight += weight(layer);
    m_pending.append(std::move(layer));
    m_images = images;
    if (m_weight >= m_batch && !m_holding)
        draw();
}

std::optional<QImage> StreamingRender::finish()
{
    if (!m_target)
        return std::nullopt;
    draw();
    std::optional<QImage> image = std::move(m_target->image);
    m_target.reset();
    return image;
}

void StreamingRender::draw()
{
    if (!m_pending.isEmpty()) {
        const QList<Drawable> drawables = Compose::flatten(m_pending);
        m_pending = LayerList();
        Renderer(m_images, m_background, m_honorsExportFlags).drawInto(drawables, m_target->image, m_target->pageToDevice, m_target->area);
    }
    m_weight = 0;
}

qsizetype StreamingRender::weight(const Layer& layer)
{
    // A letter's outline, held by the drawn text's layout, weighs about as much as a few
    // path points and their share of a painter path.
    constexpr qsizetype perLetter = 8;
    qsizetype sum = 1 + layer.pointCount().value_or(0);
    if (layer.kind.isText())
        sum += perLetter * layer.kind.text.string.size();
    if (layer.kind.hasChildren()) {
        for (const Layer& child : layer.children())
            sum += weight(child);
    }
    return sum;
}
