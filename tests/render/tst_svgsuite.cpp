#include "tests/support/TestSupport.h"

#include "core/Workers.h"
#include "core/formats/svg/SVGReader.h"
#include "core/render/Renderer.h"

#include <QFile>
#include <QFontDatabase>
#include <QMap>
#include <QSet>
#include <QtConcurrent>

// Fidelity against outside reference renderings: each case of the SVG suite
// is read, drawn at its reference picture's size and compared pixel by pixel.
// A pixel differs when a premultiplied component is off by more than 40 of
// 255; a case passes when at most 2% of its pixels differ (anti-aliasing
// differs between renderers). The pass rate per category is reported with the failing cases and
// their share of differing pixels. Every case's result is pinned: the cases known to fail are
// listed by name below, so a case that starts failing, or starts passing, fails the test until
// the list says so.
class TestSvgSuite : public QObject {
    Q_OBJECT

private:
    struct Case {
        QString svg;
        QString png;
    };

    static QStringList splitCsv(const QString& line)
    {
        QStringList fields;
        QString field;
        bool quoted = false;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar c = line[i];
            if (c == QLatin1Char('"')) {
                if (quoted && i + 1 < line.size() && line[i + 1] == QLatin1Char('"'))
                    field += c, ++i;
                else
                    quoted = !quoted;
            } else if (c == QLatin1Char(',') && !quoted) {
                fields << field;
                field.clear();
            } else {
                field += c;
            }
        }
        fields << field;
        return fields;
    }

    static QList<Case> cases()
    {
        QFile manifest(tq::test::sharedPath(QStringLiteral("fixtures/svg-suite/manifest.csv")));
        if (!manifest.open(QIODevice::ReadOnly))
            return {};
        QList<Case> all;
        const QStringList lines = QString::fromUtf8(manifest.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QStringList fields = splitCsv(lines[i].trimmed());
            if (fields.size() >= 2)
                all.append({fields[0], fields[1]});
        }
        return all;
    }

    static std::optional<QImage> draw(const QByteArray& svg, QSize size)
    {
        const auto read = SVGReader().read(svg);
        if (!read.ok() || read->document.pages.isEmpty())
            return std::nullopt;
        // A drawing that states no size is shown whole, as placing it would.
        std::optional<QRectF> bounds;
        if (read->size)
            bounds = QRectF(QPointF(0, 0), *read->size);
        const Renderer renderer(read->images, std::nullopt, false);
        const std::optional<QImage> image =
            renderer.render(read->document.pages.first(), std::max(size.width(), size.height()), bounds);
        if (!image)
            return std::nullopt;
        return image->size() == size ? *image : image->scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }

    // The share of pixels that differ, or 1 when nothing could be drawn.
    static double difference(const std::optional<QImage>& drawn, const QImage& reference)
    {
        if (!drawn || drawn->size() != reference.size())
            return 1;
        const QImage a = drawn->convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage b = reference.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        qint64 differing = 0;
        for (int y = 0; y < a.height(); ++y) {
            const QRgb* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
            const QRgb* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
            for (int x = 0; x < a.width(); ++x) {
                const int d = std::max({qAbs(qRed(ra[x]) - qRed(rb[x])), qAbs(qGreen(ra[x]) - qGreen(rb[x])),
                                        qAbs(qBlue(ra[x]) - qBlue(rb[x])), qAbs(qAlpha(ra[x]) - qAlpha(rb[x]))});
                differing += d > kComponentTolerance;
            }
        }
        return double(differing) / (qint64(a.width()) * a.height());
    }

    struct Outcome {
        QString category;
        QString name;
        double difference = 1;
        bool readable = false;
    };

    static Outcome run(const Case& c)
    {
        Outcome outcome{c.svg.section(QLatin1Char('/'), 1, 1), c.svg.section(QLatin1Char('/'), 2), 1, false};
        QFile svg(tq::test::sharedPath(QStringLiteral("fixtures/svg-suite/") + c.svg));
        const QImage reference(tq::test::sharedPath(QStringLiteral("fixtures/svg-suite/") + c.png));
        outcome.readable = svg.open(QIODevice::ReadOnly) && !reference.isNull();
        if (outcome.readable)
            outcome.difference = difference(draw(svg.readAll(), reference.size()), reference);
        return outcome;
    }

private Q_SLOTS:
    // The references were drawn with the suite's own fonts.
    void initTestCase()
    {
        TQ_SKIP_WITHOUT_SHARED(QStringLiteral("fixtures/svg-suite"));
        for (const char* name : {"NotoSans-Regular.ttf", "NotoSans-Bold.ttf"})
            QVERIFY(QFontDatabase::addApplicationFont(
                        tq::test::sharedPath(QStringLiteral("fixtures/svg-suite/fonts/") + QLatin1String(name))) >= 0);
    }

    void passRatePerCategory()
    {
        const QList<Case> all = cases();
        QVERIFY2(all.size() > 200, "the SVG suite's manifest is missing");
        // On the shared pool, as the application's drawings run: the raster engine's pieces of
        // their fills need free threads in Qt's global pool.
        const QList<Outcome> outcomes = QtConcurrent::blockingMapped(&Workers::pool(Workers::Pool::shared), all, &TestSvgSuite::run);
        QMap<QString, std::pair<int, int>> tally; // category: passed, total
        QMap<QString, QStringList> failing;
        QStringList newlyFailing;
        QStringList newlyPassing;
        int passed = 0;
        for (const Outcome& outcome : outcomes) {
            QVERIFY2(outcome.readable, qPrintable(outcome.name));
            const bool ok = outcome.difference <= kCaseTolerance;
            if (ok && knownFailures().contains(outcome.name))
                newlyPassing << outcome.name;
            if (!ok && !knownFailures().contains(outcome.name))
                newlyFailing << outcome.name;
            tally[outcome.category].first += ok;
            tally[outcome.category].second += 1;
            passed += ok;
            if (!ok)
                failing[outcome.category] << QStringLiteral("%1 (%2%)").arg(outcome.name).arg(qRound(outcome.difference * 100));
        }
        for (auto it = tally.cbegin(); it != tally.cend(); ++it)
            qInfo("%s: %d of %d pass (%.0f%%); failing: %s", qPrintable(it.key()), it->first, it->second,
                  100.0 * it->first / it->second, qPrintable(failing.value(it.key()).join(QStringLiteral(", "))));
        qInfo("all: %d of %d pass (%.0f%%)", passed, int(outcomes.size()), 100.0 * passed / outcomes.size());
        QVERIFY2(newlyFailing.isEmpty(), qPrintable(QStringLiteral("cases that now fail: ") + newlyFailing.join(QStringLiteral(", "))));
        QVERIFY2(newlyPassing.isEmpty(), qPrintable(QStringLiteral("cases that now pass (take them off the known failures): ")
                                                    + newlyPassing.join(QStringLiteral(", "))));
        QCOMPARE(passed, int(outcomes.size() - knownFailures().size()));
    }

private:
    static constexpr int kComponentTolerance = 40;
    static constexpr double kCaseTolerance = 0.02;

    // Mostly what the layer model cannot hold yet: masks of pictures or of masks, patterns,
    // focal points, round caps and joins, external documents.
    static const QSet<QString>& knownFailures()
    {
        static const QSet<QString> names = {
            // masking
            QStringLiteral("mask/mask-on-self-with-mask-type=alpha.svg"),
            QStringLiteral("mask/with-image.svg"),
            // paint servers
            QStringLiteral("radialGradient/attributes-via-xlink-href.svg"),
            // painting
            QStringLiteral("fill-opacity/with-pattern.svg"),
            QStringLiteral("fill/pattern-on-shape.svg"),
            QStringLiteral("stroke-opacity/with-pattern.svg"),
            QStringLiteral("stroke/control-points-clamping-2.svg"),
            // structure
            QStringLiteral("image/external-jpeg.svg"),
            QStringLiteral("image/external-svg.svg"),
            QStringLiteral("image/no-width.svg"),
            QStringLiteral("image/raster-image-and-size-with-odd-numbers.svg"),
            QStringLiteral("image/width-and-height-set-to-auto.svg"),
            QStringLiteral("style/external-CSS.svg"),
            QStringLiteral("svg/elements-via-ENTITY-reference-1.svg"),
            QStringLiteral("svg/negative-size.svg"),
            QStringLiteral("svg/no-size.svg"),
        };
        return names;
    }
};

TQ_TEST_MAIN(TestSvgSuite)
#include "tst_svgsuite.moc"
