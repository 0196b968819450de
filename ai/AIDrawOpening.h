#pragma once

#include "ai/AIDraw.h"
#include "core/commands/ModelTurn.h"
#include "core/model/Page.h"

#include <QList>
#include <QPointer>
#include <QRectF>

class ModelCall;

namespace AIDraw {

// The tracer's first pass: the same request sent five times at once. Each reply with
// commands is drawn on a copy of the page and scored as it arrives; when all five
// have answered, the first reply with the highest score wins. Deletes itself after
// `done`. Main thread.
class Opening : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(Result<ModelTurn, Error>)>;

    // Sends the requests (purpose trace) and returns at once. `progress` gets the
    // "Drawing with …" and "Drew it …" lines just before `done`; neither is called once
    // `context` is gone. Fails with the first failure to arrive when no reply could be
    // drawn, or with nothingDrawn when no reply had commands and none failed.
    static Opening* start(const ModelConnector& connector, const QList<ModelConnector::Message>& asking,
                          const Page& page, const QRectF& bounds, const QImage& source, QObject* context,
                          Progress progress, Done done);

    // Cancels the requests still in flight; they then fail as cancelled requests do.
    void cancel();
    // How many of the five have answered so far (failures included).
    int answered() const { return m_answered; }

Q_SIGNALS:
    // After each answer has been taken in (and scored).
    void answerTaken();

private:
    struct Candidate {
        ModelTurn turn;
        double score;
    };

    Opening(const Page& page, const QRectF& bounds, const QImage& source, Progress progress, Done done,
            QObject* context);
    void take(Result<ModelConnector::Response, ModelConnector::Failure> reply);
    void conclude();

    Page m_page;
    QRectF m_bounds;
    QImage m_source;
    Progress m_progress;
    Done m_done;
    QList<QPointer<ModelCall>> m_calls;
    QList<Candidate> m_candidates;
    std::optional<ModelConnector::Failure> m_firstError;
    std::optional<QString> m_firstModel;
    int m_answered = 0;
};

} // namespace AIDraw
