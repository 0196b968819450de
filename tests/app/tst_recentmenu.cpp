/*
 * Tests File ▸ Open Recent as a real QMenu built on a RecentDocuments list: the menu is disabled
 * while the list is empty, shows file names newest first above a separator and Clear Menu, and
 * updates as the list changes after it is built. Triggering an entry opens it through an
 * AppDelegate whose services ServiceLog records, so the test can see which window and store
 * received the file.
 */
#include "tests/app/DelegateFixtures.h"
#include "tests/support/TestSupport.h"

#include "app/RecentDocuments.h"
#include "app/RecentDocumentsMenu.h"
#include "platform/Defaults.h"

#include <QTemporaryDir>

// File ▸ Open Recent as a real menu: its items, Clear Menu, and where a chosen entry opens.
class TestRecentMenu : public QObject {
    Q_OBJECT
private:
    QTemporaryDir folder;
    Defaults defaults{QStringLiteral("test.recentmenu")};

    // Creates the empty file and returns it as a URL, ready to pass to note().
    QUrl file(const QString& name)
    {
        QFile out(folder.filePath(name));
        out.open(QIODevice::WriteOnly);
        return QUrl::fromLocalFile(out.fileName());
    }
    static QStringList titles(const QMenu& menu)
    {
        QStringList list;
        // Separators become "--", so a whole menu compares as one string list.
        for (const QAction* action : menu.actions())
            list.append(action->isSeparator() ? QStringLiteral("--") : action->text());
        return list;
    }
    // Returns the first action with this exact text, or nullptr when none matches.
    static QAction* item(const QMenu& menu, const QString& title)
    {
        for (QAction* action : menu.actions()) {
            if (action->text() == title)
                return action;
        }
        return nullptr;
    }

private Q_SLOTS:
    void init() { defaults.remove(QString::fromLatin1(RecentDocuments::Key)); }

    void emptyListDisablesMenu()
    {
        RecentDocuments recent(defaults);
        RecentDocumentsMenu menu(recent);
        QVERIFY(!menu.isEnabled());
        QVERIFY(menu.actions().isEmpty());
    }

    void itemsNewestFirstThenClearMenu()
    {
        RecentDocuments recent(defaults);
        RecentDocumentsMenu menu(recent);
        // The menu is built before these notes, so the titles below show that it follows later
        // changes to the list.
        recent.note(file(QStringLiteral("one.lq")));
        recent.note(file(QStringLiteral("two.svg")));
        QVERIFY(menu.isEnabled());
        QCOMPARE(titles(menu), (QStringList{"two.svg", "one.lq", "--", "Clear Menu"}));
        // Clear Menu also removes the stored key, not only the items.
        item(menu, QStringLiteral("Clear Menu"))->trigger();
        QVERIFY(!menu.isEnabled());
        QVERIFY(!defaults.contains(QString::fromLatin1(RecentDocuments::Key)));
    }

    // An untouched frontmost window takes the file; an edited one sends it to another window.
    void choosingOpensWhereItFits_data()
    {
        QTest::addColumn<bool>("edited");
        QTest::addColumn<int>("windows");
        QTest::newRow("untouched window") << false << 1;
        QTest::newRow("edited window") << true << 2;
    }
    void choosingOpensWhereItFits()
    {
        QFETCH(bool, edited);
        QFETCH(int, windows);
        ServiceLog log;
        AppDelegate delegate({}, log.services());
        StoreWindow* front = log.makeWindow();
        // This dirty flag decides the case: an untouched window takes the file, an edited one
        // leads to a second window.
        front->store.setIsDirty(edited);
        RecentDocuments recent(defaults);
        RecentDocumentsMenu menu(recent);
        const QUrl url = file(QStringLiteral("poster.lq"));
        recent.note(url);
        item(menu, QStringLiteral("poster.lq"))->trigger();
        QCOMPARE(log.windows.size(), windows);
        QCOMPARE(log.opened.size(), 1);
        // The file always goes into the last window: the front one when untouched, the newly made
        // one when edited.
        QCOMPARE(log.opened[0].first, &log.windows.last()->store);
        QCOMPARE(log.opened[0].second, url);
        log.closeAll();
    }
};

TQ_TEST_MAIN(TestRecentMenu)
#include "tst_recentmenu.moc"
