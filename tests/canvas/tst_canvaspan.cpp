/*
 * Checks that hand panning moves the canvas's view and leaves the document alone. A middle-button
 * drag, or a left drag while Space is held, must shift the origin by the drag divided by the
 * scale. The selection, the shape's frame and the undo stack must stay as they were. Mouse events
 * are built by hand and sent straight to the canvas, while key and focus events set and clear the
 * Space state, which the cursor shows as an open hand, a closed hand while dragging, and the arrow
 * once Space is let go.
 */
#include "tests/canvas/CanvasFixtures.h"

#include <QFocusEvent>
#include <QUndoStack>

using namespace canvasfixtures;

// Hand panning: the middle button, or the left button with Space held, drags the
// view and never reaches the tools.

namespace {

void mouse(Harness& h, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
{
    // The modifiers are always Qt::NoModifier, so any Space state the canvas acts on comes from
    // earlier key events, never from the mouse event itself.
    QMouseEvent event(type, QPointF(at), h.canvas.mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&h.canvas, &event);
}

// Presses at `from`, drags in two steps to `to` and lets go (view points).
void handDrag(Harness& h, QPoint from, QPoint to, Qt::MouseButton button)
{
    mouse(h, QEvent::MouseButtonPress, from, button, button);
    // Two moves rather than one, so the final origin also checks that the steps of one drag add
    // up.
    mouse(h, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, button);
    mouse(h, QEvent::MouseMove, to, Qt::NoButton, button);
    mouse(h, QEvent::MouseButtonRelease, to, button, Qt::NoButton);
}

// A 50 by 50 shape at the page origin, so page point (25, 25) lies inside it and the drags below
// start on the shape.
QList<Layer> oneShape() { return {rectangle(QRectF(0, 0, 50, 50), Qt::red, QStringLiteral("A"))}; }

} // namespace

class TestCanvasPan : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void middleDragPansAndLeavesTheDocumentAlone()
    {
        Harness h;
        h.open(oneShape());
        h.canvas.setViewport(QPointF(-100, -100), 2);
        const int steps = h.store.undoManager().count();
        // Starting on the shape: it is neither selected nor moved.
        handDrag(h, h.view(QPointF(25, 25)), h.view(QPointF(25, 25)) + QPoint(60, -30), Qt::MiddleButton);
        // The view follows the pointer: 60 view points right and 30 up at scale 2 are 30 and 15
        // page units, so the origin goes from (-100, -100) to (-130, -85).
        QCOMPARE(h.canvas.origin(), QPointF(-130, -85));
        QCOMPARE(h.canvas.scale(), 2.0);
        h.settle();
        QVERIFY(h.store.selection().isEmpty());
        QCOMPARE(h.layer(QStringLiteral("A"))->frame.topLeft(), QPointF(0, 0));
        QCOMPARE(h.store.undoManager().count(), steps);
        QVERIFY(!h.canvas.panning());
    }

    void spaceTurnsTheLeftButtonIntoAHand()
    {
        Harness h;
        h.open(oneShape());
        h.canvas.setViewport(QPointF(-100, -100), 1);
        h.canvas.setFocus();
        QTest::keyPress(&h.canvas, Qt::Key_Space);
        QCOMPARE(h.canvas.cursor().shape(), Qt::OpenHandCursor);
        // Held keys repeat: the repeats change nothing.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
        QCoreApplication::sendEvent(&h.canvas, &repeat);
        const QPoint from = h.view(QPointF(25, 25));
        mouse(h, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(h.canvas.cursor().shape(), Qt::ClosedHandCursor);
        mouse(h, QEvent::MouseMove, from + QPoint(-40, 10), Qt::NoButton, Qt::LeftButton);
        mouse(h, QEvent::MouseButtonRelease, from + QPoint(-40, 10), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(h.canvas.cursor().shape(), Qt::OpenHandCursor);
        // Hovering while Space is held keeps the hand.
        mouse(h, QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
        QCOMPARE(h.canvas.cursor().shape(), Qt::OpenHandCursor);
        // At scale 1 the drag of (-40, 10) moves the origin by (40, -10), from (-100, -100) to
        // (-60, -110); the hover with no button held moved nothing.
        QCOMPARE(h.canvas.origin(), QPointF(-60, -110));
        h.settle();
        QVERIFY(h.store.selection().isEmpty());
        QCOMPARE(h.layer(QStringLiteral("A"))->frame.topLeft(), QPointF(0, 0));
        QTest::keyRelease(&h.canvas, Qt::Key_Space);
        QCOMPARE(h.canvas.cursor().shape(), Qt::ArrowCursor);
        // Without Space the same press selects the shape again.
        h.click(QPointF(25, 25));
        QCOMPARE(h.store.selection(), QSet<QString>{h.id(QStringLiteral("A"))});
    }

    void spaceIsForgottenWhenTheFocusGoes()
    {
        Harness h;
        h.open(oneShape());
        h.canvas.setViewport(QPointF(-100, -100), 1);
        QTest::keyPress(&h.canvas, Qt::Key_Space);
        // Losing focus must drop the held Space, since no key release follows here; afterwards the
        // same click selects the shape instead of panning, and the origin stays put.
        QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QCoreApplication::sendEvent(&h.canvas, &out);
        QCOMPARE(h.canvas.cursor().shape(), Qt::ArrowCursor);
        h.click(QPointF(25, 25));
        QCOMPARE(h.store.selection(), QSet<QString>{h.id(QStringLiteral("A"))});
        QCOMPARE(h.canvas.origin(), QPointF(-100, -100));
    }
};

TQ_TEST_MAIN(TestCanvasPan)
#include "tst_canvaspan.moc"
