#pragma once

#include "ai/BoardBeside.h"
#include "core/model/Layer.h"
#include "core/model/Page.h"
#include "document/DocumentStore.h"
#include "models/ModelConnector.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace AIDraw {
struct Outcome;
struct Error;
class Run;
}

// One AI Draw run of a store, from its start to its summary: what the command captured
// at its start and what the preparation, the tracer's previews, the reveals and the
// result share. The preparation's answer, the tracer's callbacks, the reveal steps and
// the Stop action each hold the run; every one of them does nothing once the store is
// gone or the run has ended. Main thread.
class AIDrawRun : public std::enable_shared_from_this<AIDrawRun> {
public:
    // The pause between reveal steps: `fresh` while a new group fills, `later` when a
    // later pass replaces a group's contents (90 ms and 60 ms). Shared by every run;
    // tests shorten them.
    struct Pauses {
        std::chrono::milliseconds fresh{90};
        std::chrono::milliseconds later{60};
    };
    static Pauses pauses();
    static void setPauses(Pauses pauses);

    // Makes the run of the picture layer `taken`, whose stored picture is `stored`, and
    // begins its activity ("AI Draw", with Stop). The picture as shown is made off the
    // main thread; then, with the picture still on the page as it was, the board is made
    // and the tracer started.
    static void start(DocumentStore& store, const Layer& taken, const QByteArray& stored,
                      const ModelConnector::Settings& settings);

    // The summary of a placed drawing: "Drew 12 shapes, 47% match after 3 passes
    // (31 → 44 → 40)"; the list of pass scores only with two or more of them.
    static QString summary(int layerCount, double score, int passes, const QList<double>& scores);
    // A score as a whole percentage, halves away from zero.
    static int percent(double score);

    // Whether the board holds nothing but empty groups on the page: what a run that
    // stops or fails takes back.
    static bool abandoned(const Page& page, const QString& board);

    AIDrawRun(DocumentStore& store, Layer taken, ModelConnector::Settings settings);

    // Until its activity ends.
    bool running() const { return !m_ended; }
    // Whether leaving now would take back everything the run changed: it has made no
    // board yet, or its board on the current page holds nothing but empty groups.
    bool leavesNothing() const;
    // How many times the run's own changes marked the document changed.
    int marks() const { return m_marks; }
    // What closing the window or the application does: the run stops at once and for
    // good, and takes its board back when nothing shows on it, as Stop does. Its activity
    // is left to the caller to end.
    void leave();

private:
    void prepared(const std::optional<QImage>& shown);
    void stop();
    void preview(const LayerList& layers);
    // Shows the first `shown` layers in the group, then the next after the pause, while
    // the generation stays the one the reveal began with.
    void reveal(LayerList layers, QString group, int generation, int shown, std::chrono::milliseconds pause);
    void place(const AIDraw::Outcome& outcome);
    // Ends a run the tracer did not finish: Stop (or a cancellation), else a failure.
    void end(const AIDraw::Error& error);
    // Ends the activity (and the run) with `text`; `failed` as the chat takes it.
    void endActivity(const QString& text, const QStringList& applied, const QString& noun, bool failed);
    // The drawing group as it first goes onto the page.
    Layer drawingGroup(const LayerList& children, const QRectF& frame) const;
    // One page change "AI Draw" that puts the group on the board, in front of what it
    // holds; whether it went in (not when the board is off the current page).
    bool insertDrawing(const Layer& group);
    // Where the drawing's area starts on the board: the picture's offset within its own board.
    QPointF base() const;
    // Removes the board when the run left nothing on it.
    void cleanUp();
    // Makes a change of the run's own, counting the marks it leaves on the document.
    void changing(const std::function<void()>& change);

    QPointer<DocumentStore> m_store;
    Layer m_taken; // the picture layer as the run took it
    ModelConnector::Settings m_settings;
    QRectF m_frame; // the picture's frame when the board was made, in its parent's space
    std::optional<DocumentStore::BoardBeside> m_board;
    QPointer<AIDraw::Run> m_trace;
    QUuid m_activity;
    bool m_stopped = false;
    bool m_ended = false;
    int m_marks = 0;
    // Raised by every preview that shows layers and once before the result is placed;
    // a reveal stops as soon as it differs from the value it began with.
    int m_generation = 0;
    std::optional<QString> m_drawingID;
};
