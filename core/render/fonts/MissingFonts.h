#pragma once

#include "core/render/fonts/FontService.h"

#include <QList>

struct Document;
struct Page;

// The fonts that text asks for and that are not installed, each with the face drawn in
// its place (as FontService resolves it): one entry per asked-for name, in page order.
// Any thread: the font table is read-only once built.
namespace MissingFonts {

QList<FontSubstitution> of(const Page& page);
// Every page's, in page order, each name once.
QList<FontSubstitution> of(const Document& document);

} // namespace MissingFonts
