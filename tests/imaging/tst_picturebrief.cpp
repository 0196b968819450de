#include "tests/support/TestSupport.h"
#include "tests/imaging/SubjectFixtures.h"

#include "core/imaging/PictureBrief.h"
#include "core/model/Layer.h"

#include <QRegularExpression>

namespace {

using subjectfixtures::twoSubjects;

Layer pictureLayer()
{
    Layer layer(LayerKind::makeImage(QStringLiteral("images/1-1.png")), QStringLiteral("pic"));
    layer.frame = QRectF(100, 100, 200, 200);
    return layer;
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
        QVERIFY(made->note.startsWith(QStringLiteral("picture in focus: \u201CCoin\u201D (layer id pic), shown at 200 × 200 "
                                                     "at (100, 100); the attached image is what it shows, 100 × 100 "
                                                     "pixels. The colour picked with the magic wand is #e8b040.")));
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

    void plainPictureListsNoSubjects()
    {
        QImage plain(100, 100, QImage::Format_ARGB32);
        plain.fill(QColor(220, 205, 170));
        const std::optional<PictureBrief::Made> made = PictureBrief::make(plain, pictureLayer(), QStringLiteral("Sand"), std::nullopt);
        QVERIFY(made);
        QVERIFY2(!made->note.contains(QStringLiteral("Subjects")), qPrintable(made->note));
        QVERIFY(made->note.endsWith(QStringLiteral("100 × 100 pixels.")));
    }
};

TQ_TEST_CORE_MAIN(TestPictureBrief)
#include "tst_picturebrief.moc"
