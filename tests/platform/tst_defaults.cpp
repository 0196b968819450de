#include "platform/Defaults.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

class TestDefaults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        QFile::remove(Defaults::standard().filePath());
        for (const QString& key : Defaults::standard().keys())
            Defaults::standard().remove(key);
    }

    void roundTripKeepsTypes_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("bool true") << QVariant(true);
        QTest::newRow("bool false") << QVariant(false);
        QTest::newRow("string true") << QVariant(QStringLiteral("true"));
        QTest::newRow("double") << QVariant(12.5);
        QTest::newRow("string list") << QVariant(QStringList{QStringLiteral("/a.lq"), QStringLiteral("/b.lq")});
        QTest::newRow("empty string") << QVariant(QString());
    }

    void roundTripKeepsTypes()
    {
        QFETCH(QVariant, value);
        {
            Defaults writer(QStringLiteral("com.tavelquill.RoundTrip"));
            QVERIFY(writer.set(QStringLiteral("key"), value));
            writer.sync();
        }
        Defaults reader(QStringLiteral("com.tavelquill.RoundTrip"));
        const QVariant back = reader.value(QStringLiteral("key"));
        if (value.typeId() == QMetaType::QStringList) {
            QCOMPARE(reader.stringListValue(QStringLiteral("key")), std::optional<QStringList>(value.toStringList()));
        } else {
            QCOMPARE(back.typeId(), value.typeId() == QMetaType::QString ? int(QMetaType::QString) : value.typeId());
            QCOMPARE(back, value.typeId() == QMetaType::QString ? QVariant(value.toString()) : value);
        }
    }

    void fileIsPlainJson()
    {
        Defaults& defaults = Defaults::standard();
        defaults.set(QStringLiteral("mcp.enabled"), false);
        defaults.set(QStringLiteral("brushRadius"), 14.0);
        defaults.sync();
        QVERIFY(defaults.filePath().endsWith(QStringLiteral("com.tavelquill.Tavelquill.json")));
        QFile file(defaults.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        QVERIFY(object.value(QStringLiteral("mcp.enabled")).isBool());
        QCOMPARE(object.value(QStringLiteral("brushRadius")).toDouble(), 14.0);
    }

    void absentAndWrongTypeAreDistinct()
    {
        Defaults& defaults = Defaults::standard();
        QVERIFY(!defaults.contains(QStringLiteral("mcp.enabled")));
        QCOMPARE(defaults.boolValue(QStringLiteral("mcp.enabled")), std::nullopt);
        QVERIFY(!defaults.value(QStringLiteral("mcp.enabled")).isValid());

        defaults.set(QStringLiteral("mcp.enabled"), QStringLiteral("yes"));
        QVERIFY(defaults.contains(QStringLiteral("mcp.enabled")));
        QCOMPARE(defaults.boolValue(QStringLiteral("mcp.enabled")), std::nullopt);
        QCOMPARE(defaults.stringValue(QStringLiteral("mcp.enabled")), std::optional<QString>(QStringLiteral("yes")));
        QCOMPARE(defaults.boolOr(QStringLiteral("mcp.enabled"), true), true);

        defaults.set(QStringLiteral("recentDocuments"), QVariantList{QStringLiteral("a"), 3});
        QCOMPARE(defaults.stringListValue(QStringLiteral("recentDocuments")), std::nullopt);
        QCOMPARE(defaults.doubleValue(QStringLiteral("recentDocuments")), std::nullopt);
    }

    void refusesUnstorableValues()
    {
        Defaults& defaults = Defaults::standard();
        QVERIFY(!defaults.set(QStringLiteral("x"), QVariant(qQNaN())));
        QVERIFY(!defaults.set(QStringLiteral("x"), QVariant(QDateTime::currentDateTime())));
        QVERIFY(!defaults.set(QString(), true));
        QVERIFY(!defaults.contains(QStringLiteral("x")));
    }

    void changeSignalCarriesKey()
    {
        Defaults& defaults = Defaults::standard();
        QSignalSpy spy(&defaults, &Defaults::changed);
        defaults.set(QStringLiteral("showChat"), true);
        defaults.remove(QStringLiteral("showChat"));
        defaults.remove(QStringLiteral("showChat"));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("showChat"));
        QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("showChat"));
    }

    void brokenFileReadsAsEmpty()
    {
        const QString domain = QStringLiteral("com.tavelquill.Broken");
        {
            Defaults probe(domain);
            QFile file(probe.filePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{ not json");
        }
        Defaults defaults(domain);
        QVERIFY(defaults.keys().isEmpty());
        QVERIFY(!defaults.contains(QStringLiteral("anything")));

        // Writing sets the unreadable file aside instead of overwriting it.
        defaults.set(QStringLiteral("fresh"), true);
        defaults.sync();
        QFile aside(defaults.filePath() + QStringLiteral(".unreadable"));
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), QByteArray("{ not json"));
        QCOMPARE(Defaults(domain).boolValue(QStringLiteral("fresh")), std::optional<bool>(true));
    }

    // Another process's changes written since this one read the file survive our write;
    // where both changed one key, ours wins.
    void keepsChangesOfAnotherProcess()
    {
        const QString domain = QStringLiteral("com.tavelquill.Shared");
        Defaults ours(domain);
        ours.set(QStringLiteral("kept"), QStringLiteral("ours"));
        ours.set(QStringLiteral("both"), QStringLiteral("ours"));
        ours.sync();
        QTest::qWait(20); // a modification time the earlier write cannot share
        {
            QFile file(ours.filePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(R"({"kept": "ours", "both": "theirs", "theirs": 3, "gone": 1})");
        }
        ours.set(QStringLiteral("both"), QStringLiteral("ours again"));
        ours.remove(QStringLiteral("kept"));
        ours.sync();
        QFile file(ours.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(object.value(QStringLiteral("both")).toString(), QStringLiteral("ours again"));
        QCOMPARE(object.value(QStringLiteral("theirs")).toInt(), 3);
        QVERIFY(!object.contains(QStringLiteral("kept")));
        QCOMPARE(object.value(QStringLiteral("gone")).toInt(), 1);
    }

    // Changes reach the file once the event loop is idle, without an explicit sync,
    // and instances of one domain see each other's values at once.
    void writesWhenIdle()
    {
        const QString domain = QStringLiteral("com.tavelquill.Idle");
        Defaults first(domain);
        Defaults second(domain);
        first.set(QStringLiteral("brushRadius"), 9.0);
        QCOMPARE(second.doubleValue(QStringLiteral("brushRadius")), std::optional<double>(9.0));
        QVERIFY(tq::test::waitUntil([&] {
            QFile file(first.filePath());
            return file.open(QIODevice::ReadOnly)
                && QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("brushRadius")).toDouble() == 9.0;
        }));
    }
};

TQ_TEST_CORE_MAIN(TestDefaults)
#include "tst_defaults.moc"
