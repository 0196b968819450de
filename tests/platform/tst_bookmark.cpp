#include "platform/Bookmark.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QSaveFile>
#include <QTemporaryDir>

namespace {

// JSON written with single quotes, for readable tables.
QByteArray json(const char* text) { return QByteArray(text).replace('\'', '"'); }

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

} // namespace

// File bookmarks: a file renamed within its folder is found again.
class TestBookmark : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString& name) const { return m_dir->filePath(name); }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(writeFile(path(QStringLiteral("a.lq")), "one"));
    }

    void resolves_data()
    {
        QTest::addColumn<QString>("change"); // what happens to a.lq after the bookmark was made
        QTest::addColumn<QString>("expected"); // file name, or "-" for none
        QTest::newRow("untouched") << "none" << "a.lq";
        QTest::newRow("renamed in its folder") << "rename" << "b.lq";
        QTest::newRow("replaced by a new file") << "replace" << "a.lq";
        QTest::newRow("deleted") << "delete" << "-";
        QTest::newRow("moved to another folder") << "move" << "-";
    }

    void resolves()
    {
        QFETCH(QString, change);
        QFETCH(QString, expected);
        const std::optional<QByteArray> bookmark = Bookmark::create(path(QStringLiteral("a.lq")));
        QVERIFY(bookmark.has_value());
        if (change == QLatin1String("rename"))
            QVERIFY(QFile::rename(path(QStringLiteral("a.lq")), path(QStringLiteral("b.lq"))));
        else if (change == QLatin1String("replace"))
            QVERIFY(writeFile(path(QStringLiteral("a.lq")), "two"));
        else if (change == QLatin1String("delete"))
            QVERIFY(QFile::remove(path(QStringLiteral("a.lq"))));
        else if (change == QLatin1String("move"))
            QVERIFY(QDir().mkpath(path(QStringLiteral("sub")))
                    && QFile::rename(path(QStringLiteral("a.lq")), path(QStringLiteral("sub/a.lq"))));
        const std::optional<QString> want = expected == QLatin1String("-") ? std::nullopt
                                                                           : std::optional<QString>(path(expected));
        QCOMPARE(Bookmark::resolve(*bookmark), want);
    }

    void refusesWhatIsNoBookmark_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not json") << QByteArray("{{");
        QTest::newRow("relative path") << json("{'path':'a.lq','dev':'1','ino':'2'}");
        QTest::newRow("no inode") << json("{'path':'/tmp'}");
    }

    void refusesWhatIsNoBookmark()
    {
        QFETCH(QByteArray, data);
        QCOMPARE(Bookmark::resolve(data), std::nullopt);
    }

    void noBookmarkOfAMissingFile() { QCOMPARE(Bookmark::create(path(QStringLiteral("nothing.lq"))), std::nullopt); }
};

TQ_TEST_CORE_MAIN(TestBookmark)
#include "tst_bookmark.moc"
