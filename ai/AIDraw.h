#pragma once

#include "core/Result.h"
#include "core/imaging/ImageStats.h"
#include "core/model/Layer.h"
#include "models/ModelConnector.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

// AI Draw's tracer: redraws a bitmap picture as vector layers by asking a model for
// document commands over several scored passes. It knows nothing of windows or
// documents; the AI Draw command turns its progress lines into working notes and its
// previews into a group growing on the canvas.
//
// A run measures the picture and refuses photographs, scores an empty page as the
// baseline, asks for five first drawings at once and keeps the best (the opening),
// then asks for up to five redraws, keeping a pass only when it scores strictly
// better. It stops at the first pass that does not improve, at a score of 0.55 or
// more, or after the sixth pass; a local tidy-up then runs and is kept only when it
// scores better again.
namespace AIDraw {

// The best drawing of a finished run.
struct Outcome {
    struct Tidied {
        LayerList layers; // the tidied drawing, same coordinates as `Outcome::layers`
        double from = 0;  // the tidy-up's start score
        double to = 0;    // its end score
        int tries = 0;    // how many attempts it made
    };

    // The top-level layers of the best pass in the coordinates of the drawing area
    // ((0, 0) to the size given to `trace`). Always the best pass's layers, also when
    // the tidy-up was kept.
    LayerList layers;
    double score = 0;      // 0-1: the tidy-up's end score when kept, else the best pass's
    int passes = 0;        // the last pass that ran, the opening being pass 1 (1-6)
    QString say;           // the last non-empty text of any reply; empty when none had one
    QList<double> scores;  // every scored pass, in order, kept or not
    std::optional<Tidied> tidied; // only when the tidy-up beat the best pass
};

// The tracer's own refusals.
struct Refusal {
    enum class Kind { notWorthTracing, nothingDrawn };
    Kind kind = Kind::nothingDrawn;
    ImageStats::Verdict verdict = ImageStats::Verdict::Photograph; // what notWorthTracing measured

    static Refusal notWorthTracing(ImageStats::Verdict verdict) { return {Kind::notWorthTracing, verdict}; }
    static Refusal nothingDrawn() { return {Kind::nothingDrawn, ImageStats::Verdict::LineArt}; }
    // The text shown to the user (the same for every verdict).
    QString description() const;
};

// The run was cancelled at one of its checks (before a request or the tidy-up).
struct Cancelled {
    QString description() const;
};

// Why a run ended without an outcome: a refusal, the model client's failure (of
// whichever pass it happened in) or cancellation.
struct Error {
    std::variant<Refusal, ModelConnector::Failure, Cancelled> reason;

    bool cancelled() const { return std::holds_alternative<Cancelled>(reason); }
    const Refusal* refusal() const { return std::get_if<Refusal>(&reason); }
    const ModelConnector::Failure* failure() const { return std::get_if<ModelConnector::Failure>(&reason); }
    QString description() const;
};

using Progress = std::function<void(const QString& line)>;
using Preview = std::function<void(const LayerList& layers)>;
using Finished = std::function<void(Result<Outcome, Error>)>;

// One tracing run in flight, as its caller holds it (keep it in a QPointer). It
// deletes itself after `done` has been called.
class Run : public QObject {
    Q_OBJECT
public:
    // Stops the run at its next check and cancels the requests in flight (they fail
    // as the model client reports a cancelled request). The tidy-up, once started, is
    // not interrupted: the run waits for it and then finishes normally.
    void cancel();
    bool cancelled() const { return m_cancelled; }

    // Made by `trace`, as a child of the caller's context.
    explicit Run(QObject* context);

Q_SIGNALS:
    // Emitted by the first `cancel()`.
    void cancelRequested();

private:
    bool m_cancelled = false;
};

// Traces `source` (the picture as the user sees it) into a drawing of `size` page
// units (the picture layer's frame size). Returns at once; the picture is measured,
// scaled and encoded off the main thread, and the requests start after that. `progress` gets one line of text at a time and
// `preview` the top-level layers of each kept pass right after it is kept; `done` is
// called exactly once at the end. All three are called on the main thread, in order,
// never concurrently, and not at all once `context` is destroyed (the run then stops
// and cancels its requests). Main thread.
Run* trace(const QImage& source, const QSizeF& size, const ModelConnector& connector, QObject* context,
           Progress progress, Preview preview, Finished done);

} // namespace AIDraw
