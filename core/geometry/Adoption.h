#pragma once

#include <QStringList>

struct Page;

namespace Adoption {

// Page::adoptIntoArtboard for each listed layer, in order, with the page's artboards
// looked up once: each top-level layer that is no artboard goes frontmost into the
// front-most artboard holding its centre, in the order listed. A paste of thousands of
// layers adopts them this way (one at a time, each walks the whole page). The number of
// layers moved.
int intoArtboards(Page& page, const QStringList& ids);

} // namespace Adoption
