#include "tests/app/AppFixtures.h"
#include "tests/files/DialogDriver.h"
#include "tests/support/TestSupport.h"

#include "app/AppDelegate.h"
#include "app/Application.h"
#include "app/ApplicationOpening.h"
#include "app/ApplicationServices.h"
#include "app/ApplicationTray.h"
#include "app/DocumentWindow.h"
#include "app/Menus.h"
#include "app/RecentDocuments.h"
#include "app/WindowTabbing.h"
#include "core/model/SlotPool.h"
#include "document/DocumentStore.h"
#include "files/FileChooser.h"
#include "platform/Beep.h"
#include "platform/Defaults.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

// Answers the Open panel with the queued paths in turn; with none left it cancels.
class PanelAnswers final : public FileChooser {
public:
    PanelAnswers() { FileChooser::setCurrent(this); }
    ~PanelAnswers() override { FileChooser::setCurrent(nullptr); }

    std::optional<QString> chooseSaveFile(const SaveRequest&, QWidget*) override { return std::nullopt; }
    std::optional<QString> chooseFolder(const FolderRequest&, QWidget*) override { return std::nullopt; }
    std::optional<QString> chooseOpenFile(const OpenRequest& request, QWidget*) override
    {
        asked.append(request.message);
        if (answers.isEmpty())
            return std::nullopt;
        return answers.takeFirst();
    }

    QStringList answers;
    QStringList asked;
};

DocumentWindow* windowOf(const DocumentStore* store)
{
    return store ? qobject_cast<DocumentWindow*>(store->window()) : nullptr;
}

} // namespace

// Opening files through the running application's own wiring: the Open panel of the
// tray and the File menu, windows made for files, and files that are open already;
// and the application outliving its last window.
class TestApplicationOpening : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_folder;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<ApplicationTray> m_tray;

    // A one-page native document named after `name`.
    QUrl document(const QString& name)
    {
        const QString path = m_folder.filePath(name);
        if (!appfixtures::writeOnePageDocument(path))
            qFatal("cannot write the test document");
        return QUrl::fromLocalFile(path);
    }

    bool showsFile(const DocumentStore* store, const QUrl& url) const
    {
        return store && store->url() == url && !store->isLoading();
    }

    // Chooses File ▸ Open… in the menu bar of the store's window.
    static void chooseOpenInMenu(DocumentStore& store)
    {
        WindowTabbing::Host* host = WindowTabbing::hostOf(windowOf(&store));
        QVERIFY(host);
        auto* menus = host->menuBar()->findChild<Menus*>();
        QVERIFY(menus);
        menus->action(QStringLiteral("open"))->trigger();
    }

private Q_SLOTS:
    void initTestCase()
    {
        ApplicationOpening::install();
        Menus::installInHostWindows();
    }

    void init()
    {
        RecentDocuments::shared().clear();
        m_delegate = std::make_unique<AppDelegate>(QStringList{}, ApplicationServices::make({}));
        m_tray = std::make_unique<ApplicationTray>(*m_delegate);
    }

    void cleanup()
    {
        Beep::setRinger({});
        for (DocumentStore* store : m_delegate->stores())
            if (DocumentWindow* window = windowOf(store))
                window->closeNow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_tray.reset();
        m_delegate.reset();
    }

    // Open… with no window open makes a window first and shows the panel for it.
    void openWithNoWindowOpensAWindowFirst()
    {
        PanelAnswers panel;
        const QUrl poster = document(QStringLiteral("poster.lq"));
        panel.answers = {poster.toLocalFile()};
        QVERIFY(m_delegate->stores().isEmpty());

        QAction* open = appfixtures::actionTitled(m_tray->menu()->actions(), QStringLiteral("Open…"));
        QVERIFY(open);
        open->trigger();
        QVERIFY(tq::test::waitUntil([&] { return showsFile(m_delegate->active(), poster); }));
        QCOMPARE(m_delegate->stores().size(), 1);
        QCOMPARE(panel.asked, QStringList{QString::fromUtf8(ApplicationOpening::PanelMessage)});
        QCOMPARE(m_delegate->active()->status(), QStringLiteral("1 page"));
        QCOMPARE(RecentDocuments::shared().urls().value(0), poster);
    }

    void cancellingThePanelOpensNothing()
    {
        PanelAnswers panel;
        appfixtures::actionTitled(m_tray->menu()->actions(), QStringLiteral("Open…"))->trigger();
        QVERIFY(tq::test::waitUntil([&] { return panel.asked.size() == 1; }));
        QTest::qWait(20);
        QCOMPARE(m_delegate->stores().size(), 1);
        QVERIFY(m_delegate->stores().first()->isVacant());
        QVERIFY(RecentDocuments::shared().urls().isEmpty());
    }

    // A window that shows a document hands the chosen file to a new window.
    void panelOfABusyWindowOpensInAnotherWindow()
    {
        PanelAnswers panel;
        const QUrl first = document(QStringLiteral("first.lq"));
        const QUrl second = document(QStringLiteral("second.lq"));
        m_delegate->openURLs({first});
        QVERIFY(tq::test::waitUntil([&] { return showsFile(m_delegate->active(), first); }));
        DocumentStore* busy = m_delegate->active();

        panel.answers = {second.toLocalFile()};
        chooseOpenInMenu(*busy);
        QVERIFY(tq::test::waitUntil([&] { return m_delegate->stores().size() == 2 && showsFile(m_delegate->stores().last(), second); }));
        QCOMPARE(busy->url(), first);
        QCOMPARE(RecentDocuments::shared().urls(), (QList<QUrl>{second, first}));
    }

    // A file that cannot be read leaves the window as it was, says why and beeps.
    void unreadableFileBeeps()
    {
        int beeps = 0;
        Beep::setRinger([&beeps] { ++beeps; });
        const QString path = m_folder.filePath(QStringLiteral("broken.lq"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a document");
        file.close();
        m_delegate->openURLs({QUrl::fromLocalFile(path)});
        QVERIFY(tq::test::waitUntil([&] { return beeps == 1; }));
        DocumentStore* store = m_delegate->active();
        QVERIFY(store);
        QVERIFY(!store->isLoading());
        QVERIFY(store->url().isEmpty());
        QVERIFY(!store->status().isEmpty());
        QVERIFY(!store->status().startsWith(QStringLiteral("Opening")));
        QVERIFY(RecentDocuments::shared().urls().isEmpty());
    }

    // Choosing a file that another window shows brings that window forward instead.
    void fileOpenElsewhereComesToTheFront()
    {
        PanelAnswers panel;
        const QUrl first = document(QStringLiteral("first.lq"));
        const QUrl second = document(QStringLiteral("second.lq"));
        m_delegate->openURLs({first, second});
        QVERIFY(tq::test::waitUntil([&] {
            const QList<DocumentStore*> stores = m_delegate->stores();
            return stores.size() == 2 && showsFile(stores[0], first) && showsFile(stores[1], second);
        }));
        DocumentStore* showingFirst = m_delegate->stores()[0];
        DocumentStore* showingSecond = m_delegate->stores()[1];
        QCOMPARE(m_delegate->active(), showingSecond);

        panel.answers = {first.toLocalFile()};
        chooseOpenInMenu(*showingSecond);
        QVERIFY(tq::test::waitUntil([&] { return m_delegate->active() == showingFirst; }));
        QCOMPARE(m_delegate->stores().size(), 2);
        QVERIFY(m_delegate->pendingURLs().isEmpty());
        QCOMPARE(showingSecond->url(), second);
    }

    // Neither the panel of an untouched window nor a drop on it opens a file another
    // window shows.
    void vacantWindowLeavesAnOpenFileToItsWindow_data()
    {
        QTest::addColumn<bool>("dropped");
        QTest::newRow("Open panel") << false;
        QTest::newRow("dropped file") << true;
    }

    void vacantWindowLeavesAnOpenFileToItsWindow()
    {
        QFETCH(bool, dropped);
        PanelAnswers panel;
        const QUrl first = document(QStringLiteral("first.lq"));
        m_delegate->openURLs({first});
        QVERIFY(tq::test::waitUntil([&] { return showsFile(m_delegate->active(), first); }));
        DocumentStore* showing = m_delegate->active();
        m_delegate->newDocumentWindow();
        DocumentStore* vacant = m_delegate->stores().last();
        QVERIFY(vacant != showing && vacant->isVacant());
        QCOMPARE(m_delegate->active(), vacant);

        if (dropped) {
            vacant->acceptDropped(first);
        } else {
            panel.answers = {first.toLocalFile()};
            chooseOpenInMenu(*vacant);
        }
        QVERIFY(tq::test::waitUntil([&] { return m_delegate->active() == showing; }));
        QTest::qWait(20);
        QVERIFY(vacant->isVacant());
        QCOMPARE(m_delegate->stores().size(), 2);
    }

    // The real Open panel starts in the folder of the window's document, offers every
    // readable kind at once first, then each kind, then any file, under its title.
    void openPanelOffersEveryReadableKind()
    {
        const QUrl poster = document(QStringLiteral("poster.lq"));
        m_delegate->openURLs({poster});
        QVERIFY(tq::test::waitUntil([&] { return showsFile(m_delegate->active(), poster); }));
        dialogdriver::Seen seen;
        dialogdriver::answerNextDialog(QString(), &seen);
        QCOMPARE(ApplicationOpening::chooseFile(*m_delegate->active()), std::nullopt);
        QVERIFY(seen.shown);
        QCOMPARE(seen.title, QString::fromUtf8(ApplicationOpening::PanelMessage));
        QCOMPARE(seen.folder, QFileInfo(m_folder.path()).absoluteFilePath());
        QCOMPARE(seen.nameFilters,
                 QStringList({"All readable files (*.lq *.svg *.sketch *.fig *.png *.jpg *.jpeg *.gif *.tif *.tiff "
                              "*.heic *.heif *.webp *.bmp)",
                              "Tavelquill documents (*.lq)", "SVG drawings (*.svg)", "Sketch files (*.sketch)",
                              "Figma files (*.fig)",
                              "Pictures (*.png *.jpg *.jpeg *.gif *.tif *.tiff *.heic *.heif *.webp *.bmp)",
                              "All files (*)"}));
        QCOMPARE(seen.selectedFilter, seen.nameFilters.first());
    }

    // Ctrl+N at once after a launch that brought a document back opens a window that
    // stays, with the keys: the launch's rule for spare empty windows is not for it.
    void newWindowRightAfterALaunchStays()
    {
        const QUrl poster = document(QStringLiteral("poster.lq"));
        const QString sessionKey = QString::fromLatin1(AppDelegate::SessionKey);
        Defaults::standard().set(sessionKey, QStringList{poster.toLocalFile()});
        m_delegate->services().openDocumentWindow();
        m_delegate->restoreAtLaunch();
        Defaults::standard().remove(sessionKey);
        QVERIFY(tq::test::waitUntil([&] { return showsFile(m_delegate->active(), poster); }));
        WindowTabbing::Host* host = WindowTabbing::hostOf(windowOf(m_delegate->active()));
        QVERIFY(host);
        QApplication::setActiveWindow(host);
        QVERIFY(QTest::qWaitForWindowActive(host));

        QTest::keyClick(host, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(m_delegate->stores().size(), 2);
        QPointer<DocumentWindow> asked = windowOf(m_delegate->stores().last());
        QVERIFY(asked && asked->store().isVacant());
        QTest::qWait(50);
        QVERIFY(asked);
        QCOMPARE(m_delegate->stores().size(), 2);
        QCOMPARE(WindowTabbing::keyDocumentWindow(), asked.data());
        QCOMPARE(m_delegate->active(), &asked->store());
    }

    // A slab of nodes stays cleared ahead whatever a selection asks for, so the first node a
    // pool needs (the first layer of the session, or the first after a rest gave the slabs
    // back) is not cleared on the thread that makes it.
    void preparingKeepsASlabReadyForTheFirstLayer()
    {
        Application::prepare();
        SlotPool::keepSpare(0);
        QVERIFY(SlotPool::spareAim() >= 1);
        QTRY_VERIFY(SlotPool::spareSlabs() >= 1);
        SlotPool::trimAll();
        SlotPool& fresh = SlotPool::forSize<4032>();
        const std::size_t mappedBefore = SlotPool::slabsMappedHere();
        void* slot = fresh.allocate();
        QCOMPARE(SlotPool::slabsMappedHere(), mappedBefore);
        QCOMPARE(fresh.slabCount(), std::size_t(1));
        fresh.release(slot);
        // Taken spares are made up again behind it.
        QTRY_VERIFY(SlotPool::spareSlabs() >= 1);
    }

    // Closing the last window (its close button) leaves the event loop running.
    void closingTheLastWindowKeepsTheApplicationRunning()
    {
        Application::prepare();
        m_delegate->newDocumentWindow();
        QCOMPARE(m_delegate->stores().size(), 1);
        QPointer<WindowTabbing::Host> host = WindowTabbing::hostOf(windowOf(m_delegate->stores().first()));
        QVERIFY(host);
        QTimer::singleShot(0, host.data(), [&host] { host->close(); });
        QTimer::singleShot(300, [] { QCoreApplication::exit(7); });
        QCOMPARE(QApplication::exec(), 7);
        QVERIFY(m_delegate->stores().isEmpty());
        QVERIFY(!host || !host->isVisible());
    }
};

TQ_TEST_MAIN(TestApplicationOpening)
#include "tst_applicationopening.moc"
