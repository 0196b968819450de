/*
 * Tests the inspector's picture, text, point-type, brush and eraser sections by working their
 * controls on layers loaded into a `Host` fixture. Picture and text layers are built locally, and
 * a helper returns the first widget with a given name that is visible inside one `LayerContent`
 * slot. Document edits are checked through the layer data, undo names and step counts. Brush,
 * eraser and tolerance settings are checked in `Defaults` and the store and never add undo steps.
 * `init` clears the stored defaults before every test, so defaults saved by one test do not reach
 * the next.
 */
#include "core/render/fonts/Faces.h"
#include "inspector/FontPopUp.h"
#include "inspector/LayerContent.h"
#include "inspector/PictureSections.h"
#include "inspector/TextSections.h"
#include "platform/Defaults.h"
#include "tests/inspector/PanelFixtures.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

using namespace panelfixtures;
using Slot = LayerContent::Slot;

namespace {

// An image layer with a 200×100 frame at (10, 20). The crop and adjustment tests rely on these
// numbers.
Layer picture(const QString& id)
{
    Layer layer(LayerKind::makeImage(QStringLiteral("images/1-1.png")), id);
    layer.name = id;
    layer.frame = QRectF(10, 20, 200, 100);
    return layer;
}

// A text layer reading "Hello" in the given font name, DejaVuSans unless told otherwise, with a
// 200×40 frame.
Layer text(const QString& id, const QString& font = QStringLiteral("DejaVuSans"))
{
    TextRun run;
    run.string = QStringLiteral("Hello");
    run.fontName = font;
    Layer layer(LayerKind::makeText(run), id);
    layer.name = id;
    layer.frame = QRectF(0, 0, 200, 40);
    return layer;
}

// Returns the first matching widget that is visible within the slot's section, or null. This
// version takes no index.
template <typename T> T* inside(const Host& host, Slot slot, const QString& name)
{
    LayerContent* content = host.panel->layerContent();
    QWidget* where = content ? reinterpret_cast<QWidget*>(content->section(slot)) : nullptr;
    if (!where)
        return nullptr;
    for (T* widget : where->findChildren<T*>(name)) {
        if (widget->isVisibleTo(where))
            return widget;
    }
    return nullptr;
}

QLineEdit* fieldIn(const Host& host, Slot slot, const QString& label)
{
    return inside<QLineEdit>(host, slot, QStringLiteral("field-") + label);
}

} // namespace

// Picture adjustments and crop, the text section and text on a curve, the point type,
// and the brush and eraser settings, driven through their controls.
class PictureTextTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init before each test function. Clearing defaults here is what lets
    // brushAndEraserDefaults see the built-in values.
    void init() { tq::test::clearDefaults(); }

    // Bright is typed as -100–100 and stored as -1–1. Contrast is typed as 25–400 and stored as
    // 0.25–4, and also accepts a "%" sign. Sat is typed as 0–200 and stored as 0–2. The "shown"
    // column is the field's text after clamping, for example 150 for Bright reads back as 100.
    void adjustmentsClamp_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("bright over") << "Bright" << "150" << 1.0 << "100";
        QTest::newRow("bright under") << "Bright" << "-250" << -1.0 << "-100";
        QTest::newRow("contrast under") << "Contrast" << "10" << 0.25 << "25";
        QTest::newRow("contrast over") << "Contrast" << "1000" << 4.0 << "400";
        QTest::newRow("contrast percent") << "Contrast" << "150%" << 1.5 << "150";
        QTest::newRow("sat under") << "Sat" << "-20" << 0.0 << "0";
        QTest::newRow("sat over") << "Sat" << "300" << 2.0 << "200";
    }
    void adjustmentsClamp()
    {
        QFETCH(QString, label);
        QFETCH(QString, typed);
        QFETCH(double, stored);
        QFETCH(QString, shown);
        Host host({picture(QStringLiteral("p"))});
        host.select({QStringLiteral("p")});
        // The reset button only appears once some adjustment differs from its neutral value.
        QVERIFY(!inside<QPushButton>(host, Slot::image, QStringLiteral("resetColor")));
        host.enter(fieldIn(host, Slot::image, label), typed);
        const Layer& layer = host.layer(QStringLiteral("p"));
        // Picks the layer property that matches the row's label.
        const double value = label == QLatin1String("Bright") ? layer.brightness
            : label == QLatin1String("Contrast")              ? layer.contrast
                                                              : layer.saturation;
        QCOMPARE(value, stored);
        QCOMPARE(host.undoName(), QStringLiteral("Change ") + label);
        QCOMPARE(fieldIn(host, Slot::image, label)->text(), shown);
        QTest::mouseClick(inside<QPushButton>(host, Slot::image, QStringLiteral("resetColor")), Qt::LeftButton);
        QCOMPARE(host.undoName(), QStringLiteral("Reset Adjustments"));
        // After reset, contrast is back at its neutral 1.0 and the reset button is hidden again.
        QCOMPARE(host.layer(QStringLiteral("p")).contrast, 1.0);
        QVERIFY(!inside<QPushButton>(host, Slot::image, QStringLiteral("resetColor")));
    }

    // Unlike Contrast, Bright rejects "50%": no step is recorded and the field falls back to its
    // current value of 0.
    void brightHasNoPercent()
    {
        Host host({picture(QStringLiteral("p"))});
        host.select({QStringLiteral("p")});
        host.enter(fieldIn(host, Slot::image, QStringLiteral("Bright")), QStringLiteral("50%"));
        QCOMPARE(host.steps(), 0);
        QCOMPARE(fieldIn(host, Slot::image, QStringLiteral("Bright"))->text(), QStringLiteral("0"));
    }

    // The crop button toggles cropping mode on the store and swaps its title. Neither toggle is a
    // document edit, so the step count stays 0.
    void cropTitleToggles()
    {
        Host host({picture(QStringLiteral("p"))});
        host.select({QStringLiteral("p")});
        auto* crop = inside<FittingButton>(host, Slot::image, QStringLiteral("cropButton"));
        QCOMPARE(crop->title(), QStringLiteral("Crop"));
        QCOMPARE(crop->text(), QStringLiteral("Crop"));
        QTest::mouseClick(crop, Qt::LeftButton);
        QCOMPARE(host.store.croppingID(), std::optional<QString>(QStringLiteral("p")));
        QCOMPARE(crop->title(), QStringLiteral("Cropping… (Return / Esc)"));
        QCOMPARE(crop->toolTip(), QStringLiteral("Cropping… (Return / Esc)"));
        QTest::mouseClick(crop, Qt::LeftButton);
        QVERIFY(!host.store.croppingID());
        QCOMPARE(crop->title(), QStringLiteral("Crop"));

        // At the rail's usual width the whole title shows, on two lines where one is too short.
        host.window.resize(260, host.window.height());
        QTest::mouseClick(crop, Qt::LeftButton);
        // QTRY_VERIFY keeps checking until the relayout after the resize has made the button
        // narrower than its title on one line.
        QTRY_VERIFY(crop->width() < crop->fontMetrics().horizontalAdvance(crop->title()));
        // Turning the line breaks back into spaces gives the title, so the wrap only replaces
        // spaces. Every resulting line fits the button's width.
        QCOMPARE(QString(crop->text()).replace(QLatin1Char('\n'), QLatin1Char(' ')), crop->title());
        for (const QString& line : crop->text().split(QLatin1Char('\n')))
            QVERIFY(crop->fontMetrics().horizontalAdvance(line) < crop->width());
        // The button has grown tall enough for two lines of text.
        QTRY_VERIFY(crop->height() >= 2 * crop->fontMetrics().height());
        QCOMPARE(host.steps(), 0);
    }

    // The crop keeps the middle half of the picture horizontally. Removing it makes the frame show
    // the whole image: width 200 / 0.5 = 400 and x = 10 − 0.25 × 400 = −90. The crop spans the
    // full height, so y and height stay the same.
    void removeCropRestoresTheFrame()
    {
        Layer cropped = picture(QStringLiteral("p"));
        cropped.crop = QRectF(0.25, 0, 0.5, 1);
        Host host({cropped});
        host.select({QStringLiteral("p")});
        QTest::mouseClick(inside<QPushButton>(host, Slot::image, QStringLiteral("removeCrop")), Qt::LeftButton);
        QCOMPARE(host.layer(QStringLiteral("p")).frame, QRectF(-90, 20, 400, 100));
        QVERIFY(!host.layer(QStringLiteral("p")).crop);
        QCOMPARE(host.undoName(), QStringLiteral("Remove Crop"));
        QVERIFY(!inside<QPushButton>(host, Slot::image, QStringLiteral("removeCrop")));
    }

    // Size has a floor of 1, Kern may go negative and Line has a floor of 0. Line spacing starts
    // at 2, so typing 6 is a real change.
    void textFieldsClamp_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("stored");
        QTest::newRow("size zero") << "Size" << "0" << 1.0;
        QTest::newRow("size negative") << "Size" << "-5" << 1.0;
        QTest::newRow("kern negative") << "Kern" << "-2" << -2.0;
        QTest::newRow("line negative") << "Line" << "-3" << 0.0;
        QTest::newRow("line") << "Line" << "6" << 6.0;
    }
    void textFieldsClamp()
    {
        QFETCH(QString, label);
        QFETCH(QString, typed);
        QFETCH(double, stored);
        Layer layer = text(QStringLiteral("t"));
        layer.kind.text.lineSpacing = 2;
        Host host({layer});
        host.select({QStringLiteral("t")});
        host.enter(fieldIn(host, Slot::text, label), typed);
        const TextRun& run = host.layer(QStringLiteral("t")).kind.text;
        const double value = label == QLatin1String("Size") ? run.size : label == QLatin1String("Kern") ? run.kern : run.lineSpacing;
        QCOMPARE(value, stored);
        QCOMPARE(host.undoName(), QStringLiteral("Change ") + label);
    }

    // An alignment value of 4 shows with the left segment checked. Clicking right stores 1 and
    // clicking center stores 2, and the checked segment follows the stored value.
    void alignmentSegments()
    {
        Layer natural = text(QStringLiteral("t"));
        natural.kind.text.alignment = 4;
        Host host({natural});
        host.select({QStringLiteral("t")});
        QVERIFY(inside<QAbstractButton>(host, Slot::text, QStringLiteral("text-left"))->isChecked());
        QTest::mouseClick(inside<QAbstractButton>(host, Slot::text, QStringLiteral("text-right")), Qt::LeftButton);
        QCOMPARE(host.layer(QStringLiteral("t")).kind.text.alignment, 1);
        QCOMPARE(host.undoName(), QStringLiteral("Align Text"));
        QTest::mouseClick(inside<QAbstractButton>(host, Slot::text, QStringLiteral("text-center")), Qt::LeftButton);
        QCOMPARE(host.layer(QStringLiteral("t")).kind.text.alignment, 2);
        QVERIFY(inside<QAbstractButton>(host, Slot::text, QStringLiteral("text-center"))->isChecked());
    }

    // The font name "LiberationSans-BoldItalic" appears as family "Liberation Sans" and face "Bold
    // Italic". Changing the family keeps the face when the new family has it. Picking a face
    // stores that family member's font name under "Change Style".
    void familyKeepsTheFace()
    {
        Host host({text(QStringLiteral("t"), QStringLiteral("LiberationSans-BoldItalic"))});
        host.select({QStringLiteral("t")});
        auto* family = inside<FontPopUp>(host, Slot::text, QStringLiteral("font-picker"));
        auto* face = inside<FontPopUp>(host, Slot::text, QStringLiteral("font-face-picker"));
        QCOMPARE(family->currentData().toString(), QStringLiteral("Liberation Sans"));
        QCOMPARE(face->currentText(), QStringLiteral("Bold Italic"));
        // Selects a family by its data value the way a user pick would, and fails if the family is
        // absent.
        const auto choose = [&](const QString& name) {
            const int index = family->findData(name);
            QVERIFY(index >= 0);
            family->setCurrentIndex(index);
            family->activated(index);
        };
        choose(QStringLiteral("Liberation Serif"));
        QCOMPARE(host.layer(QStringLiteral("t")).kind.text.fontName, QStringLiteral("LiberationSerif-BoldItalic"));
        QCOMPARE(host.undoName(), QStringLiteral("Change Font"));
        // A family without that face and without a "Regular" one gives its first face.
        choose(QStringLiteral("DejaVu Sans"));
        // Takes the expected name from the face list for the family, so the test does not depend
        // on which face is listed first.
        QCOMPARE(host.layer(QStringLiteral("t")).kind.text.fontName, Faces::members(QStringLiteral("DejaVu Sans"), {}).first().value);
        const int bold = face->findText(QStringLiteral("Bold"));
        QVERIFY(bold >= 0);
        face->setCurrentIndex(bold);
        face->activated(bold);
        QCOMPARE(host.layer(QStringLiteral("t")).kind.text.fontName, QStringLiteral("DejaVuSans-Bold"));
        QCOMPARE(host.undoName(), QStringLiteral("Change Style"));
    }

    // Turning the curve on creates an arc with radius 20, angle 0 and no flip, and shows the
    // Radius field. Radius has a floor of 1. Changing the angle leaves the frame unchanged.
    // Turning the curve off removes the arc.
    void curveOnAndOff()
    {
        Host host({text(QStringLiteral("t"))});
        host.select({QStringLiteral("t")});
        auto* curve = inside<QCheckBox>(host, Slot::text, QStringLiteral("curveSwitch"));
        QVERIFY(!fieldIn(host, Slot::text, QStringLiteral("Radius")));
        // Clicks near the left edge at mid-height, where the check indicator sits, rather than at
        // the widget's centre.
        QTest::mouseClick(curve, Qt::LeftButton, {}, QPoint(5, curve->height() / 2));
        const std::optional<TextArc> arc = host.layer(QStringLiteral("t")).kind.text.arc;
        QVERIFY(arc);
        QCOMPARE(arc->radius, 20.0);
        QCOMPARE(arc->angle, 0.0);
        QVERIFY(!arc->flip);
        QCOMPARE(host.undoName(), QStringLiteral("Curve Text"));
        host.enter(fieldIn(host, Slot::text, QStringLiteral("Radius")), QStringLiteral("0.2"));
        QCOMPARE(host.layer(QStringLiteral("t")).kind.text.arc->radius, 1.0);
        QCOMPARE(host.undoName(), QStringLiteral("Change Radius"));
        const QRectF frame = host.layer(QStringLiteral("t")).frame;
        host.enter(fieldIn(host, Slot::text, QStringLiteral("Angle")), QStringLiteral("-45"));
        QCOMPARE(host.layer(QStringLiteral("t")).kind.text.arc->angle, -45.0);
        QCOMPARE(host.layer(QStringLiteral("t")).frame, frame);
        auto* flip = inside<QCheckBox>(host, Slot::text, QStringLiteral("flipSwitch"));
        QTest::mouseClick(flip, Qt::LeftButton, {}, QPoint(5, flip->height() / 2));
        QVERIFY(host.layer(QStringLiteral("t")).kind.text.arc->flip);
        QCOMPARE(host.undoName(), QStringLiteral("Flip Curve"));
        QTest::mouseClick(curve, Qt::LeftButton, {}, QPoint(5, curve->height() / 2));
        QVERIFY(!host.layer(QStringLiteral("t")).kind.text.arc);
        QCOMPARE(host.undoName(), QStringLiteral("Straighten Text"));
    }

    // Clicking the point's current type (Aligned) issues no request. Clicking Free posts a request
    // with serial 1 and mode Free and does not change the point itself. Clearing the editing point
    // hides the section.
    void pointTypeRequestsOnce()
    {
        Host host({rect(QStringLiteral("r"))});
        host.select({QStringLiteral("r")});
        host.store.setEditingPoint(DocumentStore::EditingPoint{2, CurveMode::Aligned});
        QCOMPARE(inside<QLabel>(host, Slot::pointType, QStringLiteral("pointTypeExplanation"))->text(),
                 QStringLiteral("Mirror angle, lengths independent."));
        QTest::mouseClick(inside<QAbstractButton>(host, Slot::pointType, QStringLiteral("pointType-Aligned")), Qt::LeftButton);
        QVERIFY(!host.store.pointModeRequest());
        QTest::mouseClick(inside<QAbstractButton>(host, Slot::pointType, QStringLiteral("pointType-Free")), Qt::LeftButton);
        QCOMPARE(host.store.pointModeRequest()->serial, 1);
        QCOMPARE(host.store.pointModeRequest()->mode, CurveMode::Free);
        // The picker keeps showing the point's own type until the canvas converts it.
        QVERIFY(inside<QAbstractButton>(host, Slot::pointType, QStringLiteral("pointType-Aligned"))->isChecked());
        QCOMPARE(inside<QLabel>(host, Slot::pointType, QStringLiteral("pointTypeExplanation"))->text(),
                 QStringLiteral("Mirror angle, lengths independent."));
        host.store.setEditingPoint(std::nullopt);
        QVERIFY(!host.panel->layerContent()->shows(Slot::pointType));
    }

    // Built-in values when nothing is stored: brush size 4 with softness 0, eraser size 24 with
    // softness 50, and wand tolerance 32.
    void brushAndEraserDefaults()
    {
        Host host({picture(QStringLiteral("p"))});
        host.select({QStringLiteral("p")});
        QCOMPARE(fieldIn(host, Slot::brush, QStringLiteral("Size"))->text(), QStringLiteral("4"));
        QCOMPARE(fieldIn(host, Slot::brush, QStringLiteral("Soft"))->text(), QStringLiteral("0"));
        QCOMPARE(fieldIn(host, Slot::eraser, QStringLiteral("Size"))->text(), QStringLiteral("24"));
        QCOMPARE(fieldIn(host, Slot::eraser, QStringLiteral("Soft"))->text(), QStringLiteral("50"));
        QCOMPARE(host.store.wandTolerance(), 32);
    }

    // Brush size has a floor of 0.5 and eraser size a floor of 1. Softness is typed as a
    // percentage and stored as 0–1, so 150 becomes 1.0 and -10 becomes 0. Values are written to
    // Defaults under the key given and add no undo steps.
    void settingsClamp_data()
    {
        QTest::addColumn<int>("slot");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("key");
        QTest::addColumn<double>("stored");
        QTest::newRow("brush size") << int(Slot::brush) << "Size" << "0.2" << "brushRadius" << 0.5;
        QTest::newRow("eraser size") << int(Slot::eraser) << "Size" << "0" << "eraseRadius" << 1.0;
        QTest::newRow("brush soft over") << int(Slot::brush) << "Soft" << "150" << "brushSoftness" << 1.0;
        QTest::newRow("eraser soft under") << int(Slot::eraser) << "Soft" << "-10" << "eraseSoftness" << 0.0;
    }
    void settingsClamp()
    {
        QFETCH(int, slot);
        QFETCH(QString, label);
        QFETCH(QString, typed);
        QFETCH(QString, key);
        QFETCH(double, stored);
        Host host({picture(QStringLiteral("p"))});
        host.select({QStringLiteral("p")});
        // The data column holds the slot as an int, so it is cast back to Slot here.
        host.enter(fieldIn(host, Slot(slot), label), typed);
        QCOMPARE(Defaults::standard().doubleValue(key), std::optional<double>(stored));
        QCOMPARE(host.steps(), 0);
    }

    // Wand tolerance clamps to 1–160 and drops fractions, so 12.9 becomes 12.
    void toleranceClamps_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("stored");
        QTest::newRow("over") << "200" << 160;
        QTest::newRow("zero") << "0" << 1;
        QTest::newRow("fraction") << "12.9" << 12;
    }
    void toleranceClamps()
    {
        QFETCH(QString, typed);
        QFETCH(int, stored);
        Host host({picture(QStringLiteral("p"))});
        host.select({QStringLiteral("p")});
        // The Tolerance field is only looked up after switching the pixel pick to the wand.
        host.store.setPixelPick(DocumentStore::PixelPick::wand);
        host.enter(fieldIn(host, Slot::eraser, QStringLiteral("Tolerance")), typed);
        QCOMPARE(host.store.wandTolerance(), stored);
    }

    // A brush colour at alpha 0.5 is saved as "#ff000080": 0.5 × 255 = 127.5 rounds to 128, which
    // is 0x80. Reading it back gives 128/255, and the store's own brush colour also holds 128/255,
    // so the live value and the saved value match.
    void halfAlphaBrushColourSurvivesARestart()
    {
        Host host({picture(QStringLiteral("p"))});
        host.select({QStringLiteral("p")});
        host.store.setBrushColor(Color{1, 0, 0, 0.5});
        // Syncs first so a separate Defaults object on the same domain reads what was just
        // written.
        Defaults::standard().sync();
        Defaults reread(QString::fromLatin1(Defaults::StandardDomain));
        QCOMPARE(reread.stringValue(QStringLiteral("brushColor")), std::optional<QString>(QStringLiteral("#ff000080")));
        const std::optional<Color> back = Color::fromHex(*reread.stringValue(QStringLiteral("brushColor")), 1);
        QCOMPARE(back->alpha, 128 / 255.0);
        QCOMPARE(host.store.brushColor().alpha, 128 / 255.0);
    }

    // Clicking armBrush selects the brush tool and sets a status hint. Clicking it again returns
    // to the select tool and leaves alone a status that was set in the meantime.
    void brushButtonArmsAndDisarms()
    {
        Host host({picture(QStringLiteral("p")), rect(QStringLiteral("r"))});
        host.select({QStringLiteral("p")});
        auto* arm = inside<QToolButton>(host, Slot::brush, QStringLiteral("armBrush"));
        host.select({QStringLiteral("p")});
        QTest::mouseClick(arm, Qt::LeftButton);
        QCOMPARE(host.store.tool(), DocumentStore::Tool::brush);
        QCOMPARE(host.store.status(), QStringLiteral("Paint on a picture. Escape when you're done."));
        host.store.setStatus(QStringLiteral("kept"));
        // The button is fetched again before the second click.
        QTest::mouseClick(inside<QToolButton>(host, Slot::brush, QStringLiteral("armBrush")), Qt::LeftButton);
        QCOMPARE(host.store.tool(), DocumentStore::Tool::select);
        QCOMPARE(host.store.status(), QStringLiteral("kept"));
    }

    // The count only includes strokes that erase: the two rectangle strokes, not the coloured
    // points stroke. Restore Erased removes both of them, leaving only the stroke that does not
    // erase, and the count label disappears. After undo, removing the last stroke leaves one
    // erasing stroke, shown in the singular.
    void strokeCountAndRestore()
    {
        Layer erased = picture(QStringLiteral("p"));
        erased.eraseStrokes = {EraseStroke::ofRect(QRectF(0, 0, 5, 5)),
                               EraseStroke::ofPoints({QPointF(1, 1), QPointF(4, 4)}, 2, 0, Color{1, 0, 0, 1}),
                               EraseStroke::ofRect(QRectF(10, 10, 5, 5))};
        Host host({erased});
        host.select({QStringLiteral("p")});
        QCOMPARE(inside<QLabel>(host, Slot::eraser, QStringLiteral("strokeCount"))->text(), QStringLiteral("2 strokes"));
        QTest::mouseClick(inside<QPushButton>(host, Slot::eraser, QStringLiteral("restoreErased")), Qt::LeftButton);
        QCOMPARE(host.undoName(), QStringLiteral("Restore Erased"));
        QCOMPARE(host.layer(QStringLiteral("p")).eraseStrokes.size(), 1);
        QVERIFY(!host.layer(QStringLiteral("p")).eraseStrokes.first().erases());
        QVERIFY(!inside<QLabel>(host, Slot::eraser, QStringLiteral("strokeCount")));
        host.store.undo();
        // Selects the layer again before editing so the eraser section shows it.
        host.store.setSelection({QStringLiteral("p")});
        host.store.edit({QStringLiteral("p")}, QStringLiteral("Erase"), std::nullopt,
                        [](Layer& l) { l.eraseStrokes.removeLast(); });
        QCOMPARE(inside<QLabel>(host, Slot::eraser, QStringLiteral("strokeCount"))->text(), QStringLiteral("1 stroke"));
    }

    // With the erase tool active the instruction says to paint. Choosing the box pick switches to
    // the select tool, targets this layer for pixel selection, updates both the status and the
    // instruction, and hides the Size and Tolerance fields.
    void boxSwitchesToolAndStatus()
    {
        Host host({picture(QStringLiteral("p"))});
        host.select({QStringLiteral("p")});
        host.store.setTool(DocumentStore::Tool::erase);
        QCOMPARE(inside<QLabel>(host, Slot::eraser, QStringLiteral("eraserInstruction"))->text(),
                 QStringLiteral("Press E, then paint over the picture."));
        QTest::mouseClick(inside<QAbstractButton>(host, Slot::eraser, QStringLiteral("pick-box")), Qt::LeftButton);
        QCOMPARE(host.store.pixelPick(), DocumentStore::PixelPick::box);
        QCOMPARE(host.store.tool(), DocumentStore::Tool::select);
        QCOMPARE(host.store.pixelSelectID(), std::optional<QString>(QStringLiteral("p")));
        QCOMPARE(host.store.status(), QStringLiteral("Drag a box, then Delete."));
        QCOMPARE(inside<QLabel>(host, Slot::eraser, QStringLiteral("eraserInstruction"))->text(),
                 QStringLiteral("Drag a box, then Delete."));
        QVERIFY(!fieldIn(host, Slot::eraser, QStringLiteral("Size")));
        QVERIFY(!fieldIn(host, Slot::eraser, QStringLiteral("Tolerance")));
    }
};

// The test class is declared in this .cpp, so its moc output is included below.
TQ_TEST_MAIN(PictureTextTest)
#include "tst_picturetext.moc"
