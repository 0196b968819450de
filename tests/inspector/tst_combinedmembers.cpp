#include "core/boolean/CombinedShape.h"
#include "tests/inspector/PanelFixtures.h"

#include <QAbstractItemView>
#include <QComboBox>

using namespace panelfixtures;

namespace {

// Two 100 x 100 squares overlapping by half, combined by the store as Path ▸ Union does.
struct Combined {
    Host host{{rect(QStringLiteral("a"), QRectF(0, 0, 100, 100)), rect(QStringLiteral("b"), QRectF(50, 0, 100, 100))}};
    QString shape;

    Combined()
    {
        host.select({QStringLiteral("a"), QStringLiteral("b")});
        host.store.combineSelection(BooleanOp::Union);
        shape = *host.store.selection().cbegin();
    }
    // The width of what the combined shape draws.
    double drawnWidth() const { return CombinedShape::outline(host.layer(shape)).boundingRect().width(); }
};

// Opens the menu with a click and picks the item with the arrow keys and Return, as a
// user picks from it (a click on an item straight after the menu opens is taken for
// the second half of a double click and ignored).
void choose(QComboBox* picker, const QString& item)
{
    const int row = picker->findText(item);
    QVERIFY(row >= 0);
    QTest::mouseClick(picker, Qt::LeftButton);
    QAbstractItemView* list = picker->view();
    QVERIFY(tq::test::waitUntil([list] { return list->isVisible(); }));
    for (int at = picker->currentIndex(); at != row; at += row > at ? 1 : -1)
        QTest::keyClick(list, row > at ? Qt::Key_Down : Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Return);
    QVERIFY(tq::test::waitUntil([list] { return !list->isVisible(); }));
}

} // namespace

// The Boolean picker of a layer inside a combined shape.
class TestCombinedMembers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A member shows the operation that joins it to the shapes below, which a shape
    // made by Union gives all its members.
    void memberShowsTheOperationItIsJoinedBy()
    {
        Combined combined;
        QCOMPARE(combined.drawnWidth(), 150.0);
        combined.host.select({QStringLiteral("b")});
        auto* picker = combined.host.find<QComboBox>(QStringLiteral("booleanPicker"));
        QVERIFY(picker->isVisibleTo(combined.host.panel));
        QCOMPARE(picker->currentText(), QStringLiteral("Union"));
    }

    // Choosing another operation for one member changes what the shape draws, as one
    // step; undo brings the union back.
    void choosingForAMemberChangesTheShape()
    {
        Combined combined;
        Host& host = combined.host;
        host.select({QStringLiteral("b")});
        const int before = host.steps();
        auto* picker = host.find<QComboBox>(QStringLiteral("booleanPicker"));
        choose(picker, QStringLiteral("Subtract"));
        QCOMPARE(host.steps(), before + 1);
        QCOMPARE(host.undoName(), QStringLiteral("Change Boolean"));
        QCOMPARE(combined.drawnWidth(), 50.0);
        QCOMPARE(host.find<QComboBox>(QStringLiteral("booleanPicker"))->currentText(), QStringLiteral("Subtract"));

        host.store.undoManager().undo();
        QCOMPARE(combined.drawnWidth(), 150.0);
        QCOMPARE(host.find<QComboBox>(QStringLiteral("booleanPicker"))->currentText(), QStringLiteral("Union"));
    }

    // Choosing the operation a member already has changes nothing.
    void choosingTheShownOperationDoesNothing()
    {
        Combined combined;
        combined.host.select({QStringLiteral("b")});
        const int before = combined.host.steps();
        choose(combined.host.find<QComboBox>(QStringLiteral("booleanPicker")), QStringLiteral("Union"));
        QCOMPARE(combined.host.steps(), before);
    }
};

TQ_TEST_MAIN(TestCombinedMembers)
#include "tst_combinedmembers.moc"
