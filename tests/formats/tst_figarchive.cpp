/*
 * Tests FigArchive together with KiwiSchema and KiwiDecoder. Files built here and outside fixtures
 * must decode to the expected version, schema size, image count and node count. Truncated,
 * scribbled-over, hostile and oversized inputs must fail with the expected messages. nodeCount
 * runs the whole chain of container, schema and message and serves as the verdict for most failure
 * tests. Names come from fixtureNames and the bytes from fixture(), which builds the two own files
 * on demand and reads the rest from the shared checkout. An empty name stands for absent outside
 * files, so such a row skips instead of disappearing. Limits are tested at three levels: the
 * absolute chunk size, inflation relative to compressed size, and the size of the whole file.
 */
#include "tests/support/TestSupport.h"

#include "core/formats/fig/FigArchive.h"
#include "core/formats/fig/KiwiDecoder.h"
#include "tests/formats/FigFileWriter.h"
#include "tests/formats/FigSchema.h"
#include "tests/formats/KiwiWriter.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// Files written here: a bare archive of a frame with a rectangle, and the same in the
// ZIP form with one picture.
const QString ownBare = QStringLiteral("own bare");
const QString ownZip = QStringLiteral("own zip");

// Builds a canvas, a 120 × 90 frame and a green rectangle inside it. figArchive's default version
// 48 is what ownFilesDecode checks. A schema that fails to decode yields empty bytes, which
// READ_FIXTURE turns into a failed test.
QByteArray ownDesign()
{
    const Result<KiwiSchema> schema = KiwiSchema::decode(tq::test::figSchemaBytes());
    if (!schema)
        return {};
    tq::test::FigFileWriter writer(*schema);
    writer.add({1, QStringLiteral("CANVAS"), QStringLiteral("Page 1"), 0});
    tq::test::FigNode board{2, QStringLiteral("FRAME"), QStringLiteral("Board"), 1};
    board.size = QSizeF(120, 90);
    writer.add(board);
    tq::test::FigNode inside{3, QStringLiteral("RECTANGLE"), QStringLiteral("Inside"), 2};
    inside.fill = QColor(0, 128, 0);
    writer.add(inside);
    return tq::test::figArchive(tq::test::figSchemaBytes(), writer.message());
}

// The own files are rebuilt on every call. The ZIP form carries one image whose key is 20 bytes of
// 0x11; ownFilesDecode expects that key as "11" written 20 times, a 40-character string, the same
// length checked for outside fixtures. A file that cannot be opened gives empty bytes.
QByteArray fixture(const QString& name)
{
    if (name == ownBare)
        return ownDesign();
    if (name == ownZip)
        return tq::test::figZip(ownDesign(), {{QByteArray(20, '\x11'), tq::test::solidPng(8, 8, Qt::blue)}});
    QFile file(tq::test::sharedPath(QStringLiteral("fixtures/fig/") + name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The outside Figma files; the tests of them skip in a checkout without them.
#define SKIP_WITHOUT_FIG_FILES() TQ_SKIP_WITHOUT_SHARED(QStringLiteral("fixtures/fig"))

// Reads a fixture into `bytes`, failing the test when it is missing or empty,
// so that nothing goes on to index into bytes that are not there.
#define READ_FIXTURE(bytes, name)                                                            \
    const QByteArray bytes = fixture(name);                                                  \
    QVERIFY2(!bytes.isEmpty(), qPrintable(QStringLiteral("fixture %1 could not be read").arg(name)))

// Container, schema and message together: any failure on the way.
Result<size_t> nodeCount(const QByteArray& bytes, FigArchive::Limits limits = {})
{
    // Each stage's error is returned unchanged, so a test can read it to see which stage failed.
    // The count is the number of elements in the message's nodeChanges.
    Result<FigArchive::Contents> contents = FigArchive(limits).read(bytes);
    if (!contents)
        return contents.error();
    const Result<KiwiSchema> schema = KiwiSchema::decode(contents->schema);
    if (!schema)
        return schema.error();
    const Result<KiwiValue> message = KiwiDecoder().decode(*schema, contents->message, QStringLiteral("Message"));
    if (!message)
        return message.error();
    return (*message)[QStringLiteral("nodeChanges")].elements().size();
}

// Where the message chunk of a bare archive ends; -1 when the archive is too
// short to hold both chunks.
qsizetype endOfMessageChunk(const QByteArray& archive)
{
    // 12 bytes skip the 8-byte "fig-kiwi" prelude and the 4-byte version. Each chunk is then a
    // 4-byte little-endian length followed by that many bytes. For example, a 100-byte schema
    // chunk and a 50-byte message chunk give 12 → 116 → 170. A length prefix or a chunk that runs
    // past the end gives −1.
    qsizetype at = 12;
    for (int chunk = 0; chunk < 2; ++chunk) {
        if (at + 4 > archive.size())
            return -1;
        at += 4 + qsizetype(qFromLittleEndian<quint32>(archive.constData() + at));
    }
    return at <= archive.size() ? at : -1;
}

// The files written here, then the outside files when they are there, else an empty
// name: a row that skips saying what it looked for.
QStringList fixtureNames()
{
    // The own files always come first, so the failure tests run even without the outside files.
    QStringList names{ownBare, ownZip};
    if (tq::test::hasShared(QStringLiteral("fixtures/fig")))
        names << QStringLiteral("broken_images.fig") << QStringLiteral("corners.fig") << QStringLiteral("shapes_party.fig")
              << QStringLiteral("stacks_wrap.fig") << QStringLiteral("structure.fig") << QStringLiteral("vector.fig");
    else
        names << QString();
    return names;
}

} // namespace

class TestFigArchive : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ownFilesDecode_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("images");
        // The bare form carries no images; the ZIP form carries the one picture fixture() adds.
        QTest::newRow("bare") << ownBare << 0;
        QTest::newRow("zip with a picture") << ownZip << 1;
    }
    void ownFilesDecode()
    {
        QFETCH(QString, name);
        QFETCH(int, images);
        const QByteArray bytes = fixture(name);
        const Result<FigArchive::Contents> contents = FigArchive().read(bytes);
        // The error text is only read when the read has failed.
        QVERIFY2(contents.ok(), contents.ok() ? "" : qPrintable(contents.error().message));
        QCOMPARE(contents->prelude, QByteArray("fig-kiwi"));
        QCOMPARE(int(contents->version), 48);
        QCOMPARE(int(contents->images.size()), images);
        for (auto it = contents->images.cbegin(); it != contents->images.cend(); ++it)
            QCOMPARE(it.key(), QStringLiteral("11").repeated(20));
        const Result<KiwiSchema> schema = KiwiSchema::decode(contents->schema);
        QVERIFY(schema.ok());
        // The decoded schema must hold exactly as many definitions as the test schema that was
        // written.
        QCOMPARE(qsizetype(schema->definitions().size()), tq::test::figSchemaDefinitionCount());
        const Result<size_t> count = nodeCount(bytes);
        QVERIFY2(count.ok(), count.ok() ? "" : qPrintable(count.error().message));
        QCOMPARE(int(*count), 4); // the document, the page, the frame and the rectangle
    }

    void fixturesDecode_data()
    {
        // Skipping inside the data function skips every row of this test at once.
        SKIP_WITHOUT_FIG_FILES();
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("definitions");
        QTest::addColumn<int>("images");
        QTest::addColumn<int>("nodes");
        // Each row gives a file's expected format version, schema definition count, image count
        // and node count. The row names record the container form.
        QTest::newRow("broken_images (zip, v20)") << "broken_images.fig" << 20 << 241 << 2 << 6;
        QTest::newRow("corners (zip, v106, zstd)") << "corners.fig" << 106 << 552 << 0 << 13;
        QTest::newRow("shapes_party (bare, v15)") << "shapes_party.fig" << 15 << 211 << 0 << 25;
        QTest::newRow("stacks_wrap (zip, v106)") << "stacks_wrap.fig" << 106 << 558 << 0 << 57;
        QTest::newRow("structure (zip, v48)") << "structure.fig" << 48 << 320 << 3 << 26;
        QTest::newRow("vector (zip, v20)") << "vector.fig" << 20 << 222 << 0 << 5;
    }
    void fixturesDecode()
    {
        QFETCH(QString, name);
        QFETCH(int, version);
        QFETCH(int, definitions);
        QFETCH(int, images);
        QFETCH(int, nodes);
        // The file is opened by path here, while nodeCount goes through the bytes, so both entry
        // points are exercised.
        const Result<FigArchive::Contents> contents = FigArchive().readFile(tq::test::sharedPath("fixtures/fig/" + name));
        QVERIFY2(contents.ok(), contents.ok() ? "" : qPrintable(contents.error().message));
        QCOMPARE(contents->prelude, QByteArray("fig-kiwi"));
        QCOMPARE(int(contents->version), version);
        QCOMPARE(int(contents->images.size()), images);
        for (auto it = contents->images.cbegin(); it != contents->images.cend(); ++it)
            QCOMPARE(it.key().size(), 40);
        const Result<KiwiSchema> schema = KiwiSchema::decode(contents->schema);
        QVERIFY(schema.ok());
        QCOMPARE(int(schema->definitions().size()), definitions);
        const Result<size_t> count = nodeCount(fixture(name));
        QVERIFY2(count.ok(), count.ok() ? "" : qPrintable(count.error().message));
        QCOMPARE(int(*count), nodes);
    }

    void readsRotatedGroupTransform()
    {
        SKIP_WITHOUT_FIG_FILES();
        READ_FIXTURE(bytes, QStringLiteral("structure.fig"));
        const Result<FigArchive::Contents> contents = FigArchive().read(bytes);
        QVERIFY(contents.ok());
        const Result<KiwiSchema> schema = KiwiSchema::decode(contents->schema);
        QVERIFY(schema.ok());
        const Result<KiwiValue> message = KiwiDecoder().decode(*schema, contents->message, QStringLiteral("Message"));
        QVERIFY(message.ok());
        const KiwiValue* group = nullptr;
        // If several nodes are named "Group 1", the last one wins.
        for (const KiwiValue& node : (*message)[QStringLiteral("nodeChanges")].elements()) {
            if (node[QStringLiteral("name")].toString() == QLatin1String("Group 1"))
                group = &node;
        }
        QVERIFY(group);
        // In this file the group is stored as a node of type FRAME.
        QCOMPARE((*group)[QStringLiteral("type")].enumName(), QStringLiteral("FRAME"));
        const KiwiValue& m = (*group)[QStringLiteral("transform")];
        // Equal m00 and m11 of about √½, with m01 of about −√½, make a 45° rotation, since cos 45°
        // = sin 45° ≈ 0.7071. m02 is the x translation.
        QCOMPARE(m[QStringLiteral("m00")].toDouble(), m[QStringLiteral("m11")].toDouble());
        QVERIFY(qAbs(m[QStringLiteral("m00")].toDouble() - M_SQRT1_2) < 1e-5);
        QVERIFY(qAbs(m[QStringLiteral("m01")].toDouble() + M_SQRT1_2) < 1e-5);
        QVERIFY(qAbs(m[QStringLiteral("m02")].toDouble() - 186.42) < 0.01);
        QCOMPARE((*group)[QStringLiteral("size")][QStringLiteral("x")].toDouble(), 200.0);
    }

    void truncatedCopiesFail_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("fraction");
        // With the outside files present, each of the 8 files gets 6 rows. Without them, the own
        // files get 12 rows and one skipping row.
        for (const QString& name : fixtureNames()) {
            if (name.isEmpty()) {
                QTest::newRow("outside files") << name << 0.5;
                continue;
            }
            // A fraction of 0 leaves empty input, while 0.99 drops only the tail.
            for (double fraction : {0.0, 0.01, 0.3, 0.5, 0.77, 0.99})
                QTest::addRow("%s at %g", qPrintable(name), fraction) << name << fraction;
        }
    }
    void truncatedCopiesFail()
    {
        QFETCH(QString, name);
        QFETCH(double, fraction);
        if (name.isEmpty())
            SKIP_WITHOUT_FIG_FILES();
        READ_FIXTURE(bytes, name);
        // The cut length truncates toward zero: 1000 bytes at 0.77 keeps 770.
        const QByteArray cut = bytes.left(qsizetype(bytes.size() * fraction));
        QVERIFY(!nodeCount(cut).ok());
    }

    void corruptedCopiesFail_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString& name : fixtureNames())
            QTest::newRow(name.isEmpty() ? "outside files" : qPrintable(name)) << name;
    }
    void corruptedCopiesFail()
    {
        QFETCH(QString, name);
        if (name.isEmpty())
            SKIP_WITHOUT_FIG_FILES();
        READ_FIXTURE(bytes, name);
        // Scribbles over stretches of the design data (the first ZIP entry, or
        // the bare archive's schema and message chunks): the ZIP's checksums,
        // the inflaters or the decoder must catch each one. Other ZIP entries
        // and the preview chunk are not read.
        const bool zip = bytes.startsWith("PK");
        // A ZIP is scribbled from 64 bytes in, up to the next local-header signature, which marks
        // the end of the first entry. A bare archive is scribbled from 0 up to the end of its
        // message chunk. A missing signature or an archive too short for both chunks gives −1, and
        // QVERIFY(end > begin) fails.
        const qsizetype begin = zip ? 64 : 0;
        const qsizetype end = zip ? bytes.indexOf("PK\x03\x04", 4) : endOfMessageChunk(bytes);
        QVERIFY(end > begin);
        int caught = 0;
        for (int i = 0; i < 16; ++i) {
            // Each copy starts fresh from the original, so every scribble is judged alone.
            QByteArray copy = bytes;
            // There are 16 evenly spaced starts, each flipping up to 24 bytes with 0x5A and
            // stopping at end. With begin 0 and end 1600, i = 5 covers bytes 500 to 523.
            const qsizetype at = begin + (end - begin) * i / 16;
            for (qsizetype k = at; k < qMin(end, at + 24); ++k)
                copy[k] = char(copy[k] ^ 0x5A);
            if (!nodeCount(copy).ok())
                ++caught;
        }
        // Raw deflate carries no checksum: a scribble can inflate to other
        // bytes that still decode, so a bare archive cannot catch them all.
        QVERIFY2(caught >= (zip ? 16 : 12), qPrintable(QStringLiteral("caught %1 of 16").arg(caught)));
    }

    void hostileHeaders_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // The expected messages are substrings of the error text.
        QTest::newRow("empty") << QByteArray() << "not a Figma file";
        QTest::newRow("text") << QByteArray("hello, this is not a design") << "not a Figma file";
        // After the prelude and version comes a chunk claiming 0x7fffffff bytes that holds only 3.
        QByteArray hugeChunk = tq::test::figChunks({});
        hugeChunk.append("\xff\xff\xff\x7f" "abc");
        QTest::newRow("chunk longer than file") << hugeChunk << "truncated chunk";
        QTest::newRow("one chunk only") << tq::test::figChunks({QByteArray("x")}) << "1 chunks";
        QTest::newRow("garbage deflate") << tq::test::figChunks({QByteArray("\xff\xfe\xfd"), QByteArray("\x00")})
                                        << "broken deflate";
        // The bytes begin with the Zstandard frame magic followed by one byte, then end.
        QTest::newRow("cut zstd") << tq::test::figChunks({QByteArray("\x28\xb5\x2f\xfd\x20"), QByteArray("x")})
                                  << "broken zstd";
        // The bytes start with the ZIP local-header signature followed by nothing usable.
        QTest::newRow("zip without canvas") << QByteArray("PK\x03\x04garbage") << "unreadable ZIP";
    }
    void hostileHeaders()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const Result<FigArchive::Contents> contents = FigArchive().read(bytes);
        QVERIFY(!contents.ok());
        QVERIFY2(contents.error().message.contains(message), qPrintable(contents.error().message));
    }

    void inflationIsCapped()
    {
        // 8 MB of zeros deflate to a few kilobytes.
        const QByteArray bomb = tq::test::figArchive(QByteArray(1000, '\0'), QByteArray(8 << 20, '\0'));
        // 8 << 20 is 8,388,608 bytes. The bound keeps the test about inflation and not about the
        // input's size.
        QVERIFY(bomb.size() < 64 * 1024);
        FigArchive::Limits limits;
        limits.maxChunkBytes = 1 << 20;
        // The ratio limit is raised so that only the 1 MB chunk limit can refuse the message.
        limits.maxInflateRatio = 1 << 20;
        const Result<FigArchive::Contents> capped = FigArchive(limits).read(bomb);
        QVERIFY(!capped.ok());
        QVERIFY(capped.error().message.contains(QStringLiteral("too large")));
        // With the chunk limit at 64 MB the same file reads, and the message comes back at its
        // exact size.
        limits.maxChunkBytes = 64 << 20;
        const Result<FigArchive::Contents> full = FigArchive(limits).read(bomb);
        QVERIFY(full.ok());
        QCOMPARE(full->message.size(), qsizetype(8 << 20));
    }

    // What a chunk may inflate to follows its compressed size: a real design inflates to a
    // few times its size, a bomb of zeros (deflate or Zstandard) to a thousand times, and is
    // refused as soon as it passes the bound, whatever the absolute chunk limit.
    void inflationIsBoundedBySize_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("readable");
        QTest::newRow("64 MB of zeros") << QByteArray(64 << 20, '\0') << false;
        QTest::newRow("3 MB of zeros") << QByteArray(3 << 20, '\0') << false;
        QByteArray varied;
        quint32 state = 1;
        // A linear congruential sequence keeps only values 0 to 15, so the bytes are varied but
        // compressible.
        for (int i = 0; i < (1 << 20); ++i) {
            state = state * 1103515245u + 12345u;
            varied.append(char((state >> 24) % 16)); // compresses about 2:1, like real messages
        }
        QTest::newRow("1 MB of varied bytes") << varied << true;
        // 1 MB of zeros compresses far beyond the ratio but stays under the floor that
        // inflateCap(0) checks below, so it is read.
        QTest::newRow("1 MB of zeros (under the floor)") << QByteArray(1 << 20, '\0') << true;
    }

    void inflationIsBoundedBySize()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, readable);
        const FigArchive archive;
        // The schema chunk is 100 zero bytes; only the message chunk varies between rows.
        const QByteArray file = tq::test::figArchive(QByteArray(100, '\0'), message);
        const Result<FigArchive::Contents> contents = archive.read(file);
        QCOMPARE(contents.ok(), readable);
        if (!readable)
            QCOMPARE(contents.error().message,
                QStringLiteral("The Figma file is too large to open (its data inflates to more than a design of its size holds)."));
        else
            QCOMPARE(contents->message, message);
        // inflateCap(0) must be at least 1 MB, which is the floor. An enormous compressed size
        // must be capped at the default maxChunkBytes.
        QVERIFY(archive.inflateCap(0) >= (1 << 20));
        QCOMPARE(archive.inflateCap(qint64(1) << 40), FigArchive::Limits().maxChunkBytes);
    }

    // A file is recognised by its first bytes: one that is neither a ZIP nor a "fig-" archive
    // is refused without being read, however large (a sparse file stands for one).
    void filesAreRecognisedBeforeTheyAreRead_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("message");
        // 19 << 30 is 20,401,094,656 bytes, the number the message must quote.
        QTest::newRow("200 MB of random bytes") << QByteArray("\x13\x9a\x77random") << (qint64(200) << 20)
                                               << QStringLiteral("This is not a Figma file.");
        QTest::newRow("19 GB") << QByteArray("fig-kiwi") << (qint64(19) << 30)
                               << QStringLiteral("The Figma file is too large to open (20401094656 bytes).");
        // The explicit length of 16 keeps the embedded zero bytes. The chunk claims 0x7fffffff
        // bytes, more than the 900 MB file holds.
        QTest::newRow("900 MB archive cut short") << QByteArray("fig-kiwi\x30\0\0\0\xff\xff\xff\x7f", 16) << (qint64(900) << 20)
                                                  << QStringLiteral("The Figma file is damaged (truncated chunk 0).");
    }

    void filesAreRecognisedBeforeTheyAreRead()
    {
        QFETCH(QByteArray, head);
        QFETCH(qint64, size);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("hostile.fig"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The head is written first; resize then extends the file with zeros to the given size.
        file.write(head);
        if (!file.resize(size))
            QSKIP("this file system holds no sparse file of that size");
        file.close();
        const Result<FigArchive::Contents> contents = FigArchive().readFile(path);
        QVERIFY(!contents.ok());
        QCOMPARE(contents.error().message, message);
    }

    void fileSizeIsCapped()
    {
        READ_FIXTURE(bytes, ownZip);
        FigArchive::Limits limits;
        // A limit one byte below the file's size puts the file just over it. The unlimited read
        // just before shows the bytes themselves are fine.
        limits.maxFileBytes = bytes.size() - 1;
        QVERIFY(FigArchive().read(bytes).ok());
        const Result<FigArchive::Contents> contents = FigArchive(limits).read(bytes);
        QVERIFY(!contents.ok());
        QVERIFY(contents.error().message.contains(QStringLiteral("too large")));
    }

    void missingFile()
    {
        // Only failure is required; the message is not checked.
        const Result<FigArchive::Contents> contents = FigArchive().readFile(QStringLiteral("no/such/file.fig"));
        QVERIFY(!contents.ok());
    }
};

TQ_TEST_CORE_MAIN(TestFigArchive)
#include "tst_figarchive.moc"
