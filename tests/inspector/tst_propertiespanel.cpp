/*
 * Drives the properties panel through a Host fixture over a real DocumentStore: each slot builds a
 * small page of layers, selects some of them, and checks labels, visibility, store contents, undo
 * step counts and undo names. The helpers in the anonymous namespace make layer kinds beyond the
 * rectangles and groups the slots also use: open path, text, image and oval. ShowOrder records
 * show events so that one slot can check their order. Each data-driven slot pairs a _data function
 * of rows with a body that fetches them by column name, so the names and types must agree. Several
 * slots hold the LayerContent view in a QPointer across selections to tell whether it was reused
 * or rebuilt.
 */
#include "inspector/ColorField.h"
#include "inspector/ExportSection.h"
#include "inspector/LayerContent.h"
#include "inspector/PaintSections.h"
#include "inspector/PanelSection.h"
#include "tests/inspector/PanelFixtures.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

using namespace panelfixtures;

namespace {

// Two points with closed set to false make an unclosed path; headerNamesTheKind expects the header
// to read 'Open Path', and exportLabelsAndArguments expects the button to read 'Export Open
// Path…'.
Layer openPath(const QString& id)
{
    VectorPath path;
    path.points = {VectorPoint{QPointF(0, 0)}, VectorPoint{QPointF(40, 20)}};
    path.closed = false;
    Layer layer(LayerKind::makePath(path), id);
    layer.frame = QRectF(0, 0, 40, 20);
    return layer;
}

// A text layer named after its id, so the header shows the id. It has no fill, and sectionMatrix
// uses it to show that the fills slot still applies.
Layer text(const QString& id)
{
    TextRun run;
    run.string = QStringLiteral("Hello");
    Layer layer(LayerKind::makeText(run), id);
    layer.name = id;
    layer.frame = QRectF(0, 0, 120, 30);
    return layer;
}

// An image layer with no name set; headerNamesTheKind expects its header to fall back to 'Image'.
Layer picture(const QString& id)
{
    Layer layer(LayerKind::makeImage(QStringLiteral("images/1-1.png")), id);
    layer.frame = QRectF(0, 0, 40, 40);
    return layer;
}

// The widgets that got a show event, in order.
class ShowOrder : public QObject {
public:
    // Receivers are kept in arrival order with duplicates, so a slot can find a widget's first
    // show with indexOf and count its repeats.
    QList<QObject*> shown;

protected:
    // Returning false passes every event on unchanged, so watching with this filter does not alter
    // what the panel does.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            shown.append(watched);
        return false;
    }
};

// A closed path built from an ellipse. sectionMatrix expects it to get no corners slot, unlike the
// rectangle.
Layer oval(const QString& id)
{
    QPainterPath outline;
    outline.addEllipse(QRectF(0, 0, 30, 30));
    Layer layer(LayerKind::makePath(VectorPath::fromPainterPath(outline)), id);
    layer.frame = QRectF(0, 0, 30, 30);
    return layer;
}

} // namespace

// The properties panel's shell and its one-layer and several-layers states, over a real
// store: what it shows, the steps its fields make, and what survives store updates.
class PropertiesPanelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The page name given to Host appears under the summary as 'on Cover'.
    void emptyStateNamesThePage()
    {
        Host host({rect(QStringLiteral("a"))}, QStringLiteral("Cover"));
        QCOMPARE(host.find<QLabel>(QStringLiteral("selection-summary"))->text(), QStringLiteral("No selection"));
        QCOMPARE(host.find<QLabel>(QStringLiteral("selection-page"))->text(), QStringLiteral("on Cover"));
        // One id that is not on the page is still the empty state.
        host.select({QStringLiteral("gone")});
        // contentIdentity is empty in the empty state, whichever way that state was reached.
        QCOMPARE(host.panel->contentIdentity(), QString());
        QCOMPARE(host.find<QLabel>(QStringLiteral("selection-summary"))->text(), QStringLiteral("No selection"));
    }

    void emptyStateWithoutPageHasAnEmptyCaption()
    {
        // A bare store with no page, so the caption under the summary is an empty string rather
        // than 'on …'.
        DocumentStore store;
        PropertiesPanel panel(store);
        QCOMPARE(panel.content()->findChild<QLabel*>(QStringLiteral("selection-page"))->text(), QString());
    }

    void headerNamesTheKind_data()
    {
        QTest::addColumn<Layer>("layer");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        // Clearing the name makes the header fall back to the kind, as the picture row does; named
        // groups and artboards show their names.
        Layer unnamedGroup = group(QStringLiteral("g"), {});
        unnamedGroup.name.clear();
        // Each row gives the layer, the expected header text and the expected kind label; an
        // unnamed open path shows its kind as the name too.
        QTest::newRow("open path") << openPath(QStringLiteral("p")) << "Open Path" << "Open Path";
        QTest::newRow("closed path") << rect(QStringLiteral("r")) << "r" << "Path";
        QTest::newRow("unnamed group") << unnamedGroup << "Group" << "Group";
        QTest::newRow("artboard") << group(QStringLiteral("b"), {}, true) << "b" << "Artboard";
        QTest::newRow("text") << text(QStringLiteral("t")) << "t" << "Text";
        QTest::newRow("picture") << picture(QStringLiteral("i")) << "Image" << "Image";
    }
    void headerNamesTheKind()
    {
        QFETCH(Layer, layer);
        QFETCH(QString, name);
        QFETCH(QString, kind);
        Host host({layer});
        host.select({layer.id});
        QCOMPARE(host.find<QLabel>(QStringLiteral("selected-layer"))->text(), name);
        QCOMPARE(host.find<QLabel>(QStringLiteral("layerKind"))->text(), kind);
        // None of these layers is hidden, so the mark stays off. isVisibleTo judges against the
        // panel, so the check holds whether or not the window is on screen.
        QVERIFY(!host.find<QLabel>(QStringLiteral("hiddenMark"))->isVisibleTo(host.panel));
    }

    void hiddenLayerShowsTheMark()
    {
        Layer hidden = rect(QStringLiteral("h"));
        // Setting visible to false is what shows the mark beside the name, with 'Hidden' as its
        // tooltip.
        hidden.visible = false;
        Host host({hidden});
        host.select({QStringLiteral("h")});
        QLabel* mark = host.find<QLabel>(QStringLiteral("hiddenMark"));
        QVERIFY(mark->isVisibleTo(host.panel));
        QCOMPARE(mark->toolTip(), QStringLiteral("Hidden"));
    }

    void sectionMatrix_data()
    {
        using S = LayerContent::Slot;
        QTest::addColumn<Layer>("layer");
        // Slots become ints so that the expected sets travel as a QList<int> column.
        QTest::addColumn<QList<int>>("slots");
        Layer filledGroup = group(QStringLiteral("fg"), {rect(QStringLiteral("c1"))});
        // A default Fill on a group brings the fills and borders slots; the plain group row shows
        // that a group without one gets neither.
        filledGroup.fills = {Fill{}};
        Layer board = group(QStringLiteral("ab"), {});
        board.isArtboard = true;
        // The artboard's fills bring no fills slot: its row expects only geometry and export
        // settings.
        board.fills = {Fill{}};
        Layer shape(LayerKind::makeShapeGroup({rect(QStringLiteral("m1")), rect(QStringLiteral("m2"))}), QStringLiteral("cs"));
        // Turns Slot values into ints in the order given. The lists below must be written in Slot
        // enum order, because the body collects the slots that apply by ascending index.
        const auto slots = [](std::initializer_list<S> list) {
            QList<int> result;
            for (S s : list)
                result.append(int(s));
            return result;
        };
        QTest::newRow("artboard with fills") << board << slots({S::geometry, S::exportSettings});
        QTest::newRow("plain group") << group(QStringLiteral("g"), {}) << slots({S::geometry, S::shadows, S::exportSettings});
        QTest::newRow("group with fill") << filledGroup
                                         << slots({S::geometry, S::fills, S::borders, S::shadows, S::exportSettings});
        QTest::newRow("text without fill") << text(QStringLiteral("t"))
                                           << slots({S::geometry, S::fills, S::borders, S::shadows, S::text, S::exportSettings});
        QTest::newRow("picture") << picture(QStringLiteral("i"))
                                 << slots({S::geometry, S::image, S::brush, S::eraser, S::shadows, S::exportSettings});
        QTest::newRow("rectangle") << rect(QStringLiteral("r"))
                                   << slots({S::geometry, S::corners, S::fills, S::borders, S::shadows, S::exportSettings});
        // An oval has nothing to round, so it differs from the rectangle row only in lacking
        // corners.
        QTest::newRow("oval, nothing to round") << oval(QStringLiteral("o"))
                                                << slots({S::geometry, S::fills, S::borders, S::shadows, S::exportSettings});
        QTest::newRow("combined shape")
            << shape << slots({S::geometry, S::fills, S::borders, S::shadows, S::combined, S::exportSettings});
    }
    void sectionMatrix()
    {
        QFETCH(Layer, layer);
        QFETCH(QList<int>, slots);
        Host host({layer});
        host.select({layer.id});
        LayerContent* content = host.panel->layerContent();
        QVERIFY(content);
        QList<int> applying;
        // applies is asked about every slot from 0 up to count, so the result is in enum order and
        // any missing or extra slot fails the comparison.
        for (int i = 0; i < int(LayerContent::Slot::count); ++i) {
            if (content->applies(LayerContent::Slot(i), layer))
                applying.append(i);
        }
        QCOMPARE(applying, slots);
        // The editing point brings the point type section, whatever the layer.
        host.store.setEditingPoint(DocumentStore::EditingPoint{0, CurveMode::Free});
        QVERIFY(content->applies(LayerContent::Slot::pointType, layer));
    }

    void fieldsCommitAsNamedSteps_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("undoName");
        // Each row gives the label, the typed text, the text shown afterwards and the undo name. W
        // 0 is raised to 1, 150% opacity stops at 100, and Angle 725 becomes 725 − 2×360 = 5.
        // Angle −725 keeps its sign as −5, and skew stops at ±85.
        QTest::newRow("X") << "X" << "25" << "25" << "Change X";
        QTest::newRow("W of zero") << "W" << "0" << "1" << "Change W";
        QTest::newRow("Opacity over 100") << "Opacity" << "150%" << "100" << "Change Opacity";
        QTest::newRow("Angle past a turn") << "Angle" << "725" << "5" << "Change Angle";
        QTest::newRow("Angle negative") << "Angle" << "-725" << "-5" << "Change Angle";
        QTest::newRow("Skew X too far") << "Skew X" << "90" << "85" << "Change Skew X";
        QTest::newRow("Skew Y too far") << "Skew Y" << "-100" << "-85" << "Change Skew Y";
    }
    void fieldsCommitAsNamedSteps()
    {
        QFETCH(QString, label);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, undoName);
        Layer layer = rect(QStringLiteral("r"), QRectF(10, 10, 100, 50));
        // An opacity of 0.5 starts below 100, so the clamped 150% is a real change and records a
        // step; unchangedCommitRecordsNothing covers a clamp back to the old value.
        layer.opacity = 0.5;
        Host host({layer});
        host.select({QStringLiteral("r")});
        host.enter(label, typed);
        // Each commit, clamped or not, must be exactly one named undo step.
        QCOMPARE(host.steps(), 1);
        QCOMPARE(host.undoName(), undoName);
        QCOMPARE(host.field(label)->text(), shown);
    }

    void widthOfZeroFollowsTheRatioLock()
    {
        // With lockRatio on, the 100×50 frame keeps its 2:1 ratio: W 200 gives H 100, and W 0 is
        // raised to 1 and gives H 0.5. The unlocked layer u is raised from −4 to 1 while its
        // height stays 50.
        Layer locked = rect(QStringLiteral("r"), QRectF(0, 0, 100, 50));
        locked.lockRatio = true;
        Host host({locked, rect(QStringLiteral("u"), QRectF(0, 0, 100, 50))});
        host.select({QStringLiteral("r")});
        host.enter(QStringLiteral("W"), QStringLiteral("200"));
        QCOMPARE(host.layer(QStringLiteral("r")).frame.size(), QSizeF(200, 100));
        host.enter(QStringLiteral("W"), QStringLiteral("0"));
        QCOMPARE(host.layer(QStringLiteral("r")).frame.size(), QSizeF(1, 0.5));
        host.select({QStringLiteral("u")});
        host.enter(QStringLiteral("W"), QStringLiteral("-4"));
        QCOMPARE(host.layer(QStringLiteral("u")).frame.size(), QSizeF(1, 50));
    }

    // A group clipped by a mask shows (and takes) the box the mask leaves visible, wherever
    // the mask lies in the group.
    void clippingMaskEditsTheVisibleBox_data()
    {
        QTest::addColumn<QRectF>("maskFrame");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QRectF>("groupAfter");
        // The group frame (10,10,100,100) and mask (0,0,50,100) leave the visible box at
        // (10,10,50,100). W 50→100 doubles the group's width to 200, and X 10→40 moves the group
        // by 30.
        QTest::newRow("W, mask at the origin") << QRectF(0, 0, 50, 100) << "W" << "50" << "100" << QRectF(10, 10, 200, 100);
        QTest::newRow("X, mask at the origin") << QRectF(0, 0, 50, 100) << "X" << "10" << "40" << QRectF(40, 10, 100, 100);
        // With the mask at (20,30,50,40), the visible box starts at (30,40). X 30→100 moves the
        // group 70, to x 80. Y 40→0 moves it by −40, to y −30. H 40→80 doubles the group's height
        // to 200 and leaves its top at 10.
        QTest::newRow("X, mask off the origin") << QRectF(20, 30, 50, 40) << "X" << "30" << "100" << QRectF(80, 10, 100, 100);
        QTest::newRow("Y, mask off the origin") << QRectF(20, 30, 50, 40) << "Y" << "40" << "0" << QRectF(10, -30, 100, 100);
        QTest::newRow("H, mask off the origin") << QRectF(20, 30, 50, 40) << "H" << "40" << "80" << QRectF(10, 10, 100, 200);
    }
    void clippingMaskEditsTheVisibleBox()
    {
        QFETCH(QRectF, maskFrame);
        QFETCH(QString, label);
        QFETCH(QString, before);
        QFETCH(QString, typed);
        QFETCH(QRectF, groupAfter);
        Layer mask = rect(QStringLiteral("m"), maskFrame);
        // isMask is what makes this child clip the group, so the fields work on the visible box
        // and not on the group frame.
        mask.isMask = true;
        Layer masked = group(QStringLiteral("g"), {mask, rect(QStringLiteral("big"), QRectF(0, 0, 100, 100))});
        masked.frame = QRectF(10, 10, 100, 100);
        Host host({masked});
        host.select({QStringLiteral("g")});
        // Before the edit, the field already reads the visible box rather than the group frame.
        QCOMPARE(host.field(label)->text(), before);
        host.enter(label, typed);
        QCOMPARE(host.layer(QStringLiteral("g")).frame, groupAfter);
        // The field shows the visible box's new edge: what was typed.
        QCOMPARE(host.field(label)->text(), typed);
    }

    void ratioLockButton()
    {
        Host host({rect(QStringLiteral("r")), text(QStringLiteral("t"))});
        host.select({QStringLiteral("r")});
        auto* lock = host.find<QToolButton>(QStringLiteral("ratioLock"));
        QCOMPARE(lock->toolTip(), QStringLiteral("Lock aspect ratio"));
        // One click sets lockRatio in the store as a 'Lock Ratio' step and switches the tooltip to
        // the action the next click would take.
        QTest::mouseClick(lock, Qt::LeftButton);
        QVERIFY(host.layer(QStringLiteral("r")).lockRatio);
        QCOMPARE(host.undoName(), QStringLiteral("Lock Ratio"));
        QCOMPARE(lock->toolTip(), QStringLiteral("Unlock aspect ratio"));
        host.select({QStringLiteral("t")});
        // The lock is hidden for the text layer.
        QVERIFY(!host.find<QToolButton>(QStringLiteral("ratioLock"))->isVisibleTo(host.panel));
    }

    void alignButtonsNeedAnArtboard()
    {
        Layer inside = rect(QStringLiteral("in"));
        // 'out' lies outside any artboard. 'in' sits in a group inside the artboard 'board', which
        // shows that an artboard anywhere above the layer enables aligning.
        Host host({rect(QStringLiteral("out")), group(QStringLiteral("board"), {group(QStringLiteral("g"), {inside})}, true)});
        host.select({QStringLiteral("out")});
        auto* left = host.find<QToolButton>(QStringLiteral("align-Left"));
        // Aligning needs an enclosing artboard but flipping does not. So Flip Horizontal stays
        // enabled, records its own step and sets the flipped note.
        QVERIFY(!left->isEnabled());
        QCOMPARE(left->toolTip(), QStringLiteral("Align Left"));
        QVERIFY(host.find<QToolButton>(QStringLiteral("flipHorizontal"))->isEnabled());
        QTest::mouseClick(host.find<QToolButton>(QStringLiteral("flipHorizontal")), Qt::LeftButton);
        QCOMPARE(host.undoName(), QStringLiteral("Flip Horizontal"));
        QCOMPARE(host.find<QLabel>(QStringLiteral("flippedNote"))->text(), QStringLiteral("Flipped horizontally"));

        host.select({QStringLiteral("in")});
        QVERIFY(host.find<QToolButton>(QStringLiteral("align-Left"))->isEnabled());
        // With points selected, the align buttons act on the points, and their tooltips say so.
        host.store.setSelectedPoints({0, 1});
        QCOMPARE(host.find<QToolButton>(QStringLiteral("align-Middle"))->toolTip(), QStringLiteral("Align Points Middle"));
    }

    void visibleAndBoolean()
    {
        Layer shape(LayerKind::makeShapeGroup({rect(QStringLiteral("m1")), rect(QStringLiteral("m2"))}), QStringLiteral("cs"));
        Host host({shape, rect(QStringLiteral("plain"))});
        host.select({QStringLiteral("plain")});
        // The boolean picker is shown only for a child of a combined shape, and 'plain' is not
        // one.
        QVERIFY(!host.find(QStringLiteral("booleanPicker"))->isVisibleTo(host.panel));
        auto* visible = host.find<QCheckBox>(QStringLiteral("visibleToggle"));
        // The toggle starts checked for a visible layer. One click clears it, hides the layer and
        // names the step 'Hide Layer'.
        QTest::mouseClick(visible, Qt::LeftButton, {}, QPoint(5, visible->height() / 2));
        QVERIFY(!host.layer(QStringLiteral("plain")).visible);
        QCOMPARE(host.undoName(), QStringLiteral("Hide Layer"));

        host.select({QStringLiteral("m2")});
        auto* picker = host.find<QComboBox>(QStringLiteral("booleanPicker"));
        QVERIFY(picker->isVisibleTo(host.panel));
        // m2 starts with no boolean operation, which is shown as 'None' at index 0.
        QCOMPARE(picker->currentText(), QStringLiteral("None"));
        const int before = host.steps();
        // activated is emitted by hand, as a user's pick would emit it; picking the entry that is
        // already current records no step.
        picker->activated(0);
        QCOMPARE(host.steps(), before);
        // setCurrentIndex alone does not emit activated, so both calls are needed; index 2 is
        // Subtract.
        picker->setCurrentIndex(2);
        picker->activated(2);
        QCOMPARE(host.layer(QStringLiteral("m2")).booleanOp, BooleanOp::Subtract);
        QCOMPARE(host.undoName(), QStringLiteral("Change Boolean"));
    }

    void wheelOverAMenuScrollsInsteadOfChoosing()
    {
        Layer shape(LayerKind::makeShapeGroup({rect(QStringLiteral("m1")), rect(QStringLiteral("m2"))}), QStringLiteral("cs"));
        Host host({shape});
        host.select({QStringLiteral("m2")});
        auto* picker = host.find<QComboBox>(QStringLiteral("booleanPicker"));
        const QPoint centre = picker->rect().center();
        // One wheel notch down (angle delta −120) is sent straight to the picker's centre. It must
        // leave the index at 0 and the store with no steps, so scrolling over a picker cannot
        // change a layer.
        QWheelEvent wheel(centre, picker->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(picker, &wheel);
        QCOMPARE(picker->currentIndex(), 0);
        QCOMPARE(host.steps(), 0);
    }

    void artboardColourCoalesces()
    {
        Host host({group(QStringLiteral("board"), {}, true)});
        host.select({QStringLiteral("board")});
        auto* include = host.find<QCheckBox>(QStringLiteral("includeFill"));
        // Include fill stays disabled while the artboard colour is unset, and the hex field starts
        // at white.
        QVERIFY(!include->isEnabled());
        auto* colour = host.find<ColorField>(QStringLiteral("artboardColor"));
        QCOMPARE(colour->hexField()->text(), QStringLiteral("#FFFFFF"));
        // Two hex edits in a row merge into one 'Change Artboard Color' step holding the last
        // colour, green as Color{0,1,0,1}.
        host.enter(colour->hexField(), QStringLiteral("FF0000"));
        host.enter(colour->hexField(), QStringLiteral("00FF00"));
        QCOMPARE(host.steps(), 1);
        QCOMPARE(host.undoName(), QStringLiteral("Change Artboard Color"));
        QCOMPARE(*host.layer(QStringLiteral("board")).artboardColor, (Color{0, 1, 0, 1}));
        QVERIFY(host.find<QCheckBox>(QStringLiteral("includeFill"))->isEnabled());
        // Artboards show no skew fields.
        QVERIFY(!host.field(QStringLiteral("Skew X"))->isVisibleTo(host.panel));
    }

    void exportLabelsAndArguments()
    {
        Host host({rect(QStringLiteral("r")), openPath(QStringLiteral("p")), group(QStringLiteral("board"), {}, true)});
        QList<QPair<DocumentStore::ExportFormat, double>> calls;
        // The exporter appends each call to calls by reference, so the test sees the format and
        // scale that the export button passes.
        host.panel->setExporter([&calls](DocumentStore::ExportFormat f, double s) { calls.append({f, s}); });
        host.select({QStringLiteral("r")});
        auto* button = host.find<QPushButton>(QStringLiteral("exportButton"));
        // The button label names the selected layer's kind; a closed path reads 'Path'.
        QCOMPARE(button->text(), QStringLiteral("Export Path…"));
        // There is no scale menu or caption until a raster format is picked.
        QVERIFY(!host.find(QStringLiteral("exportScale"))->isVisibleTo(host.panel));
        QVERIFY(!host.find(QStringLiteral("exportCaption"))->isVisibleTo(host.panel));
        QTest::mouseClick(host.find<QAbstractButton>(QStringLiteral("exportFormat-png")), Qt::LeftButton);
        auto* scale = host.find<QComboBox>(QStringLiteral("exportScale"));
        QVERIFY(scale->isVisibleTo(host.panel));
        QCOMPARE(scale->currentText(), QStringLiteral("1x"));
        QCOMPARE(host.find<QLabel>(QStringLiteral("exportCaption"))->text(), QStringLiteral("Sized to this layer, at 1x."));
        // Index 2 is 3x. The signal is sent by hand because setCurrentIndex does not emit
        // activated.
        scale->setCurrentIndex(2);
        scale->activated(2);
        QCOMPARE(host.find<QLabel>(QStringLiteral("exportCaption"))->text(), QStringLiteral("Sized to this layer, at 3x."));

        // The chosen 3x carries over to the artboard, whose caption says artboard instead of
        // layer.
        host.select({QStringLiteral("board")});
        QCOMPARE(host.find<QPushButton>(QStringLiteral("exportButton"))->text(), QStringLiteral("Export Artboard…"));
        QCOMPARE(host.find<QLabel>(QStringLiteral("exportCaption"))->text(), QStringLiteral("Sized to this artboard, at 3x."));
        host.select({QStringLiteral("p")});
        QCOMPARE(host.find<QPushButton>(QStringLiteral("exportButton"))->text(), QStringLiteral("Export Open Path…"));
        // SVG hides the scale menu, yet the export still passes the 3x chosen earlier, as the last
        // checks show.
        QTest::mouseClick(host.find<QAbstractButton>(QStringLiteral("exportFormat-svg")), Qt::LeftButton);
        QVERIFY(!host.find(QStringLiteral("exportScale"))->isVisibleTo(host.panel));
        QTest::mouseClick(host.find<QPushButton>(QStringLiteral("exportButton")), Qt::LeftButton);
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().first, DocumentStore::ExportFormat::svg);
        QCOMPARE(calls.first().second, 3.0);
    }

    void unchangedCommitRecordsNothing()
    {
        Host host({rect(QStringLiteral("r"), QRectF(0, 0, 100, 50))});
        host.select({QStringLiteral("r")});
        // Opacity is already 100: 150 clamps to the same value.
        host.enter(QStringLiteral("Opacity"), QStringLiteral("150"));
        // Nothing changed, so no step is recorded and the store stays clean.
        QCOMPARE(host.steps(), 0);
        QVERIFY(!host.store.isDirty());
        const int revision = host.store.revision();
        // The Up arrow in a focused field commits on its own as one step. Typing 1 afterwards adds
        // no step and the revision moves only once, which holds when Up already left Skew X at 1.
        host.focus(host.field(QStringLiteral("Skew X")));
        QTest::keyClick(host.field(QStringLiteral("Skew X")), Qt::Key_Up);
        QCOMPARE(host.steps(), 1);
        host.enter(QStringLiteral("Skew X"), QStringLiteral("1"));
        QCOMPARE(host.steps(), 1);
        QCOMPARE(host.store.revision(), revision + 1);
    }

    void typingSurvivesUnrelatedUpdates()
    {
        // While r's X is being typed into, another layer changes and the point selection moves;
        // neither update may rebuild or refill that field.
        Host host({rect(QStringLiteral("r"), QRectF(5, 5, 20, 20)), rect(QStringLiteral("other"))});
        host.select({QStringLiteral("r")});
        QLineEdit* x = host.field(QStringLiteral("X"));
        host.focus(x);
        x->selectAll();
        QTest::keyClicks(x, QStringLiteral("42"));
        // An edit to 'other' and a new point selection both update the store. The same X widget
        // must survive them, keeping its focus and the typed 42.
        host.store.edit({QStringLiteral("other")}, QStringLiteral("Move"), std::nullopt, [](Layer& l) { l.frame.moveLeft(300); });
        host.store.setSelectedPoints({1});
        QCOMPARE(host.field(QStringLiteral("X")), x);
        QVERIFY(x->hasFocus());
        QCOMPARE(x->text(), QStringLiteral("42"));
        // Return commits the kept text to r.
        QTest::keyClick(x, Qt::Key_Return);
        QCOMPARE(host.layer(QStringLiteral("r")).frame.x(), 42.0);
    }

    // In a rail narrower than the rows (its narrowest is 260), nothing is cut off for good:
    // the panel scrolls sideways, and the last control of a row can be reached and used.
    void narrowRailScrollsSideways()
    {
        Layer shape = rect(QStringLiteral("r"), QRectF(0, 0, 100, 50));
        // The fill gives a row ending in removeFill, which is wider than the 260-pixel rail; the
        // border adds another row.
        shape.fills.append(Fill{Paint::solid(Color{1, 0, 0, 1}), 1});
        shape.borders = {Border()};
        Host host({shape});
        host.window.resize(260, 900);
        host.select({QStringLiteral("r")});
        auto* scroller = qobject_cast<QScrollArea*>(host.panel->content());
        QVERIFY(scroller);
        auto* remove = host.find<QToolButton>(QStringLiteral("removeFill"));
        // The button's right edge in viewport coordinates, which moves left as the content
        // scrolls.
        const auto rightEdge = [&] { return remove->mapTo(scroller->viewport(), QPoint(remove->width(), 0)).x(); };
        // The row keeps its width (it is wider than the rail), so its end lies past the view.
        QTRY_VERIFY(rightEdge() > scroller->viewport()->width());
        // QTRY_ waits for the horizontal bar to appear once layout has run in the event loop.
        QScrollBar* sideways = scroller->horizontalScrollBar();
        QTRY_VERIFY(sideways->isVisible());
        // Each click near the right end of the bar's groove pages the view right. The loop stops
        // after 40 clicks, or sooner once the button's edge is inside the view.
        for (int i = 0; i < 40 && rightEdge() > scroller->viewport()->width(); ++i)
            QTest::mouseClick(sideways, Qt::LeftButton, {}, QPoint(sideways->width() - 4, sideways->height() / 2));
        QVERIFY(rightEdge() <= scroller->viewport()->width());
        QTest::mouseClick(remove, Qt::LeftButton);
        // Clicking the now reachable button removes the only fill.
        QVERIFY(host.layer(QStringLiteral("r")).fills.isEmpty());
    }

    void fieldsStayPutWhenTheScrollBarComes()
    {
        Layer shape = rect(QStringLiteral("r"), QRectF(0, 0, 100, 50));
        Host host({shape});
        // At 320 by 900 the content fits without a vertical bar, so X's place is recorded before
        // the window shrinks.
        host.window.resize(320, 900);
        host.select({QStringLiteral("r")});
        auto* scroller = qobject_cast<QScrollArea*>(host.panel->content());
        QVERIFY(scroller);
        QLineEdit* x = host.field(QStringLiteral("X"));
        QVERIFY(x);
        QTRY_VERIFY(!scroller->verticalScrollBar()->isVisible());
        const auto where = [&] { return QRect(x->mapTo(&host.window, QPoint(0, 0)), x->size()); };
        const QRect tall = where();
        // A short window: the content scrolls, and the fields keep their place and width.
        host.window.resize(320, 260);
        QTRY_VERIFY(scroller->verticalScrollBar()->isVisible());
        // processEvents lets layout settle after the bar appears; X's left edge and width must not
        // change.
        QCoreApplication::processEvents();
        QCOMPARE(where().left(), tall.left());
        QCOMPARE(where().width(), tall.width());
    }

    void focusSkipsTheNeighbouringButtonWhenAButtonGoes()
    {
        // "Reset color" goes once it has done its work; the focus must not fall on
        // "Remove crop" beside it, which Space would then press.
        Layer shown = picture(QStringLiteral("p"));
        // A non-zero brightness shows resetColor, and a crop shows removeCrop beside it.
        shown.brightness = 0.2;
        shown.crop = QRectF(0.25, 0, 0.5, 1);
        Host host({shown});
        host.select({QStringLiteral("p")});
        auto* reset = host.find<QPushButton>(QStringLiteral("resetColor"));
        auto* removeCrop = host.find<QPushButton>(QStringLiteral("removeCrop"));
        QVERIFY(reset && removeCrop);
        // Space presses the focused reset button, which sets brightness back to 0 and hides the
        // button.
        Host::focus(reset);
        QTest::keyClick(reset, Qt::Key_Space);
        QTRY_VERIFY(!reset->isVisible());
        QCOMPARE(host.layer(QStringLiteral("p")).brightness, 0.0);
        QVERIFY(QApplication::focusWidget() != removeCrop);
        // Once the button has gone, focus must not sit on any button, so the Space below presses
        // nothing.
        QVERIFY(!qobject_cast<QAbstractButton*>(QApplication::focusWidget()));
        // Space now presses nothing.
        if (QWidget* focus = QApplication::focusWidget())
            QTest::keyClick(focus, Qt::Key_Space);
        // The crop survives, so removeCrop was not pressed.
        QVERIFY(host.layer(QStringLiteral("p")).crop);
    }

    // A name longer than the header has room for ends in an ellipsis (the whole name is
    // its tooltip) instead of being cut off mid-letter; a short name shows whole.
    void longNameEndsInAnEllipsis()
    {
        const QString longName = QStringLiteral("A very long layer name that goes on and on beyond the rail");
        Layer shape = rect(QStringLiteral("r"), QRectF(0, 0, 100, 50));
        shape.name = longName;
        Host host({shape});
        host.select({QStringLiteral("r")});
        auto* name = host.find<QLabel>(QStringLiteral("selected-layer"));
        // QTRY_ waits for the label to elide once layout gives it a width. The text ends in
        // U+2026, and without that character it is a prefix of the name.
        QTRY_VERIFY(name->text().endsWith(QChar(0x2026)));
        QVERIFY(longName.startsWith(name->text().chopped(1)));
        QCOMPARE(name->toolTip(), longName);
        QCOMPARE(name->accessibleName(), longName);
        // The elided text fits inside the label's contents, and the label's right edge lies inside
        // the panel.
        QVERIFY(name->fontMetrics().horizontalAdvance(name->text()) <= name->contentsRect().width());
        QVERIFY(name->mapTo(host.panel, QPoint(name->width(), 0)).x() <= host.panel->width());

        // After a rename to a short name, the label shows the name whole and drops the tooltip.
        host.store.rename(QStringLiteral("r"), QStringLiteral("Logo"));
        QTRY_COMPARE(name->text(), QStringLiteral("Logo"));
        QVERIFY(name->toolTip().isEmpty());
    }

    // One layer selected after another takes the view shown over: the sections made stay
    // and show the new layer, their edits change it alone, one step each, and the sections
    // another kind of layer needs come as it is selected.
    void anotherLayerTakesTheViewOver()
    {
        using S = LayerContent::Slot;
        Layer a = rect(QStringLiteral("a"), QRectF(5, 5, 20, 20));
        // a has one fill and b has two, so a reused fills section must rebuild its blocks for b.
        a.fills.append(Fill{Paint::solid(Color{1, 0, 0, 1}), 1});
        Layer b = rect(QStringLiteral("b"), QRectF(7, 7, 20, 20));
        b.fills.append(Fill{Paint::solid(Color{0, 1, 0, 1}), 1});
        b.fills.append(Fill{Paint::solid(Color{0, 0, 1, 1}), 1});
        Host host({a, b, picture(QStringLiteral("i"))});
        host.select({QStringLiteral("a")});
        // A QPointer turns null if the view is deleted, so later comparisons catch deletion as
        // well as reuse.
        const QPointer<LayerContent> content = host.panel->layerContent();
        QVERIFY(content);
        PanelSection* geometry = content->section(S::geometry);
        host.select({QStringLiteral("b")});
        // After the switch, the view and its geometry section are the same objects, now showing
        // b's X of 7.
        QCOMPARE(host.panel->layerContent(), content.data());
        QCOMPARE(content->section(S::geometry), geometry);
        QCOMPARE(host.field(QStringLiteral("X"))->text(), QStringLiteral("7"));

        auto* fills = qobject_cast<ListSection*>(content->section(S::fills));
        QVERIFY(fills);
        QCOMPARE(fills->blockCount(), 2);
        // Removing b's first fill leaves one fill on b and a's single fill untouched, as one step.
        auto* remove = fills->block(0)->findChild<QToolButton*>(QStringLiteral("removeFill"));
        QVERIFY(remove);
        QTest::mouseClick(remove, Qt::LeftButton);
        QCOMPARE(host.layer(QStringLiteral("b")).fills.size(), 1);
        QCOMPARE(host.layer(QStringLiteral("a")).fills.size(), 1);
        QCOMPARE(host.steps(), 1);
        host.enter(QStringLiteral("X"), QStringLiteral("42"));
        // Moving focus away commits the typed X to b only, which is the second step.
        host.focus(host.elsewhere);
        QCOMPARE(host.layer(QStringLiteral("b")).frame.x(), 42.0);
        QCOMPARE(host.layer(QStringLiteral("a")).frame.x(), 5.0);
        QCOMPARE(host.steps(), 2);

        // An image layer reuses the view as well, showing the image section and hiding fills and
        // corners.
        host.select({QStringLiteral("i")});
        QCOMPARE(host.panel->layerContent(), content.data());
        QVERIFY(content->shows(S::image));
        QVERIFY(!content->shows(S::fills));
        QVERIFY(!content->shows(S::corners));
        QCOMPARE(host.find<QLabel>(QStringLiteral("layerKind"))->text(), QStringLiteral("Image"));
    }

    // A view in use is not taken over: with a field of it focused, the next layer gets a
    // view of its own (and the text typed goes with the old one).
    void aViewInUseIsBuiltAfresh()
    {
        Host host({rect(QStringLiteral("a"), QRectF(5, 5, 20, 20)), rect(QStringLiteral("b"), QRectF(7, 7, 20, 20))});
        host.select({QStringLiteral("a")});
        const QPointer<LayerContent> content = host.panel->layerContent();
        // Focusing Y puts the view in use, so selecting b builds a new view whose Y field shows
        // b's 7.
        host.focus(host.field(QStringLiteral("Y")));
        host.select({QStringLiteral("b")});
        QVERIFY(host.panel->layerContent() != content.data());
        QCOMPARE(host.field(QStringLiteral("Y"))->text(), QStringLiteral("7"));
    }

    // A layer picked after a click on nothing gets the one-layer view kept aside, bound to
    // it; a view in use when the selection emptied is not kept.
    void aLayerAfterNothingTakesTheViewKeptAside()
    {
        Host host({rect(QStringLiteral("a"), QRectF(5, 5, 20, 20)), rect(QStringLiteral("b"), QRectF(7, 7, 20, 20))});
        host.select({QStringLiteral("a")});
        const QPointer<LayerContent> content = host.panel->layerContent();
        QVERIFY(content);
        // Selecting nothing removes the one-layer view from the panel, and b, selected next, gets
        // that same view back, bound to b.
        host.select({});
        QVERIFY(!host.panel->layerContent());
        host.select({QStringLiteral("b")});
        QCOMPARE(host.panel->layerContent(), content.data());
        QCOMPARE(host.field(QStringLiteral("X"))->text(), QStringLiteral("7"));
        host.enter(QStringLiteral("X"), QStringLiteral("42"));
        host.focus(host.elsewhere);
        QCOMPARE(host.layer(QStringLiteral("b")).frame.x(), 42.0);
        QCOMPARE(host.layer(QStringLiteral("a")).frame.x(), 5.0);
        // Only b moved, so there is one step.
        QCOMPARE(host.steps(), 1);

        // Y is focused when the selection empties, so the view is not kept: a gets a fresh view
        // showing its own X of 5.
        host.focus(host.field(QStringLiteral("Y")));
        host.select({});
        host.select({QStringLiteral("a")});
        QVERIFY(host.panel->layerContent() != content.data());
        QCOMPARE(host.field(QStringLiteral("X"))->text(), QStringLiteral("5"));
    }

    // A panel just shown makes a one-layer view with every section while it idles, hidden;
    // the first layer picked takes it over, showing only what that layer needs, and its
    // fields edit that layer.
    void theFirstLayerPickedTakesTheViewMadeAhead()
    {
        using S = LayerContent::Slot;
        Host host({picture(QStringLiteral("i")), rect(QStringLiteral("a"), QRectF(5, 5, 20, 20))});
        // The panel starts with no layer view; QTRY_ then waits for one to be made while the panel
        // idles.
        QVERIFY(!host.panel->layerContent());
        QTRY_COMPARE(host.panel->findChildren<LayerContent*>().size(), 1);
        const QPointer<LayerContent> made = host.panel->findChildren<LayerContent*>().constFirst();
        QVERIFY(!made->isVisible());
        // Each section listed exists in the view made ahead, but none is shown before a layer is
        // picked.
        for (S slot : {S::geometry, S::fills, S::image, S::brush, S::text, S::exportSettings})
            QVERIFY(made->section(slot) && !made->shows(slot));
        // The panel still has content, the empty state, while the hidden view waits.
        QVERIFY(host.panel->content() != nullptr && !host.panel->layerContent());

        host.select({QStringLiteral("i")});
        QCOMPARE(host.panel->layerContent(), made.data());
        QVERIFY(made->isVisible());
        QVERIFY(made->shows(S::image) && made->shows(S::geometry) && made->shows(S::exportSettings));
        QVERIFY(!made->shows(S::text) && !made->shows(S::corners) && !made->shows(S::combined));
        QCOMPARE(host.find<QLabel>(QStringLiteral("layerKind"))->text(), QStringLiteral("Image"));

        // A rectangle then takes the same view, hides the image section and edits a in one step,
        // and no second view is made.
        host.select({QStringLiteral("a")});
        QCOMPARE(host.panel->layerContent(), made.data());
        QVERIFY(!made->shows(S::image));
        host.enter(QStringLiteral("X"), QStringLiteral("42"));
        host.focus(host.elsewhere);
        QCOMPARE(host.layer(QStringLiteral("a")).frame.x(), 42.0);
        QCOMPARE(host.steps(), 1);
        QCOMPARE(host.panel->findChildren<LayerContent*>().size(), 1);
    }

    void aViewShowsWithItsSectionsInOneShow_data()
    {
        // In one row the view made ahead exists before the selection. In the other the layer is
        // selected before any view exists, so one is built for it.
        QTest::addColumn<bool>("madeAhead");
        QTest::newRow("the view made ahead") << true;
        QTest::newRow("a view built for the layer") << false;
    }

    // The sections a layer needs are shown while its view is still hidden, so they show with
    // it, before its own show event, rather than one by one in a view already shown (each
    // such show asks the display server where the pointer is and waits).
    void aViewShowsWithItsSectionsInOneShow()
    {
        QFETCH(bool, madeAhead);
        using S = LayerContent::Slot;
        Host host({picture(QStringLiteral("i"))});
        if (madeAhead)
            QTRY_COMPARE(host.panel->findChildren<LayerContent*>().size(), 1);
        else
            QVERIFY(host.panel->findChildren<LayerContent*>().isEmpty());
        ShowOrder order;
        // Installed on the application, the filter sees show events from every widget, but only
        // during the select.
        qApp->installEventFilter(&order);
        host.select({QStringLiteral("i")});
        qApp->removeEventFilter(&order);

        LayerContent* content = host.panel->layerContent();
        QVERIFY(content && content->isVisible());
        auto* view = qobject_cast<QScrollArea*>(host.panel->content());
        QVERIFY(view && view->widget() == content);
        // The scroll area's first show must come after the first show of each section the image
        // layer needs, and the scroll area shows only once.
        const qsizetype viewShown = order.shown.indexOf(view);
        QVERIFY(viewShown >= 0);
        for (S slot : {S::geometry, S::image, S::exportSettings}) {
            QVERIFY(content->shows(slot));
            const qsizetype sectionShown = order.shown.indexOf(content->section(slot));
            QVERIFY(sectionShown >= 0);
            QVERIFY2(sectionShown < viewShown, "a section showed after its view");
        }
        QCOMPARE(order.shown.count(view), 1);
    }

    void anotherLayerDropsTheTypedText()
    {
        // Text typed into a's X and never committed is dropped when b is selected. b's X shows 7,
        // and moving focus away afterwards commits nothing to either layer.
        Host host({rect(QStringLiteral("a"), QRectF(5, 5, 20, 20)), rect(QStringLiteral("b"), QRectF(7, 7, 20, 20))});
        host.select({QStringLiteral("a")});
        QLineEdit* x = host.field(QStringLiteral("X"));
        host.focus(x);
        x->selectAll();
        QTest::keyClicks(x, QStringLiteral("99"));
        host.select({QStringLiteral("b")});
        QCOMPARE(host.field(QStringLiteral("X"))->text(), QStringLiteral("7"));
        host.focus(host.elsewhere);
        QCOMPARE(host.layer(QStringLiteral("a")).frame.x(), 5.0);
        QCOMPARE(host.layer(QStringLiteral("b")).frame.x(), 7.0);
        QCOMPARE(host.steps(), 0);
    }
};

// The moc include after this line supplies the meta-object code for PropertiesPanelTest, which
// declares Q_OBJECT in this .cpp.
TQ_TEST_MAIN(PropertiesPanelTest)
#include "tst_propertiespanel.moc"
