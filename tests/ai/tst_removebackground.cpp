/*
 * Tests Remove Background and the related keepSubjects command against a picture whose subject is
 * an oval, checking the result with keptIoU, the overlap of the kept pixels with that oval. Each
 * test builds a store from a picture fixture, selects or enters the picture, starts the removal,
 * then polls the status line until the background work reports back. A successful removal swaps in
 * a new picture and makes one undo step. Refusals, unchanged outcomes and failures leave no step
 * and report in the status line, some of them also through an error chat message.
 */
#include "tests/support/TestSupport.h"

#include "core/commands/DocumentCommand.h"
#include "core/render/BitmapWarp.h"
#include "tests/ai/Meanwhile.h"
#include "tests/ai/RemoveFixtures.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QUndoStack>

using pixelfixtures::pictureStore;
using removefixtures::pictureOf;

namespace {

const QString pic = QStringLiteral("pic");
const QRectF subjectOval = tq::test::subjectOval();
using tq::test::subjectPicture;

// Intersection over union of the kept pixels (alpha above half) and the oval.
double keptIoU(const QImage& lifted)
{
    QPainterPath oval;
    oval.addEllipse(subjectOval);
    // Pixel count inside both the kept area and the oval.
    int both = 0;
    // Pixel count inside either one; the ratio both / either is 1 only when they match exactly.
    int either = 0;
    for (int y = 0; y < lifted.height(); ++y)
        for (int x = 0; x < lifted.width(); ++x) {
            const bool kept = qAlpha(lifted.pixel(x, y)) > 127;
            // Each pixel's centre is tested rather than its corner, so a pixel counts as inside
            // the oval by where most of it lies.
            const bool truth = oval.contains(QPointF(x + 0.5, y + 0.5));
            both += kept && truth;
            either += kept || truth;
        }
    // With nothing kept and no oval pixels, the ratio would be 0 / 0, so 0 is returned instead.
    return either ? double(both) / either : 0;
}

} // namespace

// Remove Background: the subject kept, the background made see-through, off the main thread.
class TestRemoveBackground : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Resets the stored defaults before each test, so no setting left by one test changes the
    // next.
    void init() { tq::test::clearDefaults(); }

    void keepsTheSubject()
    {
        auto fixture = pictureStore(subjectPicture(), QRectF(0, 0, 150, 100));
        DocumentStore& store = *fixture.store;
        store.setSelection({pic});
        store.removeBackground();
        // The starting status is set at once by removeBackground, before the work finishes; the
        // final status only arrives later, hence the polling wait.
        QCOMPARE(store.status(), QStringLiteral("Removing the background\u2026"));
        QVERIFY(tq::test::waitUntil([&] { return store.status() == QStringLiteral("Background removed"); }, 20000));

        const QImage lifted = pictureOf(store);
        // The result keeps the picture's pixel size of 300 x 200, not its frame's 150 x 100.
        QCOMPARE(lifted.size(), QSize(300, 200));
        const double iou = keptIoU(lifted);
        QVERIFY2(iou > 0.9, qPrintable(QString::number(iou)));
        // A corner pixel is background and must be fully transparent, while the pixel checked next
        // must keep its exact colour.
        QCOMPARE(qAlpha(lifted.pixel(5, 5)), 0);
        QCOMPARE(QColor(lifted.pixel(150, 140)), QColor(30, 50, 120));
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Remove Background"));
        // A success writes nothing to the chat; only the status line reports it.
        QVERIFY(store.chat().messages().isEmpty());

        store.undo();
        // Undo brings back the original image key, so the removal works by pointing the layer at a
        // new picture rather than editing the stored bytes.
        QCOMPARE(fixture.layer().kind.imageKey, fixture.key);
    }

    // The picture in pixel-selection mode is the one worked on, whatever is selected.
    void prefersThePictureInPixelSelection()
    {
        auto fixture = pictureStore(subjectPicture(), QRectF(0, 0, 150, 100));
        DocumentStore& store = *fixture.store;
        store.enterPixelSelect(pic);
        store.setSelection({});
        store.removeBackground();
        QVERIFY(tq::test::waitUntil([&] { return store.status() == QStringLiteral("Background removed"); }, 20000));
        // The selection is empty, so a changed image key shows the picture in pixel-select mode
        // was the one used.
        QVERIFY(fixture.layer().kind.imageKey != fixture.key);
    }

    // The picture deleted (by an agent), its page left, its picture replaced or erased
    // while the subject is lifted: the status line says nothing was changed, and no step
    // is made. A moved picture still gets its background removed.
    void aPictureChangedMeanwhileIsLeftAlone_data()
    {
        QTest::addColumn<meanwhile::Change>("change");
        for (const auto& [change, name] : meanwhile::changes())
            QTest::addRow("%s", name) << change;
    }

    void aPictureChangedMeanwhileIsLeftAlone()
    {
        QFETCH(meanwhile::Change, change);
        auto fixture = pictureStore(subjectPicture(), QRectF(0, 0, 150, 100));
        DocumentStore& store = *fixture.store;
        store.setSelection({pic});
        store.removeBackground();
        // The lift's result comes back on a later turn of the event loop: after this.
        meanwhile::happen(store, change);
        // meanwhile::happen may already have failed the test; going on would only pile up
        // failures.
        if (QTest::currentTestFailed())
            return;
        // Counted after the change, so a step made by the change itself is not mistaken for the
        // removal's.
        const int steps = store.undoManager().count();
        // A snapshot of the layer as the change left it, if it is still on the page, to check that
        // the late result does not touch it.
        const std::optional<Layer> changed = store.page()->contains(pic) ? std::optional(fixture.layer()) : std::nullopt;
        const QString unchanged = meanwhile::unchangedText(change);
        const QString expected = unchanged.isEmpty() ? QStringLiteral("Background removed") : unchanged;
        QVERIFY2(tq::test::waitUntil([&] { return store.status() == expected; }, 20000), qPrintable(store.status()));
        QVERIFY(store.chat().messages().isEmpty());
        // An empty unchanged text marks a change (such as a move) that still lets the removal go
        // ahead: one more step, and the background gone.
        if (unchanged.isEmpty()) {
            QCOMPARE(store.undoManager().count(), steps + 1);
            QCOMPARE(qAlpha(pictureOf(store).pixel(5, 5)), 0);
            return;
        }
        QCOMPARE(store.status(), unchanged);
        QCOMPARE(store.undoManager().count(), steps);
        if (changed)
            QCOMPARE(fixture.layer(), *changed);
    }

    void plainPictureHasNothingToKeep()
    {
        // A uniform red picture has no subject, so the removal has nothing to keep.
        auto fixture = pictureStore(pixelfixtures::redPicture(120, 80), QRectF(0, 0, 120, 80));
        DocumentStore& store = *fixture.store;
        store.setSelection({pic});
        store.removeBackground();
        const QString text = QStringLiteral("Nothing in that picture stands out from its background.");
        QVERIFY(tq::test::waitUntil([&] { return store.status() == text; }, 20000));
        // Unlike a success, this outcome also posts one error message to the chat with the same
        // text.
        QCOMPARE(store.chat().messages().size(), 1);
        QCOMPARE(store.chat().messages().first().text, text);
        QCOMPARE(store.chat().messages().first().role, ChatRole::error);
        QCOMPARE(store.undoManager().count(), 0);
    }

    // "remove everything but the oval" by command: one undo step of erases, the oval left.
    void keepSubjectsByCommand()
    {
        auto fixture = pictureStore(subjectPicture(), QRectF(0, 0, 150, 100));
        DocumentStore& store = *fixture.store;
        const QList<DocumentCommand> commands =
            DocumentCommand::decodeReport(QByteArray(R"({"op":"keepSubjects","type":"image","subjects":[1]})")).commands;
        // run returns its report at once: keepSubjects works in the same call, not in the
        // background.
        QCOMPARE(store.run(commands), QStringLiteral("Kept 1 of 1 subject in Picture and erased the rest."));
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Keep Subjects"));
        QVERIFY(!fixture.layer().eraseStrokes.isEmpty());
        // The image key is unchanged: keepSubjects adds erase strokes over the picture instead of
        // replacing it.
        QCOMPARE(fixture.layer().kind.imageKey, fixture.key);

        // Drawn with its erases, the picture keeps the oval and nothing else.
        const QByteArray bytes = store.source()->images().value(fixture.key);
        // The stored bytes are drawn with the layer's erases applied, which is what the user sees.
        const std::optional<QImage> shown = BitmapWarp::visibleImage(bytes, fixture.key, fixture.layer());
        QVERIFY(shown);
        const double iou = keptIoU(shown->convertToFormat(QImage::Format_ARGB32));
        QVERIFY2(iou > 0.9, qPrintable(QString::number(iou)));

        store.undo();
        // Undo drops the erase strokes, so the whole command was one step.
        QVERIFY(fixture.layer().eraseStrokes.isEmpty());
    }

    void refusesWithoutAPicture_data()
    {
        QTest::addColumn<QSet<QString>>("selection");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << QSet<QString>() << "Remove Background works on a picture. Nothing is selected.";
        QTest::newRow("a shape") << QSet<QString>{QStringLiteral("shape")}
                                 << "Remove Background works on a picture. You have a shape selected.";
        QTest::newRow("two layers") << QSet<QString>{pic, QStringLiteral("shape")}
                                    << "Remove Background works on a picture. You have 2 layers selected.";
    }

    void refusesWithoutAPicture()
    {
        QFETCH(QSet<QString>, selection);
        QFETCH(QString, text);
        // The builder wraps the picture in a group beside a 10 x 10 square shape, so one row can
        // select the shape and another both layers.
        auto fixture = pictureStore(subjectPicture(), QRectF(0, 0, 150, 100), {}, [](Layer picture) {
            QPainterPath square;
            square.addRect(QRectF(0, 0, 10, 10));
            Layer shape(LayerKind::makePath(VectorPath::fromPainterPath(square)), QStringLiteral("shape"));
            shape.frame = QRectF(200, 0, 10, 10);
            Layer group(LayerKind::makeGroup({picture, shape}), QStringLiteral("group"));
            // The group is 210 wide so that it covers the shape placed at x = 200.
            group.frame = QRectF(0, 0, 210, 100);
            return group;
        });
        DocumentStore& store = *fixture.store;
        store.setSelection(selection);
        store.removeBackground();
        // The refusal is synchronous: the status is set before removeBackground returns.
        QCOMPARE(store.status(), text);
        QCOMPARE(store.chat().messages().size(), 1);
        QCOMPARE(store.chat().messages().first().text, text);
        QCOMPARE(store.undoManager().count(), 0);
    }
};

TQ_TEST_MAIN(TestRemoveBackground)
#include "tst_removebackground.moc"
