/*
 * Builds the texts a picture tool gives when its result comes back to a page it no longer fits,
 * and ends the activity without a change. whyNotSwap looks up the layer by id and compares it with
 * the copy taken when the work began. whyNotInto checks only that the id is still on the page.
 * endUnchanged then closes the activity and sets the status.
 */
#include "ai/PictureWatch.h"

#include "chat/ChatSession.h"
#include "core/model/Page.h"
#include "document/DocumentStore.h"

namespace PictureWatch {

namespace {

QString gone(const QString& what)
{
    return QStringLiteral("The ") + what + QStringLiteral(" is no longer on the page, so nothing was changed");
}

// Whether the two picture layers show the same pixels: what the picture tools bake into
// the pixels they hand back.
bool showsTheSame(const Layer& now, const Layer& then)
{
    // Only the picture key, crop, distortion, erase strokes and colour adjustments count. Frame
    // and transform are left out, so moving or rotating the picture does not block the swap.
    return now.kind.isImage() && now.kind.imageKey == then.kind.imageKey && now.crop == then.crop
        && now.distortion == then.distortion && now.eraseStrokes == then.eraseStrokes
        && now.brightness == then.brightness && now.contrast == then.contrast && now.saturation == then.saturation
        && now.hue == then.hue;
}

} // namespace

std::optional<QString> whyNotSwap(const std::optional<Page>& current, const Layer& taken)
{
    // A missing current page is treated like a missing layer.
    const Layer* layer = current ? current->find(taken.id) : nullptr;
    if (!layer)
        return gone(QStringLiteral("picture"));
    if (!showsTheSame(*layer, taken))
        return QStringLiteral("The picture was edited in the meantime, so nothing was changed");
    return std::nullopt;
}

std::optional<QString> whyNotInto(const std::optional<Page>& current, const QString& id, const QString& what)
{
    if (current && current->contains(id))
        return std::nullopt;
    return gone(what);
}

void endUnchanged(DocumentStore& store, const QUuid& activity, const QString& why, const QString& suffix)
{
    // The chat gets `why` and `suffix` together, while the status line below gets `why` alone.
    store.chat().endActivity(activity, why + suffix, {}, QStringLiteral("changes"), false);
    store.setStatus(why);
}

} // namespace PictureWatch
