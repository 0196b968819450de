#pragma once

#include <QString>
#include <QUuid>

#include <optional>

class DocumentStore;
struct Layer;
struct Page;

// A picture tool whose work waits on a model or on the thread pool comes back to a page
// that may have moved on: the picture deleted (by the user or an agent), its page left,
// its pixels replaced or edited. Its result then goes nowhere: the tool says that
// nothing was changed, makes no undo step and never reports success. These are the
// checks made just before a result would go in, and that ending. Main thread.
namespace PictureWatch {

// Why a result made from `taken` (the picture layer as the work took it) can no longer
// replace its pixels: none while the current page holds that layer as a picture showing
// what it showed then (the same picture, crop, distortion, strokes and adjustments).
// Where it sits, its size and its turn do not matter.
std::optional<QString> whyNotSwap(const std::optional<Page>& current, const Layer& taken);

// Why a result can no longer go into the layer `id` (a board, a drawing): none while
// the current page holds it. `what` names it in the text ("drawing").
std::optional<QString> whyNotInto(const std::optional<Page>& current, const QString& id, const QString& what);

// Ends the activity, not as failed, with `why` followed by `suffix` (the credits left
// after a model run), and shows `why` alone on the status line.
void endUnchanged(DocumentStore& store, const QUuid& activity, const QString& why, const QString& suffix = {});

} // namespace PictureWatch
