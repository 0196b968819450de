/*
 * Exercises SingleInstance from both ends. First, encode and decode are checked as plain functions
 * on one-line JSON messages that carry a "urls" list. Then a listening instance is fed raw bytes
 * through a local socket by the send helper, and spies count its openRequested and reopenRequested
 * signals. An empty list asks for a reopen, a non-empty one asks to open those URLs, and each
 * accepted message is answered with "ok\n". Later cases leave a stale socket file, or a fake busy
 * server, at socketPath(), so that listen and forward have to deal with them.
 */
#include "tests/support/TestSupport.h"

#include "platform/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTimer>

// The single-instance channel: message format, hand-over, hostile input, stale sockets.
class TestSingleInstance : public QObject {
    Q_OBJECT
private:
    // Sends raw bytes from an asynchronous client and returns what came back.
    static QByteArray send(const QByteArray& bytes)
    {
        QLocalSocket socket;
        socket.connectToServer(SingleInstance::socketPath());
        // connectToServer is asynchronous, so the state is polled for up to 3000 ms. On failure
        // the helper returns a marker that no expected answer equals, so the comparison fails
        // instead of hanging.
        if (!tq::test::waitUntil([&] { return socket.state() == QLocalSocket::ConnectedState; }, 3000))
            return "not connected";
        socket.write(bytes);
        QByteArray answer;
        // Reading stops at the first newline or when the server closes the connection. A listener
        // that drops the client without answering therefore gives an empty array, which
        // hostileInputIsDropped expects.
        tq::test::waitUntil([&] {
            answer += socket.readAll();
            return answer.contains('\n') || socket.state() == QLocalSocket::UnconnectedState;
        }, 3000);
        // The last readAll picks up bytes that arrived after the final poll.
        return answer + socket.readAll();
    }

private Q_SLOTS:
    void decode_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("count");
        QTest::newRow("files") << QByteArray("{\"urls\":[\"file:///tmp/a.lq\",\"file:///tmp/b%20c.svg\"]}") << true << 2;
        QTest::newRow("reopen") << QByteArray("{\"urls\":[]}") << true << 0;
        QTest::newRow("callback") << QByteArray("{\"urls\":[\"tavelquill://auth?code=1\"]}") << true << 1;
        // Only absolute URLs pass. A relative name, a non-string entry, a urls value that is not a
        // list, non-JSON text and a bare array each make decode return no value, rather than a
        // shorter list.
        QTest::newRow("relative") << QByteArray("{\"urls\":[\"a.lq\"]}") << false << 0;
        QTest::newRow("not a string") << QByteArray("{\"urls\":[3]}") << false << 0;
        QTest::newRow("no list") << QByteArray("{\"urls\":\"file:///a\"}") << false << 0;
        QTest::newRow("not json") << QByteArray("open /tmp/a.lq") << false << 0;
        QTest::newRow("array") << QByteArray("[]") << false << 0;
    }
    void decode()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, valid);
        QFETCH(int, count);
        const std::optional<QList<QUrl>> urls = SingleInstance::decode(line);
        QCOMPARE(urls.has_value(), valid);
        if (urls)
            QCOMPARE(urls->size(), count);
    }

    void encodeRoundTrips()
    {
        // The path holds a non-ASCII letter, a space and a '#', and the callback has a query. The
        // round trip therefore shows that encode escapes them and still emits exactly one line.
        const QList<QUrl> urls{QUrl::fromLocalFile(QStringLiteral("/tmp/ä b#1.lq")), QUrl(QStringLiteral("tavelquill://x?y=z"))};
        const QByteArray line = SingleInstance::encode(urls);
        QVERIFY(line.endsWith('\n'));
        QCOMPARE(line.count('\n'), 1);
        QCOMPARE(SingleInstance::decode(line), std::optional(urls));
    }

    void listenerTakesFilesAndReopens()
    {
        SingleInstance instance;
        QVERIFY(instance.listen());
        QSignalSpy opened(&instance, &SingleInstance::openRequested);
        QSignalSpy reopened(&instance, &SingleInstance::reopenRequested);
        const QUrl a = QUrl::fromLocalFile(QStringLiteral("/tmp/a.lq"));
        QCOMPARE(send(SingleInstance::encode({a})), QByteArray("ok\n"));
        // The count is read straight after send returns, so the signal has been emitted by the
        // time the answer arrives.
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0][0].value<QList<QUrl>>(), QList<QUrl>{a});
        QCOMPARE(send(SingleInstance::encode({})), QByteArray("ok\n"));
        QCOMPARE(reopened.size(), 1);

        SingleInstance second;
        // A second instance cannot listen while the first one holds the path.
        QVERIFY(!second.listen());
    }

    void hostileInputIsDropped_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("garbage line") << QByteArray("\x01\x02 nonsense\n");
        // This message is longer than MaxMessageBytes and has no newline, so the listener has to
        // give up on its size rather than wait for the line to end.
        QTest::newRow("endless line") << QByteArray(SingleInstance::MaxMessageBytes + 10, 'x');
    }
    void hostileInputIsDropped()
    {
        QFETCH(QByteArray, bytes);
        SingleInstance instance;
        QVERIFY(instance.listen());
        QSignalSpy opened(&instance, &SingleInstance::openRequested);
        QSignalSpy reopened(&instance, &SingleInstance::reopenRequested);
        QCOMPARE(send(bytes), QByteArray());
        QCOMPARE(opened.size() + reopened.size(), 0);
        // The same listener still answers a valid message afterwards, so bad input ends only the
        // client that sent it.
        QCOMPARE(send(SingleInstance::encode({})), QByteArray("ok\n"));
    }

    void staleSocketFileIsReplaced()
    {
        {
            QLocalServer leftOver;
            leftOver.setSocketOptions(QLocalServer::UserAccessOption);
            QVERIFY(leftOver.listen(SingleInstance::socketPath()));
            leftOver.close();
        }
        // If closing the server removed its socket file, a plain file is put in its place, so
        // listen always meets a leftover at the path.
        QFile stale(SingleInstance::socketPath());
        if (!stale.exists()) {
            QVERIFY(stale.open(QIODevice::WriteOnly));
            stale.close();
        }
        SingleInstance instance;
        QVERIFY(instance.listen());
        QSignalSpy reopened(&instance, &SingleInstance::reopenRequested);
        QCOMPARE(send(SingleInstance::encode({})), QByteArray("ok\n"));
        QCOMPARE(reopened.size(), 1);
    }

    void forwardFailsWithNoneRunning()
    {
        // With nothing at the path, forward reports NoneRunning and never calls the waiting
        // callback.
        int waited = 0;
        QCOMPARE(SingleInstance::forward({QUrl::fromLocalFile(QStringLiteral("/tmp/a.lq"))}, [&] { ++waited; }),
                 SingleInstance::Handover::NoneRunning);
        QCOMPARE(waited, 0);
    }

    // An instance that answers late is waited for, and the caller is told once that it
    // waits; one that ends without answering is reported gone.
    void forwardWaitsForTheAnswer_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::addColumn<SingleInstance::Handover>("expected");
        QTest::newRow("late answer") << true << SingleInstance::Handover::Taken;
        QTest::newRow("ends unanswered") << false << SingleInstance::Handover::Gone;
    }
    void forwardWaitsForTheAnswer()
    {
        QFETCH(bool, answers);
        QFETCH(SingleInstance::Handover, expected);
        // Any leftover socket is cleared so that the fake busy server can listen at the path.
        QLocalServer::removeServer(SingleInstance::socketPath());
        QLocalServer busy;
        QVERIFY(busy.listen(SingleInstance::socketPath()));
        QLocalSocket* accepted = nullptr;
        QByteArray received;
        connect(&busy, &QLocalServer::newConnection, this, [&] {
            accepted = busy.nextPendingConnection();
            connect(accepted, &QLocalSocket::readyRead, this, [&] { received += accepted->readAll(); });
        });
        int waited = 0;
        const QUrl file = QUrl::fromLocalFile(QStringLiteral("/nowhere/late.lq"));
        // After 150 ms without an answer, forward calls the waiting callback once. Only 100 ms
        // after that does the fake server answer "ok\n" (Taken) or abort (Gone).
        const SingleInstance::Handover handover = SingleInstance::forward({file}, [&] {
            ++waited;
            // The instance gets to the message only after the caller was told it waits.
            QTimer::singleShot(100, this, [&] {
                if (!accepted)
                    return;
                if (answers) {
                    accepted->write("ok\n");
                    accepted->flush();
                } else {
                    accepted->abort();
                }
            });
        }, 150);
        QCOMPARE(handover, expected);
        QCOMPARE(waited, 1);
        // Either way, the message had already reached the server in full before the answer or the
        // abort.
        QCOMPARE(SingleInstance::decode(received), std::optional<QList<QUrl>>(QList<QUrl>{file}));
    }
};

TQ_TEST_CORE_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
