/*
 * Qt Test suite for the Settings window, the arithmetic that places it, the routes that open it
 * (chat offers, the alert action, the Edit menu) and the app icon themes shown on its Icon tab.
 * SettingsWindow keeps one instance across all tests, so a test that moves it to another tab sets
 * it back to the Icon tab before it ends. `init` clears the stored defaults before each test, so
 * every test starts on the white fallback theme with nothing chosen. Icon tiles are found through
 * their object names, "iconTile." followed by the theme's raw value.
 */
#include "tests/support/TestSupport.h"

#include "app/AppIconTheme.h"
#include "app/ApplicationServices.h"
#include "chat/ChatOffers.h"
#include "platform/WebPage.h"
#include "app/ContentViewActions.h"
#include "app/Menus.h"
#include "app/SettingsWindow.h"
#include "platform/Defaults.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>

// The Settings window, its Icon pane and the app icon themes.
class TestSettingsWindow : public QObject {
    Q_OBJECT
private:
    // Finds a tile in the open window by object name, e.g. "iconTile.gray" for the Silver theme.
    static QAbstractButton* tile(const QString& id)
    {
        return SettingsWindow::existing()->findChild<QAbstractButton*>(QStringLiteral("iconTile.") + id);
    }
    static QStringList checkedTiles()
    {
        QStringList ids;
        for (QAbstractButton* button : SettingsWindow::existing()->findChildren<QAbstractButton*>())
            if (button->objectName().startsWith(QLatin1String("iconTile.")) && button->isChecked())
                ids.append(button->objectName().mid(9));
        return ids;
    }

private Q_SLOTS:
    // Runs before every test function; with defaults cleared, AppIconTheme::current() falls back
    // to white.
    void init() { tq::test::clearDefaults(); }

    void opensAt460By400WithIconFirst()
    {
        SettingsWindow* window = SettingsWindow::show();
        QVERIFY(window->isVisible());
        QCOMPARE(window->size(), QSize(460, 400));
        QTabWidget* tabs = window->tabs();
        QCOMPARE(tabs->count(), 3);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Icon"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("Model"));
        QCOMPARE(tabs->tabText(2), QStringLiteral("Agents"));
        QCOMPARE(tabs->currentIndex(), 0);
        // A second show() hands back the same pointer rather than a new window.
        QCOMPARE(SettingsWindow::show(), window); // one window
    }

    // The window opens centred on the window it was opened from and wholly inside the
    // screen's available area, whatever the window manager would have done.
    void placement_data()
    {
        QTest::addColumn<QRect>("opener");
        QTest::addColumn<QPoint>("expected");
        const QRect available(0, 30, 1600, 970); // a panel across the top
        // Each expected point centres the 460x400 frame on the opener and then clamps it into x
        // 0..1140, y 30..600. For example, opener (300,200,800,600) has centre (700,500), giving
        // (700-230, 500-200) = (470,300).
        QTest::newRow("centred") << QRect(300, 200, 800, 600) << QPoint(470, 300);
        QTest::newRow("opener at the left edge") << QRect(-500, 200, 600, 600) << QPoint(0, 300);
        // Centre (1800,1200) gives (1570,1000), which is clamped to the largest fitting corner
        // (1600-460, 1000-400) = (1140,600).
        QTest::newRow("opener past the bottom right") << QRect(1400, 900, 800, 600) << QPoint(1140, 600);
        QTest::newRow("opener under the top panel") << QRect(300, -300, 800, 200) << QPoint(470, 30);
        // Centre (60,90) gives (-170,-110), which is clamped up to the area's top-left (0,30).
        QTest::newRow("opener smaller than the window") << QRect(10, 40, 100, 100) << QPoint(0, 30);
        QTest::newRow("on a second screen") << QRect(1700, 100, 800, 600) << QPoint(1140, 200);
    }
    void placement()
    {
        QFETCH(QRect, opener);
        QFETCH(QPoint, expected);
        const QRect available(0, 30, 1600, 970);
        const QSize frame(460, 400);
        const QPoint at = SettingsWindow::placement(frame, opener, available);
        QCOMPARE(at, expected);
        // Besides matching the exact point, the whole frame must fit inside the available area.
        QVERIFY(available.contains(QRect(at, frame)));
    }
    void placementOfAFrameLargerThanTheScreen()
    {
        const QRect available(0, 30, 400, 300);
        // The 460x400 frame cannot fit in a 400x300 area, so the expected result is the area's
        // top-left corner (0,30).
        QCOMPARE(SettingsWindow::placement(QSize(460, 400), QRect(0, 0, 400, 330), available), QPoint(0, 30));
    }

    // Opened from a window that hangs off the screen's edge, the real window still opens
    // inside the screen; opened from one in the middle, it is centred on it.
    void opensOnScreenOverItsOpener()
    {
        // A window left open by an earlier test is closed first, so the show() calls below open it
        // over this opener.
        if (SettingsWindow* open = SettingsWindow::existing())
            open->close();
        QWidget opener;
        opener.resize(500, 400);
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect available = screen->availableGeometry();
        // The opener's top-left sits 100 px inside the bottom-right corner, so most of its 500x400
        // hangs off the screen.
        opener.move(available.right() - 100, available.bottom() - 100);
        opener.show();
        // The opener must be the active window, because placement centres on the window Settings
        // is opened from.
        QApplication::setActiveWindow(&opener);
        QVERIFY(QTest::qWaitForWindowActive(&opener));
        SettingsWindow* window = SettingsWindow::show();
        QVERIFY(available.contains(window->frameGeometry()));
        window->close();

        // Subtracting half of 500x400 puts the opener's centre on the centre of the available
        // area.
        opener.move(available.center() - QPoint(250, 200));
        QApplication::setActiveWindow(&opener);
        QVERIFY(QTest::qWaitForWindowActive(&opener));
        window = SettingsWindow::show();
        QVERIFY(available.contains(window->frameGeometry()));
        // Up to 2 px of difference between the two centres is tolerated.
        QVERIFY((window->frameGeometry().center() - opener.frameGeometry().center()).manhattanLength() <= 2);
        window->close();
    }

    // Escape and Ctrl+W close the window, as the close button does; it comes back on
    // the tab it was left on.
    void escapeAndCloseKeysCloseIt_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("Ctrl+W") << int(Qt::Key_W) << int(Qt::ControlModifier);
    }
    void escapeAndCloseKeysCloseIt()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        // Opens on the Model tab so the reopened window can be checked for keeping it.
        SettingsWindow* window = SettingsWindow::show(SettingsWindow::Tab::model);
        QApplication::setActiveWindow(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
        // The key goes to the focused widget if there is one, otherwise to the window itself.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(tq::test::waitUntil([&] { return !window->isVisible(); }));
        QCOMPARE(SettingsWindow::show(), window);
        QCOMPARE(window->tabs()->currentIndex(), int(SettingsWindow::Tab::model));
        // Restores the Icon tab, because the same window instance is reused by later tests.
        window->tabs()->setCurrentIndex(0);
    }

    // The application installs where the chat's offers lead.
    void chatOffersReachTheServiceAndSettings()
    {
        qputenv("TAVELQUILL_SERVICE_URL", "https://service.example");
        ApplicationServices::make({});
        QList<QUrl> opened;
        // Replaces the web page opener with one that records each URL and reports success, so no
        // real page is opened.
        WebPage::setOpener([&](const QUrl& page) {
            opened.append(page);
            return true;
        });
        ChatOffers::credits().run();
        // The credits offer opens the "/credits" page under TAVELQUILL_SERVICE_URL.
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://service.example/credits"))});
        // An empty opener is installed again once the credits check is done.
        WebPage::setOpener({});
        if (SettingsWindow::existing())
            SettingsWindow::existing()->close();
        // Leaves the window on the Icon tab, so the Model tab seen below must come from the
        // settings offer.
        SettingsWindow::show()->tabs()->setCurrentIndex(0);
        SettingsWindow::existing()->close();
        // The chat offers Settings when an account or key is missing: it opens where those are set.
        ChatOffers::settings().run();
        QVERIFY(SettingsWindow::existing() && SettingsWindow::existing()->isVisible());
        QCOMPARE(SettingsWindow::existing()->tabs()->tabText(SettingsWindow::existing()->tabs()->currentIndex()),
                 QStringLiteral("Model"));
        // So does the window alert's "Open Settings…".
        SettingsWindow::existing()->tabs()->setCurrentIndex(2);
        // Left on the Agents tab, yet the account-settings action below still opens on Model
        // (index 1).
        SettingsWindow::existing()->close();
        QVERIFY(ContentViewActions::shared().openAccountSettings);
        ContentViewActions::shared().openAccountSettings();
        QVERIFY(SettingsWindow::existing()->isVisible());
        QCOMPARE(SettingsWindow::existing()->tabs()->currentIndex(), 1);
        QVERIFY(ContentViewActions::shared().appIconThumbnail);
        // 66 px matches a 22-point thumbnail at three pixels per point, as in
        // thumbnailsAreCachedPerThemeAndSize.
        QCOMPARE(ContentViewActions::shared().appIconThumbnail().width(), 66);
        qunsetenv("TAVELQUILL_SERVICE_URL");

        // Edit ▸ Settings… (Ctrl+,) opens the same window.
        SettingsWindow::existing()->close();
        QMenuBar bar;
        Menus menus(bar, [] { return nullptr; });
        QAction* item = menus.action(QStringLiteral("settings"));
        QVERIFY(item);
        QCOMPARE(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
        // Left on Agents before the menu item triggers, so the check below shows the item does not
        // force a tab.
        SettingsWindow::existing()->tabs()->setCurrentIndex(2);
        SettingsWindow::existing()->close();
        item->trigger();
        QVERIFY(SettingsWindow::existing()->isVisible());
        // The menu item keeps the tab the user left the window on.
        QCOMPARE(SettingsWindow::existing()->tabs()->currentIndex(), 2);
    }

    void themes_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("label");
        QTest::newRow("gradient") << "gradient" << "Iridescent";
        QTest::newRow("gray") << "gray" << "Silver";
        QTest::newRow("camo") << "camo" << "Camo";
        QTest::newRow("white") << "white" << "White";
    }
    void themes()
    {
        QFETCH(QString, raw);
        QFETCH(QString, label);
        const std::optional<AppIconTheme> theme = AppIconTheme::fromRawValue(raw);
        QVERIFY(theme);
        QCOMPARE(theme->label(), label);
        QCOMPARE(theme->rawValue(), raw);
        // Lookup is case-sensitive: "GRAY" gives no theme.
        QVERIFY(!AppIconTheme::fromRawValue(raw.toUpper()));
        // A null string gives no theme.
        QVERIFY(!AppIconTheme::fromRawValue(QString()));
    }

    void currentFallsBackToWhite()
    {
        QCOMPARE(AppIconTheme::current().rawValue(), QStringLiteral("white"));
        SettingsWindow::show();
        QCOMPARE(checkedTiles(), QStringList{QStringLiteral("white")});
        // An unknown stored value such as "chrome" still makes current() white, but no tile is
        // then checked, so the tiles follow the stored value and not the fallback.
        Defaults::standard().set(QStringLiteral("appIconTheme"), QStringLiteral("chrome"));
        QCOMPARE(AppIconTheme::current().rawValue(), QStringLiteral("white"));
        QCOMPARE(checkedTiles(), QStringList());
    }

    void choosingAThemeStoresItAndSetsTheIcon()
    {
        SettingsWindow::show();
        // A new cache key after the click shows the window icon was replaced.
        const qint64 before = QApplication::windowIcon().cacheKey();
        QTest::mouseClick(tile(QStringLiteral("gray")), Qt::LeftButton);
        // Clicking a tile stores its raw value under "appIconTheme".
        QCOMPARE(Defaults::standard().stringValue(QStringLiteral("appIconTheme")), std::optional(QStringLiteral("gray")));
        QCOMPARE(checkedTiles(), QStringList{QStringLiteral("gray")});
        QCOMPARE(tile(QStringLiteral("gray"))->text(), QStringLiteral("Silver"));
        QVERIFY(QApplication::windowIcon().cacheKey() != before);
        QCOMPARE(AppIconTheme::current().rawValue(), QStringLiteral("gray"));
    }

    void thumbnailsAreCachedPerThemeAndSize()
    {
        const AppIconTheme red(AppIconTheme::Id::red);
        // thumbnailsMade() is a running count, so the checks compare against it rather than
        // against zero.
        const int made = AppIconTheme::thumbnailsMade();
        const std::optional<QPixmap> first = red.thumbnail(22);
        QVERIFY(first);
        // A 22-point request gives a 66 px pixmap with a device-independent size of 22, i.e. a
        // pixel ratio of 3.
        QCOMPARE(first->width(), 66);
        QCOMPARE(first->deviceIndependentSize(), QSizeF(22, 22));
        QCOMPARE(AppIconTheme::thumbnailsMade(), made + 1);
        // The same theme and size return the same cached pixmap, and the count does not grow.
        QCOMPARE(red.thumbnail(22)->cacheKey(), first->cacheKey());
        QCOMPARE(AppIconTheme::thumbnailsMade(), made + 1);
        // A new size is a new cache entry: 60 points gives 180 px and one more thumbnail made.
        QCOMPARE(red.thumbnail(60)->width(), 180);
        QCOMPARE(AppIconTheme::thumbnailsMade(), made + 2);
    }

    void missingPictureGivesNothingAndKeepsTheIcon()
    {
        QTemporaryDir empty;
        // Pointing theme resources at an empty folder makes every picture load fail.
        AppIconTheme::setResourceFolder(empty.path());
        const AppIconTheme pink(AppIconTheme::Id::pink);
        QVERIFY(!pink.image());
        QVERIFY(!pink.thumbnail(33));
        const qint64 before = QApplication::windowIcon().cacheKey();
        // Choosing still stores "pink" even though no picture exists; the window icon stays as it
        // was.
        pink.choose();
        QCOMPARE(Defaults::standard().stringValue(QStringLiteral("appIconTheme")), std::optional(QStringLiteral("pink")));
        QCOMPARE(QApplication::windowIcon().cacheKey(), before);
        // Resources are restored to ":/appicons", and the failed load is retried on the next
        // request.
        AppIconTheme::setResourceFolder(QStringLiteral(":/appicons"));
        QVERIFY(pink.thumbnail(33)); // a failure was not cached
    }
};

TQ_TEST_MAIN(TestSettingsWindow)
#include "tst_settingswindow.moc"
