/*
 * Tests AppDelegate: which store counts as active, how windows register, which files a launch
 * restores from the stored session, where an opened file goes, and which empty launch windows
 * close as spare. Each test gets a fresh ServiceLog whose services record window requests, opened
 * files, agent server ports and alerts, and whose clock reads a settable number. Windows are
 * StoreWindows, which register with the shared delegate when shown and unregister when closed or
 * destroyed. init clears the session and agent settings and builds a delegate from the log's
 * services; cleanup deletes every window still alive and then drops the delegate.
 */
#include "tests/app/DelegateFixtures.h"
#include "tests/support/TestSupport.h"

#include "app/DocumentWindowHandle.h"
#include "platform/Defaults.h"

#include <QTemporaryDir>

#include <memory>

// A document window that records which file each call to bring it to the front showed.
class FrontedWindow : public StoreWindow, public DocumentWindowHandle {
public:
    // Keeps a reference to the caller's list, so that list must outlive the window.
    explicit FrontedWindow(QList<QUrl>& fronted)
        : m_fronted(fronted)
    {
    }
    // Records the URL shown at the moment of the call, so the list's last entry tells which file
    // ended in front.
    void bringToFront() override { m_fronted.append(store.url()); }
    void closeDocumentWindow() override { close(); }
    // Always false: these windows never count as the key window.
    bool isKeyWindow() const override { return false; }
    bool isVisibleDocumentWindow() const override { return isVisible(); }

private:
    // Refers to the caller's list and does not own it.
    QList<QUrl>& m_fronted;
};

// The registry, the active store, pending opens and the launch restore, with plain
// windows that register as document windows do.
class TestAppDelegate : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<ServiceLog> log;
    std::unique_ptr<AppDelegate> delegate;
    // Lives as long as the test object, so files made by one row can still be there for the next.
    QTemporaryDir folder;

    // Replaces the delegate; the services capture the current log by pointer, so they record into
    // it.
    void makeDelegate(const QStringList& arguments = {})
    {
        delegate = std::make_unique<AppDelegate>(arguments, log->services());
    }
    // Creates or overwrites a one-byte file and returns its path; the session restore skips paths
    // that do not exist, so these files must be real.
    QString file(const QString& name)
    {
        const QString path = folder.filePath(name);
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write("x");
        return path;
    }
    // The session list that the delegate last wrote to the standard defaults, read back.
    QStringList storedSession() const
    {
        return Defaults::standard().stringListOr(QString::fromLatin1(AppDelegate::SessionKey));
    }

private Q_SLOTS:
    void init()
    {
        // Clears stored state from earlier tests, so each test starts with no session and with the
        // agent setting absent.
        Defaults::standard().remove(QString::fromLatin1(AppDelegate::SessionKey));
        Defaults::standard().remove(QStringLiteral("mcp.enabled"));
        log = std::make_unique<ServiceLog>();
        makeDelegate();
    }
    void cleanup()
    {
        // Windows go first: each one unregisters as it is destroyed, which must reach the delegate
        // before the delegate is reset.
        log->closeAll();
        delegate.reset();
    }

    void activeIsAbsentWithoutStores()
    {
        QCOMPARE(delegate->active(), nullptr);
        // Constructing the delegate makes it the one AppDelegate::shared returns.
        QCOMPARE(AppDelegate::shared(), delegate.get());
    }

    void activeIsNewestWithoutKeyWindowElseKeyWindow()
    {
        StoreWindow* first = log->makeWindow();
        StoreWindow* second = log->makeWindow();
        // With no active window, the newest registered store is active; once first becomes active,
        // its store is.
        QApplication::setActiveWindow(nullptr);
        QCOMPARE(delegate->active(), &second->store);
        QApplication::setActiveWindow(first);
        QVERIFY(tq::test::waitUntil([&] { return QApplication::activeWindow() == first; }));
        QCOMPARE(delegate->active(), &first->store);
    }

    void registeringAgainMovesToEndAndFloorsWindowsOnTheWay()
    {
        StoreWindow* first = log->makeWindow();
        StoreWindow* second = log->makeWindow();
        QCOMPARE(delegate->windowsOnTheWay(), 0);
        // Registering first again moves it behind second, and the windows-on-the-way count stays
        // at 0 instead of dropping below it.
        delegate->registerStore(first->store);
        QCOMPARE(delegate->stores(), (QList<DocumentStore*>{&second->store, &first->store}));
        QCOMPARE(delegate->windowsOnTheWay(), 0);
        QVERIFY(delegate->anyWindowRegistered());
    }

    void unregisteringUnknownStoreStillWritesSession()
    {
        StoreWindow* window = log->makeWindow();
        window->store.setUrl(QUrl::fromLocalFile(file(QStringLiteral("a.lq"))));
        // After reopenLastSession({}), unregistering a store the delegate never had leaves one
        // store registered and still writes the session with a.lq.
        delegate->reopenLastSession({});
        DocumentStore stranger;
        delegate->unregisterStore(stranger);
        QCOMPARE(delegate->stores().size(), 1);
        QCOMPARE(storedSession(), QStringList{file(QStringLiteral("a.lq"))});
    }

    void agentServerFollowsSetting_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("uiTest");
        QTest::addColumn<QList<quint16>>("ports");
        // An absent, true or "yes" setting starts the server on AgentServerPort, false starts
        // none, and UI test mode asks for port 0, which means any free port.
        const QList<quint16> real{AppDelegate::AgentServerPort};
        QTest::newRow("absent") << QVariant() << false << real;
        QTest::newRow("true") << QVariant(true) << false << real;
        QTest::newRow("text yes") << QVariant(QStringLiteral("yes")) << false << real;
        QTest::newRow("false") << QVariant(false) << false << QList<quint16>{};
        QTest::newRow("ui test, any free port") << QVariant() << true << QList<quint16>{0};
    }
    void agentServerFollowsSetting()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, uiTest);
        QFETCH(QList<quint16>, ports);
        if (stored.isValid())
            Defaults::standard().set(QStringLiteral("mcp.enabled"), stored);
        // The arguments are read at construction, so the delegate is rebuilt before
        // didFinishLaunching starts or skips the server.
        makeDelegate(uiTest ? QStringList{QString::fromLatin1(AppDelegate::UITestFixtureArgument)} : QStringList{});
        delegate->didFinishLaunching();
        QCOMPARE(log->serverPorts, ports);
    }

    void sessionOfTwoWithOneVacantWindowAsksForOneMore()
    {
        const QString a = file(QStringLiteral("a.lq"));
        const QString b = file(QStringLiteral("b.lq"));
        Defaults::standard().set(QString::fromLatin1(AppDelegate::SessionKey), QStringList{a, b});
        // Window requests are now only counted, so the test decides when the extra window appears.
        log->showAtOnce = false;
        StoreWindow* launch = log->makeWindow();
        // The vacant launch window takes a, b waits as pending, and one more window is requested;
        // the window made next takes b as it registers.
        delegate->restoreAtLaunch();
        QCOMPARE(log->requested, 1);
        QCOMPARE(launch->store.url().toLocalFile(), a);
        QCOMPARE(delegate->pendingURLs(), QList<QUrl>{QUrl::fromLocalFile(b)});
        StoreWindow* extra = log->makeWindow();
        QCOMPARE(extra->store.url().toLocalFile(), b);
        QVERIFY(delegate->pendingURLs().isEmpty());
        QCOMPARE(delegate->windowsOnTheWay(), 0);
    }

    void sessionSkipsDeletedFiles()
    {
        const QString a = file(QStringLiteral("a.lq"));
        // gone.lq is never created, so a is the only file opened.
        Defaults::standard().set(QString::fromLatin1(AppDelegate::SessionKey),
                                 QStringList{folder.filePath(QStringLiteral("gone.lq")), a});
        log->makeWindow();
        delegate->restoreAtLaunch();
        QCOMPARE(log->opened.size(), 1);
        QCOMPARE(log->opened.first().second.toLocalFile(), a);
    }

    void emptyLaunchKeepsLaunchWindow()
    {
        StoreWindow* launch = log->makeWindow();
        delegate->restoreAtLaunch();
        QVERIFY(delegate->sessionRestoreComplete());
        // A short wait shows that no window request follows later.
        QTest::qWait(20);
        QCOMPARE(log->requested, 0);
        QCOMPARE(delegate->stores(), QList<DocumentStore*>{&launch->store});
    }

    void restoreOpensWindowWhenNoneVisible()
    {
        // With no window at all, the request does not come at once; it comes later, as the wait
        // below shows.
        delegate->restoreAtLaunch();
        QCOMPARE(log->requested, 0);
        QVERIFY(tq::test::waitUntil([&] { return log->requested == 1; }));
        QCOMPARE(delegate->stores().size(), 1);
    }

    // A file that a window shows is not opened again, whether the system hands it over
    // or Open Recent chooses it while the frontmost window is untouched: that window
    // comes to the front.
    void fileAlreadyOpenComesToFront_data()
    {
        QTest::addColumn<bool>("fromOpenRecent");
        QTest::addColumn<QString>("spelling"); // how the window's own path names the file
        QTest::newRow("handed over") << false << QString();
        QTest::newRow("open recent") << true << QString();
        QTest::newRow("shown through a linked folder") << false << QStringLiteral("alias/a.lq");
        QTest::newRow("shown through a file link") << false << QStringLiteral("link.lq");
        QTest::newRow("shown through a folder and back") << true << QStringLiteral("sub/../a.lq");
    }
    // One file, one window: however the paths spell it, the file is known by its device
    // and inode.
    void fileAlreadyOpenComesToFront()
    {
        QFETCH(bool, fromOpenRecent);
        QFETCH(QString, spelling);
        const QUrl a = QUrl::fromLocalFile(file(QStringLiteral("a.lq")));
        // Makes a symlink unless one is left over from an earlier row in the same folder.
        const auto link = [&](const QString& target, const QString& name) {
            const QString at = folder.filePath(name);
            return QFileInfo(at).isSymLink() || QFile::link(target, at);
        };
        QVERIFY(link(folder.path(), QStringLiteral("alias")));
        QVERIFY(link(a.toLocalFile(), QStringLiteral("link.lq")));
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("sub")));
        StoreWindow* showing = log->makeWindow();
        // The showing window's URL spells the same file another way: through the folder link, the
        // file link, or a detour through sub and back.
        showing->store.setUrl(spelling.isEmpty() ? a : QUrl::fromLocalFile(folder.path() + QLatin1Char('/') + spelling));
        StoreWindow* other = log->makeWindow();
        // other is active and vacant, so it is where a would go if the file were not recognised as
        // already shown.
        QApplication::setActiveWindow(other);
        QCOMPARE(delegate->active(), &other->store);
        if (fromOpenRecent)
            delegate->openSomewhere(a);
        else
            delegate->openURLs({a});
        // Nothing is opened and no window is requested; the showing window becomes active and the
        // vacant one stays empty.
        QVERIFY(log->opened.isEmpty());
        QCOMPARE(log->requested, 0);
        QVERIFY(tq::test::waitUntil([&] { return QApplication::activeWindow() == showing; }));
        QVERIFY(other->store.url().isEmpty());
    }

    void busyWindowsWaitForTheWindowOnItsWay()
    {
        StoreWindow* busy = log->makeWindow();
        // A dirty window is busy, so opening a has to ask for a new window.
        busy->store.setIsDirty(true);
        log->showAtOnce = false;
        const QUrl a = QUrl::fromLocalFile(file(QStringLiteral("a.lq")));
        const QUrl b = QUrl::fromLocalFile(file(QStringLiteral("b.lq")));
        delegate->openURLs({a});
        // The second open, made while a window is already on its way, asks for no window yet.
        delegate->openURLs({b});
        QCOMPARE(log->requested, 1);
        StoreWindow* fresh = log->makeWindow();
        // The new window takes a; only then does b get its own window request, and it waits as
        // pending.
        QCOMPARE(fresh->store.url(), a);
        QCOMPARE(log->requested, 2);
        QCOMPARE(delegate->pendingURLs(), QList<QUrl>{b});
    }

    void openSomewhereUsesVacantActiveStore()
    {
        StoreWindow* window = log->makeWindow();
        const QUrl a = QUrl::fromLocalFile(file(QStringLiteral("a.lq")));
        // The first open fills the vacant active window, which now holds a, so b needs a window of
        // its own.
        delegate->openSomewhere(a);
        QCOMPARE(window->store.url(), a);
        const QUrl b = QUrl::fromLocalFile(file(QStringLiteral("b.lq")));
        delegate->openSomewhere(b);
        QCOMPARE(log->requested, 1);
        QCOMPARE(log->windows.last()->store.url(), b);
    }

    // A file named at launch ends in front of the session's files restored beside it,
    // whether its window came before the restore or with the restore's windows, and no
    // spare window is made for them.
    void fileNamedAtLaunchEndsInFrontOfTheRestoredSession_data()
    {
        QTest::addColumn<bool>("windowFirst");
        QTest::newRow("opened before the restore") << true;
        QTest::newRow("opened with the restore") << false;
    }
    void fileNamedAtLaunchEndsInFrontOfTheRestoredSession()
    {
        QFETCH(bool, windowFirst);
        const QString a = file(QStringLiteral("a.lq"));
        const QString b = file(QStringLiteral("b.lq"));
        const QUrl named = QUrl::fromLocalFile(file(QStringLiteral("named.lq")));
        Defaults::standard().set(QString::fromLatin1(AppDelegate::SessionKey), QStringList{a, b});
        QList<QUrl> fronted;
        AppDelegate::Services services = log->services();
        // Windows come at once as FrontedWindows, so each bring-to-front is logged.
        services.openDocumentWindow = [&] {
            auto* window = new FrontedWindow(fronted);
            log->windows.append(window);
            window->show();
        };
        delegate = std::make_unique<AppDelegate>(QStringList{}, services);
        if (windowFirst)
            services.openDocumentWindow();
        delegate->openURLs({named});
        if (!windowFirst)
            services.openDocumentWindow();
        delegate->restoreAtLaunch();
        // named, a and b are opened once each.
        QCOMPARE(log->opened.size(), 3);
        // Windows that come at once are asked for one per file, none spare.
        QCOMPARE(log->windows.size(), 3);
        QVERIFY(!fronted.isEmpty());
        // The last window brought to the front shows named.
        QCOMPARE(fronted.last(), named);
    }

    void spareLaunchWindowsCloseOnlyWithinTenSeconds_data()
    {
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<bool>("closed");
        // The limit is exclusive: 9900 ms later the spare window closes, at 10000 ms it stays.
        QTest::newRow("at once") << qint64(0) << true;
        QTest::newRow("9.9 s") << qint64(9900) << true;
        QTest::newRow("10 s") << qint64(10000) << false;
        QTest::newRow("a minute") << qint64(60000) << false;
    }
    void spareLaunchWindowsCloseOnlyWithinTenSeconds()
    {
        QFETCH(qint64, elapsed);
        QFETCH(bool, closed);
        delegate->reopenLastSession({});
        // The spare window appears at the starting clock, and the window that opens a file appears
        // `elapsed` ms later.
        QPointer<StoreWindow> spare = log->makeWindow();
        log->clock += elapsed;
        StoreWindow* document = log->makeWindow();
        delegate->openSomewhere(QUrl::fromLocalFile(file(QStringLiteral("a.lq"))));
        QCOMPARE(document->store.url().isEmpty(), false);
        // Closing spare windows is checked after a short wait, since the close may be deferred.
        delegate->closeSpareLaunchWindows();
        QTest::qWait(20);
        QCOMPARE(spare.isNull(), closed);
        QCOMPARE(delegate->stores().size(), closed ? 1 : 2);
    }

    // Only the launch's own empty windows are spare: one the user asked for in the first
    // seconds (File ▸ New, the tray's New Window, a reopen) stays, also when it came
    // while a spare one was still open beside it.
    void windowsTheUserAskedForAreNotSpare_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("stays");
        // Only newDocumentWindow, the launch's own request, gives a spare window; newWindowForUser
        // and reopen mark the window as asked for.
        QTest::newRow("for the launch") << "launch" << false;
        QTest::newRow("File New") << "user" << true;
        QTest::newRow("reopen") << "reopen" << true;
    }
    void windowsTheUserAskedForAreNotSpare()
    {
        QFETCH(QString, how);
        QFETCH(bool, stays);
        delegate->reopenLastSession({});
        StoreWindow* document = log->makeWindow();
        delegate->openSomewhere(QUrl::fromLocalFile(file(QStringLiteral("a.lq"))));
        QVERIFY(!document->store.isVacant());
        if (how == QLatin1String("reopen"))
            document->hide();
        // Two seconds on, well inside the ten-second spare period.
        log->clock += 2000;
        if (how == QLatin1String("launch"))
            delegate->newDocumentWindow();
        else if (how == QLatin1String("user"))
            delegate->newWindowForUser();
        else
            delegate->reopen();
        QCOMPARE(log->requested, 1);
        QPointer<StoreWindow> asked = log->windows.last();
        QVERIFY(asked && asked != document);
        QCOMPARE(delegate->askedForByUser(asked->store), stays);
        QTest::qWait(20);
        QCOMPARE(!asked.isNull(), stays);
        QCOMPARE(delegate->stores().size(), stays ? 2 : 1);
        // The one requested window arrived, so none is left on its way.
        QCOMPARE(delegate->windowsOnTheWay(), 0);
    }

    void reopenOpensWindowOnlyWhenNoneVisible()
    {
        // The first reopen asks for a window, which is shown at once; the second finds that window
        // visible and asks for none.
        delegate->reopen();
        QCOMPARE(log->requested, 1);
        delegate->reopen();
        QCOMPARE(log->requested, 1);
    }

    void uiTestModeNeitherReadsNorWritesSession()
    {
        const QString a = file(QStringLiteral("a.lq"));
        Defaults::standard().set(QString::fromLatin1(AppDelegate::SessionKey), QStringList{a});
        // In UI test mode the stored session holding a is neither restored nor overwritten.
        makeDelegate({QString::fromLatin1(AppDelegate::UITestFixtureArgument)});
        QString overrideFolder;
        // Captures the recovery folder that the delegate sets during launch.
        delegate->services().setRecoveryDirOverride = [&](const QString& path) { overrideFolder = path; };
        delegate->didFinishLaunching();
        QVERIFY(delegate->sessionRestoreComplete());
        QVERIFY(overrideFolder.endsWith(QStringLiteral("/TavelquillUITestRecovery")));
        StoreWindow* window = log->makeWindow();
        QTest::qWait(20);
        QVERIFY(log->opened.isEmpty());
        // A new file, a session change and a close would otherwise rewrite the session, yet it
        // still reads a alone.
        window->store.setUrl(QUrl::fromLocalFile(file(QStringLiteral("b.lq"))));
        delegate->sessionDidChange();
        window->close();
        QCOMPARE(storedSession(), QStringList{a});
    }
};

TQ_TEST_MAIN(TestAppDelegate)
#include "tst_appdelegate.moc"
