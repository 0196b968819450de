#include "ai/AIDrawDetail.h"

#include "core/commands/CommandRun.h"
#include "core/imaging/Compare.h"

#include <cmath>

namespace AIDraw::Detail {

Drawn draw(const Page& base, const QList<DocumentCommand>& commands, const QRectF& bounds, const QImage& source)
{
    Drawn drawn{base, std::nullopt, 0};
    drawn.page.run(commands, {});
    drawn.render = Compare::render(drawn.page, bounds, source, {});
    if (drawn.render)
        drawn.score = Compare::inkAgreement(*drawn.render, source, agreementResolution);
    return drawn;
}

QString percentage(double score) { return QString::number(std::lround(score * 100)); }

} // namespace AIDraw::Detail

namespace AIDraw::Detail {

namespace {

void count(const LayerList& layers, int& stroked, int& fillOnly)
{
    for (const Layer& layer : layers) {
        if (layer.kind.isGroup()) {
            count(layer.children(), stroked, fillOnly);
        } else if (!layer.borders.isEmpty()) {
            ++stroked;
        } else if (!layer.fills.isEmpty()) {
            ++fillOnly;
        }
    }
}

} // namespace

bool filled(const LayerList& layers)
{
    int stroked = 0, fillOnly = 0;
    count(layers, stroked, fillOnly);
    return stroked < fillOnly;
}

QList<ModelConnector::Message> trimmed(const QList<ModelConnector::Message>& messages)
{
    qsizetype keep = messages.size() - 1;
    while (keep >= 0 && messages[keep].images.isEmpty())
        --keep;
    if (keep < 0)
        return messages;
    QList<ModelConnector::Message> out = messages;
    for (qsizetype i = 0; i < out.size(); ++i)
        if (i != keep)
            out[i].images.clear();
    return out;
}

} // namespace AIDraw::Detail
