#include "tests/support/TestSupport.h"

#include "core/geometry/Compose.h"
#include "core/render/Renderer.h"
#include "core/render/text/TextOutline.h"

#include <QPainter>

#include <thread>
#include <vector>

namespace {

QString words(int letters)
{
    static const QStringList list =
        QStringLiteral("quiet amber rivers hold seven jovial wizards and boxing foxes").split(QLatin1Char(' '));
    QString text;
    for (int i = 0; text.size() < letters; ++i)
        text += list[(i * 5 + i / 4) % list.size()] + QLatin1Char(' ');
    text.truncate(letters);
    return text;
}

TextRun runOf(int letters)
{
    TextRun run;
    run.string = words(letters);
    run.fontName = QStringLiteral("DejaVuSans");
    run.size = 14;
    return run;
}

bool sameImages(const QImage& a, const QImage& b, int tolerance, QString* where)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qAlpha(p) - qAlpha(q)) > tolerance) {
                *where = QStringLiteral("(%1, %2)").arg(x).arg(y);
                return false;
            }
        }
    }
    return true;
}

} // namespace

// Long texts: laid out in pieces of lines whose outlines are made when first drawn, so
// tiles drawing a part of the text meet only their pieces.
class TestLongText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!FontService::shared().resolve(QStringLiteral("DejaVuSans")))
            QSKIP("DejaVu Sans (fonts-dejavu-core) is not installed");
    }

    void piecesHoldTheWholeOutline_data()
    {
        QTest::addColumn<int>("letters");
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("severalPieces");
        QTest::newRow("short") << 300 << 300.0 << false;
        QTest::newRow("long, wrapped") << 30000 << 300.0 << true;
        QTest::newRow("long, one line") << 30000 << 0.0 << true;
    }

    // Every glyph is in exactly one piece, inside that piece's bounds, and the pieces
    // together give the outline the text has laid out whole.
    void piecesHoldTheWholeOutline()
    {
        QFETCH(int, letters);
        QFETCH(double, width);
        QFETCH(bool, severalPieces);
        const TextRun run = runOf(letters);
        const TextLayout laidOut = TextOutline::layout(run, width);
        QCOMPARE(laidOut.pieces.size() > 1, severalPieces);
        QVERIFY(laidOut.glyphCount >= letters * 8 / 10);
        int elements = 0;
        for (const TextLayout::Piece& piece : laidOut.pieces) {
            const QRectF ink = piece.path().boundingRect();
            QVERIFY2(piece.bounds.contains(ink), qPrintable(QStringLiteral("piece bounds miss its ink")));
            QVERIFY(laidOut.ink.contains(piece.bounds));
            elements += piece.path().elementCount();
        }
        const QPainterPath whole = laidOut.outline();
        QCOMPARE(whole.elementCount(), elements);
        // The last line's glyphs are there: the ink reaches the layout's last baseline.
        QVERIFY(whole.boundingRect().bottom() > laidOut.lines.last().baseline - run.size);
        // ... and, on one line, its end.
        QVERIFY(whole.boundingRect().right() > laidOut.naturalSize.width() - 2 * run.size);
    }

    // Threads asking for the same pieces at once get one path each, the same for all.
    void piecesAreMadeOnceAcrossThreads()
    {
        const TextLayout laidOut = TextOutline::layout(runOf(40000), 250);
        QVERIFY(laidOut.pieces.size() > 4);
        std::vector<std::vector<const QPainterPath*>> seen(8);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < laidOut.pieces.size(); ++i) {
                    const int at = (i + t * 3) % int(laidOut.pieces.size());
                    seen[size_t(t)].push_back(&laidOut.pieces[at].path());
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        for (int t = 1; t < 8; ++t) {
            QSet<const QPainterPath*> a(seen[0].begin(), seen[0].end());
            QSet<const QPainterPath*> b(seen[size_t(t)].begin(), seen[size_t(t)].end());
            QCOMPARE(a, b);
        }
        for (const TextLayout::Piece& piece : laidOut.pieces)
            QVERIFY(!piece.path().isEmpty());
    }

    // Drawn in parallel tiles, each tile drawing only the pieces it meets, a long text
    // looks exactly as drawn on one thread in one go.
    void tilesDrawWhatOneThreadDraws()
    {
        Layer layer(LayerKind::makeText(runOf(12000)), QStringLiteral("article"));
        layer.frame = QRectF(10, 10, 380, 4000);
        Page page(QStringLiteral("text"));
        page.layers.append(layer);
        const QList<Drawable> drawables = Compose::flatten(page.layers);
        QCOMPARE(drawables.size(), 1);
        QVERIFY(drawables[0].textLayout->pieces.size() > 1);
        const Renderer renderer({}, std::nullopt, false);
        const QRectF visible(0, 0, 400, 600);
        const QTransform scale = QTransform::fromScale(2, 2);

        QImage tiled(800, 1200, QImage::Format_ARGB32_Premultiplied);
        tiled.fill(Qt::white);
        renderer.drawInto(drawables, tiled, scale, visible);

        QImage single(800, 1200, QImage::Format_ARGB32_Premultiplied);
        single.fill(Qt::white);
        {
            QPainter painter(&single);
            painter.setClipRect(QRect(0, 0, 800, 1200)); // a clip keeps the draw on this thread
            painter.setTransform(scale);
            renderer.draw(drawables, painter, visible);
        }
        QString where;
        QVERIFY2(sameImages(tiled, single, 2, &where), qPrintable(where));
        // Something was drawn: dark pixels where the first line stands.
        int dark = 0;
        for (int x = 20; x < 780; ++x)
            dark += qGray(tiled.pixel(x, 40)) < 128 ? 1 : 0;
        QVERIFY(dark > 0);
    }
};

TQ_TEST_MAIN(TestLongText)
#include "tst_longtext.moc"
