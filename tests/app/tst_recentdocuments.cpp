/*
 * Tests the recent-documents list kept under one key of a Defaults store: where a noted URL lands,
 * the cap of twenty newest, entries hidden while their file is missing, an iCloud placeholder
 * counting as present, a stored value of the wrong type, and Clear Menu. Each test builds a
 * RecentDocuments on the shared store after init has removed the key, creates real empty files in
 * a temporary folder, notes them, and then checks both the visible URLs and the stored string
 * list.
 */
#include "tests/support/TestSupport.h"

#include "app/RecentDocuments.h"
#include "platform/Defaults.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

// The recent-documents list: order, cap, files that go and come back, Clear Menu.
class TestRecentDocuments : public QObject {
    Q_OBJECT
private:
    QTemporaryDir folder;
    // A store of its own, so these tests never touch the application's stored list.
    Defaults defaults{QStringLiteral("test.recent")};

    QString file(const QString& name)
    {
        // Opening for writing creates the empty file, so the list sees it as present; the returned
        // path is the one the checks compare against.
        QFile out(folder.filePath(name));
        out.open(QIODevice::WriteOnly);
        return out.fileName();
    }
    QStringList paths(const RecentDocuments& recent) const
    {
        QStringList list;
        // URLs become local paths so they compare directly with the paths returned by file().
        for (const QUrl& url : recent.urls())
            list.append(url.toLocalFile());
        return list;
    }

private Q_SLOTS:
    // Runs before every test, so each starts with no stored list.
    void init() { defaults.remove(QString::fromLatin1(RecentDocuments::Key)); }

    void adding_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("into empty") << "/a" << QStringList{} << QStringList{"/a"};
        QTest::newRow("new goes first") << "/b" << QStringList{"/a"} << QStringList{"/b", "/a"};
        QTest::newRow("again moves to front") << "/a" << QStringList{"/b", "/a"} << QStringList{"/a", "/b"};
        // Every earlier copy of the path is removed, not only the first one found.
        QTest::newRow("repeats dropped wherever") << "/a" << QStringList{"/a", "/b", "/a"} << QStringList{"/a", "/b"};
    }
    void adding()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, list);
        QFETCH(QStringList, expected);
        QCOMPARE(RecentDocuments::adding(path, list), expected);
    }

    void openingABAKeepsAOnceAtFront()
    {
        RecentDocuments recent(defaults);
        const QString a = file(QStringLiteral("a.lq"));
        const QString b = file(QStringLiteral("b.lq"));
        for (const QString& path : {a, b, a})
            recent.note(QUrl::fromLocalFile(path));
        QCOMPARE(defaults.stringListOr(QString::fromLatin1(RecentDocuments::Key)), (QStringList{a, b}));
        QCOMPARE(paths(recent), (QStringList{a, b}));
    }

    void keepsTwentyNewest()
    {
        RecentDocuments recent(defaults);
        QStringList noted;
        // Notes doc0 through doc20; prepending keeps noted newest first, so doc20 comes first and
        // doc0 last.
        for (int i = 0; i < 21; ++i) {
            noted.prepend(file(QStringLiteral("doc%1.lq").arg(i)));
            recent.note(QUrl::fromLocalFile(noted.first()));
        }
        QCOMPARE(recent.urls().size(), 20);
        QCOMPARE(paths(recent), noted.mid(0, 20));
        // With 21 noted and a cap of 20, the oldest, doc0, is the one dropped.
        QVERIFY(!paths(recent).contains(folder.filePath(QStringLiteral("doc0.lq"))));
    }

    void missingFileHiddenUntilItComesBack()
    {
        RecentDocuments recent(defaults);
        const QString a = file(QStringLiteral("gone.lq"));
        recent.note(QUrl::fromLocalFile(a));
        // Once the file is moved away, refresh hides it from urls(), yet the stored list still
        // keeps the path, so renaming it back shows it again.
        QFile::rename(a, a + QStringLiteral(".away"));
        recent.refresh();
        QVERIFY(recent.urls().isEmpty());
        QCOMPARE(defaults.stringListOr(QString::fromLatin1(RecentDocuments::Key)), QStringList{a});
        QFile::rename(a + QStringLiteral(".away"), a);
        recent.refresh();
        QCOMPARE(paths(recent), QStringList{a});
    }

    void cloudPlaceholderKeepsEntry()
    {
        RecentDocuments recent(defaults);
        const QString path = folder.filePath(QStringLiteral("cloud.lq"));
        // Only the placeholder ".cloud.lq.icloud" exists, never cloud.lq itself, yet the entry
        // stays listed.
        file(QStringLiteral(".cloud.lq.icloud"));
        recent.note(QUrl::fromLocalFile(path));
        QCOMPARE(paths(recent), QStringList{path});
    }

    void storedValueOfOtherTypeReadsEmpty()
    {
        // A single string where a list is expected reads as an empty list, and the next note
        // replaces it with a list.
        defaults.set(QString::fromLatin1(RecentDocuments::Key), QStringLiteral("/a"));
        RecentDocuments recent(defaults);
        QVERIFY(recent.urls().isEmpty());
        const QString a = file(QStringLiteral("a.lq"));
        recent.note(QUrl::fromLocalFile(a));
        QCOMPARE(defaults.stringListOr(QString::fromLatin1(RecentDocuments::Key)), QStringList{a});
    }

    void clearRemovesSetting()
    {
        RecentDocuments recent(defaults);
        recent.note(QUrl::fromLocalFile(file(QStringLiteral("a.lq"))));
        // The spy is attached after note(), so only the signal from clear() is counted.
        QSignalSpy changed(&recent, &RecentDocuments::urlsChanged);
        recent.clear();
        QVERIFY(recent.urls().isEmpty());
        QVERIFY(!defaults.contains(QString::fromLatin1(RecentDocuments::Key)));
        QCOMPARE(changed.size(), 1);
    }
};

TQ_TEST_CORE_MAIN(TestRecentDocuments)
#include "tst_recentdocuments.moc"
