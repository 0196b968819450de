/*
 * Checks what a single undo step captures when an edit reaches into groups that re-fit around
 * their children, and when runs of keyed edits end. Each test adopts a small document into a
 * DocumentStore and snapshots the current page as JSON text through the store's source. It then
 * applies edits and requires undo and redo to land on byte-identical snapshots. Keyed colour edits
 * show that any unkeyed step, undo or redo placed between them starts a new step, and the menu
 * titles show each step's name.
 */
#include "core/imaging/PictureCrop.h"
#include "core/source/DocumentSource.h"
#include "core/source/ModelJson.h"
#include "core/source/PictureKey.h"
#include "document/DocumentStore.h"
#include "tests/document/StoreFixtures.h"
#include "tests/support/TestSupport.h"

#include <QUndoStack>

using namespace storefixtures;

namespace {

// 48 by 32, the size of pic's frame; it is called again wherever the key is needed, so
// PictureKey::of always gets the same bytes.
QByteArray pictureBytes() { return tq::test::quadrantsPng(48, 32, Qt::white); }

// A page whose groups re-fit when a child at their edge changes: "outer" holds "inner"
// (rectangles "a" at its top-left and "b"), "c" and the picture "pic".
Document nestedGroups()
{
    Layer picture(LayerKind::makeImage(PictureKey::of(pictureBytes())), QStringLiteral("pic"));
    picture.name = QStringLiteral("pic");
    // pic sits below inner inside outer; with c reaching x 80 and pic reaching y 92, the content
    // spans 80 by 92, which is outer's size.
    picture.frame = QRectF(0, 60, 48, 32);
    Layer inner = group(QStringLiteral("inner"), {rect(QStringLiteral("a"), QRectF(0, 0, 10, 10)),
                                                  rect(QStringLiteral("b"), QRectF(30, 30, 10, 10))});
    inner.frame = QRectF(0, 0, 40, 40);
    Layer outer = group(QStringLiteral("outer"), {inner, rect(QStringLiteral("c"), QRectF(70, 0, 10, 10)), picture});
    outer.frame = QRectF(100, 100, 80, 92);
    Document document;
    Page page(QStringLiteral("P0"));
    page.layers.append(outer);
    page.layers.append(rect(QStringLiteral("loose"), QRectF(400, 0, 10, 10)));
    // huggingGroups fits each group to its children before adoption, so any frame change seen
    // later comes from the edit under test.
    document.pages.append(page.huggingGroups());
    return document;
}

// Serialises the current page as the store's source holds it, so comparisons cover every field the
// JSON writes; value() requires the page to exist.
QByteArray pageText(const DocumentStore& store)
{
    return ModelJson::pageText(store.source()->page(store.pageIndex()).value());
}

// The layer must exist and be a path layer for its path to mean anything.
VectorPath pathOf(const DocumentStore& store, const QString& id) { return store.page()->find(id)->kind.path; }

// One page of the rectangle "a" with a black fill.
Document filledRect()
{
    Layer a = rect(QStringLiteral("a"), QRectF(0, 0, 10, 10));
    a.fills = {Fill{Paint::solid(Color::black()), 1}};
    Document document;
    Page page(QStringLiteral("P0"));
    page.layers.append(a);
    document.pages.append(page);
    return document;
}

} // namespace

// What an undo step records: edits of layers inside groups that re-fit around them, and
// the end of keyed runs at any step registered after them.
class TestUndoRecording : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void editsInsideGroupsUndoExactly_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("refits"); // whether the edit moves a group's frame
        // Rectangle a sits at inner's top-left corner, so moving, growing, extending or deleting
        // it changes the groups' frames.
        for (const char* edit : {"nudge", "nudge twice", "move point", "add point", "perspective", "width", "delete"})
            QTest::newRow(edit) << QString::fromLatin1(edit) << QStringLiteral("a") << true;
        // Edits that leave the frames: still exactly undone.
        for (const char* edit : {"delete point", "skew"})
            QTest::newRow(edit) << QString::fromLatin1(edit) << QStringLiteral("a") << false;
        // pic sets outer's bottom edge, so cropping or deleting it re-fits outer.
        for (const char* edit : {"crop", "delete"})
            QTest::newRow(qPrintable(QStringLiteral("picture ") + QLatin1String(edit)))
                << QString::fromLatin1(edit) << QStringLiteral("pic") << true;
        // Erasing pixels or warping a corner changes the page but, per these rows, leaves the
        // frames.
        for (const char* edit : {"erase", "warp"})
            QTest::newRow(qPrintable(QStringLiteral("picture ") + QLatin1String(edit)))
                << QString::fromLatin1(edit) << QStringLiteral("pic") << false;
    }

    void editsInsideGroupsUndoExactly()
    {
        QFETCH(QString, edit);
        QFETCH(QString, target);
        QFETCH(bool, refits);
        DocumentStore store;
        store.adopt(nestedGroups(), {{PictureKey::of(pictureBytes()), pictureBytes()}});
        // Frames of both groups, used to tell whether the edit re-fitted them.
        const auto groupFrames = [&store] {
            return QList<QRectF>{store.page()->find(QStringLiteral("outer"))->frame,
                                 store.page()->find(QStringLiteral("inner"))->frame};
        };
        const QList<QRectF> frames = groupFrames();
        const QByteArray start = pageText(store);
        // Entering the groups as a double-click does: the layer itself is selected.
        store.setSelection({target});
        // Every edit is one step except nudge twice.
        int steps = 1;
        if (edit == QLatin1String("nudge")) {
            store.nudge(-10, 0);
        } else if (edit == QLatin1String("nudge twice")) {
            store.nudge(10, 0);
            store.nudge(0, 10);
            steps = 2;
        } else if (edit == QLatin1String("move point")) {
            VectorPath path = pathOf(store, target);
            // Moves point 0 and both of its handles to -6, -4.
            path.points[0].anchor = path.points[0].inHandle = path.points[0].outHandle = QPointF(-6, -4);
            store.commitEditedPath(path, target, QStringLiteral("Move Point"));
        } else if (edit == QLatin1String("add point")) {
            VectorPath path = pathOf(store, target);
            path.points.insert(1, VectorPoint::corner(QPointF(5, -8)));
            store.commitEditedPath(path, target, QStringLiteral("Add Point"));
        } else if (edit == QLatin1String("delete point")) {
            VectorPath path = pathOf(store, target);
            path.points.removeFirst();
            store.commitEditedPath(path, target, QStringLiteral("Delete Point"));
        } else if (edit == QLatin1String("skew")) {
            store.skew(target, 30, 0);
        } else if (edit == QLatin1String("perspective")) {
            // The four corners in unit coordinates, with the first pulled out to -0.5, -0.5.
            store.perspective(target, pathOf(store, target), store.page()->find(target)->frame,
                              {QPointF(-0.5, -0.5), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)});
        } else if (edit == QLatin1String("width")) {
            store.edit({target}, QStringLiteral("Change W"), std::nullopt, [](Layer& layer) { layer.resize(QSizeF(60, 10)); });
        } else if (edit == QLatin1String("delete")) {
            store.deleteSelection();
        } else if (edit == QLatin1String("crop")) {
            store.applyCrop(target, QRectF(0.25, 0.25, 0.5, 0.5));
        } else if (edit == QLatin1String("erase")) {
            store.eraseRect(target, QRectF(0, 0, 24, 32));
        } else if (edit == QLatin1String("warp")) {
            store.warpCorner(target, 0, QPointF(-0.5, -0.5));
        }
        // Each edit, re-fits included, must land in the step count the case sets.
        QCOMPARE(store.undoManager().count(), steps);
        const QByteArray after = pageText(store);
        QVERIFY(after != start);
        // The groups re-fitted where the case says so, or it would prove nothing.
        QCOMPARE(groupFrames() != frames, refits);

        // Undoing to the start must restore the page byte for byte, group frames included, and
        // keep the target selected; redo and a second undo repeat the round trip.
        for (int i = 0; i < steps; ++i)
            store.undo();
        QCOMPARE(pageText(store), start);
        QVERIFY(!store.canUndo());
        QCOMPARE(store.selection(), QSet<QString>{target});
        for (int i = 0; i < steps; ++i)
            store.redo();
        QCOMPARE(pageText(store), after);
        QVERIFY(!store.canRedo());
        for (int i = 0; i < steps; ++i)
            store.undo();
        QCOMPARE(pageText(store), start);
    }

    // A run that grows to move a group it did not move at first still undoes to its start.
    void runThatLaterRefitsAGroupUndoesToItsStart()
    {
        DocumentStore store;
        store.adopt(nestedGroups(), {});
        const QString m = QStringLiteral("m");
        // Adds m inside inner at index 1 as its own step, before the start snapshot is taken.
        store.mutatePage(QStringLiteral("Add"), [&m](Page& page) {
            page.insertLayer(rect(m, QRectF(15, 15, 10, 10)), QStringLiteral("inner"), 1);
        });
        const QByteArray start = pageText(store);
        store.setSelection({m});
        // Inside the inner group's box first: nothing re-fits.
        store.edit({m}, QStringLiteral("Move"), QStringLiteral("x:m"), [](Layer& l) { l.frame.moveLeft(20); });
        QCOMPARE(store.page()->find(QStringLiteral("inner"))->frame, QRectF(0, 0, 40, 40));
        // Then past its left edge: both groups re-fit, within the same run.
        store.edit({m}, QStringLiteral("Move"), QStringLiteral("x:m"), [](Layer& l) { l.frame.moveLeft(-30); });
        QVERIFY(store.page()->find(QStringLiteral("outer"))->frame.left() < 100);
        const QByteArray after = pageText(store);
        // The Add step plus one Move step: both keyed moves merged even though only the second
        // re-fitted the groups, and one undo returns to just after Add.
        QCOMPARE(store.undoManager().count(), 2);
        store.undo();
        QCOMPARE(pageText(store), start);
        store.redo();
        QCOMPARE(pageText(store), after);
    }

    void keyedRunsEndAtAnyStep_data()
    {
        QTest::addColumn<QString>("run");
        QTest::addColumn<QString>("between");
        // Every run kind crossed with every kind of step between, except aligning the artboard.
        for (const char* run : {"fill", "grad", "border", "shadow", "artboard", "multiFill", "multiBorder"}) {
            for (const char* between : {"align", "move", "restack", "nudge", "edit without key"}) {
                if (QLatin1String(run) == QLatin1String("artboard") && QLatin1String(between) == QLatin1String("align"))
                    continue; // a board aligns to nothing
                QTest::newRow(qPrintable(QStringLiteral("%1 / %2").arg(QLatin1String(run), QLatin1String(between))))
                    << QString::fromLatin1(run) << QString::fromLatin1(between);
            }
        }
    }

    void keyedRunsEndAtAnyStep()
    {
        QFETCH(QString, run);
        QFETCH(QString, between);
        // x and y each get a fill, a border and a shadow, so every run kind has an index 0 to
        // edit; board holds x, y and z and carries a white artboard colour.
        Layer x = rect(QStringLiteral("x"), QRectF(30, 40, 20, 20));
        Layer y = rect(QStringLiteral("y"), QRectF(80, 100, 20, 20));
        for (Layer* layer : {&x, &y}) {
            layer->fills = {Fill{Paint::solid(Color::black()), 1}};
            layer->borders = {Border{}};
            layer->shadows = {Shadow{}};
        }
        Layer board = group(QStringLiteral("board"), {x, y, rect(QStringLiteral("z"), QRectF(200, 200, 10, 10))}, true);
        board.frame = QRectF(0, 0, 300, 300);
        board.artboardColor = Color::white();
        Document document;
        Page page(QStringLiteral("P0"));
        page.layers.append(board);
        page.layers.append(rect(QStringLiteral("other"), QRectF(400, 0, 10, 10)));
        document.pages.append(page);
        DocumentStore store;
        store.adopt(document, {});

        // Multi runs edit x and y together in one store.edit under one key, the artboard run edits
        // board, and the rest edit x.
        const bool several = run.startsWith(QLatin1String("multi"));
        const QStringList ids = run == QLatin1String("artboard") ? QStringList{QStringLiteral("board")}
            : several ? QStringList{QStringLiteral("x"), QStringLiteral("y")}
                      : QStringList{QStringLiteral("x")};
        store.setSelection(QSet<QString>(ids.begin(), ids.end()));
        // Each call makes one colour edit of the run's kind; two calls with nothing between them
        // would share a key and merge.
        const auto colour = [&](const Color& color) {
            const QString id = ids.first();
            if (run == QLatin1String("fill")) {
                store.setFillColor(id, 0, color);
            } else if (run == QLatin1String("grad")) {
                store.setGradientStopColor(id, 0, 0, color);
            } else if (run == QLatin1String("border")) {
                store.setBorderColor(id, 0, color);
            } else if (run == QLatin1String("shadow")) {
                store.editShadow(id, 0, QStringLiteral("Change Shadow"), QStringLiteral("shadow:") + id,
                                 [color](Shadow& shadow) { shadow.color = color; });
            } else if (run == QLatin1String("artboard")) {
                store.setArtboardBackground(id, color);
            } else {
                const bool border = run == QLatin1String("multiBorder");
                store.edit(ids, border ? QStringLiteral("Change Border") : QStringLiteral("Change Fill"),
                           run + QStringLiteral(":x,y"), [color, border](Layer& layer) {
                               if (border)
                                   layer.borders.first().color = color;
                               else
                                   layer.fills.first().paint = Paint::solid(color);
                           });
            }
        };
        // A gradient stop needs a gradient fill; turning it on is a step taken before first is
        // read.
        if (run == QLatin1String("grad"))
            store.setFillIsGradient(ids.first(), 0, true);
        const int first = store.undoManager().count();
        const QByteArray start = pageText(store);
        colour(Color{1, 0, 0, 1});
        const QByteArray one = pageText(store);
        // The step between must change the page and keep the selection, both checked below, so
        // that only the step itself can end the run.
        if (between == QLatin1String("align")) {
            store.align(AlignEdge::Left, QStringLiteral("Left"));
        } else if (between == QLatin1String("move")) {
            store.beginDrag(ids.first());
            store.endDrag(QSizeF(15, 5));
        } else if (between == QLatin1String("restack")) {
            store.bringToFront();
        } else if (between == QLatin1String("nudge")) {
            store.nudge(1, 0);
        } else {
            store.edit({QStringLiteral("other")}, QStringLiteral("Hide Layer"), std::nullopt, [](Layer& l) { l.visible = false; });
        }
        const QByteArray two = pageText(store);
        QVERIFY2(two != one, "the step between changed nothing");
        QCOMPARE(store.selection(), QSet<QString>(ids.begin(), ids.end()));
        colour(Color{0, 0, 1, 1});
        const QByteArray three = pageText(store);
        // The second colour edit did not join the first: there are three steps, and the newest
        // shares the first colour step's name.
        QCOMPARE(store.undoManager().count(), first + 3);
        QCOMPARE(store.undoManager().undoText(), store.undoManager().text(first));

        // Each undo lands on the snapshot taken before the matching step, and the redos retrace
        // them to the end.
        store.undo();
        QCOMPARE(pageText(store), two);
        store.undo();
        QCOMPARE(pageText(store), one);
        store.undo();
        QCOMPARE(pageText(store), start);
        store.redo();
        store.redo();
        QCOMPARE(pageText(store), two);
        store.redo();
        QCOMPARE(pageText(store), three);
    }

    // Undo and redo end a run too: an edit of the run's key after them is a new step.
    void undoEndsTheRun()
    {
        DocumentStore store;
        store.adopt(filledRect(), {});
        store.setSelection({QStringLiteral("a")});
        store.setFillColor(QStringLiteral("a"), 0, Color{1, 0, 0, 1});
        store.nudge(1, 0);
        // Undo removes the nudge, and the next fill change is a new step that takes the nudge's
        // place on the stack; the count is 2, and undoing it brings back red, not the original
        // black.
        store.undo();
        store.setFillColor(QStringLiteral("a"), 0, Color{0, 1, 0, 1});
        QCOMPARE(store.undoManager().count(), 2);
        store.undo();
        QCOMPARE(store.page()->find(QStringLiteral("a"))->fills.value(0).paint, Paint::solid(Color{1, 0, 0, 1}));
    }

    void menuTitlesNameTheSteps()
    {
        DocumentStore store;
        store.adopt(filledRect(), {});
        // With nothing to undo or redo the titles are bare; otherwise the step's name follows.
        QCOMPARE(store.undoTitle(), QStringLiteral("Undo"));
        QCOMPARE(store.redoTitle(), QStringLiteral("Redo"));
        store.setSelection({QStringLiteral("a")});
        store.nudge(1, 0);
        store.setFillColor(QStringLiteral("a"), 0, Color{1, 0, 0, 1});
        QCOMPARE(store.undoTitle(), QStringLiteral("Undo Change Fill"));
        store.undo();
        QCOMPARE(store.undoTitle(), QStringLiteral("Undo Nudge"));
        QCOMPARE(store.redoTitle(), QStringLiteral("Redo Change Fill"));
        store.undo();
        QCOMPARE(store.undoTitle(), QStringLiteral("Undo"));
        QCOMPARE(store.redoTitle(), QStringLiteral("Redo Nudge"));
    }
};

TQ_TEST_MAIN(TestUndoRecording)
#include "tst_undorecording.moc"
