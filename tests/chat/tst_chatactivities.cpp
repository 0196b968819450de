/*
 * Tests how ChatSession runs assistant activities: beginActivity appends a running message and
 * registers an optional Stop callback, note and noteProgress add step lines, and endActivity or
 * stopRunning close the activity. Each case builds its own session, but Defaults::standard() and
 * the static WebPage and ChatOffers hooks are process-wide. That is why init resets the chat flags
 * before every case, and why the offer test restores the hooks when it finishes. Other cases cover
 * error messages from problem and the offer chips that sessions attach to messages.
 */
#include "chat/ChatOffers.h"
#include "chat/ChatSession.h"
#include "platform/Defaults.h"
#include "platform/WebPage.h"
#include "tests/support/TestSupport.h"

#include <QSignalSpy>

class TestChatActivities : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before every case. beginActivity and problem switch showChat on and chatCollapsed off
    // in the shared defaults, so without this reset the checks that those flags flipped could pass
    // on values left by an earlier case.
    void init()
    {
        Defaults::standard().set(QStringLiteral("showChat"), false);
        Defaults::standard().set(QStringLiteral("chatCollapsed"), true);
    }

    void beginActivityAppendsARunningMessageAndShowsTheChat()
    {
        ChatSession chat;
        int stops = 0;
        // The returned id names this activity in every later call, and the lambda becomes its Stop
        // handler; counting calls shows how often Stop really ran.
        const QUuid id = chat.beginActivity(QStringLiteral("Vectorize"), [&] { ++stops; });
        QCOMPARE(chat.messages().size(), 1);
        const ChatMessage& message = chat.messages().first();
        QCOMPARE(message.id, id);
        QCOMPARE(message.role, ChatRole::assistant);
        QCOMPARE(message.text, QStringLiteral("Vectorize"));
        QVERIFY(message.activity);
        QVERIFY(message.running);
        QVERIFY(message.steps.isEmpty());
        // No noun was passed, so the message starts with the noun "changes", which endActivity may
        // later replace.
        QCOMPARE(message.appliedNoun, QStringLiteral("changes"));
        QCOMPARE(chat.runningTitle(), std::optional<QString>(QStringLiteral("Vectorize")));
        QCOMPARE(Defaults::standard().boolValue(QStringLiteral("showChat")), std::optional<bool>(true));
        QCOMPARE(Defaults::standard().boolValue(QStringLiteral("chatCollapsed")), std::optional<bool>(false));
        // stopHandler() with no id hands back a running activity's callback; calling it once must
        // run the lambda exactly once.
        QVERIFY(chat.stopHandler());
        chat.stopHandler()();
        QCOMPARE(stops, 1);
    }

    void noteSkipsEmptyAndRepeatedLines()
    {
        ChatSession chat;
        const QUuid id = chat.beginActivity(QStringLiteral("Remove"));
        // Only the step just before is compared: the second "Sending" and the empty string are
        // dropped, but "Sending" after "Waiting" is kept, giving three steps.
        chat.note(id, QStringLiteral("Sending"));
        chat.note(id, QStringLiteral("Sending"));
        chat.note(id, QString());
        QCOMPARE(chat.messages().first().steps, QStringList{QStringLiteral("Sending")});
        chat.note(id, QStringLiteral("Waiting"));
        chat.note(id, QStringLiteral("Sending"));
        QCOMPARE(chat.messages().first().steps, (QStringList{"Sending", "Waiting", "Sending"}));
    }

    void noteProgress_data()
    {
        QTest::addColumn<QStringList>("calls"); // "p:<line>" progress with the prefix, "n:<line>" a note
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QStringList>("steps");
        // A progress line replaces the last step when that step starts with the prefix: "Folded
        // 10%" is appended, then "Folded 20%" and "Folded 30%" each overwrite it, leaving one
        // step.
        QTest::newRow("one line that keeps changing")
            << QStringList{"p:Folded 10%", "p:Folded 20%", "p:Folded 30%"} << "Folded " << QStringList{"Folded 30%"};
        // After the note, the last step "Simplifying" lacks the prefix, so "Folded 20%" is
        // appended and "Folded 30%" then overwrites it, giving three steps.
        QTest::newRow("a note in between starts a new line")
            << QStringList{"p:Folded 10%", "n:Simplifying", "p:Folded 20%", "p:Folded 30%"} << "Folded "
            << QStringList{"Folded 10%", "Simplifying", "Folded 30%"};
        QTest::newRow("equal line replaces itself") << QStringList{"p:Folded 10%", "p:Folded 10%"} << "Folded "
                                                    << QStringList{"Folded 10%"};
        // Every line starts with an empty prefix, so "Step two" overwrites "Tracing" even though
        // the two are unrelated.
        QTest::newRow("empty prefix replaces any last step")
            << QStringList{"n:Tracing", "p:Step two"} << "" << QStringList{"Step two"};
        // With no step yet there is nothing to replace, so the first progress line is appended.
        QTest::newRow("first progress line is appended") << QStringList{"p:Folded 5%"} << "Folded "
                                                         << QStringList{"Folded 5%"};
        // An empty progress line is dropped even with an empty prefix, where it would otherwise
        // overwrite "Folded 5%".
        QTest::newRow("empty line is ignored") << QStringList{"p:Folded 5%", "p:"} << "" << QStringList{"Folded 5%"};
    }

    void noteProgress()
    {
        QFETCH(QStringList, calls);
        QFETCH(QString, prefix);
        QFETCH(QStringList, steps);
        ChatSession chat;
        const QUuid id = chat.beginActivity(QStringLiteral("Punch Out"));
        // The two-character tag picks the call, and mid(2) strips it so only the step text reaches
        // the session.
        for (const QString& call : calls) {
            if (call.startsWith(QLatin1String("p:")))
                chat.noteProgress(id, call.mid(2), prefix);
            else
                chat.note(id, call.mid(2));
        }
        QCOMPARE(chat.messages().first().steps, steps);
    }

    void endActivity_data()
    {
        QTest::addColumn<bool>("failed");
        QTest::addColumn<int>("role");
        // The role is carried as an int and compared as an int against the ended message's role.
        QTest::newRow("success") << false << int(ChatRole::assistant);
        QTest::newRow("failure") << true << int(ChatRole::error);
    }

    void endActivity()
    {
        QFETCH(bool, failed);
        QFETCH(int, role);
        ChatSession chat;
        const QUuid id = chat.beginActivity(QStringLiteral("AI Draw"), [] {});
        chat.note(id, QStringLiteral("Pass 1"));
        // endActivity takes the summary text, the list of applied lines, the noun and the failed
        // flag; a failed run turns the message into an error instead of an assistant reply.
        chat.endActivity(id, QStringLiteral("Drew 12 layers."), {QStringLiteral("Added “Sky”")}, QStringLiteral("layers"),
                         failed);
        const ChatMessage& message = chat.messages().first();
        QCOMPARE(int(message.role), role);
        QVERIFY(!message.running);
        QVERIFY(message.activity);
        QCOMPARE(message.text, QStringLiteral("Drew 12 layers."));
        QCOMPARE(message.applied, QStringList{QStringLiteral("Added “Sky”")});
        QCOMPARE(message.appliedNoun, QStringLiteral("layers"));
        // Steps noted while running survive the end, and the activity flag stays set, so the
        // message still renders as an activity.
        QCOMPARE(message.steps, QStringList{QStringLiteral("Pass 1")});
        // Ending the only running activity leaves no Stop handler and no running title.
        QVERIFY(!chat.stopHandler());
        QCOMPARE(chat.runningTitle(), std::nullopt);
    }

    void callsNamingAnUnknownIdChangeNothing()
    {
        ChatSession chat;
        const QUuid id = chat.beginActivity(QStringLiteral("Extend"), [] {});
        const QUuid unknown = QUuid::createUuid();
        // The spy counts messagesChanged emissions, so zero proves each call with an unknown id
        // left the list untouched.
        QSignalSpy changes(&chat, &ChatSession::messagesChanged);
        chat.note(unknown, QStringLiteral("x"));
        chat.noteProgress(unknown, QStringLiteral("x"), QString());
        chat.offerCredits(unknown);
        chat.offerSettings(unknown);
        chat.declineOffer(unknown);
        QCOMPARE(changes.count(), 0);
        QVERIFY(chat.stopHandler());
        // Ending an id that names no message must not end the real activity, which stays running
        // with its handler.
        chat.endActivity(unknown, QStringLiteral("Done."), {}, QStringLiteral("changes"), false);
        QCOMPARE(changes.count(), 0);
        // stopHandler(id) looks up one activity's handler, unlike the no-argument form, which
        // picks from all running ones.
        QVERIFY(chat.stopHandler(id));
        QVERIFY(chat.messages().first().running);
        QCOMPARE(chat.messages().first().id, id);
    }

    // Two AI Draws at once: each keeps its own Stop, whatever the other does.
    void everyRunningActivityKeepsItsOwnStop()
    {
        ChatSession chat;
        QStringList stopped;
        const QUuid first = chat.beginActivity(QStringLiteral("AI Draw"), [&] { stopped << "first"; });
        const QUuid second = chat.beginActivity(QStringLiteral("AI Draw"), [&] { stopped << "second"; });
        const QUuid quiet = chat.beginActivity(QStringLiteral("Remove"));
        // An activity begun without a callback has no handler at all.
        QVERIFY(!chat.stopHandler(quiet));
        // stop(id) runs that activity's handler once and drops it, so the repeat at the next
        // stop(second) calls nothing and first is left alone.
        chat.stop(second);
        QCOMPARE(stopped, QStringList{QStringLiteral("second")});
        QVERIFY(!chat.stopHandler(second));
        chat.stop(second);
        QCOMPARE(stopped, QStringList{QStringLiteral("second")});
        // Ending second does not disturb first, whose handler is still there to run.
        chat.endActivity(second, QStringLiteral("Stopped."), {}, QStringLiteral("changes"), false);
        QVERIFY(chat.stopHandler(first));
        chat.stop(first);
        QCOMPARE(stopped, (QStringList{QStringLiteral("second"), QStringLiteral("first")}));
        // first's handler was used up by stop, and quiet never had one, so no running activity
        // offers a Stop.
        QVERIFY(!chat.stopHandler());
    }

    void anEndedActivitysStopGoes()
    {
        ChatSession chat;
        int stops = 0;
        const QUuid first = chat.beginActivity(QStringLiteral("Vectorize"), [&] { ++stops; });
        const QUuid second = chat.beginActivity(QStringLiteral("Extend"), [&] { stops += 10; });
        chat.endActivity(first, QStringLiteral("Traced 3 paths"), {}, QStringLiteral("paths"), false);
        QVERIFY(!chat.stopHandler(first));
        // Ending first removed its handler, so stop(first) is a no-op, while the general handler
        // now belongs to second and adds 10.
        chat.stop(first);
        QCOMPARE(stops, 0);
        chat.stopHandler()();
        QCOMPARE(stops, 10);
        // Clearing the conversation takes the running activity's Stop with it.
        chat.setMessages({});
        QVERIFY(!chat.stopHandler(second));
        QVERIFY(!chat.stopHandler());
    }

    // A run that hears of its Stop after the activity ended (the window closed) keeps
    // the activity's result.
    void anActivityEndsOnce()
    {
        ChatSession chat;
        const QUuid id = chat.beginActivity(QStringLiteral("Vectorize"), [] {});
        chat.endActivity(id, QStringLiteral("Vectorize stopped when the window closed."), {}, QStringLiteral("changes"),
                         true);
        // The second end is ignored because the message is no longer running: the error text and
        // role from the first end stay.
        chat.endActivity(id, QStringLiteral("Stopped."), {}, QStringLiteral("changes"), false);
        QCOMPARE(chat.messages().first().text, QStringLiteral("Vectorize stopped when the window closed."));
        QCOMPARE(chat.messages().first().role, ChatRole::error);
    }

    void stopRunningStopsAndEndsEveryRunningActivity()
    {
        ChatSession chat;
        QStringList stopped;
        const QUuid done = chat.beginActivity(QStringLiteral("Remove"), [&] { stopped << "remove"; });
        chat.endActivity(done, QStringLiteral("Removed it"), {}, QStringLiteral("changes"), false);
        const QUuid vectorize = chat.beginActivity(QStringLiteral("Vectorize"), [&] { stopped << "vectorize"; });
        chat.note(vectorize, QStringLiteral("Tracing the picture"));
        const QUuid extend = chat.beginActivity(QStringLiteral("Extend"));
        // stopRunning calls the handler of each still-running activity, then ends it as an error
        // whose text is its title plus the given suffix, e.g. "Vectorize" + " stopped when the
        // window closed.". The finished Remove keeps its text and its spent handler is not called,
        // and Extend ends even without a handler.
        chat.stopRunning(QStringLiteral(" stopped when the window closed."));
        QCOMPARE(stopped, QStringList{QStringLiteral("vectorize")});
        QCOMPARE(chat.runningTitle(), std::nullopt);
        const QList<ChatMessage>& messages = chat.messages();
        QCOMPARE(messages.at(0).text, QStringLiteral("Removed it"));
        QCOMPARE(messages.at(0).role, ChatRole::assistant);
        QCOMPARE(messages.at(1).text, QStringLiteral("Vectorize stopped when the window closed."));
        QCOMPARE(messages.at(1).role, ChatRole::error);
        QCOMPARE(messages.at(1).steps, QStringList{QStringLiteral("Tracing the picture")});
        QCOMPARE(messages.at(2).id, extend);
        QCOMPARE(messages.at(2).text, QStringLiteral("Extend stopped when the window closed."));
        QVERIFY(!messages.at(2).running);
    }

    void problemAppendsAnErrorAndLeavesTheStopSlot()
    {
        ChatSession chat;
        chat.beginActivity(QStringLiteral("Vectorize"), [] {});
        // The flag is switched off after beginActivity so the check below shows problem itself
        // turns the chat back on.
        Defaults::standard().set(QStringLiteral("showChat"), false);
        // problem appends a plain error message, not an activity, and returns its id; the running
        // Vectorize keeps its Stop handler.
        const QUuid id = chat.problem(QStringLiteral("Vectorize works on a picture. Nothing is selected."));
        QCOMPARE(chat.messages().size(), 2);
        const ChatMessage& message = chat.messages().last();
        QCOMPARE(message.id, id);
        QCOMPARE(message.role, ChatRole::error);
        QVERIFY(!message.activity);
        QVERIFY(chat.stopHandler());
        QCOMPARE(Defaults::standard().boolValue(QStringLiteral("showChat")), std::optional<bool>(true));
    }

    void paidRetryRemovesItsChipThenRuns()
    {
        ChatSession chat;
        // With no messages there is nothing to hang the chip on, so the offer is discarded.
        chat.offerPaidRemove(QStringLiteral("Try with the model"), QString(), [] {});
        QVERIFY(chat.messages().isEmpty());

        const QUuid id = chat.beginActivity(QStringLiteral("Remove"));
        chat.endActivity(id, QStringLiteral("Removed."), {}, QStringLiteral("changes"), false);
        bool chipGoneWhenRun = false;
        // The chip lands on the ended activity's message; the lambda checks, at the moment it
        // runs, whether the chip is already gone.
        chat.offerPaidRemove(QStringLiteral("Try with the model"), QStringLiteral("0.4 credits"),
                             [&] { chipGoneWhenRun = !chat.messages().first().offer.has_value(); });
        const std::optional<Offer> offer = chat.messages().first().offer;
        QVERIFY(offer);
        QCOMPARE(offer->label, QStringLiteral("Try with the model"));
        QCOMPARE(offer->note, QStringLiteral("0.4 credits"));
        // Running the offer removes the chip first and only then calls the retry, so the retry
        // sees a message without an offer.
        chat.messages().first().offer->run();
        QVERIFY(chipGoneWhenRun);
    }

    void paidRetryRunsWhenTheSessionIsGone()
    {
        // Allocated on the heap so it can be deleted before the offer runs.
        auto* chat = new ChatSession;
        chat->problem(QStringLiteral("Remove failed."));
        bool ran = false;
        chat->offerPaidRemove(QStringLiteral("Retry"), QString(), [&] { ran = true; });
        // A copy of the run function outlives the session and must still reach the retry callback
        // after delete.
        const std::function<void()> run = chat->messages().first().offer->run;
        delete chat;
        run();
        QVERIFY(ran);
    }

    void offersReplaceAndReachOutside()
    {
        QList<QUrl> opened;
        // Swapping the opener collects requested pages instead of opening them; returning true
        // reports the page as opened.
        WebPage::setOpener([&](const QUrl& page) {
            opened << page;
            return true;
        });
        int settingsShown = 0;
        // The credits page is the service address followed by "/credits", as the comparison below
        // shows.
        ChatOffers::setServiceAddress([] { return QStringLiteral("http://127.0.0.1:9"); });
        ChatOffers::setSettingsOpener([&] { ++settingsShown; });

        ChatSession chat;
        const QUuid id = chat.problem(QStringLiteral("Sign in to use Vectorize."));
        // Running the settings offer calls the settings opener but leaves the chip on the message.
        chat.offerSettings(id);
        QCOMPARE(chat.messages().first().offer->label, QStringLiteral("Open Settings…"));
        chat.messages().first().offer->run();
        QCOMPARE(settingsShown, 1);
        QVERIFY(chat.messages().first().offer);

        // offerCredits replaces the settings chip on the same message; a copy is taken so run can
        // be called on it directly.
        chat.offerCredits(id);
        const Offer credits = *chat.messages().first().offer;
        QCOMPARE(credits.label, QStringLiteral("Buy credits"));
        QVERIFY(credits.note.isEmpty());
        credits.run();
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1:9/credits"))});

        // declineOffer removes the chip without running it.
        chat.declineOffer(id);
        QVERIFY(!chat.messages().first().offer);
        // The hooks are static, so they are reset here to keep later cases from reaching these
        // lambdas and their dangling captures.
        WebPage::setOpener({});
        ChatOffers::setServiceAddress({});
        ChatOffers::setSettingsOpener({});
    }

    void clearingTheConversationEndsTheQuitWarning()
    {
        ChatSession chat;
        chat.problem(QStringLiteral("Earlier."));
        chat.beginActivity(QStringLiteral("AI Draw"));
        chat.beginActivity(QStringLiteral("Punch Out"));
        // The title reported is the earlier of the two running activities, and the error message
        // from problem never counts.
        QCOMPARE(chat.runningTitle(), std::optional<QString>(QStringLiteral("AI Draw")));
        chat.setMessages({});
        QCOMPARE(chat.runningTitle(), std::nullopt);
    }
};

TQ_TEST_CORE_MAIN(TestChatActivities)
#include "tst_chatactivities.moc"
