#include "canvas/CanvasRepresentable.h"
#include "canvas/PageCanvas.h"
#include "inspector/NumberField.h"
#include "tests/inspector/PanelFixtures.h"

#include <QLabel>

using namespace panelfixtures;

// The inspector shows what the store holds: after a commit the store clamped or refused,
// after an undo that took selected layers away, and for shapes that do not fill their frame.
class TestStoredValues : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fieldShowsTheStoredValueAfterCommit_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("steps");
        QTest::newRow("opacity above full, on an opaque layer") << "Opacity" << "150" << "100" << 0;
        QTest::newRow("opacity below none") << "Opacity" << "-20" << "0" << 1;
        QTest::newRow("opacity taken as typed") << "Opacity" << "40" << "40" << 1;
        QTest::newRow("skew past the limit, already at it") << "Skew X" << "90" << "85" << 0;
        QTest::newRow("skew past the limit the other way") << "Skew X" << "-400" << "-85" << 1;
        QTest::newRow("width 0 of a 1 wide layer") << "W" << "0" << "1" << 0;
        QTest::newRow("height below 1") << "H" << "0.2" << "1" << 1;
    }

    void fieldShowsTheStoredValueAfterCommit()
    {
        QFETCH(QString, label);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(int, steps);
        Layer layer = rect(QStringLiteral("r"), QRectF(10, 10, 1, 30));
        layer.skewX = 85;
        Host host({layer});
        host.select({QStringLiteral("r")});
        QLineEdit* field = host.field(label);
        QVERIFY(field);
        host.enter(field, typed);
        QCOMPARE(field->text(), shown);
        QCOMPARE(host.steps(), steps);
    }

    // A typed X or Y is where the layer's side lands, to the last digit (the file keeps it
    // so), also for a frame whose drawn box comes back off by a rounding error.
    void typedPositionIsTakenExactly_data()
    {
        QTest::addColumn<QRectF>("frame");
        QTest::newRow("drawn on a zoomed page") << QRectF(161.53056204648874, 280.53056204648874, 246.0, 245.97220514081914);
        QTest::newRow("small fractions") << QRectF(0.1, 0.7, 100.3, 50.7);
        QTest::newRow("left of the page") << QRectF(-54.3, -12.9, 800.1, 600.7);
    }

    void typedPositionIsTakenExactly()
    {
        QFETCH(QRectF, frame);
        Host host({rect(QStringLiteral("r"), frame)});
        host.select({QStringLiteral("r")});
        host.enter(host.field(QStringLiteral("X")), QStringLiteral("270"));
        host.enter(host.field(QStringLiteral("Y")), QStringLiteral("30.1"));
        const QRectF after = host.layer(QStringLiteral("r")).frame;
        QVERIFY2(after.x() == 270, qPrintable(QString::asprintf("X became %.17g", after.x())));
        QVERIFY2(after.y() == 30.1, qPrintable(QString::asprintf("Y became %.17g", after.y())));
        QCOMPARE(after.size(), frame.size());
    }

    void arrowPastTheLimitShowsTheLimit()
    {
        Layer layer = rect(QStringLiteral("r"), QRectF(10, 10, 20, 30));
        layer.skewX = 85;
        Host host({layer});
        host.select({QStringLiteral("r")});
        QLineEdit* field = host.field(QStringLiteral("Skew X"));
        Host::focus(field);
        QTest::keyClick(field, Qt::Key_Up);
        QCOMPARE(field->text(), QStringLiteral("85"));
        QTest::keyClick(field, Qt::Key_Up, Qt::ShiftModifier);
        QCOMPARE(field->text(), QStringLiteral("85"));
        QCOMPARE(host.steps(), 0);
        QTest::keyClick(field, Qt::Key_Down);
        QCOMPARE(field->text(), QStringLiteral("84"));
        QCOMPARE(host.layer(QStringLiteral("r")).skewX, 84.0);
    }

    // Undoing a Group while the group and another layer are selected leaves that one layer:
    // the panel shows it as one layer, not as "1 layers".
    void undoneGroupShowsTheLayerLeft()
    {
        Host host({rect(QStringLiteral("a"), QRectF(0, 0, 10, 10)), rect(QStringLiteral("b"), QRectF(20, 0, 10, 10)),
                   rect(QStringLiteral("c"), QRectF(40, 0, 10, 10))});
        host.select({QStringLiteral("a"), QStringLiteral("b")});
        host.store.groupSelection();
        const QString grouped = *host.store.selection().cbegin();
        host.select({grouped, QStringLiteral("c")});
        QVERIFY(host.panel->layerContent() == nullptr);
        host.store.undo();
        QVERIFY(host.panel->layerContent() != nullptr);
        for (QLabel* label : host.panel->content()->findChildren<QLabel*>())
            QVERIFY2(!label->text().endsWith(QLatin1String(" layers")), qPrintable(label->text()));
        QCOMPARE(host.field(QStringLiteral("X"))->text(), QStringLiteral("40"));
    }

    // W and H of a shape that does not fill its frame are those of the box the canvas draws
    // round it; typing W scales the shape so that box gets the width typed.
    void sizeIsTheBoxTheCanvasDraws_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("polygon") << "polygon";
        QTest::newRow("star") << "star";
        QTest::newRow("combined shape") << "combined";
    }

    void sizeIsTheBoxTheCanvasDraws()
    {
        QFETCH(QString, kind);
        Layer shape;
        if (kind == QLatin1String("combined")) {
            Page scratch;
            AddSpec spec;
            spec.kind = QStringLiteral("ellipse");
            spec.width = 60;
            spec.height = 60;
            Layer disc = *scratch.find(*scratch.add(spec));
            disc.frame = QRectF(30, 0, 60, 60);
            disc.booleanOp = BooleanOp::Intersect;
            LayerList members;
            members.append(rect(QStringLiteral("slab"), QRectF(0, 10, 145, 40)));
            members.append(disc);
            shape = Layer(LayerKind::makeShapeGroup(std::move(members)), QStringLiteral("s"));
            shape.frame = QRectF(50, 50, 145, 60);
        } else {
            Page scratch;
            AddSpec spec;
            spec.kind = kind;
            spec.width = 100;
            spec.height = 100;
            shape = *scratch.find(*scratch.add(spec));
            shape.id = QStringLiteral("s");
            shape.frame = QRectF(50, 50, 100, 100);
        }
        Host host({shape});
        // The canvas in the panel's window, so the window keeps the keyboard.
        PageCanvas& canvas = *new PageCanvas(&host.window);
        canvas.setMinimumSize(400, 300);
        host.window.layout()->addWidget(&canvas);
        new CanvasRepresentable(host.store, canvas);
        host.select({QStringLiteral("s")});
        QVERIFY(tq::test::waitUntil([&] { return canvas.selectionBounds().has_value(); }));
        const QRectF drawn = *canvas.selectionBounds();
        QVERIFY2(drawn.size() != host.layer(QStringLiteral("s")).frame.size(), "the shape fills its frame");
        QCOMPARE(host.field(QStringLiteral("W"))->text(), NumberField::format(drawn.width()));
        QCOMPARE(host.field(QStringLiteral("H"))->text(), NumberField::format(drawn.height()));
        QCOMPARE(host.field(QStringLiteral("X"))->text(), NumberField::format(drawn.x()));

        host.enter(QStringLiteral("W"), QStringLiteral("40"));
        QVERIFY(std::abs(NumberField::parse(host.field(QStringLiteral("W"))->text(), {}).value_or(0) - 40) < 0.06);
        QVERIFY(tq::test::waitUntil([&] {
            return canvas.selectionBounds() && std::abs(canvas.selectionBounds()->width() - 40) < 0.05;
        }));
    }
};

TQ_TEST_MAIN(TestStoredValues)
#include "tst_storedvalues.moc"
