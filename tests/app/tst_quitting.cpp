/*
 * Tests the application delegate's quit flow with its services replaced. init builds a fresh
 * ServiceLog and AppDelegate. The delegate's autosaveNow service records each store queued for a
 * snapshot, together with the session list at that moment. Its drainRecoveryQueue service counts
 * calls, records each deadline and reports the stores in failing as not written. Tests make
 * windows through the log, then call shouldTerminate (the asking quit) or terminateWithoutAsking
 * (the signalled quit). They check the alerts shown, the answers given by index from log->answers,
 * terminating(), the snapshots queued and the stored session list. Tests that clear
 * services().alert get a real message box, answered by answerNextAlert.
 */
#include "tests/app/DelegateFixtures.h"
#include "tests/app/PictureDocument.h"
#include "tests/support/TestSupport.h"

#include "chat/ChatArchive.h"
#include "chat/ChatSession.h"
#include "core/model/Document.h"
#include "tests/support/SignedInService.h"
#include "platform/Defaults.h"

#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

// The quit question and the quit sequence: running work, session, snapshots, transcripts.
class TestQuitting : public QObject {
    Q_OBJECT
private:
    // Holds the document files made by file().
    QTemporaryDir folder;
    std::unique_ptr<ServiceLog> log;
    std::unique_ptr<AppDelegate> delegate;
    // Stores handed to autosaveNow, in the order they were queued.
    QList<DocumentStore*> snapshotsQueued;
    // Stores that drainRecoveryQueue reports as not written; setting it forces the question about
    // unwritten snapshots.
    QList<DocumentStore*> failing;
    // Calls to drainRecoveryQueue: 1 means the quit went as far as waiting on snapshots, 0 means
    // it stopped before.
    int drains = 0;
    // The deadline each drain was given.
    QList<QDeadlineTimer> deadlines;
    // The session list as it stood when each snapshot was queued.
    QList<QStringList> sessionAtSnapshot;

    // Creates or truncates an empty file in the folder and returns its local URL, so stores point
    // at a file that exists.
    QUrl file(const QString& name)
    {
        QFile out(folder.filePath(name));
        out.open(QIODevice::WriteOnly);
        return QUrl::fromLocalFile(out.fileName());
    }

    // Answers the next modal message box: a key (Escape, Return), closing it, or a click
    // on the button with that title. Waits for it to come up.
    static void answerNextAlert(const QString& how)
    {
        // The box only comes up inside shouldTerminate's modal loop, so the check repeats every 20
        // ms until a message box is the active modal widget. Any other text clicks every button
        // carrying that text.
        QTimer::singleShot(20, [how] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                answerNextAlert(how);
                return;
            }
            if (how == QLatin1String("escape"))
                QTest::keyClick(box, Qt::Key_Escape);
            else if (how == QLatin1String("return"))
                QTest::keyClick(box, Qt::Key_Return);
            else if (how == QLatin1String("close"))
                box->close();
            else
                for (QAbstractButton* button : box->buttons())
                    if (button->text() == how)
                        QTest::mouseClick(button, Qt::LeftButton);
        });
    }

private Q_SLOTS:
    // Resets every recorded value and removes the stored session, so nothing carries over from an
    // earlier test.
    void init()
    {
        snapshotsQueued.clear();
        failing.clear();
        drains = 0;
        deadlines.clear();
        sessionAtSnapshot.clear();
        Defaults::standard().remove(QString::fromLatin1(AppDelegate::SessionKey));
        log = std::make_unique<ServiceLog>();
        AppDelegate::Services services = log->services();
        // The session list is read as each snapshot is queued, so a test can see whether the
        // session was written before or after it.
        services.autosaveNow = [this](DocumentStore& store) {
            snapshotsQueued.append(&store);
            sessionAtSnapshot.append(Defaults::standard().stringListOr(QString::fromLatin1(AppDelegate::SessionKey)));
        };
        services.drainRecoveryQueue = [this](QDeadlineTimer deadline) {
            ++drains;
            deadlines.append(deadline);
            // Returns the stores listed in failing as the ones whose snapshots were not written.
            return failing;
        };
        delegate = std::make_unique<AppDelegate>(QStringList{}, services);
        delegate->reopenLastSession({});
    }
    void cleanup()
    {
        // Windows are closed while the delegate still exists.
        log->closeAll();
        delegate.reset();
    }

    // A clean document gets no snapshot and no question, yet the recovery queue is still drained
    // once and the session lists its path.
    void quitsAtOnceWithNothingRunning()
    {
        StoreWindow* window = log->makeWindow();
        window->store.setUrl(file(QStringLiteral("a.lq")));
        QVERIFY(delegate->shouldTerminate());
        QVERIFY(log->alerts.isEmpty());
        QVERIFY(delegate->terminating());
        QVERIFY(snapshotsQueued.isEmpty());
        QCOMPARE(drains, 1);
        QCOMPARE(Defaults::standard().stringListOr(QString::fromLatin1(AppDelegate::SessionKey)),
                 QStringList{window->store.url().toLocalFile()});
    }

    // answer is the index of the button chosen: 0 is Wait, 1 is Quit Anyway.
    void runningActivityAsksFirstWindowOnly_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("quits");
        QTest::newRow("Wait") << 0 << false;
        QTest::newRow("Quit Anyway") << 1 << true;
    }
    // Both windows run work, but only the first window's activity is named, in a single alert; the
    // drain happens only if the quit goes ahead.
    void runningActivityAsksFirstWindowOnly()
    {
        QFETCH(int, answer);
        QFETCH(bool, quits);
        StoreWindow* first = log->makeWindow();
        StoreWindow* second = log->makeWindow();
        second->store.chat().beginActivity(QStringLiteral("Extend Image"));
        first->store.chat().beginActivity(QStringLiteral("Remove Background"));
        log->answers = {answer};
        QCOMPARE(delegate->shouldTerminate(), quits);
        QCOMPARE(log->alerts.size(), 1);
        QCOMPARE(log->alerts[0].text, QStringLiteral("Remove Background is still running"));
        QCOMPARE(log->alerts[0].informativeText, QStringLiteral("Quitting now loses it. The credits are spent either way."));
        QCOMPARE(log->alerts[0].buttons, (QStringList{QStringLiteral("Wait"), QStringLiteral("Quit Anyway")}));
        QCOMPARE(delegate->terminating(), quits);
        QCOMPARE(drains, quits ? 1 : 0);
    }

    // The real alert: "Wait" is the default, and Escape or closing the alert any other way
    // means "Wait" too; only "Quit Anyway" quits.
    void runningWorkAlertDismissedMeansWait_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("quits");
        QTest::newRow("Escape") << QStringLiteral("escape") << false;
        QTest::newRow("closed") << QStringLiteral("close") << false;
        QTest::newRow("Return on the default") << QStringLiteral("return") << false;
        QTest::newRow("Quit Anyway") << QStringLiteral("Quit Anyway") << true;
    }
    void runningWorkAlertDismissedMeansWait()
    {
        QFETCH(QString, how);
        QFETCH(bool, quits);
        // Without an alert service the delegate shows a real message box.
        delegate->services().alert = {};
        StoreWindow* window = log->makeWindow();
        window->store.chat().beginActivity(QStringLiteral("Vectorize"));
        answerNextAlert(how);
        QCOMPARE(delegate->shouldTerminate(), quits);
        QCOMPARE(delegate->terminating(), quits);
        QCOMPARE(drains, quits ? 1 : 0);
    }

    // Escape on the question about snapshots that could not be written is its "Cancel".
    void unwrittenSnapshotAlertEscapeCancels()
    {
        delegate->services().alert = {};
        StoreWindow* window = log->makeWindow();
        window->store.setUrl(file(QStringLiteral("poster.lq")));
        window->store.setIsDirty(true);
        failing = {&window->store};
        int saves = 0;
        // Every call returns true, so saves stays 0 only if Escape did not choose Save.
        delegate->services().save = [&](DocumentStore&) { return ++saves > 0; };
        answerNextAlert(QStringLiteral("escape"));
        QVERIFY(!delegate->shouldTerminate());
        QVERIFY(!delegate->terminating());
        QCOMPARE(saves, 0);
    }

    // Dirty documents are queued in window order, and closing the windows afterwards leaves the
    // stored session as it was.
    void dirtyDocumentsGetSnapshotsAndSessionSurvivesClosing()
    {
        StoreWindow* a = log->makeWindow();
        StoreWindow* b = log->makeWindow();
        a->store.setUrl(file(QStringLiteral("a.lq")));
        b->store.setUrl(file(QStringLiteral("b.lq")));
        a->store.setIsDirty(true);
        b->store.setIsDirty(true);
        QVERIFY(delegate->shouldTerminate());
        QCOMPARE(snapshotsQueued, (QList<DocumentStore*>{&a->store, &b->store}));
        const QStringList expected{a->store.url().toLocalFile(), b->store.url().toLocalFile()};
        log->closeAll();
        QCOMPARE(Defaults::standard().stringListOr(QString::fromLatin1(AppDelegate::SessionKey)), expected);
    }

    // keepTask holds while the transcript is still to be written; the quit writes it through
    // ChatArchive and clears it.
    void pendingTranscriptIsWrittenAtQuit()
    {
        StoreWindow* window = log->makeWindow();
        window->store.setUrl(file(QStringLiteral("talk.lq")));
        ChatSession& chat = window->store.chat();
        chat.setMessages({ChatMessage(ChatRole::user, QStringLiteral("make it blue"))});
        QVERIFY(chat.keepTask());
        QVERIFY(delegate->shouldTerminate());
        QVERIFY(!chat.keepTask());
        const QList<ChatMessage> stored = ChatArchive::load(window->store.url());
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0].text, QStringLiteral("make it blue"));
    }

    // Quit Anyway during AI Draw: its board with nothing drawn on it goes as Stop would
    // take it, so it is not kept for the next launch; a document with changes of its own
    // is kept without it.
    void quitDuringAIDrawLeavesNoBoard_data()
    {
        QTest::addColumn<bool>("editedBefore");
        QTest::newRow("unchanged document") << false;
        QTest::newRow("edited document") << true;
    }
    void quitDuringAIDrawLeavesNoBoard()
    {
        QFETCH(bool, editedBefore);
        // A holding server keeps the AI Draw request unanswered; heldCount above 0 means the
        // request arrived and the board layer is on the page, making two layers.
        const std::unique_ptr<tq::test::FakeHttpServer> server = tq::test::signedInService();
        server->setHolding(true);
        StoreWindow* window = log->makeWindow();
        DocumentStore& store = window->store;
        openPicture(store, file(QStringLiteral("drawing.lq")));
        if (editedBefore)
            store.edit({QStringLiteral("pic")}, QStringLiteral("Move"), std::nullopt,
                       [](Layer& layer) { layer.frame.translate(10, 0); });
        store.setSelection({QStringLiteral("pic")});
        store.aiDrawSelection();
        QVERIFY(tq::test::waitUntil([&] { return server->heldCount() > 0; }));
        QCOMPARE(store.page()->layers.size(), 2);

        // Answer 1 is Quit Anyway: the board goes, leaving one layer, and the document is dirty
        // and snapshotted only when it was edited before.
        log->answers = {1};
        QVERIFY(delegate->shouldTerminate());
        QCOMPARE(log->alerts.size(), 1);
        QCOMPARE(log->alerts[0].text, QStringLiteral("AI Draw is still running"));
        QCOMPARE(store.page()->layers.size(), 1);
        QCOMPARE(store.isDirty(), editedBefore);
        QCOMPARE(snapshotsQueued, editedBefore ? QList<DocumentStore*>{&store} : QList<DocumentStore*>{});
        QCOMPARE(ChatArchive::load(store.url()).last().text, QStringLiteral("AI Draw stopped when Tavelquill closed."));
    }

    // A snapshot that could not be written: Save saves and quits, Quit Anyway quits,
    // Cancel stays (and the session may be written again).
    void unwrittenSnapshotAsks_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("saves");
        QTest::addColumn<bool>("quits");
        QTest::newRow("Save, saved") << 0 << true << true;
        QTest::newRow("Save, not saved") << 0 << false << false;
        QTest::newRow("Quit Anyway") << 1 << false << true;
        QTest::newRow("Cancel") << 2 << false << false;
    }
    // Answers 0, 1 and 2 are Save, Quit Anyway and Cancel; save is called only for Save, and a
    // failed save keeps the application running.
    void unwrittenSnapshotAsks()
    {
        QFETCH(int, answer);
        QFETCH(bool, saves);
        QFETCH(bool, quits);
        StoreWindow* window = log->makeWindow();
        window->store.setUrl(file(QStringLiteral("poster.lq")));
        window->store.setIsDirty(true);
        failing = {&window->store};
        QList<DocumentStore*> saved;
        delegate->services().save = [&](DocumentStore& store) {
            saved.append(&store);
            return saves;
        };
        log->answers = {answer};
        QCOMPARE(delegate->shouldTerminate(), quits);
        QCOMPARE(log->alerts.size(), 1);
        QCOMPARE(log->alerts[0].buttons, (QStringList{QStringLiteral("Save"), QStringLiteral("Quit Anyway"), QStringLiteral("Cancel")}));
        QVERIFY(log->alerts[0].text.contains(QStringLiteral("“poster.lq”")));
        QCOMPARE(saved.size(), answer == 0 ? 1 : 0);
        QCOMPARE(delegate->terminating(), quits);
    }

    // The signalled quit shows no alert despite the running work, queues the snapshot and goes on
    // terminating, yet returns false because the snapshot was not written.
    void terminationSignalNeverAsks()
    {
        StoreWindow* window = log->makeWindow();
        window->store.setIsDirty(true);
        window->store.chat().beginActivity(QStringLiteral("Vectorize"));
        failing = {&window->store};
        QVERIFY(!delegate->terminateWithoutAsking());
        QVERIFY(log->alerts.isEmpty());
        QCOMPARE(snapshotsQueued, QList<DocumentStore*>{&window->store});
        QVERIFY(delegate->terminating());
    }

    // The snapshots of unsaved work are on their way before the quit writes anything
    // else: the session list is written after them.
    void unsavedWorkComesFirst()
    {
        // The stored session starts as "earlier", so a snapshot queued before the session is
        // written sees that value.
        Defaults::standard().set(QString::fromLatin1(AppDelegate::SessionKey), QStringList{QStringLiteral("earlier")});
        StoreWindow* window = log->makeWindow();
        window->store.setUrl(file(QStringLiteral("first.lq")));
        window->store.setIsDirty(true);
        QVERIFY(delegate->terminateWithoutAsking());
        QCOMPARE(sessionAtSnapshot, QList<QStringList>{QStringList{QStringLiteral("earlier")}});
        QCOMPARE(Defaults::standard().stringListOr(QString::fromLatin1(AppDelegate::SessionKey)),
                 QStringList{window->store.url().toLocalFile()});
    }

    // A quit nobody is asked about waits for its snapshots only until its deadline (then
    // says whether all were kept); a quit the user asked for waits however long they take.
    void onlyAQuitWithoutQuestionsIsBounded_data()
    {
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("kept");
        QTest::newRow("asked, kept") << true << true;
        QTest::newRow("signalled, kept") << false << true;
        QTest::newRow("signalled, not kept in time") << false << false;
    }
    // The signalled quit is given 1500 ms; the asked quit's drain gets a deadline that never
    // expires.
    void onlyAQuitWithoutQuestionsIsBounded()
    {
        QFETCH(bool, asked);
        QFETCH(bool, kept);
        StoreWindow* window = log->makeWindow();
        window->store.setIsDirty(true);
        if (!kept)
            failing = {&window->store};
        const bool quits = asked ? delegate->shouldTerminate() : delegate->terminateWithoutAsking(QDeadlineTimer(1500));
        QCOMPARE(quits, kept);
        QCOMPARE(deadlines.size(), 1);
        QCOMPARE(deadlines[0].isForever(), asked);
        if (!asked)
            QVERIFY(deadlines[0].remainingTime() <= 1500);
        QVERIFY(log->alerts.isEmpty());
    }

    // This delegate takes the log's services without the autosaveNow and drain replacements, so
    // dirty work leads to a question, and answer 2 keeps the application running.
    void withoutRecoveryServiceDirtyWorkIsAskedAbout()
    {
        AppDelegate bare({}, log->services());
        StoreWindow* window = log->makeWindow();
        window->store.setIsDirty(true);
        log->answers = {2};
        QVERIFY(!bare.shouldTerminate());
        QCOMPARE(log->alerts.size(), 1);
    }
};

TQ_TEST_MAIN(TestQuitting)
#include "tst_quitting.moc"
