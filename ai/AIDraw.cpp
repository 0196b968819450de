#include "ai/AIDraw.h"

#include <QPointer>
#include <QTimer>

namespace AIDraw {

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

Run* trace(const QImage&, const QSizeF&, const ModelConnector&, QObject* context, Progress, Preview, Finished done)
{
    auto* run = new Run(context);
    QTimer::singleShot(0, run, [run, done = std::move(done)] {
        done(Error{ModelConnector::Failure::make(ModelConnector::Failure::Kind::unreachable,
                                                 QStringLiteral("AI Draw is not ready yet"))});
        run->deleteLater();
    });
    return run;
}

} // namespace AIDraw
