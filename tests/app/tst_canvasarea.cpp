/*
 * Tests the canvas area that a document store drives: the status bar with its status text, content
 * size label and warnings badge, the loading panel, the alarm alert, the fitted canvas with its
 * backdrop colours, and where inserted shapes land. Each test builds a fresh Area through
 * shownArea, finds the parts by object name, then calls the store and checks what the widgets
 * show. Some results arrive later than the store call, such as sizes measured off the main thread,
 * elided text and repaints, so those checks poll with waitUntil instead of reading at once.
 * cleanup resets the shared ContentViewActions after every test.
 */
#include "tests/support/TestSupport.h"

#include "app/CanvasArea.h"
#include "app/ContentViewActions.h"
#include "app/Palette.h"
#include "canvas/PageCanvas.h"
#include "document/DocumentStore.h"
#include "tests/app/WindowFixtures.h"

#include <QLabel>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPushButton>
#include <QToolTip>
#include <QWheelEvent>

#include <cmath>
#include <limits>

using windowfixtures::rectangle;

namespace {

// Members are built in declaration order, so the store exists before the area is constructed from
// it and outlives it on destruction; swapping the two members would pass the area an unconstructed
// store.
struct Area {
    DocumentStore store;
    CanvasArea area{store};
};

// Area is handed out through a unique_ptr rather than by value, so the store the area was built
// from never has to move while the test holds it.
std::unique_ptr<Area> shownArea(const QList<Layer>& layers)
{
    auto made = std::make_unique<Area>();
    // The document has a single page titled "Page 1" with the given layers, and the area is shown
    // at 600×400 so that layout and painting happen as they would in a window.
    made->store.adopt(windowfixtures::document({{QStringLiteral("Page 1"), layers}}), {});
    made->area.resize(600, 400);
    made->area.show();
    return made;
}

// findChild matches by object name; it yields null when no child has that name, and for label also
// when the named child is not a QLabel.
QLabel* label(const CanvasArea& area, const char* name) { return area.findChild<QLabel*>(QString::fromLatin1(name)); }
QWidget* part(const CanvasArea& area, const char* name) { return area.findChild<QWidget*>(QString::fromLatin1(name)); }

// Only the Window role is set and every other role keeps the default QPalette value; the tests use
// the window colour to pick the light or the dark appearance.
QPalette paletteWithWindow(const QColor& window)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    return palette;
}

// grab renders at the device pixel ratio, so the logical point is scaled into image pixels first:
// at ratio 2, point (5, 5) reads image pixel (10, 10).
QColor pixelAt(QWidget* widget, QPoint at)
{
    return widget->grab().toImage().pixelColor(at * widget->devicePixelRatioF());
}

// Gathers what the widget it watches is asked to paint.
class PaintWatch : public QObject {
public:
    // Qt drops an event filter when its object is destroyed, so a PaintWatch on the stack may go
    // away before the widget it watches.
    explicit PaintWatch(QWidget* watched) { watched->installEventFilter(this); }
    // Union of every region painted since the last reset; the test clears it once the paints from
    // showing the area have run.
    QRegion painted;

protected:
    // Returning false lets the paint still reach the widget, so watching changes nothing on
    // screen.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

// Compares red, green and blue within a tolerance and ignores alpha, allowing small rounding in
// grabbed pixels: (200, 0, 0) is near (198, 2, 0) at the default of 3, but (196, 0, 0) is not.
bool near(const QColor& a, const QColor& b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

class TestCanvasArea : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Puts back default-constructed actions, dropping lambdas such as those set in alarmAlert that
    // capture the test's locals by reference and would dangle after it ends.
    void cleanup() { ContentViewActions::shared() = ContentViewActions(); }

    // Each dimension is cut toward zero: 300.7 becomes 300, 0.9 becomes 0 and 12.99 becomes 12; an
    // infinite or NaN width or height gives an empty string instead of a label.
    void sizeLabelCutsTowardZero_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QString>("expected");
        QTest::newRow("fractions") << QSizeF(300.7, 199.2) << QStringLiteral("300 × 199");
        QTest::newRow("whole") << QSizeF(800, 600) << QStringLiteral("800 × 600");
        QTest::newRow("below one") << QSizeF(0.9, 12.99) << QStringLiteral("0 × 12");
        QTest::newRow("infinite") << QSizeF(std::numeric_limits<double>::infinity(), 3) << QString();
        QTest::newRow("nan") << QSizeF(4, std::nan("")) << QString();
    }

    void sizeLabelCutsTowardZero()
    {
        QFETCH(QSizeF, size);
        QFETCH(QString, expected);
        QCOMPARE(CanvasArea::sizeLabelText(size), expected);
    }

    void statusBarShowsStatusAndContentSize()
    {
        // The rectangle sits at (10, 20) but the label reads "300 × 199": it measures the
        // content's extent, not its position.
        auto made = shownArea({rectangle(QRectF(10, 20, 300.7, 199.2), Qt::red, QStringLiteral("R"))});
        made->store.setStatus(QStringLiteral("Opened"));
        QCOMPARE(label(made->area, "statusText")->text(), QStringLiteral("Opened"));
        QCOMPARE(label(made->area, "sizeLabel")->text(), QStringLiteral("300 × 199"));
        QVERIFY(label(made->area, "sizeLabel")->isVisible());
        // The size follows an edit of the page, and stays through status changes.
        made->store.addLayer(rectangle(QRectF(10, 20, 500, 100), Qt::blue, QStringLiteral("Wide")), QStringLiteral("Add"));
        QCOMPARE(label(made->area, "sizeLabel")->text(), QStringLiteral("500 × 199"));
        made->store.setStatus(QStringLiteral("Saved"));
        QCOMPARE(label(made->area, "sizeLabel")->text(), QStringLiteral("500 × 199"));

        // With no page there is nothing to measure, so the size label hides while the status text
        // stays; the bar itself lets mouse events through to what lies beneath.
        made->store.setPage(std::nullopt);
        QVERIFY(!label(made->area, "sizeLabel")->isVisible());
        QVERIFY(label(made->area, "statusText")->isVisible());
        QVERIFY(part(made->area, "statusBar")->testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    // A large page is measured off the main thread: the label follows each edit, and an
    // edit made while a measure is still out ends on its own size, never the one before.
    void largePageSizeFollowsEdits()
    {
        QList<Layer> layers;
        // 2500 rectangles of 10×10 on a 50 by 50 grid one unit apart: the last sits at (49, 49),
        // so the content spans 59 × 59.
        for (int i = 0; i < 2500; ++i)
            layers.append(rectangle(QRectF(i % 50, i / 50, 10, 10), Qt::red, QStringLiteral("R%1").arg(i)));
        auto made = shownArea(layers);
        QLabel* size = label(made->area, "sizeLabel");
        // Polled because measuring a page this large finishes later, not inside adopt or addLayer.
        QVERIFY(tq::test::waitUntil([&] { return size->text() == QStringLiteral("59 × 59"); }));
        QVERIFY(size->isVisible());
        // A 700×20 rectangle at the origin widens the content to 700 while the grid keeps the
        // height at 59.
        made->store.addLayer(rectangle(QRectF(0, 0, 700, 20), Qt::blue, QStringLiteral("Wide")), QStringLiteral("Add"));
        QVERIFY(tq::test::waitUntil([&] { return size->text() == QStringLiteral("700 × 59"); }));
        // Undo, redo and undo in quick succession may each send out a measure; the final state
        // lacks the wide layer, so the label must settle on 59 × 59, not on 700 × 59 from a
        // measure that comes back late.
        made->store.undo();
        made->store.redo();
        made->store.undo();
        QVERIFY(tq::test::waitUntil([&] { return size->text() == QStringLiteral("59 × 59"); }));
        // Once every measure sent out has come back, the last edit's size stays.
        tq::test::waitForDrawings();
        // Delivers any queued results, so a stale measure arriving now would have overwritten the
        // label before the check below.
        QCoreApplication::processEvents();
        QCOMPARE(size->text(), QStringLiteral("59 × 59"));
        made->store.setPage(std::nullopt);
        QVERIFY(!size->isVisible());
    }

    // A status longer than the bar ends in an ellipsis before the content size instead
    // of being cut off in the middle of a word; the whole text stays its accessible name.
    void longStatusEndsInAnEllipsis()
    {
        auto made = shownArea({rectangle(QRectF(10, 20, 300, 200), Qt::red, QStringLiteral("R"))});
        // Eight repeats of the sentence make the status far wider than a 600-wide bar, forcing
        // elision.
        const QString status = QStringLiteral("Vectorize failed: ") + QStringLiteral("That picture is far too big to send. ").repeated(8);
        made->store.setStatus(status);
        QLabel* text = label(made->area, "statusText");
        QLabel* size = label(made->area, "sizeLabel");
        QVERIFY(size->isVisible());
        // The text label ends left of the size label, so the status is shortened inside its own
        // width instead of running under the size.
        QVERIFY(text->geometry().right() < size->geometry().left());
        // Polled, since the elided text may only be set once the label has its final width; U+2026
        // is the horizontal ellipsis.
        QVERIFY(tq::test::waitUntil([&] { return text->text().endsWith(QChar(0x2026)); }));
        QVERIFY(text->text().startsWith(QStringLiteral("Vectorize failed: That picture")));
        // Checks that the shortened text really fits in the label's width in its own font.
        QVERIFY(text->fontMetrics().horizontalAdvance(text->text()) <= text->width());
        // The accessible name keeps the whole status, so assistive tools read it uncut even while
        // the label shows an ellipsis.
        QCOMPARE(text->accessibleName(), status);
        made->store.setStatus(QStringLiteral("Saved"));
        QVERIFY(tq::test::waitUntil([&] { return text->text() == QStringLiteral("Saved"); }));
        QCOMPARE(text->accessibleName(), QStringLiteral("Saved"));
    }

    // A page that shows nothing has no content to measure: no "0 × 0", no label at all,
    // until something visible is drawn on it.
    void sizeLabelWaitsForContent()
    {
        Layer hidden = rectangle(QRectF(0, 0, 50, 40), Qt::blue, QStringLiteral("Hidden"));
        hidden.visible = false;
        // Runs twice: once on an empty page and once on a page whose only layer is hidden; both
        // count as having no content.
        for (const QList<Layer>& layers : {QList<Layer>{}, QList<Layer>{hidden}}) {
            auto made = shownArea(layers);
            QVERIFY(made->store.page());
            QVERIFY(!label(made->area, "sizeLabel")->isVisible());
            QVERIFY(label(made->area, "sizeLabel")->text().isEmpty());
            QVERIFY(label(made->area, "statusText")->isVisible());

            // A 120.5 × 80.9 rectangle is cut toward zero to "120 × 80".
            made->store.placeShape(DocumentStore::Tool::rect, QRectF(30, 40, 120.5, 80.9));
            QVERIFY(tq::test::waitUntil([&] { return label(made->area, "sizeLabel")->isVisible(); }));
            // The hidden layer does not count toward the content either.
            QCOMPARE(label(made->area, "sizeLabel")->text(), QStringLiteral("120 × 80"));
            // Undo removes the placed shape, leaving no visible content again, so the label hides
            // once more.
            made->store.undo();
            QVERIFY(tq::test::waitUntil([&] { return !label(made->area, "sizeLabel")->isVisible(); }));
        }
    }

    void fontBadgeCountsWarnings()
    {
        // With no warnings, both the badge and the divider beside it are hidden.
        auto made = shownArea({});
        QVERIFY(!part(made->area, "fontBadge")->isVisible());
        QVERIFY(!part(made->area, "fontDivider")->isVisible());

        // A pair whose first entry is "Import" counts as a note, any other as a font substitution;
        // the tooltip puts each pair on its own line as first → second, in the order given.
        made->store.setFontWarnings({{QStringLiteral("Brandon Grotesque"), QStringLiteral("DejaVu Sans")},
                                     {QStringLiteral("Import"), QStringLiteral("Blend modes are drawn as normal.")}});
        QVERIFY(part(made->area, "fontBadge")->isVisible());
        QVERIFY(part(made->area, "fontDivider")->isVisible());
        QCOMPARE(label(made->area, "fontBadgeText")->text(), QStringLiteral("1 font substituted · 1 note"));
        QCOMPARE(part(made->area, "fontBadge")->toolTip(),
                 QStringLiteral("Brandon Grotesque → DejaVu Sans\nImport → Blend modes are drawn as normal."));
    }

    // Each kind of warning is named for what it is.
    void fontBadgeNamesEachKind_data()
    {
        using Warnings = QList<QPair<QString, QString>>;
        QTest::addColumn<Warnings>("warnings");
        QTest::addColumn<QString>("expected");
        const QPair<QString, QString> font{QStringLiteral("Gotham"), QStringLiteral("DejaVu Sans")};
        const QPair<QString, QString> note{QStringLiteral("Import"), QStringLiteral("A picture is missing.")};
        QTest::newRow("one font") << Warnings{font} << QStringLiteral("1 font substituted");
        QTest::newRow("two fonts") << Warnings{font, font} << QStringLiteral("2 font substituted");
        QTest::newRow("one note") << Warnings{note} << QStringLiteral("1 note");
        QTest::newRow("three notes") << Warnings{note, note, note} << QStringLiteral("3 notes");
        // Order in the list does not matter: fonts are named before notes and joined by " · ", and
        // a kind with no entries is left out, as the "one font" and "one note" rows show.
        QTest::newRow("both") << Warnings{note, font, note} << QStringLiteral("1 font substituted · 2 notes");
    }

    void fontBadgeNamesEachKind()
    {
        using Warnings = QList<QPair<QString, QString>>;
        QFETCH(Warnings, warnings);
        QFETCH(QString, expected);
        QCOMPARE(CanvasArea::fontBadgeText(warnings), expected);
    }

    // The bar lets the pointer through to the canvas, but the badge takes it: hovering
    // shows its tooltip and a click lists the notes at once.
    void fontBadgeTakesThePointer()
    {
        auto made = shownArea({});
        made->store.setFontWarnings({{QStringLiteral("Import"), QStringLiteral("Line joins were changed to round.")}});
        QWidget* badge = part(made->area, "fontBadge");
        QVERIFY(badge->isVisible());
        const QPoint centre = badge->rect().center();
        // childAt at the badge's centre must find the badge or one of its children, even though
        // the bar holding it lets the pointer through.
        QWidget* hit = made->area.childAt(badge->mapTo(&made->area, centre));
        QVERIFY(hit == badge || badge->isAncestorOf(hit));
        QVERIFY(part(made->area, "statusBar")->geometry().contains(badge->geometry()));
        QVERIFY(!badge->testAttribute(Qt::WA_TransparentForMouseEvents));
        // A click, with no hover wait, is enough to bring up the tooltip listing the notes.
        QTest::mouseClick(badge, Qt::LeftButton, {}, centre);
        QVERIFY(tq::test::waitUntil([] { return QToolTip::isVisible(); }));
        QCOMPARE(QToolTip::text(), QStringLiteral("Import → Line joins were changed to round."));
    }

    void loadingPanelFollowsBothFlags()
    {
        auto made = shownArea({});
        QWidget* panel = part(made->area, "loadingPanel");
        QVERIFY(!panel->isVisible());
        // The panel shows while either isLoading or isPageLoading is set: turning isLoading off
        // while isPageLoading is on keeps it, and it hides only once both are false.
        made->store.setIsLoading(true);
        QVERIFY(panel->isVisible());
        made->store.setIsPageLoading(true);
        made->store.setIsLoading(false);
        QVERIFY(panel->isVisible());
        made->store.setIsPageLoading(false);
        QVERIFY(!panel->isVisible());
    }

    void alarmAlert_data()
    {
        // settings chooses whether the alarm offers the Settings button, press is the text of the
        // button clicked, and opensSettings whether that click must call openAccountSettings.
        QTest::addColumn<bool>("settings");
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("opensSettings");
        QTest::newRow("ok only") << false << QStringLiteral("OK") << false;
        QTest::newRow("settings, ok") << true << QStringLiteral("OK") << false;
        QTest::newRow("settings, open") << true << QStringLiteral("Open Settings…") << true;
    }

    void alarmAlert()
    {
        QFETCH(bool, settings);
        QFETCH(QString, press);
        QFETCH(bool, opensSettings);
        auto made = shownArea({});
        int opened = 0;
        int openedPlain = 0;
        // The alarm's Settings offer is about credits, a key or a sign-in: it asks for
        // the pane where those are set, not the plain Settings window.
        ContentViewActions::shared().openAccountSettings = [&] { ++opened; };
        ContentViewActions::shared().openSettings = [&] { ++openedPlain; };
        // The last Alarm field is the row's settings flag, and each run uses a fresh UUID.
        made->store.setAlarm(DocumentStore::Alarm{QUuid::createUuid(), QStringLiteral("AI Draw couldn't finish"),
                                                  QStringLiteral("The model did not answer."), settings});
        QMessageBox* alert = made->area.alarmAlert();
        QVERIFY(alert);
        QVERIFY(QTest::qWaitForWindowExposed(alert));
        QCOMPARE(alert->text(), QStringLiteral("AI Draw couldn't finish"));
        QCOMPARE(alert->informativeText(), QStringLiteral("The model did not answer."));
        // Only buttons visible in the alert are kept, then sorted by x, so the expected list reads
        // left to right: "Open Settings…" before "OK".
        QList<QAbstractButton*> visible;
        for (QAbstractButton* button : alert->buttons()) {
            if (button->isVisibleTo(alert))
                visible.append(button);
        }
        std::sort(visible.begin(), visible.end(), [alert](QAbstractButton* a, QAbstractButton* b) {
            return a->mapTo(alert, QPoint()).x() < b->mapTo(alert, QPoint()).x();
        });
        QStringList shown;
        for (QAbstractButton* button : visible)
            shown.append(button->text());
        const QStringList expected = settings ? QStringList{QStringLiteral("Open Settings…"), QStringLiteral("OK")}
                                              : QStringList{QStringLiteral("OK")};
        QCOMPARE(shown, expected);

        QAbstractButton* button = nullptr;
        // Finds the button by its text among all of the alert's buttons; if several shared a text,
        // the last would win.
        for (QAbstractButton* candidate : alert->buttons()) {
            if (candidate->text() == press)
                button = candidate;
        }
        QTest::mouseClick(button, Qt::LeftButton);
        // Any button clears the store's alarm; only "Open Settings…" calls openAccountSettings,
        // openSettings is never called, and afterwards no alert is left.
        QVERIFY(tq::test::waitUntil([&] { return !made->store.alarm(); }));
        QCOMPARE(opened, opensSettings ? 1 : 0);
        QCOMPARE(openedPlain, 0);
        QVERIFY(!made->area.alarmAlert());
    }

    void canvasShowsThePageFitted()
    {
        auto made = shownArea({rectangle(QRectF(0, 0, 200, 100), QColor(200, 0, 0), QStringLiteral("Red"))});
        QVERIFY(QTest::qWaitForWindowExposed(&made->area));
        PageCanvas* canvas = made->area.canvas();
        // Waits until the canvas shows the store's current page, so the mapping read next belongs
        // to that page.
        QVERIFY(tq::test::waitUntil([&] { return canvas->pageToken() == made->store.pageToken(); }));
        const QRectF shown = canvas->pageToView().mapRect(QRectF(0, 0, 200, 100));
        // Wider than tall: the width fills 94 % of the view.
        QVERIFY(std::abs(shown.width() - 0.94 * canvas->width()) < 1);
        // The shape's centre shows its red fill, while the corner at (5, 5) shows the backdrop
        // resolved from the canvas palette.
        QVERIFY(near(pixelAt(canvas, shown.center().toPoint()), QColor(200, 0, 0)));
        const QColor backdrop = Palette::canvas().resolve(canvas->palette());
        QVERIFY(near(pixelAt(canvas, QPoint(5, 5)), backdrop));

        // Replaces the layer's fills with solid blue through edit, then polls until the grabbed
        // centre turns blue, because the repaint is not immediate.
        made->store.edit({made->store.page()->layers.first().id}, QStringLiteral("Recolour"), std::nullopt, [](Layer& layer) {
            layer.fills = {Fill{Paint::solid(Color::fromQColor(QColor(0, 0, 200))), 1}};
        });
        QVERIFY(tq::test::waitUntil([&] { return near(pixelAt(canvas, shown.center().toPoint()), QColor(0, 0, 200)); }));
    }

    // The canvas tells the store what it shows as it scrolls, zooms and resizes, so
    // Insert puts a new shape in the middle of the view, not of the content.
    void insertedShapesLandInTheMiddleOfTheView()
    {
        auto made = shownArea({rectangle(QRectF(0, 0, 200, 100), QColor(200, 0, 0), QStringLiteral("Red"))});
        QVERIFY(QTest::qWaitForWindowExposed(&made->area));
        PageCanvas* canvas = made->area.canvas();
        QVERIFY(tq::test::waitUntil([&] { return canvas->pageToken() == made->store.pageToken(); }));
        // Inserts a shape of the kind, finds it as the selected layer and maps its frame centre
        // into the view; with nothing selected or found it returns (-1, -1), which never counts as
        // the middle.
        const auto insertedCentre = [&](const QString& kind) {
            made->store.insert(kind, QStringLiteral("Insert"));
            const QString id = made->store.selectedLayerID().value_or(QString());
            const Layer* added = made->store.page()->find(id);
            return added ? canvas->pageToView().map(added->frame.center()) : QPointF(-1, -1);
        };
        // The view's middle, allowing half a pixel either way.
        const auto inTheMiddle = [&](QPointF viewPoint) {
            const QPointF middle(canvas->width() / 2.0, canvas->height() / 2.0);
            return std::abs(viewPoint.x() - middle.x()) < 0.5 && std::abs(viewPoint.y() - middle.y()) < 0.5;
        };

        // Three wheel notches down and two to the right: the content's middle leaves the view's.
        const QPointF at(canvas->width() / 2.0, canvas->height() / 2.0);
        // Qt counts 120 units of angle delta per wheel notch, hence -360 and -240; the event goes
        // straight to the canvas.
        QWheelEvent scroll(at, canvas->mapToGlobal(at), QPoint(), QPoint(-240, -360), Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(canvas, &scroll);
        const QPointF contentMiddle = canvas->pageToView().map(QPointF(100, 50));
        // The content's middle has moved more than 100 pixels above the view's middle, so a shape
        // centred on the content could no longer pass the check.
        QVERIFY(contentMiddle.y() < at.y() - 100);
        QVERIFY(inTheMiddle(insertedCentre(QStringLiteral("star"))));

        // Zoomed out with Ctrl+wheel about a point off the middle.
        const QPointF corner(40, 40);
        // Two notches back with Ctrl held must cut the scale by more than a tenth.
        const double before = canvas->scale();
        QWheelEvent zoom(corner, canvas->mapToGlobal(corner), QPoint(), QPoint(0, -240), Qt::NoButton,
                         Qt::ControlModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(canvas, &zoom);
        QVERIFY(canvas->scale() < before * 0.9);
        QVERIFY(inTheMiddle(insertedCentre(QStringLiteral("polygon"))));

        // A larger window shows more of the page around the same origin.
        made->area.resize(900, 700);
        // Polled because the canvas takes its new width only after the area lays it out again.
        QVERIFY(tq::test::waitUntil([&] { return canvas->width() > 850; }));
        QVERIFY(inTheMiddle(insertedCentre(QStringLiteral("star"))));
    }

    void canvasBackdropFollowsTheAppearance_data()
    {
        QTest::addColumn<QColor>("window");
        QTest::addColumn<int>("grey");
        // Expected grey levels: 0.925 × 255 = 235.875 rounds to 236 for light, and 0.16 × 255 =
        // 40.8 rounds to 41 for dark.
        QTest::newRow("light") << QColor(239, 239, 239) << qRound(0.925 * 255);
        QTest::newRow("dark") << QColor(40, 40, 40) << qRound(0.16 * 255);
    }

    void canvasBackdropFollowsTheAppearance()
    {
        QFETCH(QColor, window);
        QFETCH(int, grey);
        auto made = shownArea({});
        made->area.canvas()->setPalette(paletteWithWindow(window));
        // A tolerance of 1 allows for rounding of the resolved grey.
        QVERIFY(near(pixelAt(made->area.canvas(), QPoint(10, 10)), QColor(grey, grey, grey), 1));
    }

    void paletteResolvesPerAppearance_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<double>("light");
        QTest::addColumn<double>("dark");
        // which picks the colour (0 canvas, 1 rail, 2 divider); light and dark are the expected
        // red components for a white and a (30, 30, 30) window.
        QTest::newRow("canvas") << 0 << 0.925 << 0.16;
        QTest::newRow("rail") << 1 << 1.0 << 0.12;
        QTest::newRow("divider") << 2 << 0.87 << 0.24;
    }

    void paletteResolvesPerAppearance()
    {
        QFETCH(int, which);
        QFETCH(double, light);
        QFETCH(double, dark);
        const Palette::Dynamic& colour = which == 0 ? Palette::canvas() : which == 1 ? Palette::rail() : Palette::divider();
        // Compared in thousandths to absorb floating rounding: 0.925 becomes 925.
        QCOMPARE(qRound(colour.resolve(paletteWithWindow(Qt::white)).redF() * 1000), qRound(light * 1000));
        QCOMPARE(qRound(colour.resolve(paletteWithWindow(QColor(30, 30, 30))).redF() * 1000), qRound(dark * 1000));
        // A palette built from one colour must still resolve to a fully opaque colour.
        QCOMPARE(colour.resolve(QPalette(QColor(30, 30, 30))).alphaF(), 1.0f);
    }

    void accessibilityLayerTakesNoClicks()
    {
        auto made = shownArea({});
        QWidget* layer = part(made->area, "canvas");
        QVERIFY(layer);
        // The accessibility layer is named "canvas", covers the whole area and lets every click
        // through to what lies beneath it.
        QCOMPARE(layer->accessibleName(), QStringLiteral("canvas"));
        QVERIFY(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(layer->geometry(), made->area.rect());
    }

    // A new status repaints the status line only, not the canvas under the rest of the
    // area; the overlays still come back above a widget put over them.
    void statusChangesLeaveTheCanvasUnpainted()
    {
        auto made = shownArea({rectangle(QRectF(10, 20, 300, 200), Qt::red, QStringLiteral("R"))});
        QVERIFY(QTest::qWaitForWindowExposed(&made->area));
        PaintWatch paints(made->area.canvas());
        // Lets the paints from showing run first, then clears the region so only paints caused by
        // the status changes are counted.
        QCoreApplication::processEvents();
        paints.painted = QRegion();
        for (const char* status : {"Opened", "Saved", "Exported"}) {
            made->store.setStatus(QString::fromLatin1(status));
            QCoreApplication::processEvents();
        }
        QCOMPARE(label(made->area, "statusText")->text(), QStringLiteral("Exported"));
        const QRect bar = part(made->area, "statusBar")->geometry();
        const QRect painted = paints.painted.boundingRect();
        // Every painted pixel must lie within the status bar's rectangle; on failure the message
        // gives the painted size.
        QVERIFY2(bar.contains(painted),
                 qPrintable(QStringLiteral("painted %1 × %2").arg(painted.width()).arg(painted.height())));

        // The cover is added as the area's last child, which puts it on top of the other parts.
        auto* cover = new QWidget(&made->area);
        cover->setGeometry(made->area.rect());
        cover->show();
        made->store.setStatus(QStringLiteral("Covered"));
        const QObjectList stack = made->area.children();
        // A widget's place in its parent's children list is its stacking order, later above
        // earlier, so after the status change the bar and the canvas overlay have been raised
        // above the cover.
        QVERIFY(stack.indexOf(part(made->area, "statusBar")) > stack.indexOf(cover));
        QVERIFY(stack.indexOf(part(made->area, "canvas")) > stack.indexOf(cover));
    }
};

TQ_TEST_MAIN(TestCanvasArea)
#include "tst_canvasarea.moc"
