/*
 * Qt Test suite for the Keyboard Shortcuts window and the ShortcutsView it contains. Qt Test runs
 * these slots in the order they are declared, so helpItemShowsOneWindow runs first and can check
 * that no window exists before Help ▸ Keyboard Shortcuts is triggered. Later tests reuse that one
 * window through ShortcutsWindow::show(). ShortcutsView is checked against Shortcuts::byGroup()
 * and Shortcuts::all(): each group is a child widget named by its title, each row is named by its
 * shortcut id, and each row has a "keys" label.
 */
#include "tests/support/TestSupport.h"

#include "app/Menus.h"
#include "app/ShortcutsWindow.h"
#include "core/commands/Shortcuts.h"

#include <QLabel>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>

class TestShortcutsWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs first: the window does not exist until Help ▸ Keyboard Shortcuts is chosen.
    void helpItemShowsOneWindow()
    {
        QVERIFY(!ShortcutsWindow::window());
        QMenuBar bar;
        Menus menus(bar, [] { return nullptr; });
        QAction* item = menus.action(QStringLiteral("keyboardShortcuts"));
        item->trigger();
        QWidget* first = ShortcutsWindow::window();
        QVERIFY(first);
        item->trigger();
        QCOMPARE(ShortcutsWindow::window(), first);
        // Counting top-level widgets by title catches a duplicate window that window() alone would
        // not reveal.
        int titled = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            titled += widget->windowTitle() == QLatin1String("Keyboard Shortcuts");
        QCOMPARE(titled, 1);

        QCOMPARE(first->size(), QSize(420, 560));
        QVERIFY(first->isVisible());
        QVERIFY(first->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!first->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        // Equal minimum and maximum sizes mean the window cannot be resized.
        QCOMPARE(first->minimumSize(), first->maximumSize());

        // Closing hides; the next choice brings back the same window where it was.
        first->move(40, 50);
        const QPoint where = first->pos();
        first->close();
        QVERIFY(!first->isVisible());
        // Triggering the item again shows the same hidden object, at its previous position.
        item->trigger();
        QCOMPARE(ShortcutsWindow::window(), first);
        QVERIFY(first->isVisible());
        QCOMPARE(first->pos(), where);
    }

    // Escape and Ctrl+W close it from the keyboard, as its close button does.
    void keyboardClosesIt_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("Ctrl+W") << int(Qt::Key_W) << int(Qt::ControlModifier);
    }
    void keyboardClosesIt()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        ShortcutsWindow::show();
        QWidget* window = ShortcutsWindow::window();
        QApplication::setActiveWindow(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
        // The key goes to the focused widget if there is one, otherwise to the window.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(tq::test::waitUntil([&] { return !window->isVisible(); }));
    }

    void listsEveryEntryByGroup()
    {
        ShortcutsView view;
        QCOMPARE(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        int rows = 0;
        for (const Shortcuts::Group& group : Shortcuts::byGroup()) {
            // Each group's block is the child named by the group's title; its first direct QLabel
            // is that title in capitals.
            auto* block = view.widget()->findChild<QWidget*>(group.title);
            QVERIFY(block);
            const QList<QLabel*> labels = block->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
            QCOMPARE(labels.first()->text(), group.title.toUpper());
            for (const Shortcut& entry : group.entries) {
                // Rows are found by the shortcut id; the failure message names the id that is
                // missing.
                auto* row = block->findChild<QWidget*>(entry.id);
                QVERIFY2(row, qPrintable(entry.id));
                QCOMPARE(row->findChild<QLabel*>(QStringLiteral("keys"))->text(), entry.displayText());
                ++rows;
            }
        }
        // The rows counted across all groups must add up to the length of the full shortcut list.
        QCOMPARE(rows, Shortcuts::all().size());
    }

    void rowsPrintModifiersThenTheKeyInCapitals_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("keys");
        QTest::newRow("shift command slash") << QStringLiteral("keyboardShortcuts") << QStringLiteral("Keyboard Shortcuts")
                                             << QStringLiteral("Ctrl+Shift+/");
        // The shortcut's lower-case letter is shown in capitals after its modifiers, e.g.
        // "Ctrl+Z".
        QTest::newRow("lower-case letter") << QStringLiteral("undo") << QStringLiteral("Undo") << QStringLiteral("Ctrl+Z");
        QTest::newRow("cut") << QStringLiteral("cut") << QStringLiteral("Cut") << QStringLiteral("Ctrl+X");
        QTest::newRow("copy") << QStringLiteral("copy") << QStringLiteral("Copy") << QStringLiteral("Ctrl+C");
        QTest::newRow("paste") << QStringLiteral("paste") << QStringLiteral("Paste") << QStringLiteral("Ctrl+V");
        QTest::newRow("symbol key") << QStringLiteral("zoomIn") << QStringLiteral("Zoom In") << QStringLiteral("Ctrl+=");
        QTest::newRow("option") << QStringLiteral("union") << QStringLiteral("Union") << QStringLiteral("Ctrl+Alt+U");
        // Keys with no modifier are shown alone, e.g. "P".
        QTest::newRow("plain canvas key") << QStringLiteral("vector") << QStringLiteral("Vector") << QStringLiteral("P");
        QTest::newRow("insert key") << QStringLiteral("insertRect") << QStringLiteral("Rectangle") << QStringLiteral("R");
    }

    void rowsPrintModifiersThenTheKeyInCapitals()
    {
        QFETCH(QString, id);
        QFETCH(QString, title);
        QFETCH(QString, keys);
        ShortcutsView view;
        auto* row = view.widget()->findChild<QWidget*>(id);
        QVERIFY(row);
        QCOMPARE(row->findChild<QLabel*>(QStringLiteral("keys"))->text(), keys);
        // The first QLabel in a row holds the command's title; the "keys" label holds the keys.
        QCOMPARE(row->findChildren<QLabel*>().first()->text(), title);
    }
};

TQ_TEST_MAIN(TestShortcutsWindow)
#include "tst_shortcutswindow.moc"
