#include "tests/support/TestSupport.h"

#include "core/formats/svg/SVGReader.h"
#include "core/geometry/Compose.h"
#include "core/render/Renderer.h"
#include "core/render/text/TextOutline.h"

#include <QThread>

#include <optional>

namespace {

TextRun labelRun(int number, double size)
{
    TextRun run;
    run.string = QStringLiteral("Lorem ipsum %1").arg(number);
    run.fontName = QStringLiteral("DejaVuSans");
    run.size = size;
    return run;
}

QByteArray labelsSvg(int count)
{
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"400\">";
    for (int i = 0; i < count; ++i)
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" font-family=\"DejaVu Sans\" font-size=\"%3\">Lorem ipsum %4</text>")
                   .arg(i * 37 % 300)
                   .arg(20 + i * 53 % 370)
                   .arg(8 + i % 3)
                   .arg(i * 7919)
                   .toUtf8();
    return svg + "</svg>";
}

} // namespace

// Drawings of many short texts: glyph outlines are made once per glyph of a face at a
// size for the whole process, reading measures without outlining, and a drawn short
// text keeps its glyph runs, not its outline.
class TestManyTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!FontService::shared().resolve(QStringLiteral("DejaVuSans")))
            QSKIP("DejaVu Sans (fonts-dejavu-core) is not installed");
    }

    void glyphOutlinesAreMadeOncePerFaceAndSize_data()
    {
        QTest::addColumn<QList<double>>("sizes");
        QTest::newRow("one size") << QList<double>{12};
        QTest::newRow("three sizes") << QList<double>{9, 13, 25};
    }

    // Hundreds of texts of the same dozen letters and digits at a few sizes need the
    // outlines of those glyphs at those sizes only, however many texts there are.
    void glyphOutlinesAreMadeOncePerFaceAndSize()
    {
        QFETCH(QList<double>, sizes);
        const TextOutline::GlyphOutlineCounts before = TextOutline::glyphOutlineCounts();
        for (int i = 0; i < 600; ++i) {
            const TextLayout laidOut = TextOutline::layout(labelRun(i * 7919, sizes[i % sizes.size()]), 0);
            QVERIFY(!laidOut.isEmpty());
        }
        const TextOutline::GlyphOutlineCounts after = TextOutline::glyphOutlineCounts();
        QVERIFY(after.requested - before.requested >= 600 * 12);
        // Nine letters, the space and ten digits: at most 20 glyphs a size.
        QVERIFY2(after.made - before.made <= 20 * sizes.size(),
                 qPrintable(QString::number(after.made - before.made)));
        QVERIFY(after.held <= before.held + 20 * sizes.size());
    }

    // Reading an SVG file measures its texts for their frames without outlining a glyph,
    // and the frames are the ones a full layout gives.
    void readingTextsMakesNoOutlines()
    {
        const qint64 requested = TextOutline::glyphOutlineCounts().requested;
        const auto result = SVGReader().read(labelsSvg(300));
        QVERIFY(result.ok());
        QCOMPARE(TextOutline::glyphOutlineCounts().requested, requested);
        const LayerList& layers = result->document.pages.first().layers;
        QCOMPARE(layers.size(), 300);
        for (const Layer& layer : layers) {
            QVERIFY(layer.kind.isText());
            const TextLayout whole = TextOutline::layout(layer.kind.text, 0);
            QVERIFY(std::abs(layer.frame.height() - whole.naturalSize.height()) < 1e-6);
            QVERIFY(std::abs(layer.frame.width() - (whole.naturalSize.width() + 0.01)) < 1e-6);
        }
    }

    // Once a page of short texts is drawn, its texts hold their glyph runs only: the
    // outline each was painted with was made for the paint and let go.
    void drawnShortTextsHoldNoOutline()
    {
        const auto result = SVGReader().read(labelsSvg(300));
        QVERIFY(result.ok());
        const QList<Drawable> drawables = Compose::flatten(result->document.pages.first().layers);
        QCOMPARE(drawables.size(), 300);
        const Renderer renderer({}, std::nullopt, false);
        QImage image(800, 800, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        renderer.drawInto(drawables, image, QTransform::fromScale(2, 2), QRectF(0, 0, 400, 400));
        int dark = 0;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        QVERIFY(dark > 1000);
        for (const Drawable& d : drawables) {
            QVERIFY(d.textLayout);
            QCOMPARE(d.textLayout->pieces.size(), 1);
            QVERIFY(!d.textLayout->pieces.first().holdsOutline());
        }
    }

    // Texts are laid out on pool threads and drawn later on others: a layout made on a
    // thread that has since ended (taking its font library with it) still draws, short
    // and long texts alike, the outline it had when laid out.
    void textsLaidOutOnAnEndedThreadStillDraw_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("repeats");
        QTest::newRow("short") << 1234 << 1;
        QTest::newRow("long") << 56789 << 400;
    }

    void textsLaidOutOnAnEndedThreadStillDraw()
    {
        QFETCH(int, number);
        QFETCH(int, repeats);
        TextRun run = labelRun(number, 11);
        run.string = QStringList(repeats, run.string).join(QLatin1Char(' '));
        const TextLayout here = TextOutline::layout(run, 300);
        std::optional<TextLayout> there;
        QThread* thread = QThread::create([&] { there = TextOutline::layout(run, 300); });
        thread->start();
        QVERIFY(thread->wait(10000));
        delete thread;
        QVERIFY(there && !there->isEmpty());
        QCOMPARE(there->pieces.size(), here.pieces.size());
        QCOMPARE(there->pieces.size() > 1, repeats > 1);
        for (qsizetype i = 0; i < here.pieces.size(); ++i)
            QCOMPARE(there->pieces[i].drawn(), here.pieces[i].drawn());
        QCOMPARE(there->outline(), here.outline());
    }

    // A short text's outline made for a paint is the one it would keep, bounds and all.
    void drawnOutlineIsTheKeptOne()
    {
        const TextLayout laidOut = TextOutline::layout(labelRun(4711, 17), 0);
        QCOMPARE(laidOut.pieces.size(), 1);
        const TextLayout::Piece& piece = laidOut.pieces.first();
        const QPainterPath drawn = piece.drawn();
        QVERIFY(!piece.holdsOutline());
        QVERIFY(drawn.elementCount() > 100);
        QCOMPARE(drawn.boundingRect(), piece.bounds);
        QCOMPARE(piece.estimatedElements(), drawn.elementCount());
        QCOMPARE(drawn, piece.path());
        QVERIFY(piece.holdsOutline());
        QCOMPARE(laidOut.outline(), drawn);
    }
};

TQ_TEST_MAIN(TestManyTexts)
#include "tst_manytexts.moc"
