#include "ai/BoardBeside.h"
#include "document/DocumentStore.h"

// New boards beside a layer's board, where the picture tools put what they made from it.

namespace {

constexpr double boardGap = 40;
constexpr int boardColumns = 8;

// The word with its first letter in upper case.
QString capitalised(const QString& word)
{
    return word.isEmpty() ? word : word.left(1).toUpper() + word.mid(1);
}

} // namespace

std::optional<DocumentStore::BoardBeside> DocumentStore::boardBeside(const QString& layerID, const QString& naming,
                                                                   bool reveal)
{
    if (!m_page || !m_page->contains(layerID))
        return std::nullopt;
    const Page& before = *m_page;
    const Layer& layer = *before.find(layerID);
    const std::optional<QString> boardID = before.artboard(layerID);
    const Layer* board = boardID ? before.find(*boardID) : nullptr;

    // The reference: the layer's board, or the layer itself. Either is placed by its
    // page-space origin, so a board nested in a group is matched where it shows.
    const Layer& reference = board ? *board : layer;
    const QPointF origin = before.absoluteOrigin(reference.id).value_or(reference.frame.topLeft());
    const QRectF referenceRect(origin, reference.frame.size());

    Layer made(LayerKind::makeGroup());
    made.isArtboard = true;
    made.clipsContent = false;
    made.artboardColor = board && board->artboardColor ? *board->artboardColor : Color::white();
    made.frame = before.freeSlot(referenceRect.size(), referenceRect, boardGap, boardColumns);
    made.name = reference.name.isEmpty() ? capitalised(naming) : reference.name + QLatin1Char(' ') + naming;

    QPointF offset;
    if (board) {
        const std::optional<QPointF> inner = before.absoluteOrigin(layerID);
        const std::optional<QPointF> outer = before.absoluteOrigin(board->id);
        if (inner && outer)
            offset = *inner - *outer;
    }
    mutatePage(QStringLiteral("Artboard"), [&made](Page& page) { page.insertLayer(made, std::nullopt, 0); });
    // The board usually lands off to the side of what the view shows: bring it into
    // view together with what it was made from, so the result is seen arriving.
    if (reveal)
        requestReveal(referenceRect.united(made.frame));
    return BoardBeside{made.id, offset};
}
