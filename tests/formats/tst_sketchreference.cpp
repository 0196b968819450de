#include "tests/support/TestSupport.h"

#include "core/formats/sketch/SketchReader.h"
#include "core/render/Renderer.h"

#include <QImage>
#include <QPainter>
#include <QSet>

#include <cmath>

// Fidelity against the previews the writing program stored with real documents:
// each document's page is drawn over the preview's area at its size and compared
// pixel by pixel, both laid on white. Text is drawn with other fonts than the
// previews', so the areas of text layers are not compared. A pixel differs when a
// component is off by more than 40 of 255; a document passes when at most 1% of its
// compared pixels differ. Every document's result is pinned: those known to fail
// are listed by name, so one that starts failing, or passing, fails the test.
class TestSketchReference : public QObject {
    Q_OBJECT

    static constexpr int kComponentTolerance = 40;
    static constexpr double kTolerance = 0.01;

    static const QSet<QString>& knownFailures()
    {
        // None at present: every document matches its preview.
        static const QSet<QString> names;
        return names;
    }

    static void collectText(const LayerList& layers, QPointF origin, QList<QRectF>& out)
    {
        for (const Layer& layer : layers) {
            const QRectF frame = layer.frame.translated(origin);
            if (layer.kind.isText())
                out.append(frame);
            collectText(layer.kind.children, frame.topLeft(), out);
        }
    }

    // The writer frames a preview by what each layer paints: its box, its borders'
    // reach outside the box, and each shadow cast from that outline (moved by its
    // offset, grown by its blur and spread), rounded out to whole points; an artboard
    // clips what it holds.
    static QRectF paintedArea(const Layer& layer, QPointF origin)
    {
        const QRectF box = layer.frame.translated(origin);
        double border = 0;
        for (const Border& b : layer.borders) {
            if (b.position != BorderPosition::Inside)
                border = std::max(border, b.position == BorderPosition::Outside ? b.thickness : b.thickness / 2);
        }
        const QRectF outline = box.adjusted(-border, -border, border, border);
        QRectF area = outline;
        for (const Shadow& s : layer.shadows) {
            const double reach = std::max(0.0, s.blur + s.spread);
            area = area.united(outline.translated(s.offsetX, s.offsetY).adjusted(-reach, -reach, reach, reach));
        }
        if (layer.isArtboard)
            return area;
        for (const Layer& child : layer.kind.children)
            area = area.united(paintedArea(child, box.topLeft()));
        return area;
    }

    static QRectF previewFrame(const Page& page)
    {
        QRectF bounds;
        for (const Layer& layer : page.layers)
            bounds = bounds.united(paintedArea(layer, QPointF(0, 0)));
        return QRectF(QPointF(std::floor(bounds.left()), std::floor(bounds.top())),
                      QPointF(std::ceil(bounds.right()), std::ceil(bounds.bottom())));
    }

    static QImage onWhite(const QImage& image, QSize size)
    {
        QImage out(size, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::white);
        QPainter painter(&out);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(0, 0), size), image);
        return out;
    }

private Q_SLOTS:
    void matchesPreview_data()
    {
        TQ_SKIP_WITHOUT_SHARED(QStringLiteral("fixtures/sketch/reference-59"));
        QTest::addColumn<QString>("name");
        for (const char* name : {"groups", "images", "shapes", "symbol-overrides", "symbols", "text"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void matchesPreview()
    {
        QFETCH(QString, name);
        const QString folder = QStringLiteral("fixtures/sketch/reference-59/");
        const QImage preview(tq::test::sharedPath(folder + name + QStringLiteral("-preview.png")));
        QVERIFY(!preview.isNull());
        SketchReader reader;
        const auto document = reader.read(tq::test::sharedPath(folder + name + QStringLiteral(".sketch")));
        QVERIFY2(document.ok(), document.ok() ? "" : qPrintable(document.error().message));
        const Page& page = document->pages.first();
        const QRectF bounds = previewFrame(page);
        const Renderer renderer(reader.images(), std::nullopt, false);
        const std::optional<QImage> drawn =
            renderer.render(page, std::max(preview.width(), preview.height()), bounds);
        QVERIFY(drawn);
        const QImage a = onWhite(*drawn, preview.size());
        const QImage b = onWhite(preview, preview.size());

        QList<QRectF> texts;
        collectText(page.layers, QPointF(0, 0), texts);
        const QTransform toImage = QTransform::fromScale(preview.width() / bounds.width(), preview.height() / bounds.height())
                                       .translate(-bounds.x(), -bounds.y());
        QImage skip(preview.size(), QImage::Format_Grayscale8);
        skip.fill(0);
        {
            QPainter painter(&skip);
            for (const QRectF& text : texts) // the whole band of lines the text may run along
                painter.fillRect(QRectF(0, toImage.mapRect(text).y(), preview.width(), toImage.mapRect(text).height()), Qt::white);
        }
        qint64 compared = 0, differing = 0;
        for (int y = 0; y < a.height(); ++y) {
            const QRgb* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
            const QRgb* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
            const uchar* rs = skip.constScanLine(y);
            for (int x = 0; x < a.width(); ++x) {
                if (rs[x])
                    continue;
                ++compared;
                const int d = std::max({qAbs(qRed(ra[x]) - qRed(rb[x])), qAbs(qGreen(ra[x]) - qGreen(rb[x])),
                                        qAbs(qBlue(ra[x]) - qBlue(rb[x]))});
                differing += d > kComponentTolerance;
            }
        }
        const double share = compared ? double(differing) / double(compared) : 0;
        qInfo("%s: %lld of %lld compared pixels differ (%.1f%%)", qPrintable(name), differing, compared, share * 100);
        const bool ok = share <= kTolerance;
        if (knownFailures().contains(name))
            QVERIFY2(!ok, "now matches its preview: take it off the known failures");
        else
            QVERIFY2(ok, qPrintable(QStringLiteral("%1% of the pixels differ").arg(share * 100, 0, 'f', 1)));
    }
};

TQ_TEST_MAIN(TestSketchReference)
#include "tst_sketchreference.moc"
