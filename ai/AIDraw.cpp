#include "ai/AIDraw.h"

#include "ai/AIDrawDetail.h"
#include "ai/AIDrawOpening.h"
#include "core/Workers.h"
#include "core/commands/ModelPrompt.h"
#include "core/imaging/Compare.h"
#include "core/imaging/Refine.h"
#include "core/render/Renderer.h"
#include "models/ModelCall.h"
#include "platform/Background.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace AIDraw {

using namespace Detail;

namespace {

using Message = ModelConnector::Message;

// The picture made ready for tracing: what it was measured to be, and unless it is a
// photograph the working copy, its PNG and the empty page's score against it.
struct Prepared {
    ImageStats stats;
    QImage source;
    std::optional<QByteArray> png;
    double blank = 0;
};

// Any thread: seconds on a large picture.
Prepared prepare(QImage source, const QRectF& bounds)
{
    Prepared prepared{ImageStats::measure(source, statisticsSamples), {}, std::nullopt, 0};
    if (prepared.stats.verdict == ImageStats::Verdict::Photograph)
        return prepared;
    // Scores are taken at 240 pixels, so a larger copy only slows every render and swells
    // every request; the model sees no more than this either.
    if (std::max(source.width(), source.height()) > workingSide)
        source = source.scaled(workingSide, workingSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    prepared.png = Renderer::png(source);
    if (!prepared.png)
        return prepared;
    const std::optional<QImage> blank = Compare::render(Page(QString::fromLatin1(scratchPageName)), bounds, source, {});
    prepared.blank = blank ? Compare::inkAgreement(*blank, source, agreementResolution) : 0;
    prepared.source = std::move(source);
    return prepared;
}

// One run's state and steps. A child of its Run, so it goes when the caller's context
// goes, taking its requests with it.
class Tracer : public QObject {
public:
    Tracer(Run* run, const QImage& source, const QSizeF& size, const ModelConnector& connector, Progress progress,
           Preview preview, Finished done)
        : QObject(run), m_run(run), m_source(source), m_bounds(QPointF(0, 0), size), m_connector(connector),
          m_progress(std::move(progress)), m_preview(std::move(preview)), m_done(std::move(done))
    {
        connect(run, &Run::cancelRequested, this, &Tracer::cancelRequests);
    }

    void start();

private:
    void begin(const Prepared& prepared);
    void nextPass();
    void takeTurn(const ModelTurn& turn);
    void askAgain(const ModelTurn& turn);
    void stop(const QString& line);
    void finish();
    void tidied(const Refine::Outcome& polished);
    void cancelRequests();
    void end(Result<Outcome, Error> result);

    Run* m_run;
    QImage m_source;
    QRectF m_bounds;
    ModelConnector m_connector;
    Progress m_progress;
    Preview m_preview;
    Finished m_done;

    ImageStats::Verdict m_verdict = ImageStats::Verdict::LineArt;
    QByteArray m_sourcePNG;
    QList<Message> m_messages;
    double m_best = 0;
    Page m_bestPage{QString::fromLatin1(scratchPageName)};
    QImage m_bestRender;
    QList<double> m_scores;
    int m_pass = 1;
    QString m_say;
    QString m_plan;

    QPointer<Opening> m_opening;
    QPointer<ModelCall> m_call;
};

void Tracer::start()
{
    // Measuring, scaling and encoding a large picture take seconds: off the main thread.
    Background::run(Workers::Pool::pictureTools, this,
                    [source = std::exchange(m_source, QImage()), bounds = m_bounds] { return prepare(source, bounds); },
                    [this](const Prepared& prepared) { begin(prepared); });
}

void Tracer::begin(const Prepared& prepared)
{
    const ImageStats& stats = prepared.stats;
    m_verdict = stats.verdict;
    if (m_verdict == ImageStats::Verdict::Photograph)
        return end(Error{Refusal::notWorthTracing(m_verdict)});
    if (!prepared.png)
        return end(Error{Refusal::nothingDrawn()});
    m_source = prepared.source;
    m_sourcePNG = *prepared.png;
    m_best = prepared.blank;

    QStringList opening{stats.summary};
    if (const std::optional<QString> hint = stats.strokeWidthHint(m_bounds.size()))
        opening << *hint;
    opening << QStringLiteral("Redraw this picture.");
    const bool lineArt = m_verdict == ImageStats::Verdict::LineArt;
    m_messages = {Message{QStringLiteral("system"), ModelPrompt::trace(m_bounds.width(), m_bounds.height(), lineArt), {}},
                  Message{QStringLiteral("user"), opening.join(QStringLiteral("\n\n")), {m_sourcePNG}}};
    nextPass();
}

void Tracer::nextPass()
{
    if (m_run->cancelled())
        return end(Error{Cancelled{}});
    if (m_pass == 1) {
        m_progress(QStringLiteral("Looking at the picture…"));
        m_opening = Opening::start(m_connector, trimmed(m_messages), Page(QString::fromLatin1(scratchPageName)),
                                   m_bounds, m_source, this, m_progress, [this](Result<ModelTurn, Error> turn) {
                                       if (!turn)
                                           return end(turn.error());
                                       takeTurn(*turn);
                                   });
        return;
    }
    m_progress(QStringLiteral("Pass %1 of %2…").arg(m_pass).arg(passLimit));
    m_call = m_connector.respond(trimmed(m_messages), ModelConnector::Purpose::trace, this,
                                 [this](Result<ModelConnector::Response, ModelConnector::Failure> reply) {
                                     if (!reply)
                                         return end(Error{reply.error()});
                                     takeTurn(reply->turn);
                                 });
}

void Tracer::takeTurn(const ModelTurn& turn)
{
    if (!turn.say.isEmpty())
        m_say = turn.say;
    if (!turn.plan.isEmpty())
        m_plan = turn.plan;
    if (turn.commands.isEmpty())
        return finish();
    Drawn drawn = draw(m_bestPage, turn.commands, m_bounds, m_source);
    if (!drawn.render)
        return finish();
    const bool onlyAdds = std::all_of(turn.commands.begin(), turn.commands.end(),
                                      [](const DocumentCommand& c) { return c.createsLayers(); });
    if (onlyAdds) {
        Drawn fresh = draw(Page(QString::fromLatin1(scratchPageName)), turn.commands, m_bounds, m_source);
        if (fresh.render && fresh.score > drawn.score)
            drawn = std::move(fresh);
    }
    const double score = drawn.score;
    m_scores.append(score);
    const int shapes = drawn.page.layers.size();
    QString line = QStringLiteral("Pass %1: %2 shape%3, %4%")
                       .arg(m_pass)
                       .arg(shapes)
                       .arg(shapes == 1 ? QString() : QStringLiteral("s"), percentage(score));
    const bool kept = score > m_best;
    line += kept ? QStringLiteral(" — kept")
                 : QStringLiteral(" — worse than %1%, thrown away").arg(percentage(m_best));
    m_progress(line);
    if (!kept) {
        if (m_best >= goodEnough)
            return stop(QStringLiteral("Good enough at %1% — tidying up rather than redrawing").arg(percentage(m_best)));
        return stop(QStringLiteral("Stopped early — the last %1 passes didn't improve on %2%")
                        .arg(patience)
                        .arg(percentage(m_best)));
    }
    m_preview(drawn.page.layers);
    m_best = score;
    m_bestPage = std::move(drawn.page);
    m_bestRender = std::move(*drawn.render);
    if (score >= goodEnough)
        return stop(QStringLiteral("Good enough at %1% — tidying up rather than redrawing").arg(percentage(score)));
    if (m_pass == passLimit)
        return finish();
    askAgain(turn);
}

void Tracer::askAgain(const ModelTurn& turn)
{
    const std::optional<QByteArray> renderPNG = Renderer::png(m_bestRender);
    if (!renderPNG)
        return finish();
    std::optional<QByteArray> overlayPNG;
    if (const std::optional<QImage> overlay = Compare::overlay(m_bestRender, m_source, overlayResolution))
        overlayPNG = Renderer::png(*overlay);
    const QString report = Compare::report(m_bestRender, m_source, m_bounds, reportCells);
    const bool filledLineArt = m_verdict == ImageStats::Verdict::LineArt && filled(m_bestPage.layers);
    m_messages.append(Message{QStringLiteral("assistant"), turn.say.isEmpty() ? QStringLiteral("(drew it)") : turn.say, {}});
    QList<QByteArray> images{m_sourcePNG, *renderPNG};
    if (overlayPNG)
        images.append(*overlayPNG);
    m_messages.append(
        Message{QStringLiteral("user"), ModelPrompt::traceAgain(report, m_pass, m_plan, filledLineArt), images});
    ++m_pass;
    nextPass();
}

void Tracer::stop(const QString& line)
{
    m_progress(line);
    finish();
}

void Tracer::finish()
{
    if (m_bestPage.layers.isEmpty())
        return end(Error{Refusal::nothingDrawn()});
    if (m_run->cancelled())
        return end(Error{Cancelled{}});
    m_progress(QStringLiteral("Tidying up the placement…"));
    auto* watcher = new QFutureWatcher<Refine::Outcome>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        tidied(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(&Workers::pool(Workers::Pool::pictureTools),
                                         [page = m_bestPage, bounds = m_bounds, source = m_source] {
        return Refine::polish(page, bounds, source, tidyBudget, {});
    }));
}

void Tracer::tidied(const Refine::Outcome& polished)
{
    Outcome outcome{m_bestPage.layers, m_best, m_pass, m_say, m_scores, std::nullopt};
    if (m_best < polished.end) {
        m_progress(QString::asprintf("Tidied up: %.0f%% → %.0f%% in %d tries", polished.start * 100, polished.end * 100,
                                     polished.tries));
        outcome.score = polished.end;
        outcome.tidied = Outcome::Tidied{polished.layers, polished.start, polished.end, polished.tries};
    }
    end(std::move(outcome));
}

void Tracer::cancelRequests()
{
    if (m_opening)
        m_opening->cancel();
    if (m_call)
        m_call->cancel();
}

void Tracer::end(Result<Outcome, Error> result)
{
    m_run->deleteLater();
    // The caller may let the context go from `done`, taking this tracer with it.
    const Finished done = std::move(m_done);
    done(std::move(result));
}

} // namespace

QString Refusal::description() const
{
    switch (kind) {
    case Kind::notWorthTracing:
        return QStringLiteral("This is a photograph, not a drawing. Vectorize will do better with it.");
    case Kind::nothingDrawn:
        break;
    }
    return QStringLiteral("Nothing came back that improved on an empty page.");
}

QString Cancelled::description() const { return QStringLiteral("Cancelled"); }

QString Error::description() const
{
    return std::visit([](const auto& why) { return why.description(); }, reason);
}

Run::Run(QObject* context) : QObject(context) {}

void Run::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    Q_EMIT cancelRequested();
}

Run* trace(const QImage& source, const QSizeF& size, const ModelConnector& connector, QObject* context,
           Progress progress, Preview preview, Finished done)
{
    auto* run = new Run(context);
    auto* tracer = new Tracer(run, source, size, connector, std::move(progress), std::move(preview), std::move(done));
    QTimer::singleShot(0, tracer, &Tracer::start);
    return run;
}

} // namespace AIDraw
