#include "tests/canvas/CanvasFixtures.h"

#include "app/Palette.h"
#include "core/commands/DocumentCommand.h"

#include <QUndoStack>

#include <algorithm>

using namespace canvasfixtures;

// What a move shows on screen while the pointer is held and after it lets go: every
// selected layer at the pointer's offset, the stacking kept against still layers in
// between, layers from beyond the view brought into it, clips and translucent groups
// as they are, and the dropped page drawn where the frame showed it.

namespace {

QColor shown(const Harness& h, const QImage& frame, QPointF page) { return frame.pixelColor(h.view(page)); }

// A grid of squares in distinct colours, `columns` by `rows`, 40 units wide, 100 apart.
QList<Layer> squares(int columns, int rows)
{
    QList<Layer> layers;
    for (int i = 0; i < columns * rows; ++i) {
        const QColor colour = QColor::fromHsv((i * 47) % 360, 220, 200);
        layers << rectangle(QRectF(100 * (i % columns), 100 * (i / columns), 40, 40), colour,
                            QStringLiteral("S%1").arg(i));
    }
    return layers;
}

QColor colourOf(const Layer& layer) { return layer.fills.first().paint.color.toQColor(); }

// Moves the pointer from `from` to `to` in steps, snapping held off (Ctrl), with the
// frame of each step painted as the window would.
void moveInSteps(Harness& h, QPointF from, QPointF to, int steps = 4)
{
    for (int i = 1; i <= steps; ++i) {
        h.move(from + (to - from) * double(i) / steps, Qt::ControlModifier);
        h.canvas.repaint();
    }
}

} // namespace

class TestCanvasDrag : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everythingDraggedShowsAtTheOffsetAndDropsThere()
    {
        Harness h;
        h.open(squares(5, 4));
        showOneToOne(h);
        const QColor background = Palette::canvas().resolve(h.canvas.palette());
        const LayerList& layers = h.store.page()->layers;
        const QList<Layer> before(layers.begin(), layers.end());
        h.store.selectAll();
        h.settle();
        QCOMPARE(h.store.selection().size(), before.size());
        const QPointF offset(37, 23);
        h.press(QPointF(20, 20));
        moveInSteps(h, QPointF(20, 20), QPointF(20, 20) + offset);
        const QImage live = h.canvas.grab().toImage();
        for (const Layer& layer : before) {
            const QRectF at = layer.frame.translated(offset);
            // Inside, near each corner and in the middle: the square has moved whole.
            for (const QPointF& p : {at.center(), at.topLeft() + QPointF(3, 3), at.bottomRight() - QPointF(3, 3)})
                QVERIFY2(near(shown(h, live, p), colourOf(layer), 12), qPrintable(layer.name));
            // Where it was and nothing lands now, the canvas shows.
            QVERIFY2(near(shown(h, live, layer.frame.topLeft() + QPointF(5, 5)), background, 12), qPrintable(layer.name));
        }
        h.release(QPointF(20, 20) + offset, Qt::ControlModifier);
        h.settle();
        for (const Layer& layer : before)
            QCOMPARE(h.store.page()->find(layer.id)->frame, layer.frame.translated(offset));
        // The page drawn afresh shows what the frame during the move showed.
        // Off the selection's dashed outlines and handles (the handles show only once the
        // move is over), pixel for pixel.
        const QImage dropped = h.canvas.grab().toImage();
        QRectF bounds;
        for (const Layer& layer : before)
            bounds = bounds.united(layer.frame.translated(offset));
        const auto nearEdge = [](const QRectF& r, QPointF p, double d) {
            return r.adjusted(-d, -d, d, d).contains(p) && !r.adjusted(d, d, -d, -d).contains(p);
        };
        int compared = 0;
        int differing = 0;
        for (int x = 0; x < 560; x += 3) {
            for (int y = 0; y < 440; y += 3) {
                const QPointF p(x, y);
                const bool onOutline = nearEdge(bounds, p, 8) || std::any_of(before.begin(), before.end(), [&](const Layer& l) {
                                           return nearEdge(l.frame.translated(offset), p, 4);
                                       });
                if (onOutline)
                    continue;
                ++compared;
                if (!near(shown(h, live, p), shown(h, dropped, p), 12))
                    ++differing;
            }
        }
        QVERIFY(compared > 10000);
        QCOMPARE(differing, 0);
    }

    void aMoveBackAtItsStartShowsTheLayersWhereTheyWere()
    {
        Harness h;
        h.open(squares(5, 4));
        showOneToOne(h);
        const LayerList& layers = h.store.page()->layers;
        const QList<Layer> before(layers.begin(), layers.end());
        h.store.selectAll();
        h.settle();
        const QColor background = Palette::canvas().resolve(h.canvas.palette());
        const int builds = h.canvas.backdropBuilds();
        h.press(QPointF(20, 20));
        moveInSteps(h, QPointF(20, 20), QPointF(70, 50));
        moveInSteps(h, QPointF(70, 50), QPointF(20, 20));
        QCOMPARE(h.canvas.dragOffset(), QSizeF(0, 0));
        QImage frame = h.canvas.grab().toImage();
        for (const Layer& layer : before) {
            QVERIFY2(near(shown(h, frame, layer.frame.center()), colourOf(layer), 12), qPrintable(layer.name));
            QVERIFY2(near(shown(h, frame, layer.frame.center() + QPointF(50, 30)), background, 12), qPrintable(layer.name));
        }
        // The frames on the way back used what the move had drawn.
        QCOMPARE(h.canvas.backdropBuilds(), builds);
        moveInSteps(h, QPointF(20, 20), QPointF(70, 50));
        frame = h.canvas.grab().toImage();
        for (const Layer& layer : before)
            QVERIFY2(near(shown(h, frame, layer.frame.center() + QPointF(50, 30)), colourOf(layer), 12), qPrintable(layer.name));
        h.release(QPointF(70, 50), Qt::ControlModifier);
        h.settle();
        QCOMPARE(h.store.page()->find(before.first().id)->frame, before.first().frame.translated(50, 30));
    }

    void movedLayersKeepTheirPlaceAroundAStillOne()
    {
        // Red (moved) under green (still) under blue (moved): after the move green still
        // covers red and blue still covers green, while the frame shows the move and after.
        Harness h;
        h.open({rectangle(QRectF(0, 0, 100, 100), QColor(200, 0, 0), QStringLiteral("Bottom")),
                rectangle(QRectF(230, 20, 60, 60), QColor(0, 200, 0), QStringLiteral("Middle")),
                rectangle(QRectF(50, 50, 100, 100), QColor(0, 0, 200), QStringLiteral("Top"))});
        showOneToOne(h);
        h.store.setSelection({h.id(QStringLiteral("Bottom")), h.id(QStringLiteral("Top"))});
        h.settle();
        h.press(QPointF(25, 25));
        moveInSteps(h, QPointF(25, 25), QPointF(225, 25));
        const auto check = [&](const QImage& frame) {
            QVERIFY(near(shown(h, frame, QPointF(285, 10)), QColor(200, 0, 0)));
            QVERIFY(near(shown(h, frame, QPointF(240, 30)), QColor(0, 200, 0)));
            QVERIFY(near(shown(h, frame, QPointF(270, 70)), QColor(0, 0, 200)));
            QVERIFY(near(shown(h, frame, QPointF(240, 90)), QColor(200, 0, 0)));
            QVERIFY(near(shown(h, frame, QPointF(330, 130)), QColor(0, 0, 200)));
        };
        check(h.canvas.grab().toImage());
        h.release(QPointF(225, 25), Qt::ControlModifier);
        h.settle();
        QCOMPARE(h.layer(QStringLiteral("Bottom"))->frame.topLeft(), QPointF(200, 0));
        QCOMPARE(h.layer(QStringLiteral("Middle"))->frame.topLeft(), QPointF(230, 20));
        QCOMPARE(h.layer(QStringLiteral("Top"))->frame.topLeft(), QPointF(250, 50));
        check(h.canvas.grab().toImage());
    }

    void aMovedLayerFromBeyondTheViewComesIntoIt()
    {
        // Far starts well right of the view and of what was drawn around it; the move
        // brings it into view beside Near.
        Harness h;
        h.open({rectangle(QRectF(600, 0, 100, 100), QColor(200, 0, 0), QStringLiteral("Near")),
                rectangle(QRectF(1200, 100, 100, 100), QColor(0, 0, 200), QStringLiteral("Far"))});
        showOneToOne(h);
        h.store.setSelection({h.id(QStringLiteral("Near")), h.id(QStringLiteral("Far"))});
        h.settle();
        const QColor background = Palette::canvas().resolve(h.canvas.palette());
        h.press(QPointF(650, 50));
        moveInSteps(h, QPointF(650, 50), QPointF(50, 50), 6);
        const QImage live = h.canvas.grab().toImage();
        QVERIFY(near(shown(h, live, QPointF(50, 50)), QColor(200, 0, 0)));
        QVERIFY(near(shown(h, live, QPointF(650, 150)), QColor(0, 0, 200)));
        QVERIFY(near(shown(h, live, QPointF(650, 50)), background));
        h.release(QPointF(50, 50), Qt::ControlModifier);
        h.settle();
        QCOMPARE(h.layer(QStringLiteral("Far"))->frame.topLeft(), QPointF(600, 100));
    }

    void outlinesOfACrowdFromBeyondTheViewComeIntoIt()
    {
        // 250 selected squares (a crowd, outlined as one bitmap) reaching far right of the
        // view; moved left, the ones from beyond arrive outlined.
        Harness h;
        QList<Layer> layers;
        for (int i = 0; i < 250; ++i)
            layers << rectangle(QRectF(i % 25 * 50, 20 + i / 25 * 40, 10, 10), Qt::gray, QStringLiteral("R%1").arg(i));
        h.open(layers);
        showOneToOne(h);
        h.store.selectAll();
        h.settle();
        const QColor accent = h.canvas.palette().color(QPalette::Highlight);
        // Along the top edge of the outline of the square at `at`, and across its inside.
        const auto outlined = [&](const QImage& frame, QPointF at) {
            int count = 0;
            for (int x = -1; x <= 11; ++x)
                count += near(shown(h, frame, at + QPointF(x, -1)), accent, 70) ? 1 : 0;
            return count;
        };
        const QPointF beyond(1150, 20); // view x 1250, past the view and a quarter of it
        h.press(QPointF(605, 25));
        moveInSteps(h, QPointF(605, 25), QPointF(5, 25), 6);
        const QImage live = h.canvas.grab().toImage();
        const QPointF arrived = beyond - QPointF(600, 0);
        QVERIFY(outlined(live, arrived) >= 4);
        QVERIFY(near(shown(h, live, arrived + QPointF(5, 5)), Qt::gray, 12));
        QVERIFY(outlined(live, QPointF(0, 20)) >= 4);
        h.release(QPointF(5, 25), Qt::ControlModifier);
        h.settle();
        QCOMPARE(h.layer(QStringLiteral("R23"))->frame.topLeft(), arrived);
    }

    void aClippedLayerStaysClippedWhileMoved()
    {
        // The square lies in a board that clips it: moved half out of the board, the
        // half outside stays hidden while the move runs.
        Harness h;
        const Layer inside = rectangle(QRectF(50, 50, 100, 100), QColor(230, 120, 0), QStringLiteral("Inside"));
        h.open({framedGroup(QStringLiteral("Board"), QRectF(0, 0, 200, 200), {inside}, true)});
        showOneToOne(h);
        h.store.setSelection({h.id(QStringLiteral("Inside"))});
        h.settle();
        const QColor orange(230, 120, 0);
        h.press(QPointF(100, 100));
        moveInSteps(h, QPointF(100, 100), QPointF(200, 100));
        const QImage live = h.canvas.grab().toImage();
        QVERIFY(near(shown(h, live, QPointF(175, 100)), orange));
        QVERIFY(!near(shown(h, live, QPointF(225, 100)), orange, 40));
        QVERIFY(!near(shown(h, live, QPointF(245, 140)), orange, 40));
        h.release(QPointF(200, 100), Qt::ControlModifier);
        h.settle();
    }

    void aMemberMovedInATranslucentGroupStaysPartOfIt()
    {
        // Red and blue overlap in a group at half opacity; red, entered and moved, still
        // shows only blue where they overlap (the group is laid down as one piece).
        Harness h;
        Layer group = framedGroup(QStringLiteral("G"), QRectF(0, 0, 150, 100),
                                  {rectangle(QRectF(0, 0, 100, 100), QColor(255, 0, 0), QStringLiteral("Red")),
                                   rectangle(QRectF(50, 0, 100, 100), QColor(0, 0, 255), QStringLiteral("Blue"))});
        group.opacity = 0.5;
        h.open({group});
        showOneToOne(h);
        h.doubleClick(QPointF(20, 50));
        h.settle();
        h.click(QPointF(20, 50));
        h.settle();
        QCOMPARE(h.store.selection(), QSet<QString>{h.id(QStringLiteral("Red"))});
        const QColor background = Palette::canvas().resolve(h.canvas.palette());
        const QColor halfBlue((0 + background.red()) / 2, (0 + background.green()) / 2, (255 + background.blue()) / 2);
        const QColor halfRed((255 + background.red()) / 2, (0 + background.green()) / 2, (0 + background.blue()) / 2);
        h.press(QPointF(20, 50));
        moveInSteps(h, QPointF(20, 50), QPointF(40, 50));
        const QImage live = h.canvas.grab().toImage();
        QVERIFY(near(shown(h, live, QPointF(100, 50)), halfBlue, 10));
        QVERIFY(near(shown(h, live, QPointF(30, 50)), halfRed, 10));
        h.release(QPointF(40, 50), Qt::ControlModifier);
        h.settle();
    }

    // An agent moves the dragged layer while the pointer is held: the drop adds the drag's
    // delta to where the layer is then, where the drag shows it, and keeps the agent's move
    // (as a copy made with Alt keeps it for the original and the copy).
    void anAgentsMoveDuringADragIsKept_data()
    {
        QTest::addColumn<Qt::KeyboardModifiers>("mods");
        QTest::addColumn<QList<QPointF>>("origins");
        QTest::newRow("move") << Qt::KeyboardModifiers(Qt::ControlModifier) << QList<QPointF>{QPointF(30, 210)};
        QTest::newRow("copy") << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier)
                              << QList<QPointF>{QPointF(0, 200), QPointF(30, 210)};
    }
    void anAgentsMoveDuringADragIsKept()
    {
        QFETCH(Qt::KeyboardModifiers, mods);
        QFETCH(QList<QPointF>, origins);
        Harness h;
        h.open(squares(2, 1));
        showOneToOne(h);
        const QColor colour = colourOf(*h.layer(QStringLiteral("S0")));
        h.press(QPointF(20, 20), mods);
        for (int i = 1; i <= 4; ++i) {
            h.move(QPointF(20, 20) + QPointF(30, 10) * i / 4.0, mods);
            h.canvas.repaint();
        }
        const QList<DocumentCommand> move =
            DocumentCommand::decodeReport(QByteArray(R"({"op":"move","name":"S0","dy":200})")).commands;
        QCOMPARE(h.store.run(move), QStringLiteral("Moved 1 layer by 0, 200."));
        QCoreApplication::processEvents();
        h.canvas.repaint();
        // The drag goes on from the layer's new place.
        QVERIFY(near(shown(h, h.canvas.grab().toImage(), QPointF(50, 230)), colour, 12));
        h.release(QPointF(50, 30), mods);
        h.settle();
        QList<QPointF> dropped;
        for (const Layer& layer : h.store.page()->layers) {
            if (layer.name == QLatin1String("S0"))
                dropped.append(layer.frame.topLeft());
        }
        QCOMPARE(dropped, origins);
        QCOMPARE(h.layer(QStringLiteral("S1"))->frame.topLeft(), QPointF(100, 0));
        // The drop is a step of its own: undoing it leaves the agent's move.
        h.store.undoManager().undo();
        QCOMPARE(h.layer(QStringLiteral("S0"))->frame.topLeft(), QPointF(0, 200));
    }
};

QTEST_MAIN(TestCanvasDrag)
#include "tst_canvasdrag.moc"
