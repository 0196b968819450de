#include "chat/ChatSession.h"
#include "core/boolean/Flatten.h"
#include "core/render/Renderer.h"
#include "core/source/DocumentSource.h"
#include "core/source/PictureKey.h"
#include "document/DocumentStore.h"
#include "platform/Background.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <variant>

// Boolean and conversion operations: combining, punching out, outlining and flattening
// the selected layers, each as one undo step.

namespace {

QString counted(int count, const QString& noun)
{
    return QString::number(count) + QLatin1Char(' ') + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

QString operationName(BooleanOp op)
{
    switch (op) {
    case BooleanOp::Union:
        return QStringLiteral("Union");
    case BooleanOp::Subtract:
        return QStringLiteral("Subtract");
    case BooleanOp::Intersect:
        return QStringLiteral("Intersect");
    case BooleanOp::Difference:
        return QStringLiteral("Difference");
    case BooleanOp::None:
        break;
    }
    return QStringLiteral("Combined");
}

const QString kPunchOut = QStringLiteral("Punch Out");
const QString kChanges = QStringLiteral("changes");
const QString kPunchPageGone = QStringLiteral("Punch Out's page is gone, so nothing was changed");

} // namespace

void DocumentStore::combineSelection(BooleanOp op)
{
    if (m_selection.size() < 2)
        return;
    const QStringList ids = orderedSelection();
    std::optional<QString> made;
    mutatePage(operationName(op), [&](Page& page) { made = page.combine(ids, op, std::nullopt); });
    if (made)
        setSelection({*made});
}

std::optional<QString> DocumentStore::punchOutProgressNote(int done, int total)
{
    if (total < 51 || done < 0 || done > total)
        return std::nullopt;
    const int every = total / 50;
    if (done != total && (done == 0 || done % every != 0))
        return std::nullopt;
    return QStringLiteral("Folded ") + QString::number(qint64(done) * 100 / total) + QLatin1Char('%');
}

void DocumentStore::punchOutSelection()
{
    if (!m_page || m_selection.isEmpty()) {
        const QString text = QStringLiteral("Select the shapes to punch out, or the group they are in");
        m_chat->problem(text);
        setStatus(text);
        return;
    }
    std::variant<PunchOut::Prepared, PunchOut::Refusal> job = PunchOut::prepare(*m_page, orderedSelection());
    if (const auto* refusal = std::get_if<PunchOut::Refusal>(&job)) {
        m_chat->problem(refusal->text);
        setStatus(refusal->text);
        return;
    }
    const PunchOut::Prepared prepared = std::get<PunchOut::Prepared>(std::move(job));
    const int count = prepared.count();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_punchOutCancel = cancel;
    const QUuid activity = m_chat->beginActivity(kPunchOut, [cancel] { *cancel = true; });
    m_chat->note(activity, QStringLiteral("Folding ") + counted(count, QStringLiteral("shape")) + QStringLiteral(" into one"));
    setStatus(QStringLiteral("Punching out ") + QString::number(count) + QStringLiteral(" shapes\u2026"));

    const QPointer<ChatSession> chat(m_chat);
    const auto progress = [chat, activity](int done, int total) {
        const std::optional<QString> line = punchOutProgressNote(done, total);
        if (!line)
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [chat, activity, line] {
                if (chat)
                    chat->noteProgress(activity, *line, QStringLiteral("Folded "));
            },
            Qt::QueuedConnection);
    };
    const QPointer<DocumentStore> self(this);
    const QString pageID = m_page->id;
    // The fold's result travels in an optional: a future's value must be default-constructible.
    using Folded = std::optional<Result<std::optional<QPainterPath>, PunchOut::FoldError>>;
    Background::run(this, [prepared, progress, cancel] {
        return Folded(prepared.fold(progress, [cancel] { return cancel->load(); }));
    }, [self, activity, pageID, prepared](const Folded& folded) {
        // A fold that ended before this continuation was attached runs it at once; the
        // result still lands on a later turn, after the caller is done.
        if (self && folded)
            QTimer::singleShot(0, self.data(), [self, activity, pageID, prepared, folded] {
                self->finishPunchOut(activity, pageID, prepared, *folded);
            });
    });
}

void DocumentStore::finishPunchOut(const QUuid& activity, const QString& pageID, const PunchOut::Prepared& prepared,
                                   const Result<std::optional<QPainterPath>, PunchOut::FoldError>& folded)
{
    if (!folded) {
        if (folded.error().cancelled) {
            m_chat->endActivity(activity, QStringLiteral("Stopped."), {}, kChanges, false);
            setStatus(QStringLiteral("Punch Out stopped"));
        } else {
            m_chat->endActivity(activity, QStringLiteral("Punch Out failed: ") + folded.error().description, {},
                                kChanges, true);
            setStatus(QStringLiteral("Punch Out failed"));
        }
        return;
    }
    // The fold belongs to the page it was prepared on: go back there, or refuse.
    switchToPage(pageID);
    std::optional<PunchOut::Outcome> outcome;
    if (m_page && m_page->id == pageID)
        mutatePage(kPunchOut, [&](Page& page) { outcome = page.apply(prepared, folded.value()); });
    if (!outcome) {
        m_chat->endActivity(activity, kPunchPageGone, {}, kChanges, true);
        setStatus(kPunchPageGone);
        return;
    }
    if (!outcome->succeeded) {
        m_chat->endActivity(activity, outcome->failure, {}, kChanges, true);
        setStatus(outcome->failure);
        return;
    }
    setSelection({outcome->id});
    const QString text = QStringLiteral("Punched out: ") + QString::number(outcome->darkShapes) + QStringLiteral(" dark ") +
                         (outcome->darkShapes == 1 ? QStringLiteral("shape") : QStringLiteral("shapes")) +
                         QStringLiteral(", ") + counted(outcome->holes, QStringLiteral("hole"));
    m_chat->endActivity(activity, text, {}, kChanges, false);
    setStatus(text);
}

void DocumentStore::convertToOutlines()
{
    if (m_selection.isEmpty()) {
        setStatus(QStringLiteral("Select a shape or some text first"));
        return;
    }
    const QStringList ids = orderedSelection();
    int outlined = 0;
    mutatePage(QStringLiteral("Convert to Outlines"), [&](Page& page) {
        for (const QString& id : ids)
            outlined += page.convertToOutlines(id);
    });
    setStatus(outlined > 0 ? QStringLiteral("Outlined ") + counted(outlined, QStringLiteral("shape"))
                           : QStringLiteral("Nothing to outline \u2014 that needs a border or some text"));
}

void DocumentStore::flattenSelection()
{
    const QStringList ids = orderedSelection();
    mutatePage(QStringLiteral("Flatten"), [&](Page& page) {
        for (const QString& id : ids)
            page.flattenShape(id);
    });
}
