#include "tests/app/DelegateFixtures.h"
#include "tests/support/TestSupport.h"

#include "platform/Defaults.h"

#include <QDateTime>
#include <QLocale>
#include <QTemporaryDir>

#include <memory>

// Choosing crash-recovery snapshots at launch by their dates and handing them to
// vacant windows, beside the documents of the last session.
class TestRecoveryRestore : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> folder;
    QStringList discarded;
    QList<QPair<DocumentStore*, QString>> restored;
    // Yesterday at noon: every time after it the tests use falls on yesterday, even when
    // they run across midnight, so a time is always shown with its date.
    const QDateTime base = QDateTime(QDate::currentDate().addDays(-1), QTime(12, 0));

    // A file whose modification time is `seconds` after the base time.
    QString fileAt(const QString& name, int seconds)
    {
        const QString path = folder->filePath(name);
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write("x");
        out.flush();
        out.setFileTime(base.addSecs(seconds), QFileDevice::FileModificationTime);
        return path;
    }
    AppDelegate::RecoverySnapshot snapshot(const QString& name, int seconds, const std::optional<QString>& original)
    {
        AppDelegate::RecoverySnapshot entry;
        entry.snapshotPath = fileAt(name, seconds);
        if (original)
            entry.original = QUrl::fromLocalFile(folder->filePath(*original));
        entry.restore = [this, name, original](DocumentStore& store) {
            restored.append({&store, name});
            store.setUrl(original ? QUrl::fromLocalFile(folder->filePath(*original)) : QUrl());
            store.setIsDirty(true);
        };
        entry.discard = [this, name] { discarded.append(name); };
        entry.restoreBeside = [this, name](DocumentStore& store) {
            restored.append({&store, name + QStringLiteral(" beside")});
            store.setIsDirty(true);
        };
        return entry;
    }

private Q_SLOTS:
    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        discarded.clear();
        restored.clear();
        Defaults::standard().remove(QString::fromLatin1(AppDelegate::SessionKey));
    }

    // Each row: document files (name, time; time < 0: no file), snapshots (name, time,
    // document or "" for untitled), and the snapshots restored and discarded.
    void choosesSnapshotsByDate_data()
    {
        QTest::addColumn<QVariantMap>("files");
        QTest::addColumn<QStringList>("snapshots");
        QTest::addColumn<QStringList>("restoredNames");
        QTest::addColumn<QStringList>("discardedNames");
        QTest::addColumn<int>("filesOpened"); // files opened as saved beside restored work
        QTest::newRow("newer than its file")
            << QVariantMap{{"a.lq", 10}} << QStringList{"s1:20:a.lq"} << QStringList{"s1"} << QStringList{} << 0;
        // Work older than its file is never deleted unseen: it comes back untitled beside it.
        QTest::newRow("file saved after the snapshot: beside it")
            << QVariantMap{{"a.lq", 30}} << QStringList{"s1:20:a.lq"} << QStringList{"s1 beside"} << QStringList{} << 1;
        QTest::newRow("same time: beside it")
            << QVariantMap{{"a.lq", 20}} << QStringList{"s1:20:a.lq"} << QStringList{"s1 beside"} << QStringList{} << 1;
        // Where the snapshot recorded the file it knew, that decides, not the dates.
        QTest::newRow("touched, recorded as changed: beside it")
            << QVariantMap{{"a.lq", 10}} << QStringList{"s1:20:a.lq:changed"} << QStringList{"s1 beside"} << QStringList{} << 1;
        QTest::newRow("dated later, recorded as the same file: restored")
            << QVariantMap{{"a.lq", 30}} << QStringList{"s1:20:a.lq:same"} << QStringList{"s1"} << QStringList{} << 0;
        // The file's window shows the newer work, the older work untitled beside it.
        QTest::newRow("two of one file, one beside it")
            << QVariantMap{{"a.lq", 30}} << QStringList{"s1:20:a.lq", "s2:40:a.lq"} << QStringList{"s2", "s1 beside"} << QStringList{} << 0;
        QTest::newRow("file gone: kept")
            << QVariantMap{} << QStringList{"s1:20:a.lq"} << QStringList{"s1"} << QStringList{} << 0;
        QTest::newRow("two of one file: newer wins")
            << QVariantMap{{"a.lq", 10}} << QStringList{"s1:20:a.lq", "s2:25:a.lq"} << QStringList{"s2"} << QStringList{"s1"} << 0;
        QTest::newRow("two of one file: older listed second loses")
            << QVariantMap{{"a.lq", 10}} << QStringList{"s1:25:a.lq", "s2:20:a.lq"} << QStringList{"s1"} << QStringList{"s2"} << 0;
        QTest::newRow("equal dates keep the first")
            << QVariantMap{{"a.lq", 10}} << QStringList{"s1:20:a.lq", "s2:20:a.lq"} << QStringList{"s1"} << QStringList{"s2"} << 0;
        QTest::newRow("untitled never stale, first")
            << QVariantMap{{"a.lq", 10}} << QStringList{"s1:20:a.lq", "u1:0:", "u2:0:"} << QStringList{"u1", "u2", "s1"} << QStringList{} << 0;
    }
    void choosesSnapshotsByDate()
    {
        QFETCH(QVariantMap, files);
        QFETCH(QStringList, snapshots);
        QFETCH(QStringList, restoredNames);
        QFETCH(QStringList, discardedNames);
        QFETCH(int, filesOpened);
        for (auto it = files.begin(); it != files.end(); ++it)
            fileAt(it.key(), it.value().toInt());
        QList<AppDelegate::RecoverySnapshot> entries;
        for (const QString& row : snapshots) {
            const QStringList parts = row.split(QLatin1Char(':'));
            entries.append(snapshot(parts[0], parts[1].toInt(), parts[2].isEmpty() ? std::nullopt : std::optional(parts[2])));
            if (parts.size() > 3)
                entries.last().fileUnchanged = parts[3] == QLatin1String("same");
        }
        ServiceLog log;
        AppDelegate::Services services = log.services();
        services.pendingRecoveries = [&] { return entries; };
        AppDelegate delegate({}, services);
        log.makeWindow();
        delegate.restoreAtLaunch();
        QCOMPARE(discarded, discardedNames);
        QStringList restoredInOrder;
        for (const auto& entry : restored)
            restoredInOrder.append(entry.second);
        QCOMPARE(restoredInOrder, restoredNames);
        // The file of work restored beside it opens too, as saved, unless newer work on it
        // is restored into its window.
        QCOMPARE(log.opened.size(), filesOpened);
        QCOMPARE(log.windows.size(), std::max<qsizetype>(1, restoredNames.size() + log.opened.size()));
        log.closeAll();
    }

    // Work older than its file (the file touched after a crash) is told of at launch, once.
    void workBesideItsFileIsToldOf()
    {
        const QString a = fileAt(QStringLiteral("a.lq"), 30);
        Defaults::standard().set(QString::fromLatin1(AppDelegate::SessionKey), QStringList{a});
        ServiceLog log;
        AppDelegate::Services services = log.services();
        services.pendingRecoveries = [&] { return QList<AppDelegate::RecoverySnapshot>{snapshot("s1", 20, QStringLiteral("a.lq"))}; };
        AppDelegate delegate({}, services);
        log.makeWindow();
        delegate.listRecoveries();
        delegate.restoreAtLaunch();
        QVERIFY(tq::test::waitUntil([&] { return !log.alerts.isEmpty(); }));
        QCOMPARE(log.alerts.size(), 1);
        QCOMPARE(log.alerts[0].text, QStringLiteral("Unsaved changes to “a.lq” are older than the file"));
        QVERIFY(log.alerts[0].informativeText.contains(QStringLiteral("untitled document")));
        QCOMPARE(discarded, QStringList());
        QCOMPARE(restored.size(), 1);
        QCOMPARE(log.opened.size(), 1);
        QCOMPARE(log.opened[0].second.toLocalFile(), a);
        QVERIFY(restored[0].first != log.opened[0].first);
        log.closeAll();
    }

    // A file is known by what it is, not by how its path is spelled: the session naming it
    // through a linked folder does not open it beside its restored work.
    void linkedFolderOpensOnceFromSnapshot()
    {
        const QString a = fileAt(QStringLiteral("a.lq"), 10);
        QVERIFY(QFile::link(folder->path(), folder->filePath(QStringLiteral("alias"))));
        Defaults::standard().set(QString::fromLatin1(AppDelegate::SessionKey),
                                 QStringList{folder->filePath(QStringLiteral("alias/a.lq"))});
        ServiceLog log;
        AppDelegate::Services services = log.services();
        services.pendingRecoveries = [&] {
            return QList<AppDelegate::RecoverySnapshot>{snapshot("s1", 20, QStringLiteral("a.lq")),
                                                        snapshot("s2", 25, QStringLiteral("alias/a.lq"))};
        };
        AppDelegate delegate({}, services);
        StoreWindow* launch = log.makeWindow();
        delegate.restoreAtLaunch();
        QVERIFY(log.opened.isEmpty());
        QCOMPARE(discarded, QStringList{QStringLiteral("s1")});
        QCOMPARE(restored.size(), 1);
        QCOMPARE(restored.first().first, &launch->store);
        QCOMPARE(restored.first().second, QStringLiteral("s2"));
        QCOMPARE(log.windows.size(), 1);
        QVERIFY(!a.isEmpty());
        log.closeAll();
    }

    void snapshotOfSessionDocumentOpensOnceFromSnapshot()
    {
        const QString a = fileAt(QStringLiteral("a.lq"), 10);
        Defaults::standard().set(QString::fromLatin1(AppDelegate::SessionKey), QStringList{a});
        ServiceLog log;
        AppDelegate::Services services = log.services();
        services.pendingRecoveries = [&] { return QList<AppDelegate::RecoverySnapshot>{snapshot("s1", 20, QStringLiteral("a.lq"))}; };
        AppDelegate delegate({}, services);
        StoreWindow* launch = log.makeWindow();
        delegate.restoreAtLaunch();
        QVERIFY(log.opened.isEmpty());
        QCOMPARE(restored.size(), 1);
        QCOMPARE(restored.first().first, &launch->store);
        QCOMPARE(launch->store.url().toLocalFile(), a);
        QVERIFY(launch->store.isDirty());
        QCOMPARE(log.requested, 0);
        log.closeAll();
    }

    void namedFileWithUnsavedWorkOpensOnce_data()
    {
        QTest::addColumn<QString>("named");
        QTest::addColumn<bool>("readAsSaved"); // the file was opened before its recovery was known
        QTest::newRow("as launching finished") << QStringLiteral("launch") << false;
        QTest::newRow("before the restore, window shown") << QStringLiteral("before") << true;
        QTest::newRow("before the restore, window on its way") << QStringLiteral("before, no window") << false;
        QTest::newRow("after the restore") << QStringLiteral("after") << false;
    }

    // A file named at launch whose unsaved work is in the recovery folder opens once: the
    // restored work is the file's one window, whichever comes first.
    void namedFileWithUnsavedWorkOpensOnce()
    {
        QFETCH(QString, named);
        QFETCH(bool, readAsSaved);
        const QString a = fileAt(QStringLiteral("a.lq"), 10);
        ServiceLog log;
        log.showAtOnce = named != QStringLiteral("before, no window");
        AppDelegate::Services services = log.services();
        services.pendingRecoveries = [&] { return QList<AppDelegate::RecoverySnapshot>{snapshot("s1", 20, QStringLiteral("a.lq"))}; };
        AppDelegate delegate({}, services);
        StoreWindow* launch = log.showAtOnce ? log.makeWindow() : nullptr;
        if (named == QStringLiteral("launch")) {
            delegate.didFinishLaunching(); // the restore itself follows on the next turn
            delegate.openURLs({QUrl::fromLocalFile(a)});
            QVERIFY(tq::test::waitUntil([&] { return delegate.sessionRestoreComplete(); }));
        } else {
            if (named != QStringLiteral("after"))
                delegate.openURLs({QUrl::fromLocalFile(a)});
            delegate.restoreAtLaunch();
            if (named == QStringLiteral("after"))
                delegate.openURLs({QUrl::fromLocalFile(a)});
        }
        if (!launch) {
            QCOMPARE(log.requested, 1);
            launch = log.makeWindow(); // the window asked for comes on screen
        }
        QCOMPARE(restored.size(), 1);
        QCOMPARE(restored.first().first, &launch->store);
        QCOMPARE(launch->store.url().toLocalFile(), a);
        QVERIFY(launch->store.isDirty());
        QCOMPARE(log.windows.size(), 1);
        QCOMPARE(log.requested, log.showAtOnce ? 0 : 1);
        QCOMPARE(log.opened.size(), readAsSaved ? 1 : 0);
        QVERIFY(discarded.isEmpty());
        QVERIFY(delegate.pendingURLs().isEmpty() && delegate.pendingRecoveries().isEmpty());
        log.closeAll();
    }

    void filesHandedOverAtLaunchComeBeforeSession()
    {
        const QString a = fileAt(QStringLiteral("a.lq"), 10);
        const QString b = fileAt(QStringLiteral("b.lq"), 10);
        Defaults::standard().set(QString::fromLatin1(AppDelegate::SessionKey), QStringList{a});
        ServiceLog log;
        log.showAtOnce = false;
        AppDelegate delegate({}, log.services());
        delegate.openURLs({QUrl::fromLocalFile(b)});
        QCOMPARE(log.requested, 1);
        delegate.restoreAtLaunch();
        QCOMPARE(log.requested, 2);
        log.makeWindow();
        log.makeWindow();
        QCOMPARE(log.opened.size(), 2);
        QCOMPARE(log.opened[0].second.toLocalFile(), b);
        QCOMPARE(log.opened[1].second.toLocalFile(), a);
        log.closeAll();
    }

    // Work an earlier quit could not keep is told of once, after the restore, in one
    // alert; an earlier copy that is restored is named with its time, one that is not
    // (its file was saved since) is not mentioned. Each record is forgotten after the
    // alert was seen.
    void workAQuitCouldNotKeepIsToldOf_data()
    {
        QTest::addColumn<QStringList>("unkept"); // name:earlier snapshot ("": none); "Untitled" had no file
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("detail");
        const QString ended = QStringLiteral("Tavelquill ended before they were written to the recovery folder");
        QTest::newRow("none") << QStringList{} << QString() << QString();
        QTest::newRow("no earlier copy") << QStringList{"poster.lq:"}
            << QStringLiteral("Unsaved changes to “poster.lq” couldn't be kept") << ended + QStringLiteral(", and no earlier copy was kept.");
        QTest::newRow("earlier copy restored") << QStringList{"poster.lq:s1"}
            << QStringLiteral("Unsaved changes to “poster.lq” couldn't be kept")
            << ended + QStringLiteral(". Its window shows the copy kept at %1.");
        // An earlier copy older than the file is not deleted: it shows beside the file.
        QTest::newRow("earlier copy older than the file") << QStringList{"poster.lq:s0"}
            << QStringLiteral("Unsaved changes to “poster.lq” couldn't be kept")
            << ended + QStringLiteral(". Its window shows the copy kept at %1.");
        QTest::newRow("untitled") << QStringList{"Untitled:"}
            << QStringLiteral("Unsaved changes to an untitled document couldn't be kept") << ended + QStringLiteral(", and no earlier copy was kept.");
        QTest::newRow("two documents, one copy") << QStringList{"Untitled:", "poster.lq:s1"}
            << QStringLiteral("Unsaved changes to 2 documents couldn't be kept")
            << ended + QStringLiteral(": “poster.lq” and an untitled document. The window of one of them shows a copy kept earlier.");
        QTest::newRow("three untitled, all copies") << QStringList{"Untitled:u1", "Untitled:u2", "Untitled:u3"}
            << QStringLiteral("Unsaved changes to 3 documents couldn't be kept")
            << ended + QStringLiteral(": 3 untitled documents. Their windows show the copies kept earlier.");
    }
    void workAQuitCouldNotKeepIsToldOf()
    {
        QFETCH(QStringList, unkept);
        QFETCH(QString, text);
        QFETCH(QString, detail);
        fileAt(QStringLiteral("poster.lq"), 10);
        const QList<AppDelegate::RecoverySnapshot> entries{snapshot("s0", 5, QStringLiteral("poster.lq")),
            snapshot("s1", 20, QStringLiteral("poster.lq")), snapshot("u1", 21, std::nullopt),
            snapshot("u2", 22, std::nullopt), snapshot("u3", 23, std::nullopt)};
        QStringList forgotten;
        QList<AppDelegate::UnkeptWork> notes;
        for (const QString& row : unkept) {
            const QStringList parts = row.split(QLatin1Char(':'));
            AppDelegate::UnkeptWork work;
            work.name = parts[0];
            work.hasFile = work.name != QLatin1String("Untitled");
            if (!parts[1].isEmpty()) {
                work.snapshotPath = folder->filePath(parts[1]);
                work.snapshotTime = QFileInfo(*work.snapshotPath).lastModified();
            }
            work.forget = [&forgotten, row] { forgotten.append(row); };
            notes.append(work);
        }
        ServiceLog log;
        AppDelegate::Services services = log.services();
        services.pendingRecoveries = [&] { return entries; };
        services.unkeptWork = [&] { return notes; };
        bool forgottenBeforeTheAlert = false;
        services.alert = [&](const AppDelegate::Alert& alert) {
            log.alerts.append(alert);
            if (alert.text.endsWith(QLatin1String("couldn't be kept")))
                forgottenBeforeTheAlert = !forgotten.isEmpty();
            return 0;
        };
        AppDelegate delegate({}, services);
        log.makeWindow();
        delegate.restoreAtLaunch();
        QVERIFY(log.alerts.isEmpty()); // not before the windows are handed out
        // s0 is older than its file: restored beside it, and told of in an alert of its own.
        QCOMPARE(restored.size(), 5);
        QVERIFY(tq::test::waitUntil([&] { return forgotten.size() == unkept.size(); }));
        QCoreApplication::processEvents();
        QVERIFY(!forgottenBeforeTheAlert);
        QVERIFY(tq::test::waitUntil([&] { return !log.alerts.isEmpty(); }));
        QCOMPARE(log.alerts.last().text, QStringLiteral("Unsaved changes to “poster.lq” are older than the file"));
        if (unkept.isEmpty()) {
            QCOMPARE(log.alerts.size(), 1);
        } else {
            QCOMPARE(log.alerts.size(), 2);
            QCOMPARE(log.alerts[0].text, text);
            // The copy is from yesterday: its date is named with its time.
            const QString copy = unkept.last().section(QLatin1Char(':'), 1);
            const QString time = QLocale().toString(
                QFileInfo(folder->filePath(copy.isEmpty() ? QStringLiteral("s1") : copy)).lastModified(), QLocale::ShortFormat);
            QCOMPARE(log.alerts[0].informativeText, detail.contains(QLatin1String("%1")) ? detail.arg(time) : detail);
            QCOMPARE(log.alerts[0].buttons, QStringList{QStringLiteral("OK")});
        }
        QCOMPARE(forgotten, unkept);
        log.closeAll();
    }

    // A file named at launch takes its earlier copy at once, before the restore runs: the
    // alert about work a quit could not keep still says its window shows that copy.
    void namedFileWithUnkeptWorkShowsItsEarlierCopy()
    {
        const QString poster = fileAt(QStringLiteral("poster.lq"), 10);
        const QList<AppDelegate::RecoverySnapshot> entries{snapshot("s1", 20, QStringLiteral("poster.lq"))};
        AppDelegate::UnkeptWork work;
        work.name = QStringLiteral("poster.lq");
        work.hasFile = true;
        work.snapshotPath = folder->filePath(QStringLiteral("s1"));
        work.snapshotTime = QFileInfo(*work.snapshotPath).lastModified();
        bool forgotten = false;
        work.forget = [&forgotten] { forgotten = true; };
        ServiceLog log;
        AppDelegate::Services services = log.services();
        services.pendingRecoveries = [&] { return entries; };
        services.unkeptWork = [&] { return QList<AppDelegate::UnkeptWork>{work}; };
        AppDelegate delegate({}, services);
        StoreWindow* launch = log.makeWindow();
        delegate.didFinishLaunching();
        delegate.openURLs({QUrl::fromLocalFile(poster)});
        QCOMPARE(restored.size(), 1); // handed out before the restore
        QCOMPARE(restored.first().first, &launch->store);
        QVERIFY(tq::test::waitUntil([&] { return forgotten; }));
        QCOMPARE(log.alerts.size(), 1);
        const QString time = QLocale().toString(work.snapshotTime, QLocale::ShortFormat);
        QVERIFY2(log.alerts[0].informativeText.endsWith(QStringLiteral(". Its window shows the copy kept at %1.").arg(time)),
                 qPrintable(log.alerts[0].informativeText));
        QCOMPARE(log.windows.size(), 1);
        log.closeAll();
    }
};

TQ_TEST_MAIN(TestRecoveryRestore)
#include "tst_recoveryrestore.moc"
