#include "tests/support/TestSupport.h"
#include "tests/imaging/SubjectFixtures.h"

#include "core/imaging/PictureBrief.h"
#include "core/model/Layer.h"

#include <QPainter>
#include <QRadialGradient>
#include <QRegularExpression>

namespace {

using subjectfixtures::twoSubjects;

Layer pictureLayer()
{
    Layer layer(LayerKind::makeImage(QStringLiteral("images/1-1.png")), QStringLiteral("pic"));
    layer.frame = QRectF(100, 100, 200, 200);
    return layer;
}

const QColor gold(0xe8, 0xb0, 0x40);

// A 200 x 100 white picture with a sharp gold block 60 x 40 at (10, 10), a smaller one
// 20 x 10 at (100, 10), and a glow that fades from gold at (150, 70) into the white: a
// gold patch with no clear edge.
QImage goldPicture()
{
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(QRect(10, 10, 60, 40), gold);
    painter.fillRect(QRect(100, 10, 20, 10), gold);
    QRadialGradient glow(QPointF(150, 70), 60);
    glow.setColorAt(0, gold);
    glow.setColorAt(1, Qt::white);
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(QPointF(150, 70), 28, 28);
    return image;
}

// The note's line that begins with `start`, or nothing.
QString lineOf(const QString& note, const QString& start)
{
    for (const QString& line : note.split(QLatin1Char('\n')))
        if (line.startsWith(start))
            return line;
    return {};
}

} // namespace

// The note that goes with a picture to the chat model.
class TestPictureBrief : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void namesTheLayerAndItsPlace()
    {
        const std::optional<PictureBrief::Made> made =
            PictureBrief::make(twoSubjects(), pictureLayer(), QStringLiteral("Coin"), QStringLiteral("#e8b040"));
        QVERIFY(made);
        QVERIFY2(made->note.startsWith(QStringLiteral("PICTURE\nIn focus: \u201CCoin\u201D (layer id pic), shown at 200 × 200 "
                                                      "at (100, 100); the attached image is what it shows, 100 × 100 "
                                                      "pixels.\nThe colour picked with the magic wand is #e8b040.\n")),
                 qPrintable(made->note));
        QVERIFY(!made->png.isEmpty());
    }

    // The subjects are listed largest first, as keepSubjects numbers them, in layer units.
    void listsTheSubjects()
    {
        const std::optional<PictureBrief::Made> made =
            PictureBrief::make(twoSubjects(), pictureLayer(), QStringLiteral("Coin"), std::nullopt);
        QVERIFY(made);
        const QRegularExpression subject(QStringLiteral("S(\\d) at \\((\\d+), (\\d+)\\), (\\d+) × (\\d+)"));
        QList<QRectF> boxes;
        for (auto match = subject.globalMatch(made->note); match.hasNext();) {
            const QRegularExpressionMatch m = match.next();
            QCOMPARE(m.captured(1).toInt(), int(boxes.size()) + 1);
            boxes << QRectF(m.captured(2).toDouble(), m.captured(3).toDouble(), m.captured(4).toDouble(),
                            m.captured(5).toDouble());
        }
        QVERIFY2(boxes.size() == 2, qPrintable(made->note));
        const QList<QRectF> expected{QRectF(20, 20, 80, 80), QRectF(120, 120, 48, 48)};
        for (int i = 0; i < 2; ++i) {
            const QRectF& box = boxes.at(i);
            const QRectF& want = expected.at(i);
            QVERIFY2(std::abs(box.left() - want.left()) <= 4 && std::abs(box.top() - want.top()) <= 4 &&
                         std::abs(box.right() - want.right()) <= 4 && std::abs(box.bottom() - want.bottom()) <= 4,
                     qPrintable(made->note));
        }
    }

    // The wand's colour is listed as eraseColor with exact:true numbers its patches,
    // largest first, with boxes in the layer's units (here two units a pixel); the sharp
    // ones are starred and outlined, the fading glow is neither.
    void listsThePatchesOfTheWandColour()
    {
        Layer layer = pictureLayer();
        layer.frame = QRectF(0, 0, 400, 200);
        const QImage picture = goldPicture();
        const std::optional<PictureBrief::Made> made = PictureBrief::make(picture, layer, QStringLiteral("Coin"), QStringLiteral("#e8b040"));
        QVERIFY(made);
        const QString line = lineOf(made->note, QStringLiteral("Patches of #e8b040"));
        QVERIFY2(!line.isEmpty(), qPrintable(made->note));
        QVERIFY2(line.contains(QStringLiteral(": C1* at (20, 20), 120 × 80; C2* at (200, 20), 40 × 20; C3 at (")),
                 qPrintable(line));
        QVERIFY2(!line.contains(QStringLiteral("C4")), qPrintable(line));
        // The glow's patch sits round its centre, at (300, 140) in layer units.
        const QRegularExpression glow(QStringLiteral("C3 at \\((\\d+), (\\d+)\\), (\\d+) × (\\d+)"));
        const QRegularExpressionMatch m = glow.match(line);
        QVERIFY(m.hasMatch());
        const QRectF box(m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(), m.captured(4).toDouble());
        QVERIFY2(box.contains(QPointF(300, 140)) && box.width() < 60, qPrintable(line));

        // The image carries the numbers: a dark tag at each patch's top-left and a dark
        // and yellow line round the sharp ones; the glow keeps its colour at its centre.
        const QImage sent = QImage::fromData(made->png);
        QCOMPARE(sent.size(), picture.size());
        QVERIFY(qGray(sent.pixel(10, 10)) < 80);   // C1's tag
        QVERIFY(qGray(sent.pixel(100, 10)) < 80);  // C2's tag
        QVERIFY(sent.pixel(40, 49) != picture.pixel(40, 49)); // C1's outline along its bottom
        QCOMPARE(sent.pixel(150, 90), picture.pixel(150, 90)); // no outline round the glow
    }

    // Erases are listed in the order made, as putBack numbers them; paint is not an erase.
    void listsTheErases()
    {
        Layer layer = pictureLayer();
        layer.eraseStrokes = {EraseStroke::ofRect(QRectF(10, 20, 30, 40)),
                              EraseStroke::ofPoints({{50, 50}, {90, 50}}, 5, 0, Color::black()),
                              EraseStroke::ofPoints({{100, 100}, {140, 120}}, 6, 0),
                              EraseStroke::ofPolygon(QPolygonF({{150, 10}, {190, 10}, {170, 40}}))};
        QImage plain(100, 100, QImage::Format_ARGB32);
        plain.fill(QColor(220, 205, 170));
        const std::optional<PictureBrief::Made> made = PictureBrief::make(plain, layer, QStringLiteral("Sand"), std::nullopt);
        QVERIFY(made);
        QCOMPARE(lineOf(made->note, QStringLiteral("Erases")),
                 QStringLiteral("Erases already made, in the order made, for putBack: E1 box at (10, 20), 30 × 40; "
                                "E2 brush stroke at (94, 94), 52 × 32; E3 outline at (150, 10), 40 × 30."));
        // Two layer units a pixel: E1's tag is at pixel (5, 10).
        const QImage sent = QImage::fromData(made->png);
        QVERIFY(qGray(sent.pixel(5, 10)) < 80);
        QVERIFY(!made->note.contains(QStringLiteral("Patches")));
    }

    void plainPictureListsNoSubjects()
    {
        QImage plain(100, 100, QImage::Format_ARGB32);
        plain.fill(QColor(220, 205, 170));
        const std::optional<PictureBrief::Made> made = PictureBrief::make(plain, pictureLayer(), QStringLiteral("Sand"), std::nullopt);
        QVERIFY(made);
        QVERIFY2(!made->note.contains(QStringLiteral("Subjects")), qPrintable(made->note));
        QVERIFY(made->note.endsWith(QStringLiteral("100 × 100 pixels.")));
        // Nothing to number: the picture goes as it is.
        QCOMPARE(QImage::fromData(made->png).convertToFormat(QImage::Format_ARGB32), plain);
    }
};

TQ_TEST_MAIN(TestPictureBrief)
#include "tst_picturebrief.moc"
