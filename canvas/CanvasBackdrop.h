#pragma once

#include "canvas/BackdropDrawing.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

// The page as a canvas last drew it (the backdrop under its overlays), and the drawings
// the canvas runs off the main thread. Its rules, all here:
// - Holding: the bitmap was drawn for a state (its key), a page area and a scale. It stays
//   shown until its successor lands, also once stale (drawn for an earlier state) or while
//   coarse (a stand-in drawn first, at a fraction of the pixels).
// - Dropping: one backdrop drawing at a time; a newer one, or none wanted, cancels the one
//   under way, whose result then goes nowhere. The canvas's other drawings (the live
//   layers of a gesture, a crowd of outlines) are retired here the same way.
// - Waiting and quitting: nothing waits for a drawing. It holds only values, never the
//   canvas, so one cancelled (a newer one, the canvas closed) is left to return in its own
//   time, however long it queues on a busy pool, and what it returns goes nowhere. The
//   quit cancels every drawing and drains their pool within its bound.
// Main thread only.
class CanvasBackdrop {
public:
    CanvasBackdrop() = default;
    CanvasBackdrop(const CanvasBackdrop&) = delete;
    CanvasBackdrop& operator=(const CanvasBackdrop&) = delete;

    // --- The bitmap held
    const QImage& image() const { return m_image; }
    bool held() const { return !m_image.isNull(); }
    const QString& key() const { return m_key; }
    QRectF rect() const { return m_rect; } // the page area it covers
    double scale() const { return m_scale; }
    bool coarse() const { return m_coarse; }
    bool stale() const { return m_stale; }
    // How many sharp backdrops, and how many coarse stand-ins, were taken.
    int builds() const { return m_builds; }
    int standInBuilds() const { return m_standInBuilds; }
    // Whether the bitmap held shows the state `key`, sharp and not stale (at whatever
    // area and scale it was drawn).
    bool shows(const QString& key) const { return held() && m_key == key && !m_stale && !m_coarse; }
    // Takes a bitmap drawn for the state `key` over the page area `rect` at `scale`.
    void hold(QImage image, const QString& key, const QRectF& rect, double scale, bool coarse);
    // The bitmap held no longer shows the state: it stays shown until its successor lands.
    void markStale() { m_stale = true; }
    // The state `key` is the one held with everything drawn moved by `offset` (page
    // space): the bitmap shows it over its page area moved as much, drawn as sharp.
    void follow(const QString& key, QPointF offset);
    // Nothing is held any more.
    void forget();
    // The bitmap held when nothing else shares it, given up to be drawn over again (its
    // successor then goes to `hold`); a null image, and the bitmap kept, otherwise.
    QImage takeUnshared();

    // --- The backdrop drawing under way, one at a time
    struct Drawing {
        quint64 serial = 0;
        QString key;
        QRectF covered;
        double scale = 0;
        double ratio = 0;
        QSizeF view; // the backdrop's size in view points
        bool coarse = false; // the coarse stand-in is being drawn
        bool failed = false; // no bitmap could be made for it
        BackdropDrawing::Scene scene;
        BackdropDrawing::JobHandle job;
    };
    const Drawing* drawing() const { return m_drawing ? &*m_drawing : nullptr; }
    Drawing* drawing() { return m_drawing ? &*m_drawing : nullptr; }
    // Makes `drawing` the one under way, with a serial of its own; the one before is cancelled.
    Drawing& beginDrawing(Drawing drawing);
    // The drawing under way when its result for `serial` is still wanted; none otherwise.
    Drawing* drawingFor(quint64 serial);
    // The drawing under way is done: it is let go, its job kept by no one.
    void endDrawing() { m_drawing.reset(); }
    // The drawing under way, if any, is cancelled; its result goes nowhere.
    void cancelDrawing();

    // --- Every drawing of the canvas
    // A job's result is no longer wanted: it is cancelled.
    static void retire(const BackdropDrawing::JobHandle& job);
    // Cancels the backdrop drawing (the canvas closes); nothing waits for it.
    void stop() { cancelDrawing(); }

private:
    QImage m_image;
    QString m_key;
    QRectF m_rect;
    double m_scale = 1;
    bool m_coarse = false;
    bool m_stale = false;
    int m_builds = 0;
    int m_standInBuilds = 0;
    std::optional<Drawing> m_drawing;
    quint64 m_drawingSerial = 0;
};
