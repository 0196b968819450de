#include "core/render/StrokePaint.h"

#include <QPainter>

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace StrokePaint {

Coverage coverage(const QPolygonF& points, double radius, double softness, double strength, const QRect& bounds)
{
    if (bounds.isEmpty() || points.isEmpty() || !std::isfinite(radius) || radius <= 0)
        return {};
    const double soft = std::isfinite(softness) ? std::clamp(softness, 0.0, 1.0) : 0;
    const double amount = std::isfinite(strength) ? std::clamp(strength, 0.0, 1.0) : 1;
    const int margin = int(std::ceil(radius)) + 2;
    const QRect region = points.boundingRect().toAlignedRect().adjusted(-margin, -margin, margin, margin)
                             .intersected(bounds);
    if (region.isEmpty())
        return {};

    // Distance of every pixel centre to the stroke's centre line: the line is
    // drawn one pixel wide as zeros, the distance transform measures the rest.
    cv::Mat line(region.height(), region.width(), CV_8UC1, cv::Scalar(255));
    // Far-off points are pulled in before rounding; OpenCV clips the lines.
    const auto local = [&](QPointF p) {
        return cv::Point(int(std::clamp(std::floor(p.x()), -1e7, 1e7)) - region.x(),
                         int(std::clamp(std::floor(p.y()), -1e7, 1e7)) - region.y());
    };
    if (points.size() == 1) {
        const cv::Point at = local(points.first());
        line.at<quint8>(std::clamp(at.y, 0, region.height() - 1), std::clamp(at.x, 0, region.width() - 1)) = 0;
    }
    for (qsizetype i = 1; i < points.size(); ++i)
        cv::line(line, local(points[i - 1]), local(points[i]), cv::Scalar(0), 1, cv::LINE_8);
    cv::Mat distance;
    cv::distanceTransform(line, distance, cv::DIST_L2, cv::DIST_MASK_PRECISE);

    // Full strength up to the inner radius, then a smooth fall to nothing at
    // the radius; a hard stroke keeps a one-pixel antialiased rim.
    const double inner = radius * (1 - soft);
    Coverage out{region, QImage(region.size(), QImage::Format_Alpha8)};
    for (int y = 0; y < region.height(); ++y) {
        const float* d = distance.ptr<float>(y);
        uchar* row = out.alpha.scanLine(y);
        for (int x = 0; x < region.width(); ++x) {
            double a;
            if (radius - inner < 1) {
                a = std::clamp(radius - d[x] + 0.5, 0.0, 1.0);
            } else {
                const double t = std::clamp((d[x] - inner) / (radius - inner), 0.0, 1.0);
                a = 1 - t * t * (3 - 2 * t);
            }
            row[x] = uchar(std::lround(a * amount * 255));
        }
    }
    return out;
}

void applyCoverage(QImage& image, const QImage& alpha, QPoint alphaOrigin, const QRect& region,
                   const std::optional<QColor>& paint)
{
    const QRect area = region.intersected(image.rect()).intersected(alpha.rect().translated(alphaOrigin));
    if (area.isEmpty())
        return;
    const QColor colour = paint ? *paint : QColor(Qt::black);
    QImage mask(area.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < area.height(); ++y) {
        const uchar* a = alpha.constScanLine(area.y() - alphaOrigin.y() + y) + (area.x() - alphaOrigin.x());
        QRgb* out = reinterpret_cast<QRgb*>(mask.scanLine(y));
        for (int x = 0; x < area.width(); ++x)
            out[x] = qPremultiply(qRgba(colour.red(), colour.green(), colour.blue(), a[x]));
    }
    QPainter painter(&image);
    if (!paint)
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    painter.drawImage(area.topLeft(), mask);
}

void freehand(QImage& image, const QPolygonF& points, double radius, double softness,
              const std::optional<QColor>& paint)
{
    if (image.isNull())
        return;
    const Coverage stroke = coverage(points, radius, softness, paint ? paint->alphaF() : 1, image.rect());
    applyCoverage(image, stroke.alpha, stroke.region.topLeft(), stroke.region, paint);
}

void erase(QImage& image, const QPainterPath& area)
{
    if (image.isNull() || area.isEmpty())
        return;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    painter.fillPath(area, Qt::black);
}

} // namespace StrokePaint
