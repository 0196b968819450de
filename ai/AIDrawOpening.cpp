#include "ai/AIDrawOpening.h"

#include "ai/AIDrawDetail.h"
#include "models/ModelCall.h"

#include <QStringList>

#include <algorithm>

namespace AIDraw {

Opening::Opening(const Page& page, const QRectF& bounds, const QImage& source, Progress progress, Done done,
                 QObject* context)
    : QObject(context), m_page(page), m_bounds(bounds), m_source(source), m_progress(std::move(progress)),
      m_done(std::move(done))
{
}

Opening* Opening::start(const ModelConnector& connector, const QList<ModelConnector::Message>& asking,
                        const Page& page, const QRectF& bounds, const QImage& source, QObject* context,
                        Progress progress, Done done)
{
    auto* opening = new Opening(page, bounds, source, std::move(progress), std::move(done), context);
    for (int i = 0; i < Detail::parallelOpenings; ++i)
        opening->m_calls.append(connector.respond(asking, ModelConnector::Purpose::trace, opening,
                                                  [opening](auto reply) { opening->take(std::move(reply)); }));
    return opening;
}

void Opening::cancel()
{
    for (const QPointer<ModelCall>& call : std::as_const(m_calls))
        if (call)
            call->cancel();
}

void Opening::take(Result<ModelConnector::Response, ModelConnector::Failure> reply)
{
    ++m_answered;
    if (!reply) {
        if (!m_firstError)
            m_firstError = reply.error();
    } else {
        if (!m_firstModel && reply->model)
            m_firstModel = reply->model;
        if (!reply->turn.commands.isEmpty()) {
            const Detail::Drawn drawn = Detail::draw(m_page, reply->turn.commands, m_bounds, m_source);
            m_candidates.append({reply->turn, drawn.score});
        }
    }
    Q_EMIT answerTaken();
    if (m_answered == Detail::parallelOpenings)
        conclude();
}

void Opening::conclude()
{
    deleteLater();
    // The caller may let this opening go from `done`.
    const Done done = std::move(m_done);
    if (m_candidates.isEmpty()) {
        if (m_firstError)
            return done(Error{*m_firstError});
        return done(Error{Refusal::nothingDrawn()});
    }
    const Candidate* best = &m_candidates.first();
    for (const Candidate& candidate : std::as_const(m_candidates))
        if (candidate.score > best->score)
            best = &candidate;
    if (m_firstModel)
        m_progress(QStringLiteral("Drawing with ") + *m_firstModel);
    QList<double> scores;
    for (const Candidate& candidate : std::as_const(m_candidates))
        scores.append(candidate.score);
    std::stable_sort(scores.begin(), scores.end(), std::greater<>());
    QStringList listed;
    for (double score : std::as_const(scores))
        listed << Detail::percentage(score) + QLatin1Char('%');
    const int n = int(m_candidates.size());
    m_progress(QStringLiteral("Drew it %1 time%2 — %3 — keeping the best")
                   .arg(n)
                   .arg(n == 1 ? QString() : QStringLiteral("s"), listed.join(QStringLiteral(", "))));
    done(best->turn);
}

} // namespace AIDraw
