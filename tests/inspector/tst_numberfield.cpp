/*
 * Drives NumberField as a user would, inside a shown and active window, and checks its static
 * format and parse helpers against data tables. Each interactive test builds a Host through
 * host(), which puts the field beside a second QLineEdit so focus can move away. It wires
 * committed to record each value and feed it back through setValue, as an owner would. Tests call
 * focus() and wait for it before sending keys, because focus changes are part of what is checked.
 * ArrowStepping is also tested alone on a bare QLineEdit.
 */
#include "inspector/NumberField.h"
#include "tests/support/TestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

#include <memory>

// The inspector's number field driven by real keys: parsing, stepping, committing,
// and what an outside change does to the text being typed.
class NumberFieldTest : public QObject {
    Q_OBJECT

    struct Host {
        // Parent of the field and the second edit, so both go away with the Host.
        QWidget window;
        NumberField* field = nullptr;
        // Target for moving focus out of the field, to test what leaving does.
        QLineEdit* other = nullptr;
        // Every value emitted by committed, in order; tests compare it against the list they
        // expect.
        QList<double> commits;
    };

    // A nullopt value puts the field in its mixed state, and an empty suffix gives a field with no
    // unit label.
    std::unique_ptr<Host> host(std::optional<double> value, const QString& suffix = {})
    {
        // The Host sits on the heap so the raw pointer captured below stays valid after the
        // unique_ptr is returned.
        auto result = std::make_unique<Host>();
        auto* layout = new QVBoxLayout(&result->window);
        result->field = new NumberField(QStringLiteral("X"), suffix, &result->window);
        result->other = new QLineEdit(&result->window);
        layout->addWidget(result->field);
        layout->addWidget(result->other);
        // Set before the connection exists, so nothing it might emit reaches commits.
        result->field->setValue(value);
        Host* raw = result.get();
        // The owner applies what it is given, as the inspector's store does.
        connect(result->field, &NumberField::committed, result->field, [raw](double v) {
            raw->commits.append(v);
            raw->field->setValue(v);
        });
        // A widget only reports hasFocus while its window is active, so the window is shown and
        // activated before any test gives focus.
        result->window.show();
        result->window.activateWindow();
        if (!QTest::qWaitForWindowActive(&result->window))
            qWarning("window did not become active");
        return result;
    }

    // Waits until focus has really arrived, because setFocus alone may not take effect at once.
    static void focus(QLineEdit* edit)
    {
        edit->setFocus(Qt::TabFocusReason);
        QVERIFY(tq::test::waitUntil([edit] { return edit->hasFocus(); }));
    }

private Q_SLOTS:
    // Shown text has one decimal unless the value is whole: 12.34 gives "12.3", while 2.96 rounds
    // to "3.0" and keeps its decimal. Negative zero shows as "0", but -0.04 keeps its sign as
    // "-0.0"; infinity gives empty text.
    void formats_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 12.0 << "12";
        QTest::newRow("negative whole") << -3.0 << "-3";
        QTest::newRow("negative zero") << -0.0 << "0";
        QTest::newRow("one decimal") << 12.34 << "12.3";
        QTest::newRow("rounds up") << 2.96 << "3.0";
        QTest::newRow("small negative") << -0.04 << "-0.0";
        QTest::newRow("infinite") << qInf() << "";
    }
    void formats()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(NumberField::format(value), text);
    }

    // The suffix is stripped only when it is passed in, and outer whitespace is allowed while
    // inner whitespace is refused. Words for infinity and NaN, out-of-range exponents, digit
    // grouping and line breaks are all rejected.
    void parses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<double>("number");
        QTest::newRow("plain") << "12" << "" << true << 12.0;
        QTest::newRow("spaces and tab") << " \t7.5 " << "" << true << 7.5;
        QTest::newRow("percent") << "50%" << "%" << true << 50.0;
        QTest::newRow("exponent") << "1e3" << "" << true << 1000.0;
        QTest::newRow("plus sign") << "+4" << "" << true << 4.0;
        QTest::newRow("inner space") << "5 0" << "" << false << 0.0;
        QTest::newRow("percent without suffix") << "50%" << "" << false << 0.0;
        QTest::newRow("infinity word") << "inf" << "" << false << 0.0;
        QTest::newRow("nan word") << "nan" << "" << false << 0.0;
        QTest::newRow("overflow") << "1e400" << "" << false << 0.0;
        QTest::newRow("grouping") << "1,000" << "" << false << 0.0;
        QTest::newRow("line break") << "4\n" << "" << false << 0.0;
        QTest::newRow("empty") << "" << "" << false << 0.0;
    }
    void parses()
    {
        QFETCH(QString, text);
        QFETCH(QString, suffix);
        QFETCH(bool, parses);
        QFETCH(double, number);
        const std::optional<double> result = NumberField::parse(text, suffix);
        QCOMPARE(result.has_value(), parses);
        // The number is compared only when parsing succeeded, since failing rows carry 0.0 as
        // filler.
        if (parses)
            QCOMPARE(*result, number);
    }

    // Mixed means empty text with a "Mixed" placeholder, and the edit is named "field-" plus the
    // label. Return on empty text commits nothing and leaves the box empty.
    void mixedShowsPlaceholderAndReturnCommitsNothing()
    {
        auto h = host(std::nullopt);
        QLineEdit* edit = h->field->lineEdit();
        QCOMPARE(edit->objectName(), QStringLiteral("field-X"));
        QCOMPARE(edit->text(), QString());
        QCOMPARE(edit->placeholderText(), QStringLiteral("Mixed"));
        focus(edit);
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(h->commits.isEmpty());
        QCOMPARE(edit->text(), QString());
    }

    // Stepping from mixed starts at 0: Up gives 0 + 1 = 1. After returning to mixed, Shift+Down
    // steps by 10, giving 0 - 10 = -10.
    void arrowsInMixedFieldStartAtZero()
    {
        auto h = host(std::nullopt);
        focus(h->field->lineEdit());
        QTest::keyClick(h->field->lineEdit(), Qt::Key_Up);
        QCOMPARE(h->commits, QList<double>{1});
        h->field->setValue(std::nullopt);
        QCOMPARE(h->field->lineEdit()->text(), QString());
        QTest::keyClick(h->field->lineEdit(), Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(h->commits.last(), -10.0);
    }

    // "50%" commits 50 and shows "50" once fed back. "5 0" does not parse, so the commit count
    // stays at 1 and the text returns to "50".
    void suffixIsStrippedAndInnerSpaceRefused()
    {
        auto h = host(20, QStringLiteral("%"));
        QLineEdit* edit = h->field->lineEdit();
        focus(edit);
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("50%"));
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(h->commits, QList<double>{50});
        QCOMPARE(edit->text(), QStringLiteral("50"));
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("5 0"));
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(h->commits.size(), 1);
        QCOMPARE(edit->text(), QStringLiteral("50"));
    }

    // The unit sign sits inside the box, right of all the room the text may take, and
    // shows only beside a number: not over "Mixed", an emptied box or a typed sign.
    void unitSignShowsInsideTheBoxBesideANumber()
    {
        auto h = host(50, QStringLiteral("%"));
        QLineEdit* edit = h->field->lineEdit();
        QLabel* unit = h->field->unit();
        QVERIFY(unit);
        QCOMPARE(unit->text(), QStringLiteral("%"));
        QVERIFY(unit->isVisible());
        QVERIFY(edit->rect().contains(unit->geometry()));
        // Rebuilds the text area the way the style lays out a framed line edit, minus the field's
        // text margins. The field must reserve a right margin so typed text ends left of the
        // label.
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
        const QRect textArea = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit)
                                   .marginsRemoved(edit->textMargins());
        QVERIFY2(textArea.right() < unit->geometry().left(), "the text may run under the unit sign");
        // Room must remain for a number as wide as "-100.5".
        QVERIFY(textArea.width() >= edit->fontMetrics().horizontalAdvance(QStringLiteral("-100.5")));

        // A click on the sign lands in the box.
        QTest::mouseClick(edit, Qt::LeftButton, {}, unit->geometry().center());
        QVERIFY(tq::test::waitUntil([edit] { return edit->hasFocus(); }));

        // Typing the sign yourself hides the label, so "%" never shows twice.
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("60%"));
        QVERIFY(!unit->isVisible());
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(h->commits, QList<double>{60});
        QCOMPARE(edit->text(), QStringLiteral("60"));
        QVERIFY(unit->isVisible());

        // Empty text does not parse, so Escape brings back the value's text "60" and the label
        // with it.
        edit->clear();
        QVERIFY(!unit->isVisible());
        QTest::keyClick(edit, Qt::Key_Escape);
        QCOMPARE(edit->text(), QStringLiteral("60"));
        QVERIFY(unit->isVisible());

        h->field->setValue(std::nullopt);
        QCOMPARE(edit->placeholderText(), QStringLiteral("Mixed"));
        QVERIFY(!unit->isVisible());

        // Wider, the sign keeps to the right edge.
        h->window.resize(h->window.width() + 120, h->window.height());
        h->field->setValue(7);
        // Polled, because the resize reaches the field's layout only later; the label must end
        // within 20 pixels of the edit's right edge.
        QVERIFY(tq::test::waitUntil([&] { return unit->isVisible() && unit->geometry().right() > edit->width() - 20; }));
        QVERIFY(edit->rect().contains(unit->geometry()));

        // Without a suffix there is no label and no reserved margin.
        auto plain = host(5);
        QVERIFY(!plain->field->unit());
        QCOMPARE(plain->field->lineEdit()->textMargins(), QMargins());
    }

    // The unit sign reads as a faint mark after the number, not as more of the number:
    // drawn in the box, its darkest ink stays well lighter than the digits'.
    void unitSignIsFainterThanTheNumber()
    {
        auto h = host(88, QStringLiteral("%"));
        QLineEdit* edit = h->field->lineEdit();
        QLabel* unit = h->field->unit();
        QVERIFY(unit && unit->isVisible());
        // The grab is at device pixel ratio, so logical rectangles are scaled before reading
        // pixels.
        const QImage drawn = edit->grab().toImage();
        const qreal ratio = drawn.devicePixelRatio();
        const auto darkest = [&](const QRect& area) {
            int result = 255;
            // Scales the logical area to pixels and clips it to the image, so reads never go out
            // of bounds.
            const QRect pixels = QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio).toAlignedRect() & drawn.rect();
            for (int y = pixels.top(); y <= pixels.bottom(); ++y)
                for (int x = pixels.left(); x <= pixels.right(); ++x)
                    result = std::min(result, qGray(drawn.pixel(x, y)));
            return result;
        };
        QStyleOptionFrame option;
        option.initFrom(edit);
        const QRect textArea = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
        // The digits' strip runs from the text area's left edge to 2 pixels short of the label, on
        // the label's rows.
        const QRect digits(textArea.left(), unit->geometry().top(), unit->geometry().left() - textArea.left() - 2,
                           unit->geometry().height());
        const int digitInk = darkest(digits);
        const int unitInk = darkest(unit->geometry());
        QVERIFY2(digitInk < 110, qPrintable(QStringLiteral("digits drawn at gray %1").arg(digitInk)));
        // If the digits' darkest gray is 40, the label's darkest must fall between 101 and 249:
        // lighter by more than 60, yet still drawn.
        QVERIFY2(unitInk > digitInk + 60 && unitInk < 250,
                 qPrintable(QStringLiteral("unit sign drawn at gray %1, digits at %2").arg(unitInk).arg(digitInk)));
    }

    // Stepping starts from the shown "12.3", not the stored 12.34, so Up commits 13.3.
    void steppingStartsFromTheShownText()
    {
        auto h = host(12.34);
        QLineEdit* edit = h->field->lineEdit();
        QCOMPARE(edit->text(), QStringLiteral("12.3"));
        focus(edit);
        QTest::keyClick(edit, Qt::Key_Up);
        QCOMPARE(h->commits.size(), 1);
        QCOMPARE(h->commits.first(), 13.3);
        QCOMPARE(edit->text(), QStringLiteral("13.3"));
    }

    // Uncommitted typed text is the base for a step: "12" then Up gives a single commit of 13, not
    // 12 followed by 13.
    void typedTextStepsBeforeCommitting()
    {
        auto h = host(5);
        QLineEdit* edit = h->field->lineEdit();
        focus(edit);
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("12"));
        QTest::keyClick(edit, Qt::Key_Up);
        QCOMPARE(h->commits, QList<double>{13});
    }

    // Focus passing in and out without typing commits nothing and leaves the text as it was.
    void passingThroughCommitsNothing()
    {
        auto h = host(12.34);
        focus(h->field->lineEdit());
        focus(h->other);
        QVERIFY(h->commits.isEmpty());
        QCOMPARE(h->field->lineEdit()->text(), QStringLiteral("12.3"));
    }

    // Leaving after typing commits the typed value.
    void leavingAfterTypingCommits()
    {
        auto h = host(4);
        QLineEdit* edit = h->field->lineEdit();
        focus(edit);
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("9"));
        focus(h->other);
        QCOMPARE(h->commits, QList<double>{9});
    }

    // Escape with parseable text commits it and also gives up focus.
    void escapeCommitsAndLeaves()
    {
        auto h = host(4);
        QLineEdit* edit = h->field->lineEdit();
        focus(edit);
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("30"));
        QTest::keyClick(edit, Qt::Key_Escape);
        QCOMPARE(h->commits, QList<double>{30});
        QVERIFY(!edit->hasFocus());
    }

    // Arrows with Ctrl or Alt are not treated as steps.
    void modifiedArrowsPassThrough()
    {
        auto h = host(4);
        QLineEdit* edit = h->field->lineEdit();
        focus(edit);
        QTest::keyClick(edit, Qt::Key_Up, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Down, Qt::AltModifier);
        QVERIFY(h->commits.isEmpty());
    }

    // While the user is typing, setValue keeps the typed "77" in place, and Return then commits
    // it.
    void outsideChangeLeavesTypingAlone()
    {
        auto h = host(4);
        QLineEdit* edit = h->field->lineEdit();
        focus(edit);
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("77"));
        h->field->setValue(8);
        QCOMPARE(edit->text(), QStringLiteral("77"));
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(h->commits, QList<double>{77});
        // Committed, so no longer typing: the text follows the value.
        h->field->setValue(9);
        QCOMPARE(edit->text(), QStringLiteral("9"));
    }

    // " 12.0 " parses to 12, which equals the current value, so nothing is committed but the text
    // is normalised to "12".
    void unchangedNumberNormalisesWithoutCommitting()
    {
        auto h = host(12);
        QLineEdit* edit = h->field->lineEdit();
        focus(edit);
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral(" 12.0 "));
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(h->commits.isEmpty());
        QCOMPARE(edit->text(), QStringLiteral("12"));
    }

    // Labels from a single letter up to two words test both the minimum width and growing to fit
    // the text.
    void captionShowsItsWholeText_data()
    {
        QTest::addColumn<QString>("label");
        QTest::newRow("short") << QStringLiteral("X");
        QTest::newRow("shadow distance") << QStringLiteral("Distance");
        QTest::newRow("long") << QStringLiteral("Letter spacing");
    }

    void captionShowsItsWholeText()
    {
        QFETCH(QString, label);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* field = new NumberField(label, {}, &window);
        layout->addWidget(field);
        // A narrow window squeezes the row, so the caption must hold its width against the layout.
        window.resize(120, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QLabel* caption = field->caption();
        QCOMPARE(caption->text(), label);
        // Never narrower than the common 46-point box, and never narrower than its text.
        QVERIFY(caption->width() >= 46);
        QVERIFY2(caption->width() >= caption->fontMetrics().horizontalAdvance(label),
                 qPrintable(QStringLiteral("%1 < %2").arg(caption->width()).arg(caption->fontMetrics().horizontalAdvance(label))));
        // Any label whose text fits in 46 points gets exactly the 46-point box, not more.
        if (caption->fontMetrics().horizontalAdvance(label) <= 46)
            QCOMPARE(caption->width(), 46);
    }

    void arrowSteppingReportsSteps()
    {
        QWidget window;
        auto* edit = new QLineEdit(&window);
        QList<int> steps;
        // The callback receives the step for each plain or Shift arrow press on this edit.
        new ArrowStepping(edit, [&steps](int step) { steps.append(step); });
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        focus(edit);
        QTest::keyClick(edit, Qt::Key_Up);
        QTest::keyClick(edit, Qt::Key_Up, Qt::ShiftModifier);
        QTest::keyClick(edit, Qt::Key_Down);
        // Plain arrows step by 1, Shift by 10, and Down is negative.
        QCOMPARE(steps, (QList<int>{1, 10, -1}));
        QTest::keyClick(edit, Qt::Key_Escape);
        QVERIFY(!edit->hasFocus());
        // Escape takes focus away without reporting a step.
        QCOMPARE(steps.size(), 3);
    }
};

TQ_TEST_MAIN(NumberFieldTest)
#include "tst_numberfield.moc"
