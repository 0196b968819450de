#include "tests/support/TestSupport.h"

#include "platform/WebPage.h"

#include <QFile>
#include <QTemporaryDir>

// Opening web pages: the desktop's opener is started off the main thread, and the
// answer comes back on the caller's thread.
class TestWebPage : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;
    QByteArray m_path;

    // An opener named xdg-open first on the path that writes what it was given to a file.
    QString fakeOpener()
    {
        const QString program = m_folder.filePath(QStringLiteral("xdg-open"));
        QFile file(program);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write("#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/opened.tmp\"\n"
                   "mv \"$(dirname \"$0\")/opened.tmp\" \"$(dirname \"$0\")/opened\"\n");
        file.close();
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        return program;
    }

    QByteArray opened() const
    {
        QFile file(m_folder.filePath(QStringLiteral("opened")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        QVERIFY(!fakeOpener().isEmpty());
        m_path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(m_folder.path()) + ':' + m_path);
    }
    void cleanupTestCase() { qputenv("PATH", m_path); }
    void init() { QFile::remove(m_folder.filePath(QStringLiteral("opened"))); }

    // The page goes to the desktop's opener, started on a thread of its own: the call
    // returns before the answer, which comes through the event loop.
    void thePageGoesToTheDesktopOpener()
    {
        const QUrl page(QStringLiteral("https://example.com/credits?from=app&x=%20y"));
        std::optional<bool> answer;
        WebPage::open(page, this, [&answer](bool opened) { answer = opened; });
        QVERIFY(!answer);
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 30000);
        QVERIFY(*answer);
        QTRY_COMPARE_WITH_TIMEOUT(opened(), page.toEncoded(), 30000);
    }

    // An answer for a caller that is gone by then is dropped.
    void aGoneCallerHearsNothing()
    {
        bool heard = false;
        {
            QObject caller;
            WebPage::open(QUrl(QStringLiteral("https://example.com/")), &caller, [&heard](bool) { heard = true; });
        }
        QTRY_VERIFY_WITH_TIMEOUT(!opened().isEmpty(), 30000);
        QTest::qWait(50);
        QVERIFY(!heard);
    }

    void anInvalidPageOpensNothing()
    {
        std::optional<bool> answer;
        WebPage::open(QUrl(), this, [&answer](bool opened) { answer = opened; });
        QCOMPARE(answer, std::optional<bool>(false));
    }
};

TQ_TEST_MAIN(TestWebPage)
#include "tst_webpage.moc"
