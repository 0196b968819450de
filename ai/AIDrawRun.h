#pragma once

#include "ai/BoardBeside.h"
#include "core/model/Layer.h"
#include "document/DocumentStore.h"
#include "models/ModelConnector.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <chrono>
#include <memory>
#include <optional>

namespace AIDraw {
struct Outcome;
struct Error;
}

// One AI Draw run of a store, from the board it made to its summary: what the command
// captured at its start and what the tracer's previews, the reveals and the result
// share. The tracer's callbacks, the reveal steps and the Stop action each hold the run;
// every one of them does nothing once the store is gone. Main thread.
class AIDrawRun : public std::enable_shared_from_this<AIDrawRun> {
public:
    // What the command captured of the picture when it started.
    struct Picture {
        QString id;
        QString name;
        QRectF frame; // in its parent's space
        QImage image; // as shown, for the tracer
    };

    // The pause between reveal steps: `fresh` while a new group fills, `later` when a
    // later pass replaces a group's contents (90 ms and 60 ms). Shared by every run;
    // tests shorten them.
    struct Pauses {
        std::chrono::milliseconds fresh{90};
        std::chrono::milliseconds later{60};
    };
    static Pauses pauses();
    static void setPauses(Pauses pauses);

    // Makes the run, begins its activity ("AI Draw", with Stop) and starts the tracer,
    // which it stores as the store's AI Draw task.
    static void start(DocumentStore& store, Picture picture, DocumentStore::BoardBeside board,
                      const ModelConnector::Settings& settings);

    // The summary of a placed drawing: "Drew 12 shapes, 47% match after 3 passes
    // (31 → 44 → 40)"; the list of pass scores only with two or more of them.
    static QString summary(int layerCount, double score, int passes, const QList<double>& scores);
    // A score as a whole percentage, halves away from zero.
    static int percent(double score);

    AIDrawRun(DocumentStore& store, Picture picture, DocumentStore::BoardBeside board);

private:
    void preview(const LayerList& layers);
    // Shows the first `shown` layers in the group, then the next after the pause, while
    // the generation stays the one the reveal began with.
    void reveal(LayerList layers, QString group, int generation, int shown, std::chrono::milliseconds pause);
    void place(const AIDraw::Outcome& outcome);
    // Ends a run the tracer did not finish: Stop (or a cancellation), else a failure.
    void end(const AIDraw::Error& error);
    // The drawing group as it first goes onto the page.
    Layer drawingGroup(const LayerList& children, const QRectF& frame) const;
    // One page change "AI Draw" that puts the group on the board, in front of what it
    // holds; whether it went in (not when the board is off the current page).
    bool insertDrawing(const Layer& group);
    // Where the drawing's area starts on the board: the picture's offset within its own board.
    QPointF base() const;
    // Removes the board when the run left nothing on it.
    void cleanUp();

    QPointer<DocumentStore> m_store;
    Picture m_picture;
    DocumentStore::BoardBeside m_board;
    QUuid m_activity;
    bool m_stopped = false;
    // Raised by every preview that shows layers and once before the result is placed;
    // a reveal stops as soon as it differs from the value it began with.
    int m_generation = 0;
    std::optional<QString> m_drawingID;
};
