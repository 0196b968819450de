/*
 * Lists the substituted fonts of a page or a whole document by walking text layers in order and
 * resolving each font name through FontService once. Names that resolve to an installed face or a
 * metric twin give no entry, and neither does a name that resolves to nothing.
 */
#include "core/render/fonts/MissingFonts.h"

#include "core/model/Document.h"
#include "core/model/Page.h"

#include <QSet>

namespace {

void collect(const Page& page, QList<FontSubstitution>& into, QSet<QString>& seen)
{
    for (const Layer& layer : page.layersInOrder()) {
        if (!layer.kind.isText())
            continue;
        const QString& name = layer.kind.text.fontName;
        // The seen set is shared across pages in the document version, so a name that was already
        // resolved is skipped whatever the result.
        if (seen.contains(name))
            continue;
        seen.insert(name);
        const std::optional<FontMatch> match = FontService::shared().resolve(name);
        // An absent match, which only an empty font table produces, is not reported.
        if (match && match->substituted)
            into.append({name, match->face.postScriptName});
    }
}

} // namespace

namespace MissingFonts {

QList<FontSubstitution> of(const Page& page)
{
    QList<FontSubstitution> missing;
    QSet<QString> seen;
    collect(page, missing, seen);
    return missing;
}

QList<FontSubstitution> of(const Document& document)
{
    QList<FontSubstitution> missing;
    QSet<QString> seen;
    for (const Page& page : document.pages)
        collect(page, missing, seen);
    return missing;
}

} // namespace MissingFonts
