#include "tests/support/TestSupport.h"

#include "core/formats/sketch/SketchReader.h"
#include "core/render/Renderer.h"
#include "core/source/ZipArchive.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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
// Each document is also read in the form Sketch 48 (document format 97) saved it in,
// rewritten here: shape points in a nested "path", overrides as the older dictionary.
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

    static void insertOverride(QJsonObject& dictionary, QStringList path, const QString& property, const QJsonValue& value)
    {
        const QString id = path.takeFirst();
        if (!path.isEmpty()) {
            QJsonObject inner = dictionary.value(id).toObject();
            insertOverride(inner, path, property, value);
            dictionary.insert(id, inner);
        } else if (property == QLatin1StringView("symbolID")) {
            QJsonObject inner = dictionary.value(id).toObject();
            inner.insert(QStringLiteral("symbolID"), value);
            dictionary.insert(id, inner);
        } else if (property == QLatin1StringView("stringValue") || property == QLatin1StringView("image")) {
            dictionary.insert(id, value);
        }
    }

    static QJsonObject olderLayer(QJsonObject layer)
    {
        static const QStringList shapes{QStringLiteral("shapePath"), QStringLiteral("rectangle"), QStringLiteral("oval"),
                                        QStringLiteral("triangle"), QStringLiteral("star"), QStringLiteral("polygon")};
        if (shapes.contains(layer.value(QLatin1StringView("_class")).toString()) && layer.contains(QLatin1StringView("points"))) {
            layer.insert(QStringLiteral("path"), QJsonObject{{QStringLiteral("_class"), QStringLiteral("path")},
                                                             {QStringLiteral("isClosed"), layer.take(QStringLiteral("isClosed"))},
                                                             {QStringLiteral("points"), layer.take(QStringLiteral("points"))}});
        }
        if (layer.contains(QLatin1StringView("overrideValues"))) {
            QJsonObject dictionary;
            for (const QJsonValue& entry : layer.take(QStringLiteral("overrideValues")).toArray()) {
                const QString name = entry.toObject().value(QLatin1StringView("overrideName")).toString();
                const qsizetype split = name.lastIndexOf(QLatin1Char('_'));
                if (split > 0)
                    insertOverride(dictionary, name.left(split).split(QLatin1Char('/')), name.mid(split + 1),
                                   entry.toObject().value(QLatin1StringView("value")));
            }
            layer.insert(QStringLiteral("overrides"), dictionary);
        }
        QJsonArray children;
        for (const QJsonValue& child : layer.value(QLatin1StringView("layers")).toArray())
            children.append(olderLayer(child.toObject()));
        if (layer.contains(QLatin1StringView("layers")))
            layer.insert(QStringLiteral("layers"), children);
        return layer;
    }

    // The archive with its pages written as Sketch 48 wrote them.
    static QByteArray olderForm(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const auto zip = ZipReader::open(file.readAll());
        if (!zip)
            return {};
        ZipWriter writer;
        for (const QString& name : (*zip)->names()) {
            QByteArray bytes = (*zip)->read(name, 64 << 20).valueOr(QByteArray());
            if (name.startsWith(QLatin1StringView("pages/")))
                bytes = QJsonDocument(olderLayer(QJsonDocument::fromJson(bytes).object())).toJson(QJsonDocument::Compact);
            writer.add(name, bytes, true);
        }
        return writer.finish().valueOr(QByteArray());
    }

private Q_SLOTS:
    void matchesPreview_data()
    {
        TQ_SKIP_WITHOUT_SHARED(QStringLiteral("fixtures/sketch/reference-59"));
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("older");
        for (const char* name : {"groups", "images", "shapes", "symbol-overrides", "symbols", "text"}) {
            QTest::newRow(name) << QString::fromLatin1(name) << false;
            QTest::addRow("%s, as Sketch 48 saved it", name) << QString::fromLatin1(name) << true;
        }
    }

    void matchesPreview()
    {
        QFETCH(QString, name);
        QFETCH(bool, older);
        const QString folder = QStringLiteral("fixtures/sketch/reference-59/");
        const QImage preview(tq::test::sharedPath(folder + name + QStringLiteral("-preview.png")));
        QVERIFY(!preview.isNull());
        SketchReader reader;
        const QString path = tq::test::sharedPath(folder + name + QStringLiteral(".sketch"));
        const auto document = older ? reader.read(olderForm(path)) : reader.read(path);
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
