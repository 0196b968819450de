/*
 * Tests the Faces lookups that turn a family and a style label into a face name and back, and the
 * FontPopUp combo box that lists such choices. Faces::members, families and installed return lists
 * of Choice entries that setChoices loads into the pop-up, selecting the entry whose value matches
 * the current one. setChoices rebuilds the items only when the list differs from the one shown. An
 * entry is drawn in its own font unless drawsReadably says that font would not show its name as
 * text. Several cases expect the DejaVu and Liberation families to be installed; the symbol-font
 * case skips when no symbol font exists.
 */
#include "core/render/fonts/Faces.h"
#include "inspector/FontPopUp.h"
#include "tests/support/TestSupport.h"

#include <QAbstractItemView>
#include <QFontDatabase>

// The font lists and the pop-up that shows them.
class FontPopUpTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void memberMatchesLabelsInAnyCase()
    {
        // Going by the expected values, a face name is the family without spaces, then a hyphen
        // and the style: "DejaVu Sans" with "bold" gives "DejaVuSans-Bold", and the label's case
        // does not matter.
        QCOMPARE(Faces::member(QStringLiteral("bold"), QStringLiteral("DejaVu Sans")), QStringLiteral("DejaVuSans-Bold"));
        QCOMPARE(Faces::member(QStringLiteral("bold italic"), QStringLiteral("Liberation Serif")),
                 QStringLiteral("LiberationSerif-BoldItalic"));
        // A label the family lacks gives its regular face.
        QCOMPARE(Faces::member(QStringLiteral("Heavy"), QStringLiteral("DejaVu Sans Mono")), QStringLiteral("DejaVuSansMono"));
        // face() goes the other way, from a face name back to its style label.
        QCOMPARE(Faces::face(QStringLiteral("DejaVuSans-Bold")), QStringLiteral("Bold"));
    }

    void unknownFontOffersOneRegularEntry()
    {
        // A family that is not installed gives one "Regular" entry whose value is the current face
        // passed in, so the face already stored stays selectable.
        const QList<Faces::Choice> faces = Faces::members(QStringLiteral("Nowhere Sans"), QStringLiteral("NowhereSans-Bold"));
        QCOMPARE(faces.size(), 1);
        QCOMPARE(faces.first().label, QStringLiteral("Regular"));
        QCOMPARE(faces.first().value, QStringLiteral("NowhereSans-Bold"));
        QCOMPARE(Faces::face(QStringLiteral("NowhereSans-Bold")), QStringLiteral("Regular"));

        FontPopUp popUp;
        popUp.setChoices(faces, QStringLiteral("NowhereSans-Bold"));
        // The pop-up holds exactly that one entry and shows it as current.
        QCOMPARE(popUp.count(), 1);
        QCOMPARE(popUp.currentText(), QStringLiteral("Regular"));
    }

    void unknownFamilyJoinsTheSortedList()
    {
        const QList<Faces::Choice> list = Faces::families(QStringLiteral("Aaa Missing"));
        // The missing family is added to the installed ones, one entry more; its name "Aaa
        // Missing" is expected first in the sorted list.
        QCOMPARE(list.size(), Faces::installed().size() + 1);
        QCOMPARE(list.first().value, QStringLiteral("Aaa Missing"));
        // The added entry has no preview, since there is no font to show it in.
        QVERIFY(!list.first().preview);
        FontPopUp popUp;
        popUp.setChoices(list, QStringLiteral("Aaa Missing"));
        QCOMPARE(popUp.currentIndex(), 0);
        // No preview: the entry keeps the menu's own font.
        QVERIFY(!popUp.itemData(0, Qt::FontRole).isValid());
    }

    void symbolFontsKeepTheMenusFont()
    {
        // A font of pictures would draw its own name as pictures: its entry keeps the
        // menu's font. Needs a symbol font on the machine.
        const QFont plain(QStringLiteral("DejaVu Sans"));
        // An ordinary text font passes the check, so an entry in that font would carry its own
        // font.
        QVERIFY(FontPopUp::drawsReadably(plain, QStringLiteral("DejaVu Sans")));
        // Takes whatever symbol families the font database reports; the test cannot run without
        // one.
        const QStringList symbols = QFontDatabase::families(QFontDatabase::Symbol);
        if (symbols.isEmpty())
            QSKIP("no symbol font installed");
        const QString family = symbols.first();
        QFont symbol(family);
        QVERIFY(!FontPopUp::drawsReadably(symbol, family));
        FontPopUp popUp;
        // The symbol family is listed first and the plain family second, so each index below
        // refers to a known font.
        popUp.setChoices({Faces::Choice{family, family, family}, Faces::Choice{plain.family(), plain.family(), plain.family()}},
                         family);
        // Only the readable family's entry carries a font in Qt::FontRole; the symbol entry has
        // none.
        QVERIFY(!popUp.itemData(0, Qt::FontRole).isValid());
        QVERIFY(popUp.itemData(1, Qt::FontRole).isValid());
    }

    void entriesAreDrawnInTheirOwnFont()
    {
        FontPopUp popUp;
        popUp.setChoices(Faces::members(QStringLiteral("DejaVu Sans"), {}), QStringLiteral("DejaVuSans-Bold"));
        // The current value selects the Bold entry among the DejaVu Sans faces.
        QCOMPARE(popUp.currentData().toString(), QStringLiteral("DejaVuSans-Bold"));
        const QFont bold = popUp.itemData(popUp.currentIndex(), Qt::FontRole).value<QFont>();
        QCOMPARE(bold.family(), QStringLiteral("DejaVu Sans"));
        QCOMPARE(bold.styleName(), QStringLiteral("Bold"));
        // The entry's font names the family and style separately and uses a 13-pixel size.
        QCOMPARE(bold.pixelSize(), 13);
    }

    void identicalListKeepsTheMenu()
    {
        FontPopUp popUp;
        const QList<Faces::Choice> sans = Faces::members(QStringLiteral("DejaVu Sans"), {});
        popUp.setChoices(sans, sans.first().value);
        // builds() counts how many times the items were rebuilt: loading the same list with
        // another current value only moves the selection.
        QCOMPARE(popUp.builds(), 1);
        popUp.setChoices(sans, sans.last().value);
        QCOMPARE(popUp.builds(), 1);
        QCOMPARE(popUp.currentData().toString(), sans.last().value);
        // Same length and first entry, but another entry differs: rebuilt.
        QList<Faces::Choice> changed = sans;
        // Only the last label differs, so a check that stopped at the count or the first entry
        // would miss this change; the rebuild shows the new text.
        changed.last().label = QStringLiteral("Other");
        popUp.setChoices(changed, sans.first().value);
        QCOMPARE(popUp.builds(), 2);
        QCOMPARE(popUp.itemText(popUp.count() - 1), QStringLiteral("Other"));
    }

    void unmatchedCurrentShowsTheFirstEntryAndReportsNothing()
    {
        FontPopUp popUp;
        int picks = 0;
        connect(&popUp, &FontPopUp::picked, &popUp, [&picks] { ++picks; });
        const QList<Faces::Choice> sans = Faces::members(QStringLiteral("DejaVu Sans"), {});
        // A current value matching no entry leaves index 0 shown, and loading the list emits no
        // picked signal.
        popUp.setChoices(sans, QStringLiteral("NotAFace"));
        QCOMPARE(popUp.currentIndex(), 0);
        QCOMPARE(picks, 0);
    }

    void choosingReportsTheValue()
    {
        FontPopUp popUp;
        QStringList picked;
        connect(&popUp, &FontPopUp::picked, &popUp, [&picked](const QString& v) { picked.append(v); });
        const QList<Faces::Choice> sans = Faces::members(QStringLiteral("DejaVu Sans"), {});
        popUp.setChoices(sans, sans.first().value);
        popUp.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popUp));
        popUp.setFocus();
        // Down on the focused, closed pop-up moves to the second entry; picked is emitted once,
        // with that entry's value.
        QTest::keyClick(&popUp, Qt::Key_Down);
        QCOMPARE(picked, QStringList{sans.at(1).value});
    }

    void asksForNoWidthOfItsOwn()
    {
        FontPopUp popUp;
        popUp.setChoices(Faces::installed(), Faces::installed().first().value);
        // The size hint is a fixed 120 wide and the horizontal policy is Ignored, so the layout
        // sets the width, not the longest font name.
        QCOMPARE(popUp.sizeHint().width(), 120);
        QCOMPARE(popUp.sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    }
};

TQ_TEST_MAIN(FontPopUpTest)
#include "tst_fontpopup.moc"
