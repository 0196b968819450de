#include "tests/canvas/CanvasFixtures.h"
#include "tests/files/PixelFixtures.h"

#include "chat/ChatSession.h"
#include "core/source/PictureKey.h"

#include <QUndoStack>

using canvasfixtures::Harness;
using pixelfixtures::png;
using pixelfixtures::redPicture;

// Extend Image driven through the canvas: a box dragged with the Extend tool from a
// picture past its edge grows it, and the canvas shows the grown picture.
class TestExtendCanvas : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void draggedBoxGrowsThePicture()
    {
        Harness harness;
        // 200 x 100 pixels at (100, 100, 200, 100) with a blue right end.
        const QByteArray bytes = png(redPicture(200, 100, QRect(180, 0, 20, 100)));
        const QString key = PictureKey::of(bytes);
        Layer picture(LayerKind::makeImage(key));
        picture.name = QStringLiteral("Pic");
        picture.frame = QRectF(100, 100, 200, 100);
        harness.store.adopt(windowfixtures::document({{QStringLiteral("Page 1"), {picture}}}), {{key, bytes}});
        harness.canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&harness.canvas));
        harness.settle();
        harness.canvas.setViewport(QPointF(0, 0), 2);

        harness.store.beginExtend(false);
        harness.settle();
        harness.drag(QPointF(250, 150), QPointF(360, 180));
        // The blue end makes continuing the picture uncertain, so the grow asks for a look.
        QVERIFY(tq::test::waitUntil([&] { return harness.store.status() == QStringLiteral("Extended \u2014 check it"); }));
        harness.settle();

        const Layer* grown = harness.layer(QStringLiteral("Pic"));
        QVERIFY(grown);
        QCOMPARE(grown->frame, QRectF(100, 100, 260, 100));
        QCOMPARE(harness.store.undoManager().undoText(), QStringLiteral("Extend Image"));
        const QImage frame = harness.canvas.renderFrame();
        const auto shown = [&](QPointF page) {
            return frame.pixelColor((harness.canvas.pageToView().map(page) * frame.devicePixelRatio()).toPoint());
        };
        QVERIFY(canvasfixtures::near(shown(QPointF(150, 150)), QColor(255, 0, 0)));
        // The blue end carried outward by its mirror image, then the red beyond it.
        QVERIFY(canvasfixtures::near(shown(QPointF(305, 150)), QColor(0, 0, 255)));
        QVERIFY(canvasfixtures::near(shown(QPointF(350, 150)), QColor(255, 0, 0)));
    }
};

TQ_TEST_MAIN(TestExtendCanvas)
#include "tst_extendcanvas.moc"
