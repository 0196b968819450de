/*
 * Checks the one-time move of settings and data folders from the two earlier product names into
 * the current ones. Before each test, init empties all three settings domains, deletes the three
 * data folders and clears the secret store, so no state leaks from one test into the next. Each
 * test fills the earlier domains through Defaults, calls LegacyMigration::migrate or
 * migrateDefaults, then reads the standard domain and the file system. From these it checks what
 * was copied, which done-markers were written and what was left behind.
 */
#include "tests/support/TestSupport.h"

#include "models/LegacyMigration.h"
#include "platform/Defaults.h"

#include <QDir>
#include <QStandardPaths>

// Settings and data folders of the two earlier product names.
class TestLegacyMigration : public QObject {
    Q_OBJECT
private:
    // Settings domain of the first earlier name. Where both earlier domains hold a key, this one's
    // value wins.
    const QString first = QStringLiteral("com.quimberlaine.Quimberlaine");
    const QString second = QStringLiteral("com.mirrowfell.Mirrowfell");

    // Folder under the generic data location that holds a product's files by that name; the folder
    // tests create and inspect these.
    static QString dataFolder(const QString& name)
    {
        return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(name);
    }
    // Removes every key, syncs the emptied state, then deletes the backing file, so the next
    // Defaults opened on this domain starts empty.
    static void wipe(const QString& domain)
    {
        Defaults settings(domain);
        for (const QString& key : settings.keys())
            settings.remove(key);
        settings.sync();
        QFile::remove(settings.filePath());
    }
    // Creates the folder with one empty file inside it. The file's name later shows which earlier
    // folder became ours. Opening the file for writing creates it, and it is closed when it goes
    // out of scope.
    static void makeFolder(const QString& name, const QString& marker)
    {
        QDir().mkpath(dataFolder(name));
        QFile file(dataFolder(name) + QLatin1Char('/') + marker);
        file.open(QIODevice::WriteOnly);
    }

private Q_SLOTS:
    // Runs before every test function and every data row. The standard domain and the current
    // folder are cleared too, so markers and folders from a previous run cannot make migrate skip
    // work.
    void init()
    {
        for (const QString& domain : {first, second, QString::fromLatin1(Defaults::StandardDomain)})
            wipe(domain);
        for (const char* name : {"Quimberlaine", "Mirrowfell", "Tavelquill"})
            QDir(dataFolder(QString::fromLatin1(name))).removeRecursively();
        // An empty store leaves migrate nowhere to move the plain-text key; this is the no-store
        // case that plainKeyNeverCopied expects.
        LegacyMigration::setSecretStore({});
    }

    // Our showChat is true before migrating and stays true, so only keys missing here are copied.
    // gridSize 8 from the first domain beats 16 from the second. somethingElse exists only in the
    // second domain and is copied. Both markers end up true. The first domain still holds gridSize
    // afterwards, so copying leaves the source in place.
    void copiesMissingValuesFirstProductWins()
    {
        Defaults old1(first);
        old1.set(QStringLiteral("showChat"), false);
        old1.set(QStringLiteral("gridSize"), 8);
        old1.sync();
        Defaults old2(second);
        old2.set(QStringLiteral("gridSize"), 16);
        old2.set(QStringLiteral("somethingElse"), QStringLiteral("kept"));
        old2.sync();
        Defaults::standard().set(QStringLiteral("showChat"), true);
        LegacyMigration::migrate();
        const Defaults& ours = Defaults::standard();
        QCOMPARE(ours.boolValue(QStringLiteral("showChat")), std::optional(true));
        QCOMPARE(ours.doubleValue(QStringLiteral("gridSize")), std::optional(8.0));
        QCOMPARE(ours.stringValue(QStringLiteral("somethingElse")), std::optional(QStringLiteral("kept")));
        QCOMPARE(ours.boolValue(QStringLiteral("migratedFromQuimberlaine")), std::optional(true));
        QCOMPARE(ours.boolValue(QStringLiteral("migratedFromMirrowfell")), std::optional(true));
        QCOMPARE(Defaults(first).doubleValue(QStringLiteral("gridSize")), std::optional(8.0));
    }

    // The marker's presence decides, not its value. Even a stored false makes migrateDefaults skip
    // the domain, so gridSize is never copied.
    void markerOfAnyValueStopsCopy()
    {
        Defaults old1(first);
        old1.set(QStringLiteral("gridSize"), 8);
        old1.sync();
        Defaults::standard().set(QStringLiteral("migratedFromQuimberlaine"), false);
        LegacyMigration::migrateDefaults(first, QStringLiteral("migratedFromQuimberlaine"));
        QVERIFY(!Defaults::standard().contains(QStringLiteral("gridSize")));
    }

    // With nothing to copy, the marker is still written, so later runs skip this domain as well.
    void markerSetEvenWithoutEarlierSettings()
    {
        LegacyMigration::migrateDefaults(first, QStringLiteral("migratedFromQuimberlaine"));
        QCOMPARE(Defaults::standard().boolValue(QStringLiteral("migratedFromQuimberlaine")), std::optional(true));
    }

    // The plain-text key is never copied into our settings; with a secret store it
    // moves there and leaves the earlier settings, without one it stays put.
    void plainKeyNeverCopied_data()
    {
        QTest::addColumn<bool>("withStore");
        QTest::addColumn<bool>("storeAccepts");
        QTest::addColumn<bool>("leftBehind");
        QTest::newRow("no secret store") << false << false << true;
        QTest::newRow("secret store takes it") << true << true << false;
        QTest::newRow("secret store refuses") << true << false << true;
    }
    void plainKeyNeverCopied()
    {
        QFETCH(bool, withStore);
        QFETCH(bool, storeAccepts);
        QFETCH(bool, leftBehind);
        Defaults old1(first);
        old1.set(QStringLiteral("ai.openRouterKey"), QStringLiteral("sk-or-123"));
        old1.sync();
        QStringList stored;
        if (withStore) {
            LegacyMigration::setSecretStore([&](const QString& key, std::function<void(bool)> answer) {
                stored.append(key);
                // The store answers at once; storeAccepts decides whether migrate then removes the
                // key from the earlier domain.
                answer(storeAccepts);
            });
        }
        LegacyMigration::migrate();
        QVERIFY(!Defaults::standard().contains(QStringLiteral("ai.openRouterKey")));
        // The store receives the key's value, not its settings name.
        QCOMPARE(stored, withStore ? QStringList{QStringLiteral("sk-or-123")} : QStringList{});
        QCOMPARE(Defaults(first).contains(QStringLiteral("ai.openRouterKey")), leftBehind);
    }

    // The first migrate has no store, so it leaves the key behind and sets the domain's marker.
    // The second migrate still hands that key to the store installed in between, and once the
    // store accepts, the earlier domain no longer holds it.
    void keyLeftBehindMovesOnceStoreExists()
    {
        Defaults old1(first);
        old1.set(QStringLiteral("ai.openRouterKey"), QStringLiteral("sk-or-9"));
        old1.sync();
        LegacyMigration::migrate();
        QStringList stored;
        LegacyMigration::setSecretStore([&](const QString& key, std::function<void(bool)> answer) {
            stored.append(key);
            answer(true);
        });
        LegacyMigration::migrate();
        QCOMPARE(stored, QStringList{QStringLiteral("sk-or-9")});
        QVERIFY(!Defaults(first).contains(QStringLiteral("ai.openRouterKey")));
    }

    void folders_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("currentHolds");
        QTest::addColumn<QStringList>("remaining");
        QTest::newRow("first renamed") << QStringList{"Quimberlaine"} << "Quimberlaine" << QStringList{};
        QTest::newRow("second renamed") << QStringList{"Mirrowfell"} << "Mirrowfell" << QStringList{};
        QTest::newRow("both: first wins") << QStringList{"Quimberlaine", "Mirrowfell"} << "Quimberlaine" << QStringList{"Mirrowfell"};
        QTest::newRow("ours exists") << QStringList{"Tavelquill", "Quimberlaine"} << "Tavelquill" << QStringList{"Quimberlaine"};
    }
    // Each row creates the listed folders, each holding a marker named after itself, then
    // migrates. An earlier folder becomes ours only when ours is missing, and the first name beats
    // the second. A folder not chosen stays where it was, as the remaining list says.
    void folders()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, currentHolds);
        QFETCH(QStringList, remaining);
        for (const QString& name : existing)
            makeFolder(name, name + QStringLiteral(".marker"));
        LegacyMigration::migrate();
        // The marker found inside our folder names the folder that was moved there, or shows that
        // ours was kept.
        QVERIFY(QFileInfo::exists(dataFolder(QStringLiteral("Tavelquill")) + QLatin1Char('/') + currentHolds + QStringLiteral(".marker")));
        for (const char* name : {"Quimberlaine", "Mirrowfell"})
            QCOMPARE(QFileInfo::exists(dataFolder(QString::fromLatin1(name))), remaining.contains(QString::fromLatin1(name)));
    }
};

// Generates main for this test class. The moc include below is needed because Q_OBJECT is declared
// in a .cpp file.
TQ_TEST_CORE_MAIN(TestLegacyMigration)
#include "tst_legacymigration.moc"
