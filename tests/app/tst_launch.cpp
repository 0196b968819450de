#include "tests/app/AppFixtures.h"
#include "tests/support/TestSupport.h"

#include "core/source/TavelquillFile.h"
#include "document/DocumentStore.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

#include <sys/stat.h>
#include <memory>

// Starts the real executable headless, as a user's desktop would.
class TestLaunch : public QObject {
    Q_OBJECT
private:
    // A running instance with its output gathered as it comes.
    struct Running {
        std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
        QByteArray output;

        bool waitFor(const QByteArray& text, int timeoutMs = 30000)
        {
            return tq::test::waitUntil([&] {
                output += process->readAll();
                return output.contains(text);
            }, timeoutMs);
        }
        bool stop(int timeoutMs = 20000)
        {
            ::kill(static_cast<pid_t>(process->processId()), SIGTERM);
            const bool finished = process->waitForFinished(timeoutMs);
            output += process->readAll();
            return finished && process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
        }
    };

    QTemporaryDir folder;

    // The recovery folder the launched application uses (the test's own paths are in
    // test mode, the child's are not).
    static QString childRecoveryFolder()
    {
        return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Tavelquill/Recovery");
    }
    // The launched application's settings file (its session list, its recent documents).
    static QString childSettingsFile()
    {
        return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/com.tavelquill.Tavelquill.json");
    }
    // No snapshots and no session: a launch shows only what it is given. The settings
    // keep the agent server off, so a launched instance never takes the port of the
    // user's own copy or of another test run.
    static void forgetEarlierLaunches()
    {
        QDir(childRecoveryFolder()).removeRecursively();
        QDir().mkpath(QFileInfo(childSettingsFile()).absolutePath());
        QFile settings(childSettingsFile());
        if (!settings.open(QIODevice::WriteOnly | QIODevice::Truncate) || settings.write(R"({"mcp.enabled": false})") < 0)
            qFatal("cannot write the launched application's settings");
    }
    static QStringList layerNamesOfOnlySnapshot()
    {
        const QList<DocumentStore::Recovery> found = DocumentStore::pendingRecoveries();
        if (found.size() != 1)
            return {QStringLiteral("snapshots: %1").arg(found.size())};
        const Result<TavelquillFile::Contents> contents = TavelquillFile::readFile(found[0].snapshot);
        if (!contents || contents->document.pages.isEmpty())
            return {QStringLiteral("unreadable")};
        QStringList names;
        for (const Layer& layer : contents->document.pages[0].layers)
            names.append(layer.name);
        return names;
    }

    // A one-page native document in the test's folder.
    QString writeDocument(const QString& name)
    {
        const QString path = folder.filePath(name);
        if (!appfixtures::writeOnePageDocument(path))
            qFatal("cannot write the test document");
        return path;
    }

    // Whether a stopped instance read `path` once and showed one document window.
    static bool openedOnceInOneWindow(const Running& running, const QString& path)
    {
        const QByteArray quoted = "\"" + path.toUtf8() + "\"";
        return running.output.count(QByteArray("opening " + quoted)) == 1
            && running.output.count("document window shown") == 1;
    }

    static std::unique_ptr<Running> start(const QStringList& arguments)
    {
        auto running = std::make_unique<Running>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.tavelquill.Tavelquill.app.info=true"));
        running->process->setProcessEnvironment(environment);
        running->process->setProcessChannelMode(QProcess::MergedChannels);
        running->process->start(tq::test::executablePath(), arguments);
        return running;
    }

private Q_SLOTS:
    void initTestCase()
    {
        forgetEarlierLaunches();
        DocumentStore::installAutosave();
        DocumentStore::setRecoveryDirOverride(childRecoveryFolder());
    }

    void informationWithoutDisplay_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("expected");
        QTest::newRow("version") << QStringLiteral("--version") << QStringLiteral("Tavelquill 0.");
        QTest::newRow("help") << QStringLiteral("--help") << QStringLiteral("[FILE...]");
        QTest::newRow("short help") << QStringLiteral("-h") << QStringLiteral("--version");
    }

    // A terminal with no window system still gets the text and a clean exit.
    void informationWithoutDisplay()
    {
        QFETCH(QString, option);
        QFETCH(QString, expected);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        process.setProcessEnvironment(environment);
        process.start(tq::test::executablePath(), {option});
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QVERIFY2(QString::fromUtf8(process.readAllStandardOutput()).contains(expected),
                 qPrintable(expected));
    }

    void showsWindowAndQuitsOnSigterm()
    {
        std::unique_ptr<Running> first = start({});
        QVERIFY(first->waitFor("window shown: \"Untitled\""));
        QVERIFY(first->stop());
        QVERIFY(first->output.contains("termination requested by signal"));
        QVERIFY(first->output.contains("quit confirmed"));
    }

    // The desktop entry starts "tavelquill tavelquill://…" for a sign-in callback: the
    // running instance takes it as a callback, never as a document to open.
    void signInCallbackGoesToTheRunningInstance()
    {
        std::unique_ptr<Running> first = start({});
        QVERIFY(first->waitFor("window shown: \"Untitled\""));
        QProcess second;
        second.start(tq::test::executablePath(), {QStringLiteral("tavelquill://oauth/tavelquill.token?code=forged")});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(first->waitFor("a sign-in callback arrived with no sign-in waiting for it"));
        QVERIFY(!first->output.contains("registered store; now 2"));
        QVERIFY(first->stop());
    }

    void secondLaunchHandsFileToFirst()
    {
        std::unique_ptr<Running> first = start({});
        QVERIFY(first->waitFor("window shown: \"Untitled\""));
        const QString path = writeDocument(QStringLiteral("handed over.lq"));
        std::unique_ptr<Running> second = start({path});
        QVERIFY(second->process->waitForFinished(20000));
        QCOMPARE(second->process->exitCode(), 0);
        second->output += second->process->readAll();
        QVERIFY2(second->output.contains("handed 1 files to the running instance"), second->output.constData());
        QVERIFY(!second->output.contains("window shown"));
        QVERIFY(first->waitFor(("opening \"" + path + "\"").toUtf8()));
        QVERIFY2(first->waitFor("status: \"1 page\" of \"handed over.lq\""), first->output.constData());
        QVERIFY(first->stop());
        forgetEarlierLaunches();
    }

    // Unsaved work outlives both an orderly quit (SIGTERM writes its snapshot) and a
    // kill: each launch restores it.
    void unsavedWorkSurvivesQuitAndKill()
    {
        {
            DocumentStore edited;
            Document document;
            document.pages.append(Page(QStringLiteral("Page 1")));
            edited.adopt(document, {});
            Layer layer(LayerKind::makeGroup());
            layer.name = QStringLiteral("Kept Work");
            layer.frame = QRectF(10, 10, 50, 50);
            edited.addLayer(layer, QStringLiteral("Add Group"));
            QVERIFY(edited.isDirty());
            QVERIFY(edited.autosaveNow().result());
            DocumentStore::drainRecoveryQueue();
        }
        QCOMPARE(layerNamesOfOnlySnapshot(), QStringList{QStringLiteral("Kept Work")});

        std::unique_ptr<Running> first = start({});
        QVERIFY(first->waitFor("status: \"Restored unsaved work\""));
        QVERIFY2(first->stop(), first->output.constData());
        QVERIFY2(first->output.contains("quit confirmed; 1 unsaved documents kept for recovery"), first->output.constData());
        QCOMPARE(layerNamesOfOnlySnapshot(), QStringList{QStringLiteral("Kept Work")});

        const QString before = DocumentStore::pendingRecoveries().value(0).snapshot;
        std::unique_ptr<Running> second = start({});
        QVERIFY(second->waitFor("status: \"Restored unsaved work\""));
        // The restored document is recorded again under its new window's name.
        QVERIFY(tq::test::waitUntil([&] {
            const QList<DocumentStore::Recovery> found = DocumentStore::pendingRecoveries();
            return found.size() == 1 && found[0].snapshot != before;
        }));
        second->process->kill();
        QVERIFY(second->process->waitForFinished(20000));
        QCOMPARE(layerNamesOfOnlySnapshot(), QStringList{QStringLiteral("Kept Work")});

        // A kill in the middle of writing the settings can leave an empty lock file
        // beside them; it must not hold up the next launch.
        QFile leftover(childSettingsFile() + QStringLiteral(".lock"));
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.close();
        std::unique_ptr<Running> third = start({});
        QVERIFY(third->waitFor("status: \"Restored unsaved work\""));
        QVERIFY2(third->stop(), third->output.constData());
    }

    // A file named at launch opens in the launch window; the same file handed over by
    // a second launch brings that window forward and is not read again.
    void launchWithFileOpensItOnce()
    {
        forgetEarlierLaunches();
        const QString path = writeDocument(QStringLiteral("poster.lq"));
        std::unique_ptr<Running> first = start({path});
        QVERIFY2(first->waitFor("status: \"1 page\" of \"poster.lq\""), first->output.constData());

        std::unique_ptr<Running> second = start({path});
        QVERIFY(second->process->waitForFinished(20000));
        QCOMPARE(second->process->exitCode(), 0);
        const QByteArray quoted = "\"" + path.toUtf8() + "\"";
        QVERIFY2(first->waitFor("already open, to the front: " + quoted), first->output.constData());
        QVERIFY(first->stop());
        QVERIFY2(openedOnceInOneWindow(*first, path), first->output.constData());
        // The session this launch wrote would reopen the file in later launches.
        forgetEarlierLaunches();
    }

    // A file the last session left open and also named at launch opens once: the
    // session's restore finds it being opened in the launch window.
    void fileOfTheLastSessionNamedAtLaunchOpensOnce()
    {
        forgetEarlierLaunches();
        const QString path = writeDocument(QStringLiteral("again.lq"));
        std::unique_ptr<Running> first = start({path});
        QVERIFY2(first->waitFor("status: \"1 page\" of \"again.lq\""), first->output.constData());
        QVERIFY2(first->stop(), first->output.constData());

        std::unique_ptr<Running> second = start({path});
        QVERIFY2(second->waitFor("status: \"1 page\" of \"again.lq\""), second->output.constData());
        QVERIFY2(second->stop(), second->output.constData());
        QVERIFY2(openedOnceInOneWindow(*second, path), second->output.constData());
        forgetEarlierLaunches();
    }

    // A document edited and killed, then named at launch, opens once: as its restored
    // unsaved work, not beside it as the file last saved.
    void fileWithUnsavedWorkNamedAtLaunchOpensOnce()
    {
        forgetEarlierLaunches();
        const QString path = writeDocument(QStringLiteral("unsaved.lq"));
        {
            DocumentStore edited;
            const Result<TavelquillFile::Contents> contents = TavelquillFile::readFile(path);
            QVERIFY(contents.ok());
            edited.adopt(contents->document, {});
            edited.setUrl(QUrl::fromLocalFile(path));
            Layer layer(LayerKind::makeGroup());
            layer.name = QStringLiteral("Unsaved Work");
            layer.frame = QRectF(10, 10, 50, 50);
            edited.addLayer(layer, QStringLiteral("Add Group"));
            QVERIFY(edited.autosaveNow().result());
            DocumentStore::drainRecoveryQueue();
        }
        // The file was saved well before the snapshot was written.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        file.close();

        std::unique_ptr<Running> running = start({path});
        QVERIFY2(running->waitFor("status: \"Restored unsaved work on unsaved.lq\""), running->output.constData());
        QVERIFY2(running->stop(), running->output.constData());
        QCOMPARE(running->output.count("document window shown"), 1);
        QVERIFY2(!running->output.contains(QByteArray("opening \"" + path.toUtf8() + "\"")), running->output.constData());
        QCOMPARE(layerNamesOfOnlySnapshot().count(QStringLiteral("Unsaved Work")), 1);
        forgetEarlierLaunches();
    }

    // While the running instance cannot answer (stopped here, as a long open or layout
    // would hold it), a second launch with a file waits for it and says so rather than
    // opening the file in a window of its own; once the instance answers, it alone opens
    // the file, and a later request for the same file brings its window forward.
    void secondLaunchWaitsForABusyInstance()
    {
        forgetEarlierLaunches();
        std::unique_ptr<Running> first = start({});
        QVERIFY(first->waitFor("window shown: \"Untitled\""));
        const QString path = writeDocument(QStringLiteral("waited for.lq"));
        const auto firstID = static_cast<pid_t>(first->process->processId());
        QCOMPARE(::kill(firstID, SIGSTOP), 0);
        std::unique_ptr<Running> second = start({path});
        const bool told = second->waitFor("waiting for it to answer");
        const bool stillWaiting = second->process->state() == QProcess::Running;
        ::kill(firstID, SIGCONT);
        QVERIFY2(told, second->output.constData());
        QVERIFY(stillWaiting);
        QVERIFY(second->process->waitForFinished(20000));
        second->output += second->process->readAll();
        QCOMPARE(second->process->exitCode(), 0);
        QVERIFY2(second->output.contains("handed 1 files to the running instance"), second->output.constData());
        QVERIFY(!second->output.contains("window shown"));
        QVERIFY2(first->waitFor("status: \"1 page\" of \"waited for.lq\""), first->output.constData());

        std::unique_ptr<Running> late = start({path});
        QVERIFY(late->process->waitForFinished(20000));
        QCOMPARE(late->process->exitCode(), 0);
        const QByteArray quoted = "\"" + path.toUtf8() + "\"";
        QVERIFY2(first->waitFor("already open, to the front: " + quoted), first->output.constData());
        QVERIFY(first->stop());
        QVERIFY2(openedOnceInOneWindow(*first, path), first->output.constData());
        forgetEarlierLaunches();
    }

    void fileThatIsNoRegularFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("device");
        QTest::newRow("FIFO") << QStringLiteral("y.svg") << QString();
        QTest::newRow("endless device") << QStringLiteral("zero.svg") << QStringLiteral("/dev/zero");
    }

    // A FIFO never gets a writer and /dev/zero never ends: opening either shows why it
    // cannot be read, and the application still quits at once.
    void fileThatIsNoRegularFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, device);
        forgetEarlierLaunches();
        const QString path = folder.filePath(name);
        QFile::remove(path);
        if (device.isEmpty())
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            QVERIFY(QFile::link(device, path));
        std::unique_ptr<Running> running = start({path});
        QVERIFY2(running->waitFor("cannot be read: it is not a regular file."), running->output.constData());
        QVERIFY2(running->stop(5000), running->output.constData());
        QVERIFY(running->output.contains("quit confirmed"));
        QFile::remove(path);
        forgetEarlierLaunches();
    }
};

TQ_TEST_CORE_MAIN(TestLaunch)
#include "tst_launch.moc"
