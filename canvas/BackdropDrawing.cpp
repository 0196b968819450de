#include "canvas/BackdropDrawing.h"

#include "core/Workers.h"
#include "core/render/Renderer.h"
#include "platform/Background.h"

#include <QCoreApplication>
#include <QPainter>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace BackdropDrawing {

namespace {

// The jobs started and not known to have finished, so that quitting can stop them.
struct Jobs {
    std::mutex mutex;
    std::vector<std::weak_ptr<Job>> jobs;

    static Jobs& shared()
    {
        static Jobs* jobs = [] {
            auto* made = new Jobs;
            // Drawings stop at their next drawable once the application quits; the quit
            // drains the shared pool they run on within its bound before the application's
            // objects (fonts, the picture cache) go. The post routine covers an
            // application that never ran its loop, whose object waits for that pool.
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, &cancelAll);
            Workers::whenQuitting(cancelAll);
            qAddPostRoutine(cancelAll);
            return made;
        }();
        return *jobs;
    }

    void remember(const JobHandle& job)
    {
        std::lock_guard lock(mutex);
        std::erase_if(jobs, [](const std::weak_ptr<Job>& weak) {
            const JobHandle held = weak.lock();
            return !held || held->finished();
        });
        jobs.push_back(job);
    }
};

} // namespace

void finish(Job& job) { job.m_finished.store(true); }

void cancelAll()
{
    Jobs& all = Jobs::shared();
    std::lock_guard lock(all.mutex);
    for (const auto& weak : all.jobs) {
        if (JobHandle job = weak.lock())
            job->cancel();
    }
    all.jobs.clear();
}

bool paint(QPainter& painter, const Scene& scene, QSizeF viewSize, QPointF pageOrigin, const std::atomic<bool>* cancel)
{
    painter.fillRect(QRectF(QPointF(0, 0), viewSize), scene.canvas);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.scale(scene.scale, scene.scale);
    painter.translate(-pageOrigin);
    const QRectF visible(pageOrigin, viewSize / scene.scale);
    Renderer renderer(scene.images, std::nullopt, false);
    renderer.setImmediate(true);
    renderer.setCancel(cancel);
    renderer.draw(scene.drawables, painter, visible);
    painter.setPen(QPen(scene.divider, scene.boardLine));
    painter.setBrush(Qt::NoBrush);
    for (const QRectF& board : scene.boards)
        painter.drawRect(board);
    painter.restore();
    return renderer.drewStandIns();
}

std::optional<Drawn> draw(const Scene& scene, const QRectF& covered, QSizeF viewSize, double ratio,
                          const std::atomic<bool>* cancel, QImage reused)
{
    const int w = std::max(1, int(std::lround(viewSize.width() * ratio)));
    const int h = std::max(1, int(std::lround(viewSize.height() * ratio)));
    const bool fits = reused.isDetached() && reused.size() == QSize(w, h)
        && reused.format() == QImage::Format_ARGB32_Premultiplied;
    QImage image = fits ? std::move(reused) : QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    Drawn drawn;
    {
        QPainter painter(&image);
        painter.scale(ratio, ratio);
        drawn.standIns = paint(painter, scene, viewSize, covered.topLeft(), cancel);
    }
    if (cancel && cancel->load())
        return std::nullopt;
    image.setDevicePixelRatio(ratio);
    drawn.image = std::move(image);
    return drawn;
}

std::optional<Drawn> drawLive(const LiveScene& scene, QSize pixels, const QTransform& pageToDevice,
                              const QRectF& visible, double ratio, const std::atomic<bool>* cancel)
{
    Renderer renderer(scene.images, std::nullopt, false);
    renderer.setImmediate(true);
    renderer.setCancel(cancel);
    Drawn drawn;
    drawn.image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    if (drawn.image.isNull())
        return std::nullopt;
    drawn.image.fill(scene.canvas);
    renderer.drawInto(scene.below, drawn.image, pageToDevice, visible);
    drawn.image.setDevicePixelRatio(ratio);
    if (!scene.above.isEmpty()) {
        drawn.above = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        if (drawn.above.isNull())
            return std::nullopt;
        drawn.above.fill(Qt::transparent);
        renderer.drawInto(scene.above, drawn.above, pageToDevice, visible);
        drawn.above.setDevicePixelRatio(ratio);
    }
    if (cancel && cancel->load())
        return std::nullopt;
    drawn.standIns = renderer.drewStandIns();
    return drawn;
}

JobHandle run(QObject* context, std::function<std::optional<Drawn>(const std::atomic<bool>* cancel)> work,
              std::function<void(const std::optional<Drawn>&)> done)
{
    auto job = std::make_shared<Job>();
    Jobs::shared().remember(job);
    Background::run(
        &Workers::pool(Workers::Pool::shared), context,
        [job, work = std::move(work)]() -> std::optional<Drawn> {
            std::optional<Drawn> drawn;
            if (!job->flag()->load())
                drawn = work(job->flag());
            finish(*job);
            return drawn;
        },
        [job, done = std::move(done)](const std::optional<Drawn>& drawn) {
            if (!job->flag()->load())
                done(drawn);
        });
    return job;
}

} // namespace BackdropDrawing
