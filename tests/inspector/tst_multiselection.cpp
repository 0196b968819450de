/*
 * Tests the panel's several-layers view over the Host fixture: the header count, which fields show
 * a common value and which read "Mixed", edits over all selected ids that land as one undo step,
 * and the fill and border colour rows that show one colour, a mixed swatch or nothing. Large
 * selections of 2,100 to 4,000 layers exercise two deferred paths: taking up the selection on a
 * later turn of the event loop (selectionPending) and working out the common values off the main
 * thread (valuesPending). Tests wait for both flags to clear before reading fields. Helpers build
 * rows or columns of red squares, with chosen layers swapped for changed copies, and read rows and
 * fields back as strings. The shown values are also checked against MultiContent::common computed
 * directly on the selected layers.
 */
#include "inspector/ColorField.h"
#include "inspector/ColorPopover.h"
#include "inspector/MultiContent.h"
#include "platform/Background.h"
#include "tests/inspector/PanelFixtures.h"

#include <QLabel>

#include <functional>

using namespace panelfixtures;

namespace {

// A 10 x 10 square at (x, 0) with one solid fill; the x parameter lets callers set squares side by
// side.
Layer filled(const QString& id, const Color& fill, double x = 0)
{
    Layer layer = rect(id, QRectF(x, 0, 10, 10));
    layer.fills = {Fill{Paint::solid(fill), 1}};
    return layer;
}

// A square from rect() with one border of the given thickness and dash pattern; the border's other
// settings keep their defaults.
Layer bordered(const QString& id, double width, QList<double> dash)
{
    Layer layer = rect(id);
    Border border;
    border.thickness = width;
    border.dash = std::move(dash);
    layer.borders = {border};
    return layer;
}

// Every generated square starts with this fill, so the fill row agrees unless a test changes one.
const Color red{1, 0, 0, 1};

// A page of `count` red squares side by side, all selected and shown in the panel.
QList<Layer> rowOfSquares(int count)
{
    // Square i sits at x = i, so any two squares give a "Mixed" X while Y is 0 for all; for 2,100
    // squares the row spans 0 to 2109.
    QList<Layer> layers;
    for (int i = 0; i < count; ++i)
        layers << filled(QStringLiteral("L%1").arg(i), red, i);
    return layers;
}

void showAll(Host& host)
{
    // Waits until the panel has taken up the selection and worked out its values, then expects the
    // header to count the page's top-level layers.
    host.store.selectAll();
    QTRY_VERIFY(!host.panel->selectionPending() && !host.panel->valuesPending());
    QCOMPARE(host.find<QLabel>(QStringLiteral("selected-layer"))->text(),
             QStringLiteral("%1 layers").arg(host.store.page()->layers.size()));
}


// A page of 4,000 red squares with a border one wide, in a column at x 0, then a group of
// two alike; `changes` replace the layers of their ids, nested ones too.
QList<Layer> columnOfSquares(const QList<Layer>& changes)
{
    // Each square of the column keeps x 0 and has y equal to its index, so X agrees, Y is mixed
    // and the border width is 1 throughout.
    const auto square = [](const QString& id, double y) {
        Layer layer = filled(id, red);
        layer.frame.moveTop(y);
        Border border;
        border.thickness = 1;
        layer.borders = {border};
        return layer;
    };
    QList<Layer> layers;
    for (int i = 0; i < 4000; ++i)
        layers << square(QStringLiteral("L%1").arg(i), i);
    // The group g holds c1 and c2 at y 0 and 1, making the page 4,001 top-level entries with two
    // nested squares.
    layers << group(QStringLiteral("g"), {square(QStringLiteral("c1"), 0), square(QStringLiteral("c2"), 1)});
    // A change replaces any layer with the same id, wherever it appears in the list of changes.
    const auto replace = [&changes](Layer& layer) {
        for (const Layer& change : changes) {
            if (change.id == layer.id)
                layer = change;
        }
    };
    // Replacement reaches the top level and one level of children, which covers c1 and c2.
    for (Layer& layer : layers) {
        replace(layer);
        for (Layer& child : layer.kind.children)
            replace(child);
    }
    return layers;
}

// The layer of `id` on that page, as `change` leaves it.
Layer changedSquare(const QString& id, const std::function<void(Layer&)>& change)
{
    // Builds the unchanged page only to find the layer with this id. For a layer with children,
    // only its children are searched, not the layer itself.
    for (const Layer& layer : columnOfSquares({})) {
        for (const Layer& each : layer.kind.hasChildren() ? QList<Layer>(layer.kind.children.begin(), layer.kind.children.end())
                                                          : QList<Layer>{layer}) {
            if (each.id == id) {
                Layer changed = each;
                change(changed);
                return changed;
            }
        }
    }
    // An id that is found nowhere gives a default Layer.
    return Layer();
}

// "agrees", "Mixed" or "none" for the fill (or border) colour row shown.
QString colorRowState(const Host& host, bool fill)
{
    const QString name = fill ? QStringLiteral("multiFill") : QStringLiteral("multiBorder");
    // The row agrees when the single colour field is visible.
    if (host.find(name + QStringLiteral("Color"))->isVisibleTo(host.panel))
        return QStringLiteral("agrees");
    // The mixed swatch marks a disagreeing row; when neither widget is visible, the row is hidden,
    // which this reports as "none".
    return host.find(name + QStringLiteral("Mixed"))->isVisibleTo(host.panel) ? QStringLiteral("Mixed") : QStringLiteral("none");
}

// The field's value, or "Mixed" where it shows none.
QString shownValue(const Host& host, const QString& label)
{
    const QLineEdit* field = host.field(label);
    // A mixed field has empty text and the placeholder "Mixed", so reading the placeholder for
    // empty text lets both states be compared as one string.
    return field->text().isEmpty() ? field->placeholderText() : field->text();
}
} // namespace

// The several-layers view: common values, "Mixed", one step per commit over all ids,
// and the colour rows with their agreement and coalescing.
class MultiSelectionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void headerCountsTheLayers()
    {
        Host host({rect(QStringLiteral("a")), rect(QStringLiteral("b")), rect(QStringLiteral("c"))}, QStringLiteral("Cover"));
        host.select({QStringLiteral("b"), QStringLiteral("a")});
        // The identity joins the selected ids in sorted order with a middle dot, so the selection
        // b, a reads "a·b".
        QCOMPARE(host.panel->contentIdentity(), QStringLiteral("a·b"));
        QCOMPARE(host.find<QLabel>(QStringLiteral("selected-layer"))->text(), QStringLiteral("2 layers"));
        // With two layers selected, the align buttons are enabled.
        QVERIFY(host.find(QStringLiteral("align-Left"))->isEnabled());
    }

    // Thousands selected show in the panel at the next turn of the event loop, as the store
    // holds the selection by then; a change of the page meanwhile shows it at once.
    void thousandsSelectedShowOnTheNextTurn_data()
    {
        QTest::addColumn<bool>("edited");
        // Here nothing happens before the event loop turns, so the pending selection is taken up
        // on its own.
        QTest::newRow("on the next turn") << false;
        // Here a page change comes first and forces the pending selection to be shown.
        QTest::newRow("edited meanwhile") << true;
    }

    void thousandsSelectedShowOnTheNextTurn()
    {
        QFETCH(bool, edited);
        QList<Layer> layers;
        // 2,100 squares side by side; with this many, selectAll leaves the panel pending, as the
        // check after it shows.
        for (int i = 0; i < 2100; ++i)
            layers << filled(QStringLiteral("L%1").arg(i), red, i);
        Host host(layers);
        // Starting from one layer shows that the view really changes when the deferred selection
        // lands.
        host.select({QStringLiteral("L0")});
        QCOMPARE(host.panel->contentIdentity(), QStringLiteral("L0"));
        host.store.selectAll();
        QVERIFY(host.panel->selectionPending());
        if (edited) {
            // The nudge changes the page while the selection is pending, and the panel takes it up
            // at once.
            host.store.nudge(1, 0);
            QVERIFY(!host.panel->selectionPending());
        } else {
            // Until the loop turns, the panel still shows the earlier single layer.
            QCOMPARE(host.panel->contentIdentity(), QStringLiteral("L0"));
            QTRY_VERIFY(!host.panel->selectionPending());
        }
        QCOMPARE(host.find<QLabel>(QStringLiteral("selected-layer"))->text(), QStringLiteral("2100 layers"));
        // Every square has y 0 before any nudge, so Y agrees; the squares' x values run from 0 to
        // 2099, so X is "Mixed".
        QCOMPARE(host.field(QStringLiteral("Y"))->text(), QStringLiteral("0"));
        QCOMPARE(host.field(QStringLiteral("X"))->placeholderText(), QStringLiteral("Mixed"));

        host.select({QStringLiteral("L5"), QStringLiteral("L6")});
        // A two-layer selection is taken up at once, with nothing left pending.
        QVERIFY(!host.panel->selectionPending());
        QCOMPARE(host.find<QLabel>(QStringLiteral("selected-layer"))->text(), QStringLiteral("2 layers"));
    }

    // Thousands selected show what every one of them shares, as a few would: the first in
    // page order gives the values, and a layer unlike it anywhere (late in the page, nested,
    // or the first itself found far in) makes them "Mixed".
    void thousandsShowWhatTheyShare_data()
    {
        QTest::addColumn<QList<Layer>>("changes");
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("x");
        QTest::addColumn<QString>("opacity");
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("fill");
        QTest::addColumn<QString>("border");
        const QString mixed = QStringLiteral("Mixed");
        // Rows name a layer by id and the change applied to its copy from the unchanged page.
        const auto change = [](const char* id, const std::function<void(Layer&)>& how) {
            return changedSquare(QString::fromLatin1(id), how);
        };
        const auto move = [](Layer& layer) { layer.frame.moveLeft(6); };
        const auto fade = [](Layer& layer) { layer.opacity = 0.5; };
        const auto blue = [](Layer& layer) { layer.fills.first().paint = Paint::solid(Color{0, 0, 1, 1}); };
        // With nothing changed: X 0, opacity 100 (the stored 1.0 shown as a percentage) and border
        // width 1, with both colour rows agreeing.
        QTest::newRow("all alike") << QList<Layer>{} << 0 << "0" << "100" << "1" << "agrees" << "agrees";
        // Only the last square differs, so the comparison must reach the end of the page to find
        // the "Mixed" X.
        QTest::newRow("the last moved") << QList<Layer>{change("L3999", move)} << 0 << mixed << "100" << "1" << "agrees"
                                        << "agrees";
        // The nested c1 is faded, so the comparison must look inside the group.
        QTest::newRow("a nested one fainter")
            << QList<Layer>{change("c1", fade)} << 0 << "0" << mixed << "1" << "agrees" << "agrees";
        // A blue channel of 0.0001 prints as the same hex colour as red, so the fill row still
        // agrees.
        QTest::newRow("colours that print alike")
            << QList<Layer>{change("L2900", [](Layer& l) { l.fills.first().paint = Paint::solid(Color{1, 0, 0.0001, 1}); })}
            << 0 << "0" << "100" << "1" << "agrees" << "agrees";
        // One blue square among red ones makes the fill row mixed while the border row still
        // agrees.
        QTest::newRow("one colour unlike")
            << QList<Layer>{change("L2100", blue)} << 0 << "0" << "100" << "1" << mixed << "agrees";
        // A layer with no fill hides the fill row ("none") rather than making it mixed.
        QTest::newRow("one without fill") << QList<Layer>{change("L1700", [](Layer& l) { l.fills.clear(); })} << 0 << "0"
                                          << "100" << "1" << "none" << "agrees";
        // One border of thickness 2 makes the Width field "Mixed".
        QTest::newRow("one border wider")
            << QList<Layer>{change("L3000", [](Layer& l) { l.borders.first().thickness = 2; })} << 0 << "0" << "100" << mixed
            << "agrees" << "agrees";
        // A layer with no border makes Width "Mixed" and hides the border row.
        QTest::newRow("one without border") << QList<Layer>{change("L600", [](Layer& l) { l.borders.clear(); })} << 0
                                            << "0" << "100" << mixed << "agrees" << "none";
        // With from = 1000, the selection starts at L1000 and c1 comes later in page order, so
        // L1000 sets the values; its x 7 and opacity 0.5 differ from all the others.
        QTest::newRow("the first found far in is unlike")
            << QList<Layer>{change("L1000", [](Layer& l) { l.frame.moveLeft(7), l.opacity = 0.5; })} << 1000 << mixed
            << mixed << "1" << "agrees" << "agrees";
        // L1000 gives the blue colour, but L3999 has no fill, so the row is hidden.
        QTest::newRow("the first found far in gives the colour")
            << QList<Layer>{change("L1000", blue), change("L3999", [](Layer& l) { l.fills.clear(); })} << 1000 << "0"
            << "100" << "1" << "none" << "agrees";
        // L1000 is blue and every other selected square is red, so the fill row is mixed even
        // though most of the layers agree.
        QTest::newRow("the others unlike the first found far in")
            << QList<Layer>{change("L1000", blue)} << 1000 << "0" << "100" << "1" << mixed << "agrees";
    }

    void thousandsShowWhatTheyShare()
    {
        QFETCH(QList<Layer>, changes);
        QFETCH(int, from);
        QFETCH(QString, x);
        QFETCH(QString, opacity);
        QFETCH(QString, width);
        QFETCH(QString, fill);
        QFETCH(QString, border);
        Host host(columnOfSquares(changes));
        // The ids are c1 followed by L{from} to L3999, so the header counts 4001 - from layers;
        // from = 0 gives 4001.
        QStringList ids{QStringLiteral("c1")};
        for (int i = from; i < 4000; ++i)
            ids << QStringLiteral("L%1").arg(i);
        host.select(ids);
        QTRY_VERIFY(!host.panel->selectionPending() && !host.panel->valuesPending());
        QCOMPARE(host.find<QLabel>(QStringLiteral("selected-layer"))->text(), QStringLiteral("%1 layers").arg(ids.size()));
        QCOMPARE(shownValue(host, QStringLiteral("X")), x);
        QCOMPARE(shownValue(host, QStringLiteral("W")), QStringLiteral("10"));
        QCOMPARE(shownValue(host, QStringLiteral("Opacity")), opacity);
        QCOMPARE(shownValue(host, QStringLiteral("Angle")), QStringLiteral("0"));
        QCOMPARE(shownValue(host, QStringLiteral("Width")), width);
        QCOMPARE(colorRowState(host, true), fill);
        QCOMPARE(colorRowState(host, false), border);
        // Each square's y is its own index, so Y is always "Mixed".
        QCOMPARE(shownValue(host, QStringLiteral("Y")), QStringLiteral("Mixed"));

        // The same as the layers compared one by one in page order.
        const MultiContent::Common plain = MultiContent::common(host.panel->selectedLayers());
        QCOMPARE(plain.x.has_value(), x != QStringLiteral("Mixed"));
        QCOMPARE(plain.opacity.has_value(), opacity != QStringLiteral("Mixed"));
        QCOMPARE(plain.borderWidth.has_value(), width != QStringLiteral("Mixed"));
        // fillAgrees counts only when a fill group exists, matching a visible single colour field.
        QCOMPARE(plain.fillGroup && plain.fillAgrees, fill == QStringLiteral("agrees"));
        QCOMPARE(plain.fillGroup, fill != QStringLiteral("none"));
        QCOMPARE(plain.borderGroup, border != QStringLiteral("none"));
        // The field shows upper-case hex, so the computed colour is upper-cased before comparing.
        if (fill == QStringLiteral("agrees"))
            QCOMPARE(static_cast<ColorField*>(host.find(QStringLiteral("multiFillColor")))->hexField()->text(),
                     plain.fillColor.hex().toUpper());
    }

    // An edit of thousands of selected layers has the view's values worked out off the main
    // thread: the fields keep the values before (never blanks) until the new ones land.
    void thousandsEditedShowTheirValuesOnceWorkedOut()
    {
        Host host(rowOfSquares(2100));
        showAll(host);
        QLineEdit* y = host.field(QStringLiteral("Y"));
        QLineEdit* opacity = host.field(QStringLiteral("Opacity"));
        QCOMPARE(y->text(), QStringLiteral("0"));
        QCOMPARE(opacity->text(), QStringLiteral("100"));

        // Nudging starts the value work again; until it lands, Y keeps showing the old "0" rather
        // than going blank.
        host.store.nudge(0, 1);
        QVERIFY(host.panel->valuesPending());
        QCOMPARE(y->text(), QStringLiteral("0"));
        QTRY_VERIFY(!host.panel->valuesPending());
        QCOMPARE(y->text(), QStringLiteral("1"));
        // The undo puts back every layer selected: the same ids, worked out alike.
        host.store.undo();
        QVERIFY(host.panel->valuesPending());
        QCOMPARE(y->text(), QStringLiteral("1"));
        QTRY_VERIFY(!host.panel->valuesPending());
        QCOMPARE(y->text(), QStringLiteral("0"));

        // Half of them fainter: the opacity differs.
        QStringList half;
        // Takes the even-numbered squares, 1,050 of the 2,100.
        for (int i = 0; i < 1050; ++i)
            half << QStringLiteral("L%1").arg(i * 2);
        // The edit applies the lambda to each listed id as one step named "Fade".
        host.store.edit(half, QStringLiteral("Fade"), std::nullopt, [](Layer& layer) { layer.opacity = 0.4; });
        QVERIFY(host.panel->valuesPending());
        QCOMPARE(opacity->text(), QStringLiteral("100"));
        QTRY_VERIFY(!host.panel->valuesPending());
        // Half at 0.4 and half at 1.0, so opacity shows empty text with the "Mixed" placeholder; Y
        // is untouched.
        QCOMPARE(opacity->text(), QString());
        QCOMPARE(opacity->placeholderText(), QStringLiteral("Mixed"));
        QCOMPARE(y->text(), QStringLiteral("0"));
        QCOMPARE(host.find<QLabel>(QStringLiteral("selected-layer"))->text(), QStringLiteral("2100 layers"));
    }

    // A selection that is a small part of a large page shows its own layers (nested ones
    // too), the first in page order giving the colour, after an edit and its undo.
    void partOfALargePageShowsItsLayersAfterEditAndUndo()
    {
        const Color blue{0, 0, 1, 1}, yellow{1, 1, 0, 1};
        // The page has 400 squares, then the group of c1 and c2.
        QList<Layer> layers = rowOfSquares(400);
        // The nested c1 is blue and half opaque, which makes the selection's opacity mixed.
        Layer nested = filled(QStringLiteral("c1"), blue);
        nested.opacity = 0.5;
        layers << group(QStringLiteral("g"), {nested, filled(QStringLiteral("c2"), red)});
        QStringList ids{QStringLiteral("c1")};
        // i runs 397, 387, …, 7: 40 squares, with c1 making 41. Only L7 is yellow, and it is the
        // first selected layer in page order.
        for (int i = 397; i >= 7; i -= 10) {
            layers[i].fills.first().paint = Paint::solid(i == 7 ? yellow : blue);
            ids << QStringLiteral("L%1").arg(i);
        }
        Host host(layers);
        host.select(ids);
        QTRY_VERIFY(!host.panel->selectionPending() && !host.panel->valuesPending());
        auto* label = host.find<QLabel>(QStringLiteral("selected-layer"));
        QCOMPARE(label->text(), QStringLiteral("41 layers"));
        QLineEdit* opacity = host.field(QStringLiteral("Opacity"));
        // The swatch lives inside the mixed fill row.
        auto* swatch = host.find(QStringLiteral("multiFillMixed"))->findChild<ColorPopoverButton*>();
        QCOMPARE(opacity->placeholderText(), QStringLiteral("Mixed"));
        // The row is mixed, but its swatch takes the colour of the first selected layer in page
        // order, L7's yellow.
        QVERIFY(swatch->color().matches(yellow));

        // The typed opacity goes only to the 41 selected layers; L0 is not selected and stays at
        // 1.0.
        host.enter(QStringLiteral("Opacity"), QStringLiteral("40"));
        QCOMPARE(host.layer(QStringLiteral("c1")).opacity, 0.4);
        QCOMPARE(host.layer(QStringLiteral("L0")).opacity, 1.0);
        QCOMPARE(opacity->text(), QStringLiteral("40"));
        QCOMPARE(label->text(), QStringLiteral("41 layers"));
        // After the commit, L7 still gives the swatch its yellow.
        QVERIFY(swatch->color().matches(yellow));
        host.store.undo();
        // The undo puts c1 back at 0.5, so opacity is mixed again and the swatch still shows
        // yellow.
        QCOMPARE(opacity->text(), QString());
        QCOMPARE(opacity->placeholderText(), QStringLiteral("Mixed"));
        QCOMPARE(label->text(), QStringLiteral("41 layers"));
        QVERIFY(swatch->color().matches(yellow));
    }

    // Selected layers that leave the page while their values are worked out leave the
    // several-layers view for what is left (here one layer), once.
    void thousandsSelectedLeavingThePageShowWhatIsLeft()
    {
        Host host(rowOfSquares(2100));
        showAll(host);
        // Only L7 remains on the page, while the selection still names all 2,100 ids.
        Page page = *host.store.page();
        page.layers = LayerList{page.layers.at(7)};
        host.store.setPage(page);
        QVERIFY(host.panel->valuesPending());
        QTRY_VERIFY(!host.panel->valuesPending());
        // The extra turns give any second rebuild the chance to happen; none does, and nothing is
        // left pending.
        for (int turn = 0; turn < 3; ++turn)
            QTest::qWait(0);
        QVERIFY(!host.panel->valuesPending());
        // With one layer left, the panel shows the one-layer form for L7.
        QVERIFY(host.panel->layerContent());
        QCOMPARE(host.panel->contentIdentity(), QStringLiteral("L7"));
    }

    // Thousands grouped show the group as one layer, with the box of its members. Its undo
    // leaves the group's id selected, naming no layer of the page put back: the panel shows
    // nothing and makes no index of the page's ids to find that out. Its redo shows the group
    // again, and a member made a mask since shows the box the mask lets through.
    void thousandsGroupedShowTheGroupThroughUndoAndRedo()
    {
        Host host(rowOfSquares(2100));
        showAll(host);
        // Grouping leaves just the new group selected.
        host.store.groupSelection();
        QCOMPARE(host.store.selection().size(), 1);
        const QString groupID = *host.store.selection().cbegin();
        QTRY_COMPARE(host.panel->contentIdentity(), groupID);
        // The members span x 0 to 2099 plus a width of 10, so the group's box is 2109 wide.
        QCOMPARE(host.field(QStringLiteral("W"))->text(), QStringLiteral("2109"));

        // indexesMade counts the indexes of page ids built so far; the undo must not add one.
        const quint64 indexes = LayerList::indexesMade();
        host.store.undo();
        QCOMPARE(LayerList::indexesMade(), indexes);
        // The selection still names the group id, which no layer on the restored page has.
        QCOMPARE(host.store.selection(), QSet<QString>{groupID});
        QVERIFY(!host.panel->selectionPending());
        // No id matches, so the panel has no content and no identity.
        QCOMPARE(host.panel->contentIdentity(), QString());
        QVERIFY(!host.panel->layerContent());

        host.store.redo();
        // The redo brings the group back, and once the panel takes it up it shows the same 2109
        // width.
        QTRY_COMPARE(host.panel->contentIdentity(), groupID);
        QCOMPARE(host.field(QStringLiteral("W"))->text(), QStringLiteral("2109"));

        Page page = *host.store.page();
        Layer grouped = page.layers.at(0);
        QCOMPARE(grouped.id, groupID);
        // The first child, L0 at x 0, becomes a mask.
        Layer mask = grouped.kind.children.at(0);
        mask.isMask = true;
        grouped.kind.children.replace(0, mask);
        page.layers.replace(0, grouped);
        host.store.setPage(page);
        // Setting the page updates the panel at once, with no wait.
        QCOMPARE(host.panel->contentIdentity(), groupID);
        // The group's width is now the 10-unit box of the mask's square.
        QCOMPARE(host.field(QStringLiteral("W"))->text(), QStringLiteral("10"));
    }

    // A value typed while the values of an edit are still worked out goes to the selected
    // layers and shows at once; the values worked out before it never show over it.
    void typingWhileValuesAreWorkedOutGoesToTheSelection()
    {
        Host host(rowOfSquares(2100));
        showAll(host);
        // Holding the panels worker pool keeps the nudge's value work from finishing until
        // release.
        tq::test::PoolHold hold(Workers::pool(Workers::Pool::panels));
        host.store.nudge(0, 1);
        QVERIFY(host.panel->valuesPending());
        // The value typed while work is pending is applied to all 2,100 layers at once.
        host.enter(QStringLiteral("Opacity"), QStringLiteral("40"));
        for (const Layer& layer : host.store.page()->layers)
            QCOMPARE(layer.opacity, 0.4);
        QCOMPARE(host.undoName(), QStringLiteral("Change Opacity"));
        // The commit clears the pending state, and the fields show 40 and the nudged Y of 1
        // straight away.
        QVERIFY(!host.panel->valuesPending());
        QCOMPARE(host.field(QStringLiteral("Opacity"))->text(), QStringLiteral("40"));
        QCOMPARE(host.field(QStringLiteral("Y"))->text(), QStringLiteral("1"));

        // The nudge's values, worked out from the page before the typing, land now.
        hold.release();
        // The extra turns let the released results arrive; they must not overwrite the newer
        // values.
        for (int turn = 0; turn < 3; ++turn)
            QTest::qWait(0);
        QVERIFY(!host.panel->valuesPending());
        QCOMPARE(host.field(QStringLiteral("Opacity"))->text(), QStringLiteral("40"));
        QCOMPARE(host.field(QStringLiteral("Y"))->text(), QStringLiteral("1"));
    }

    void nearlyEqualIsMixed()
    {
        // The x values 10 and 10.0001 differ by only 0.0001, yet the field treats them as
        // different.
        Host host({rect(QStringLiteral("a"), QRectF(10, 0, 10, 10)), rect(QStringLiteral("b"), QRectF(10.0001, 0, 10, 10))});
        host.select({QStringLiteral("a"), QStringLiteral("b")});
        QLineEdit* x = host.field(QStringLiteral("X"));
        QCOMPARE(x->text(), QString());
        QCOMPARE(x->placeholderText(), QStringLiteral("Mixed"));
        QCOMPARE(host.field(QStringLiteral("Y"))->text(), QStringLiteral("0"));
        // Entering 10 sets both layers to exactly 10 in one step named "Change X".
        host.enter(QStringLiteral("X"), QStringLiteral("10"));
        QCOMPARE(host.layer(QStringLiteral("a")).frame.x(), 10.0);
        QCOMPARE(host.layer(QStringLiteral("b")).frame.x(), 10.0);
        QCOMPARE(host.steps(), 1);
        QCOMPARE(host.undoName(), QStringLiteral("Change X"));
        QCOMPARE(host.field(QStringLiteral("X"))->text(), QStringLiteral("10"));
        host.store.undo();
        // The undo restores b's original 10.0001.
        QCOMPARE(host.layer(QStringLiteral("b")).frame.x(), 10.0001);
    }

    void fieldClamps_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<double>("rotation");
        // A width of 0 is raised to 1, and the height stays 50 because the ratio is not locked.
        QTest::newRow("W of zero") << "W" << "0" << 1.0 << 50.0 << 1.0 << 0.0;
        // With the ratio locked, a width of 200 doubles the 100 x 50 frame to 200 x 100.
        QTest::newRow("W locked") << "W" << "200" << 200.0 << 100.0 << 1.0 << 0.0;
        // Opacity is capped at 100% (1.0) and, in the next row, raised from -20 to 0.
        QTest::newRow("Opacity over") << "Opacity" << "150" << 100.0 << 50.0 << 1.0 << 0.0;
        QTest::newRow("Opacity under") << "Opacity" << "-20" << 100.0 << 50.0 << 0.0 << 0.0;
        // An angle of 370 wraps round to 10.
        QTest::newRow("Angle past a turn") << "Angle" << "370" << 100.0 << 50.0 << 1.0 << 10.0;
    }
    void fieldClamps()
    {
        QFETCH(QString, label);
        QFETCH(QString, typed);
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(double, opacity);
        QFETCH(double, rotation);
        Layer a = rect(QStringLiteral("a"), QRectF(0, 0, 100, 50));
        // Only the "W locked" row locks the ratio, and both layers get the same setting.
        a.lockRatio = label == QLatin1String("W") && typed == QLatin1String("200");
        // Both layers start at opacity 0.5, so clamping either way is a real change.
        a.opacity = 0.5;
        Layer b = rect(QStringLiteral("b"), QRectF(0, 0, 100, 50));
        b.opacity = 0.5;
        b.lockRatio = a.lockRatio;
        Host host({a, b});
        host.select({QStringLiteral("a"), QStringLiteral("b")});
        host.enter(label, typed);
        for (const QString& id : {QStringLiteral("a"), QStringLiteral("b")}) {
            const Layer& layer = host.layer(id);
            QCOMPARE(layer.frame.width(), width);
            QCOMPARE(layer.frame.height(), height);
            if (label == QLatin1String("Opacity"))
                QCOMPARE(layer.opacity, opacity);
            QCOMPARE(layer.rotation, rotation);
        }
        // Each commit over both layers is one step.
        QCOMPARE(host.steps(), 1);
    }

    void agreementKeys()
    {
        // The key is the lower-case hex of the colour, a slash, and the alpha as written.
        QCOMPARE(MultiContent::agreementKey(Color{1, 0, 0, 1}), QStringLiteral("#ff0000/1"));
        QCOMPARE(MultiContent::agreementKey(Color{1, 0, 0, 0.5}), QStringLiteral("#ff0000/0.5"));
        // Alpha is compared exactly: 0.5 and 0.5000001 give different keys.
        QVERIFY(MultiContent::agreementKey(Color{1, 0, 0, 0.5}) != MultiContent::agreementKey(Color{1, 0, 0, 0.5000001}));
    }

    void keysOfDifferentIDSetsDiffer()
    {
        // Ids split differently ("a"+"bc" against "ab"+"c") must give different keys, so the ids
        // are not simply run together.
        const QString first = MultiContent::coalescingKey(QStringLiteral("multiFill:"), {QStringLiteral("a"), QStringLiteral("bc")});
        const QString second = MultiContent::coalescingKey(QStringLiteral("multiFill:"), {QStringLiteral("ab"), QStringLiteral("c")});
        QVERIFY(first != second);
        QVERIFY(first.startsWith(QStringLiteral("multiFill:")));
        // The order of the ids does not change the key.
        QCOMPARE(MultiContent::coalescingKey(QStringLiteral("k:"), {QStringLiteral("b"), QStringLiteral("a")}),
                 MultiContent::coalescingKey(QStringLiteral("k:"), {QStringLiteral("a"), QStringLiteral("b")}));
    }

    void fillGroup_data()
    {
        QTest::addColumn<QList<Layer>>("layers");
        QTest::addColumn<bool>("group");
        QTest::addColumn<bool>("agrees");
        Layer gradient = rect(QStringLiteral("g"));
        // A gradient fill is not a solid colour, so no common fill row is shown.
        gradient.fills = {Fill{Paint::ofGradient(Gradient::fade(red, GradientDirection::Vertical)), 1}};
        QTest::newRow("three reds") << QList<Layer>{filled("a", red), filled("b", red), filled("c", red)} << true << true;
        QTest::newRow("a gradient hides it") << QList<Layer>{filled("a", red), filled("b", red), gradient} << false << false;
        // Same colour with a different alpha still disagrees.
        QTest::newRow("alpha differs") << QList<Layer>{filled("a", red), filled("b", Color{1, 0, 0, 0.5})} << true << false;
        // Returning to the first colour after another one still counts as mixed.
        QTest::newRow("back to the first colour after another")
            << QList<Layer>{filled("a", red), filled("b", Color{0, 0, 1, 1}), filled("c", red)} << true << false;
        QTest::newRow("colours that print alike")
            << QList<Layer>{filled("a", red), filled("b", Color{1, 0, 0.0001, 1}), filled("c", red)} << true << true;
        // rect() gives a layer with no fill, so there is no fill group.
        QTest::newRow("one without fill") << QList<Layer>{filled("a", red), rect("b")} << false << false;
    }
    void fillGroup()
    {
        QFETCH(QList<Layer>, layers);
        QFETCH(bool, group);
        QFETCH(bool, agrees);
        Host host(layers);
        QStringList ids;
        for (const Layer& layer : layers)
            ids << layer.id;
        host.select(ids);
        QWidget* fillField = host.find(QStringLiteral("multiFillColor"));
        QWidget* mixed = host.find(QStringLiteral("multiFillMixed"));
        // The single colour field shows only when all agree, the mixed swatch only when they
        // disagree; with no group, neither shows.
        QCOMPARE(fillField->isVisibleTo(host.panel), group && agrees);
        QCOMPARE(mixed->isVisibleTo(host.panel), group && !agrees);
        if (group && agrees)
            QCOMPARE(static_cast<ColorField*>(fillField)->hexField()->text(), QStringLiteral("#FF0000"));
    }

    void mixedSwatchRecoloursAllAsOneStep()
    {
        Host host({filled(QStringLiteral("a"), red), filled(QStringLiteral("b"), Color{0, 0, 1, 1})});
        host.select({QStringLiteral("a"), QStringLiteral("b")});
        auto* mixed = host.find(QStringLiteral("multiFillMixed"));
        auto* swatch = mixed->findChild<ColorPopoverButton*>();
        // Clicking opens the popover; its pane is created afterwards, hence the wait.
        QTest::mouseClick(swatch, Qt::LeftButton);
        QVERIFY(tq::test::waitUntil([swatch] { return swatch->pane() != nullptr; }));
        // Starting from red and blue, channels 1 and 2 set to 255 and channel 0 set to 0 give
        // cyan; the three changes merge into one "Change Fill" step.
        swatch->pane()->setChannel(1, 255);
        swatch->pane()->setChannel(2, 255);
        swatch->pane()->setChannel(0, 0);
        QCOMPARE(host.steps(), 1);
        QCOMPARE(host.undoName(), QStringLiteral("Change Fill"));
        const Color cyan{0, 1, 1, 1};
        QVERIFY(host.layer(QStringLiteral("a")).fills.first().paint.color.matches(cyan));
        QVERIFY(host.layer(QStringLiteral("b")).fills.first().paint.color.matches(cyan));
        // Closes the popover before the selection changes.
        swatch->setOpen(false);
        // Another selection starts another step.
        host.select({QStringLiteral("a")});
        host.select({QStringLiteral("a"), QStringLiteral("b")});
        auto* field = host.find<ColorField>(QStringLiteral("multiFillColor"));
        QVERIFY(field->isVisibleTo(host.panel));
        // Black typed after reselecting becomes a second step; undoing it returns to cyan, not the
        // original colours.
        host.enter(field->hexField(), QStringLiteral("000000"));
        QCOMPARE(host.steps(), 2);
        host.store.undo();
        QVERIFY(host.layer(QStringLiteral("b")).fills.first().paint.color.matches(cyan));
    }

    void borderWidthKeepsDashes()
    {
        Host host({bordered(QStringLiteral("a"), 2, {6, 4}), bordered(QStringLiteral("b"), 2, {6, 4})});
        host.select({QStringLiteral("a"), QStringLiteral("b")});
        QCOMPARE(host.field(QStringLiteral("Width"))->text(), QStringLiteral("2"));
        host.enter(QStringLiteral("Width"), QStringLiteral("4"));
        for (const QString& id : {QStringLiteral("a"), QStringLiteral("b")}) {
            QCOMPARE(host.layer(id).borders.first().thickness, 4.0);
            // Changing the width leaves each border's dash pattern as it was.
            QCOMPARE(host.layer(id).borders.first().dash, (QList<double>{6, 4}));
        }
        QCOMPARE(host.steps(), 1);
        QCOMPARE(host.undoName(), QStringLiteral("Change Width"));
    }

    void oneWithoutBorderHidesTheGroup()
    {
        Host host({bordered(QStringLiteral("a"), 2, {}), rect(QStringLiteral("b"))});
        host.select({QStringLiteral("a"), QStringLiteral("b")});
        // The colour field's parent, the whole border row, is hidden when one layer has no border.
        QVERIFY(!host.find(QStringLiteral("multiBorderColor"))->parentWidget()->isVisibleTo(host.panel));
    }

    void idsOffThePage()
    {
        // Ids the page no longer holds count for nothing: none left is no selection, one
        // left shows in the one-layer form, never as "0 layers" or "1 layers".
        Host host({rect(QStringLiteral("a"))});
        // Neither x nor y is on the page, so this counts as no selection.
        host.select({QStringLiteral("x"), QStringLiteral("y")});
        QLabel* summary = host.find<QLabel>(QStringLiteral("selection-summary"));
        QVERIFY(summary);
        QCOMPARE(summary->text(), QStringLiteral("No selection"));
        // No fields are built when nothing is selected.
        QVERIFY(!host.field(QStringLiteral("X")));
        // Only a is left of these ids, so it shows in the one-layer form under its own name.
        host.select({QStringLiteral("a"), QStringLiteral("y")});
        QVERIFY(host.panel->layerContent());
        QCOMPARE(host.find<QLabel>(QStringLiteral("selected-layer"))->text(), QStringLiteral("a"));
        host.enter(QStringLiteral("X"), QStringLiteral("5"));
        QCOMPARE(host.steps(), 1);
        QCOMPARE(host.layer(QStringLiteral("a")).frame.x(), 5.0);
    }

    void anotherSetOfLayersGetsItsOwnView_data()
    {
        // "-" in a row means "deselect"; any other entry selects that one layer.
        QTest::addColumn<QStringList>("between");
        QTest::newRow("straight from one set to another") << QStringList();
        QTest::newRow("after a deselect") << QStringList{QStringLiteral("-")};
        QTest::newRow("after one layer") << QStringList{QStringLiteral("a")};
        QTest::newRow("after a deselect and one layer") << QStringList{QStringLiteral("-"), QStringLiteral("c")};
    }

    void anotherSetOfLayersGetsItsOwnView()
    {
        // A number typed for one set of layers and not committed is dropped when another
        // set is selected; the view then shows and changes only the new set.
        QFETCH(QStringList, between);
        Host host({rect(QStringLiteral("a"), QRectF(0, 0, 10, 10)), rect(QStringLiteral("b"), QRectF(1, 0, 10, 10)),
                   rect(QStringLiteral("c"), QRectF(20, 5, 10, 10)), rect(QStringLiteral("d"), QRectF(20, 6, 10, 10))});
        host.select({QStringLiteral("a"), QStringLiteral("b")});
        // 77 is typed into X for a and b but never committed.
        QLineEdit* x = host.field(QStringLiteral("X"));
        host.focus(x);
        x->selectAll();
        QTest::keyClicks(x, QStringLiteral("77"));
        for (const QString& step : between)
            host.select(step == QLatin1String("-") ? QStringList() : QStringList{step});
        host.select({QStringLiteral("c"), QStringLiteral("d")});
        QCOMPARE(host.panel->contentIdentity(), QStringLiteral("c·d"));
        QCOMPARE(host.find<QLabel>(QStringLiteral("selected-layer"))->text(), QStringLiteral("2 layers"));
        QVERIFY(host.find(QStringLiteral("multiContent"))->isVisibleTo(host.panel));
        // c and d share x 20, so X shows it; their y values of 5 and 6 make Y mixed.
        QCOMPARE(host.field(QStringLiteral("X"))->text(), QStringLiteral("20"));
        QCOMPARE(host.field(QStringLiteral("Y"))->text(), QString());
        QCOMPARE(host.field(QStringLiteral("Y"))->placeholderText(), QStringLiteral("Mixed"));
        // The uncommitted 77 was dropped: no step, and a keeps x 0.
        QCOMPARE(host.steps(), 0);
        QCOMPARE(host.layer(QStringLiteral("a")).frame.x(), 0.0);

        // The committed X goes to c and d only.
        host.enter(QStringLiteral("X"), QStringLiteral("5"));
        QCOMPARE(host.steps(), 1);
        QCOMPARE(host.layer(QStringLiteral("c")).frame.x(), 5.0);
        QCOMPARE(host.layer(QStringLiteral("d")).frame.x(), 5.0);
        QCOMPARE(host.layer(QStringLiteral("a")).frame.x(), 0.0);
        QCOMPARE(host.layer(QStringLiteral("b")).frame.x(), 1.0);
    }

    void newSelectionRebuildsButUpdatesKeepFocus()
    {
        Host host({rect(QStringLiteral("a")), rect(QStringLiteral("b")), rect(QStringLiteral("c"))});
        host.select({QStringLiteral("a"), QStringLiteral("b")});
        QLineEdit* y = host.field(QStringLiteral("Y"));
        host.focus(y);
        y->selectAll();
        QTest::keyClicks(y, QStringLiteral("33"));
        // Editing layer c, outside the selection, updates the view without a rebuild: the same Y
        // widget keeps its typed "33" and its focus.
        host.store.edit({QStringLiteral("c")}, QStringLiteral("Move"), std::nullopt, [](Layer& l) { l.frame.moveLeft(50); });
        QCOMPARE(host.field(QStringLiteral("Y")), y);
        QCOMPARE(y->text(), QStringLiteral("33"));
        QVERIFY(y->hasFocus());
    }
};

TQ_TEST_MAIN(MultiSelectionTest)
#include "tst_multiselection.moc"
