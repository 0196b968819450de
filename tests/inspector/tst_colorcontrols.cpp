/*
 * Drives the colour row, its popover picker pane, the checkerboard path and the gradient preview
 * axis with real key and mouse events, checking the text shown and the colours reported. Each
 * event-driven test builds a Host whose colorChanged handler records every report and writes it
 * back with setColor, as an owner would. Tests then type into the hex field or open the picker
 * from the swatch. cleanup clears any screen sampler a test installed, so an eyedropper stub never
 * carries over into the next test.
 */
#include "core/render/Checkerboard.h"
#include "inspector/ColorField.h"
#include "inspector/ColorPopover.h"
#include "tests/support/TestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

// The colour row, the swatch's picker and the gradient swatch, driven by real events.
class ColorControlsTest : public QObject {
    Q_OBJECT

    struct Host {
        QWidget window;
        ColorField* field = nullptr;
        QLineEdit* other = nullptr;
        // Every colour colorChanged reported, in order, so its size counts commits.
        QList<Color> reports;
    };

    std::unique_ptr<Host> host(const Color& color, bool opacity = true)
    {
        auto result = std::make_unique<Host>();
        auto* layout = new QVBoxLayout(&result->window);
        result->field = new ColorField(color, opacity, &result->window);
        result->other = new QLineEdit(&result->window);
        layout->addWidget(result->field);
        layout->addWidget(result->other);
        // The Host stays on the heap behind the unique_ptr, so this raw pointer stays valid while
        // the host lives. The connection's context is the field, so the connection ends when the
        // window destroys the field.
        Host* raw = result.get();
        connect(result->field, &ColorField::colorChanged, result->field, [raw](const Color& c) {
            raw->reports.append(c);
            // Writing the report back is what lets a test see the field re-show the committed
            // colour in normalised form.
            raw->field->setColor(c);
        });
        result->window.show();
        result->window.activateWindow();
        if (!QTest::qWaitForWindowActive(&result->window))
            qWarning("window did not become active");
        return result;
    }

    static void focus(QWidget* widget)
    {
        widget->setFocus(Qt::TabFocusReason);
        QVERIFY(tq::test::waitUntil([widget] { return widget->hasFocus(); }));
    }

    // Presses no Return, so each test chooses whether to commit with Return or to leave through a
    // focus change.
    static void typeInto(QLineEdit* edit, const QString& text)
    {
        focus(edit);
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    static ColorPickerPane* openPicker(ColorPopoverButton* swatch)
    {
        QTest::mouseClick(swatch, Qt::LeftButton);
        // Returns null when the pane is not shown in time; callers QVERIFY the result.
        if (!tq::test::waitUntil([swatch] { return swatch->pane() && swatch->pane()->isVisible(); }))
            return nullptr;
        return swatch->pane();
    }

private Q_SLOTS:
    // Runs after every test; an empty sampler drops any stub set with setSampler.
    void cleanup() { ScreenColorSampler::setSampler({}); }

    void showsUpperCaseHexAndPercent_data()
    {
        QTest::addColumn<double>("alpha");
        QTest::addColumn<QString>("percent");
        QTest::newRow("half") << 0.5 << "50%";
        // An alpha of 0.125 is 12.5 percent and must show as 13%, so halves round up.
        QTest::newRow("eighth rounds away") << 0.125 << "13%";
        QTest::newRow("opaque") << 1.0 << "100%";
    }
    void showsUpperCaseHexAndPercent()
    {
        QFETCH(double, alpha);
        QFETCH(QString, percent);
        ColorField field(Color{1, 0.5, 0, alpha}, true);
        // The green of 0.5 becomes 127.5 on the 0–255 scale and must show as 80 hex, which is 128.
        QCOMPARE(field.hexField()->text(), QStringLiteral("#FF8000"));
        QCOMPARE(field.percentLabel()->text(), percent);
    }

    void noPercentWithoutOpacity()
    {
        ColorField field(Color::black(), false);
        QVERIFY(!field.percentLabel());
    }

    // Hex carries no alpha, so the committed colour keeps the field's existing 0.5.
    void typedHexReportsWithTheCurrentAlpha()
    {
        auto h = host(Color{0, 0, 0, 0.5});
        typeInto(h->field->hexField(), QStringLiteral("00ff00"));
        QTest::keyClick(h->field->hexField(), Qt::Key_Return);
        QCOMPARE(h->reports.size(), 1);
        QCOMPARE(h->reports.first(), (Color{0, 1, 0, 0.5}));
        QCOMPARE(h->field->hexField()->text(), QStringLiteral("#00FF00"));
    }

    void sameColourInLowerCaseNormalisesSilently()
    {
        auto h = host(Color{1, 0, 0, 1});
        typeInto(h->field->hexField(), QStringLiteral("#ff0000"));
        QTest::keyClick(h->field->hexField(), Qt::Key_Return);
        // Lower-case hex for the same colour commits nothing; only the text is rewritten in upper
        // case.
        QVERIFY(h->reports.isEmpty());
        QCOMPARE(h->field->hexField()->text(), QStringLiteral("#FF0000"));
    }

    void invalidEntryReverts()
    {
        auto h = host(Color{1, 0, 0, 1});
        typeInto(h->field->hexField(), QStringLiteral("GG"));
        // Leaving the field with invalid text reverts it to the current colour without a report.
        focus(h->other);
        QVERIFY(h->reports.isEmpty());
        QCOMPARE(h->field->hexField()->text(), QStringLiteral("#FF0000"));
    }

    void passingThroughReportsNothing()
    {
        auto h = host(Color{0.2, 0.4, 0.6, 1});
        focus(h->field->hexField());
        focus(h->other);
        QVERIFY(h->reports.isEmpty());
    }

    void outsideChangeKeepsTyping()
    {
        auto h = host(Color{1, 0, 0, 1});
        typeInto(h->field->hexField(), QStringLiteral("0000FF"));
        // An outside colour arriving mid-edit leaves the typed text alone but updates the percent
        // label. Return then commits the typed blue with the new 0.25 alpha.
        h->field->setColor(Color{0, 1, 0, 0.25});
        QCOMPARE(h->field->hexField()->text(), QStringLiteral("0000FF"));
        QCOMPARE(h->field->percentLabel()->text(), QStringLiteral("25%"));
        QTest::keyClick(h->field->hexField(), Qt::Key_Return);
        QCOMPARE(h->reports.size(), 1);
        QCOMPARE(h->reports.first(), (Color{0, 0, 1, 0.25}));
    }

    void pickerSeedsFromTheColourAndReportsNothingOnOpen()
    {
        auto h = host(Color{1, 0, 0, 1});
        ColorPickerPane* pane = openPicker(h->field->swatch());
        QVERIFY(pane);
        QVERIFY(h->reports.isEmpty());
        // The pane's hex field shows no leading '#', unlike the row's.
        QCOMPARE(pane->hexField()->text(), QStringLiteral("FF0000"));
        QCOMPARE(pane->channelField(0)->text(), QStringLiteral("255"));
        QCOMPARE(pane->channelField(1)->text(), QStringLiteral("0"));
        QCOMPARE(pane->channelField(2)->text(), QStringLiteral("0"));
        QVERIFY(pane->alphaRail());
        QVERIFY(pane->alphaField());
    }

    void popoverStandsOffThePanel()
    {
        // The popover has an edge and a shadow, so it does not melt into the panel of the
        // same colour below it.
        auto h = host(Color{1, 0, 0, 1});
        ColorPickerPane* pane = openPicker(h->field->swatch());
        QVERIFY(pane);
        QWidget* popover = pane->window();
        QCOMPARE(popover->objectName(), QStringLiteral("colorPopover"));
        const QImage shot = popover->grab().toImage();
        const QColor panel = popover->palette().color(QPalette::Window);
        // A pixel counts as edge when its lightness is more than 12 away from the window colour.
        // Coordinates are scaled by the grab's device pixel ratio.
        const auto differs = [&](int x, int y) {
            const QColor c = shot.pixelColor(QPoint(x, y) * shot.devicePixelRatio());
            return std::abs(c.lightness() - panel.lightness()) > 12;
        };
        const int w = popover->width();
        const int hgt = popover->height();
        // Edge all round the picker: the left and top lines, and the shadowed right and bottom.
        QVERIFY(differs(0, hgt / 2));
        QVERIFY(differs(w / 2, 0));
        // The right and bottom checks sit two pixels in, on the shadowed side of the edge.
        QVERIFY(differs(w - 2, hgt / 2));
        QVERIFY(differs(w / 2, hgt - 2));
        // Inside the edge the picker sits on the panel's colour; the pane lies within.
        QVERIFY(!differs(3, 3) || !differs(4, 4));
        const QRect inner = pane->geometry();
        QVERIFY(inner.left() > 0 && inner.top() > 0 && inner.right() < w - 1 && inner.bottom() < hgt - 1);
    }

    void draggingInTheSquareReportsContinuously()
    {
        auto h = host(Color{1, 0, 0, 1});
        ColorPickerPane* pane = openPicker(h->field->swatch());
        QVERIFY(pane);
        QWidget* square = pane->square();
        const int w = square->width();
        const int ht = square->height();
        QTest::mousePress(square, Qt::LeftButton, {}, QPoint(w / 4, ht / 4));
        for (int step = 1; step <= 4; ++step) {
            // The move is sent directly so that it carries the held left button.
            QMouseEvent move(QEvent::MouseMove, QPointF(w / 4 + step * 10, ht / 4 + step * 5), square->mapToGlobal(QPointF(0, 0)),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(square, &move);
        }
        QTest::mouseRelease(square, Qt::LeftButton, {}, QPoint(w / 4 + 40, ht / 4 + 20));
        // Five reports come from the press and four moves. The release lands where the last move
        // did (w/4 + 40, ht/4 + 20), so it adds none.
        QCOMPARE(h->reports.size(), 5);
        // Saturation is x over the square's width; brightness is one minus y over its height.
        QCOMPARE(pane->saturation(), (w / 4 + 40) / double(w));
        QCOMPARE(pane->brightness(), 1 - (ht / 4 + 20) / double(ht));
        QCOMPARE(pane->hue(), 0.0);
    }

    void railEndsReachTheirLimits()
    {
        auto h = host(Color{0, 0, 1, 1});
        ColorPickerPane* pane = openPicker(h->field->swatch());
        QVERIFY(pane);
        // Clicks a few pixels in from either end of a rail must still give that end's value.
        QTest::mouseClick(pane->hueRail(), Qt::LeftButton, {}, QPoint(5, 7));
        QCOMPARE(pane->hue(), 0.0);
        QTest::mouseClick(pane->alphaRail(), Qt::LeftButton, {}, QPoint(pane->alphaRail()->width() - 3, 7));
        QCOMPARE(pane->alpha(), 1.0);
        QTest::mouseClick(pane->alphaRail(), Qt::LeftButton, {}, QPoint(2, 7));
        QCOMPARE(pane->alpha(), 0.0);
        QCOMPARE(h->reports.last().alpha, 0.0);
    }

    void channelsClamp_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("green");
        // A typed green of 300 clamps to 255 and -5 clamps to 0, both in the field and in the
        // reported colour.
        QTest::newRow("above") << "300" << 255;
        QTest::newRow("below") << "-5" << 0;
    }
    void channelsClamp()
    {
        QFETCH(QString, typed);
        QFETCH(int, green);
        auto h = host(Color{0.2, 0.5, 0.2, 1});
        ColorPickerPane* pane = openPicker(h->field->swatch());
        QVERIFY(pane);
        typeInto(pane->channelField(1), typed);
        QTest::keyClick(pane->channelField(1), Qt::Key_Return);
        QCOMPARE(pane->rgb255()[1], green);
        QCOMPARE(pane->channelField(1)->text(), QString::number(green));
        QCOMPARE(qRound(h->reports.last().green * 255), green);
    }

    void arrowsStepChannelsAndAlpha()
    {
        auto h = host(Color{0, 0, 250 / 255.0, 0.5});
        ColorPickerPane* pane = openPicker(h->field->swatch());
        QVERIFY(pane);
        focus(pane->channelField(2));
        QTest::keyClick(pane->channelField(2), Qt::Key_Up);
        QCOMPARE(pane->rgb255()[2], 251);
        // Shift with Up steps further than plain Up, here from 251 up to 255, the top of the
        // range.
        QTest::keyClick(pane->channelField(2), Qt::Key_Up, Qt::ShiftModifier);
        QCOMPARE(pane->rgb255()[2], 255);
        focus(pane->alphaField());
        QTest::keyClick(pane->alphaField(), Qt::Key_Down);
        // The alpha field is in percent: 50 steps down to 49, reported as 0.49.
        QCOMPARE(pane->alphaField()->text(), QStringLiteral("49"));
        QCOMPARE(h->reports.last().alpha, 0.49);
    }

    void greysKeepTheHue()
    {
        auto h = host(Color{0, 0, 1, 1});
        ColorPickerPane* pane = openPicker(h->field->swatch());
        QVERIFY(pane);
        const double blue = pane->hue();
        QVERIFY(blue > 0.5);
        for (int i = 0; i < 3; ++i)
            pane->setChannel(i, 128);
        QCOMPARE(pane->hue(), blue);
        QCOMPARE(pane->saturation(), 0.0);
        // The eyedropper takes a grey's hue as it is, 0.
        ScreenColorSampler::setSampler([](QWidget*, ScreenColorSampler::Done done) { done(QColor(90, 90, 90)); });
        QTest::mouseClick(pane->eyedropper(), Qt::LeftButton);
        QCOMPARE(pane->hue(), 0.0);
        QCOMPARE(pane->rgb255()[0], 90);
    }

    void greyOpensWithRedBackdrop()
    {
        ColorPickerPane pane(Color{0.5, 0.5, 0.5, 1}, true);
        // A grey with no earlier hue opens at hue 0.
        QCOMPARE(pane.hue(), 0.0);
    }

    void cancelledEyedropperChangesNothing()
    {
        auto h = host(Color{0, 1, 0, 1});
        ColorPickerPane* pane = openPicker(h->field->swatch());
        QVERIFY(pane);
        // A sampler that finishes with no colour changes nothing and reports nothing.
        ScreenColorSampler::setSampler([](QWidget*, ScreenColorSampler::Done done) { done(std::nullopt); });
        QTest::mouseClick(pane->eyedropper(), Qt::LeftButton);
        QVERIFY(h->reports.isEmpty());
    }

    void invalidHexInThePickerReverts()
    {
        auto h = host(Color{1, 0, 0, 1});
        ColorPickerPane* pane = openPicker(h->field->swatch());
        QVERIFY(pane);
        typeInto(pane->hexField(), QStringLiteral("GG"));
        QTest::keyClick(pane->hexField(), Qt::Key_Return);
        QVERIFY(h->reports.isEmpty());
        // Invalid hex in the pane reverts to the previous text on Return; valid lower-case hex
        // then commits.
        QCOMPARE(pane->hexField()->text(), QStringLiteral("FF0000"));
        typeInto(pane->hexField(), QStringLiteral("0000ff"));
        QTest::keyClick(pane->hexField(), Qt::Key_Return);
        QCOMPARE(h->reports.size(), 1);
        QCOMPARE(h->reports.first(), (Color{0, 0, 1, 1}));
    }

    void withoutOpacityTheAlphaStays()
    {
        ColorPickerPane pane(Color{1, 0, 0, 0.4}, false);
        QVERIFY(!pane.alphaRail());
        QVERIFY(!pane.alphaField());
        QList<Color> reports;
        connect(&pane, &ColorPickerPane::picked, &pane, [&reports](const Color& c) { reports.append(c); });
        // Without opacity there are no alpha controls, and picks keep the colour's own 0.4 alpha.
        pane.setChannel(2, 255);
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.first().alpha, 0.4);
    }

    void checkerboardCells()
    {
        const QPainterPath cells = Checkerboard::path(QRectF(0, 0, 12, 7));
        QList<QRectF> rects;
        for (const QPolygonF& polygon : cells.toSubpathPolygons())
            rects.append(polygon.boundingRect());
        // Cells are 5 units square. Over 12 by 7 the dark cells are the first one, one at x 10 cut
        // to 2 wide, and one at (5, 5) cut to 2 high.
        QCOMPARE(rects, (QList<QRectF>{QRectF(0, 0, 5, 5), QRectF(10, 0, 2, 5), QRectF(5, 5, 5, 2)}));
    }

    void gradientPreviewAxis()
    {
        Gradient linear;
        linear.start = {0, 0};
        linear.end = {1, 1};
        // A linear axis maps unit start and end points onto the size, so (1, 1) becomes (100, 16).
        // A radial one runs straight across the middle, at y 8.
        QCOMPARE(GradientPreview::axis(linear, QSizeF(100, 16)), QLineF(0, 0, 100, 16));
        Gradient radial = linear;
        radial.kind = Gradient::Kind::Radial;
        QCOMPARE(GradientPreview::axis(radial, QSizeF(100, 16)), QLineF(0, 8, 100, 8));
    }
};

TQ_TEST_MAIN(ColorControlsTest)
#include "tst_colorcontrols.moc"
