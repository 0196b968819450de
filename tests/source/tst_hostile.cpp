/*
 * Feeds malformed, hostile, truncated and bit-flipped inputs to the strict file reader, the lazily
 * loading document source, the ZIP reader and the clipboard decoder, and checks that each one
 * refuses them or degrades without crashing. Helpers build archives with ZipWriter from a
 * document.json head and a pages/P1.json page, nest groups to a chosen depth, and hand-craft raw
 * archive bytes. Those bytes are either an empty archive whose ZIP64 records claim many entries,
 * or one whose headers understate an entry's inflated size. Each data-driven slot pairs a _data
 * table of byte rows with a test that runs every row through DocumentSource::lqData and
 * TavelquillFile::read. A damaged page is expected to pass opening but fail once it is loaded.
 */
#include "tests/support/TestSupport.h"

#include "tests/source/ModelSamples.h"

#include "core/source/DocumentSource.h"
#include "core/source/ModelJson.h"
#include "core/source/TavelquillFile.h"
#include "core/source/ZipArchive.h"

#include <QJsonDocument>
#include <QTest>

namespace {

const QByteArray pageID = QByteArrayLiteral("P1");

// Builds the document head text. By default it lists one page, P1, named "One". The `extra` text
// is spliced in right after the version, so it must begin with a comma, as in ",\"coverPage\":99".
// Some rows make a bad head by editing this string, for example by turning the version 1 into the
// string "1".
QByteArray headJson(const QByteArray& pages = "[{\"id\":\"P1\",\"name\":\"One\",\"layerCount\":1}]",
    const QByteArray& extra = "")
{
    return "{\"format\":\"com.tavelquill.document\",\"version\":1" + extra + ",\"pages\":" + pages + "}";
}

// Page text for P1 with `layers` inserted raw and unquoted, so rows can pass non-arrays such as
// "{}" to exercise the type checks.
QByteArray pageJson(const QByteArray& layers)
{
    return "{\"id\":\"P1\",\"name\":\"One\",\"layers\":" + layers + "}";
}

// Adds the entries in the given order and returns the finished archive bytes. Entry names are not
// checked here, so rows can add names like "../outside.png" or "/etc/passwd" that a reader must
// refuse.
QByteArray archive(const QList<std::pair<QString, QByteArray>>& entries)
{
    ZipWriter zip;
    for (const auto& [name, bytes] : entries)
        zip.add(name, bytes, true);
    return *zip.finish();
}

// Smallest usable archive: the head becomes document.json and the page becomes pages/P1.json,
// which matches the P1 id that headJson lists by default.
QByteArray lqWith(const QByteArray& head, const QByteArray& page)
{
    return archive({{QStringLiteral("document.json"), head}, {QStringLiteral("pages/P1.json"), page}});
}

// Wraps one leaf in `depth` groups, numbered from the inside out. For example, nested(2) gives
// [g1{children:[g0{children:[leaf]}]}], which is depth+1 levels of layers counting the leaf.
QByteArray nested(int depth)
{
    QByteArray layer = "{\"id\":\"leaf\",\"kind\":{\"type\":0}}";
    for (int i = 0; i < depth; ++i)
        layer = "{\"id\":\"g" + QByteArray::number(i) + "\",\"kind\":{\"type\":0,\"children\":[" + layer + "]}}";
    return "[" + layer + "]";
}

// Appends the low `width` bytes of `value`, least significant first. For example, 0x0102 with
// width 4 appends 02 01 00 00.
void appendLittle(QByteArray& bytes, quint64 value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
}

// An empty archive whose ZIP64 end record claims `entries` entries.
QByteArray claimingEntries(quint64 entries)
{
    QByteArray bytes;
    appendLittle(bytes, 0x06064b50, 4); // ZIP64 end of central directory record
    appendLittle(bytes, 44, 8);
    appendLittle(bytes, 45, 2);
    appendLittle(bytes, 45, 2);
    appendLittle(bytes, 0, 4);
    appendLittle(bytes, 0, 4);
    // Both entry counts carry the claim, while the central directory size and offset after them
    // are zero, so the claimed count cannot be backed by any directory bytes.
    appendLittle(bytes, entries, 8);
    appendLittle(bytes, entries, 8);
    appendLittle(bytes, 0, 8);
    appendLittle(bytes, 0, 8);
    appendLittle(bytes, 0x07064b50, 4); // its locator
    appendLittle(bytes, 0, 4);
    appendLittle(bytes, 0, 8);
    appendLittle(bytes, 1, 4);
    appendLittle(bytes, 0x06054b50, 4); // end of central directory
    appendLittle(bytes, 0, 4);
    // The classic end record holds all-ones counts, sizes and offsets, which is the ZIP marker
    // telling a reader to use the ZIP64 record found through the locator before it.
    appendLittle(bytes, 0xFFFF, 2);
    appendLittle(bytes, 0xFFFF, 2);
    appendLittle(bytes, 0xFFFFFFFF, 4);
    appendLittle(bytes, 0xFFFFFFFF, 4);
    appendLittle(bytes, 0, 2);
    return bytes;
}

// Rewrites every size field of an archive's one entry to claim `size` bytes once inflated.
QByteArray lyingAboutSize(QByteArray bytes, quint32 size)
{
    // Only the first local header and the first central header are found, so this helper is meant
    // for archives with a single entry.
    const qsizetype local = bytes.indexOf(QByteArray("PK\x03\x04", 4));
    const qsizetype central = bytes.indexOf(QByteArray("PK\x01\x02", 4));
    // Writes `size` little-endian into four bytes at each header's size field (offset 22 in the
    // local header, 24 in the central one). The stored data is left unchanged, so the compressed
    // stream still inflates to its real length.
    for (int i = 0; i < 4; ++i) {
        bytes[local + 22 + i] = char((size >> (8 * i)) & 0xFF);
        bytes[central + 24 + i] = char((size >> (8 * i)) & 0xFF);
    }
    return bytes;
}

} // namespace

class TestHostile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every row here must be refused at open. Reading the head is enough to reject each of them.
    void unusableFilesFail_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray goodPage = pageJson("[]");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not a zip") << QByteArray("hello, this is plainly text and no archive");
        QTest::newRow("no document.json") << archive({{QStringLiteral("pages/P1.json"), goodPage}});
        QTest::newRow("bad json") << lqWith("{\"format\":", goodPage);
        QTest::newRow("json array") << lqWith("[1,2]", goodPage);
        QTest::newRow("other format") << lqWith("{\"format\":\"x\",\"version\":1,\"pages\":[]}", goodPage);
        QTest::newRow("newer version") << lqWith("{\"format\":\"com.tavelquill.document\",\"version\":99}", goodPage);
        // The version must be a JSON number; the string "1" is refused even though it spells the
        // right value.
        QTest::newRow("version text") << lqWith(headJson().replace("\"version\":1", "\"version\":\"1\""), goodPage);
        QTest::newRow("pages not a list") << lqWith(headJson("{\"a\":1}"), goodPage);
        QTest::newRow("no pages") << lqWith(headJson("[]"), goodPage);
        QTest::newRow("page id number") << lqWith(headJson("[{\"id\":5,\"name\":\"One\"}]"), goodPage);
        // Page ids are used to build entry names, so an id shaped like a path must be refused
        // rather than resolved.
        QTest::newRow("page id escapes") << lqWith(headJson("[{\"id\":\"../../etc/passwd\",\"name\":\"x\"}]"), goodPage);
        QTest::newRow("repeated page id")
            << lqWith(headJson("[{\"id\":\"P1\",\"name\":\"a\"},{\"id\":\"P1\",\"name\":\"b\"}]"), goodPage);
        // The head lists P2, but the archive holds only pages/P1.json.
        QTest::newRow("page entry missing") << lqWith(headJson("[{\"id\":\"P2\",\"name\":\"x\"}]"), goodPage);
        // The head and the page are sound here; the single stray entry outside the archive's root
        // is enough to refuse the whole file.
        QTest::newRow("entry outside")
            << archive({{QStringLiteral("document.json"), headJson()}, {QStringLiteral("pages/P1.json"), goodPage},
                   {QStringLiteral("../outside.png"), QByteArray("x")}});
        QTest::newRow("absolute entry")
            << archive({{QStringLiteral("document.json"), headJson()}, {QStringLiteral("pages/P1.json"), goodPage},
                   {QStringLiteral("/etc/passwd"), QByteArray("x")}});
        // Five million claimed entries with no central directory bytes behind them.
        QTest::newRow("millions of entries") << claimingEntries(5'000'000);
        // document.json is padded with 100,000 spaces, which is still valid JSON, while its
        // headers claim only 20 inflated bytes. The reader must not accept the short claim.
        QTest::newRow("lying sizes") << lyingAboutSize(
            archive({{QStringLiteral("document.json"), headJson() + QByteArray(100000, ' ')}}), 20);
    }

    // Each row must fail in both readers, and the lazy source must also give a message a user
    // could see.
    void unusableFilesFail()
    {
        QFETCH(QByteArray, bytes);
        const auto source = DocumentSource::lqData(bytes);
        QVERIFY(!source.ok());
        QVERIFY(!source.error().message.isEmpty());
        QVERIFY(!TavelquillFile::read(bytes).ok());
    }

    // Each row is a page text. The head stays sound, so these failures can only show up when the
    // page itself is decoded.
    void damagedPagesFailWhenLoaded_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::newRow("bad json") << QByteArray("{\"id\":\"P1\",\"layers\":[");
        QTest::newRow("layers not a list") << pageJson("{}");
        QTest::newRow("frame is text") << pageJson("[{\"id\":\"a\",\"frame\":\"wide\"}]");
        QTest::newRow("frame too short") << pageJson("[{\"id\":\"a\",\"frame\":[1,2,3]}]");
        // The kind type 9 lies outside the range of layer kinds, so it is refused rather than
        // clamped.
        QTest::newRow("kind out of range") << pageJson("[{\"id\":\"a\",\"kind\":{\"type\":9}}]");
        QTest::newRow("negative enum") << pageJson("[{\"id\":\"a\",\"booleanOp\":-1}]");
        // Integer fields must hold whole numbers, so 2.5 sides is refused rather than rounded.
        QTest::newRow("fractional int") << pageJson("[{\"id\":\"a\",\"autoShape\":{\"sides\":2.5}}]");
        QTest::newRow("name is number") << pageJson("[{\"id\":\"a\",\"name\":7}]");
        QTest::newRow("children not a list") << pageJson("[{\"id\":\"a\",\"kind\":{\"children\":{}}}]");
        // Nests groups 5 past maxLayerDepth. The next row instead nests 5000 bare arrays, which is
        // deep JSON rather than deep layers.
        QTest::newRow("too deep") << pageJson(nested(ModelJson::maxLayerDepth + 5));
        QTest::newRow("json too deep") << pageJson(QByteArray(5000, '[') + QByteArray(5000, ']'));
    }

    // The lazy source opens because it reads only the head up front; the page fails when first
    // accessed. After that, page(0) is null, isLoaded stays false and pageProblem holds a reason,
    // yet fullDocument still returns the page, empty and named. The strict reader refuses the same
    // bytes outright.
    void damagedPagesFailWhenLoaded()
    {
        QFETCH(QByteArray, page);
        const auto source = DocumentSource::lqData(lqWith(headJson(), page));
        QVERIFY2(source.ok(), source.ok() ? "" : qPrintable(source.error().message));
        QCOMPARE((*source)->pages().first().name, QStringLiteral("One"));
        QVERIFY(!(*source)->page(0));
        QVERIFY(!(*source)->isLoaded(0));
        QVERIFY(!(*source)->pageProblem(0).isEmpty());
        // The whole document still comes out, with the damaged page empty and named.
        const Document document = (*source)->fullDocument();
        QCOMPARE(document.pages.size(), 1);
        QCOMPARE(document.pages.first().name, QStringLiteral("One"));
        QVERIFY(!TavelquillFile::read(lqWith(headJson(), page)).ok());
    }

    // These are tolerated oddities. A null frame coordinate reads as NaN, unknown keys are
    // ignored, a repeated id "a" gets a new id on the second layer, a missing id gets one,
    // coverPage 99 with one page falls back to 0, and the generator string becomes `origin`.
    void soundNestingAndOddValuesRead()
    {
        const QByteArray page = pageJson(
            "[{\"id\":\"a\",\"frame\":[1,null,3,4],\"unknown\":{\"x\":1}},{\"id\":\"a\"},{\"name\":\"no id\"}]");
        const auto contents = TavelquillFile::read(lqWith(headJson("[{\"id\":\"P1\",\"name\":\"One\"}]",
            ",\"coverPage\":99,\"generator\":\"Mirrowfell 2\""), page));
        QVERIFY2(contents.ok(), contents.ok() ? "" : qPrintable(contents.error().message));
        const LayerList& layers = contents->document.pages.first().layers;
        QCOMPARE(layers.size(), 3);
        QVERIFY(std::isnan(layers.at(0).frame.y()));
        QCOMPARE(layers.at(0).id, QStringLiteral("a"));
        QVERIFY(layers.at(1).id != QStringLiteral("a"));
        QVERIFY(!layers.at(2).id.isEmpty());
        QCOMPARE(contents->coverPage, 0);
        QCOMPARE(contents->origin, std::optional<QString>(QStringLiteral("Mirrowfell 2")));
        // maxLayerDepth - 2 groups plus the leaf make maxLayerDepth - 1 levels, which stays within
        // the limit.
        QVERIFY(TavelquillFile::read(lqWith(headJson(), pageJson(nested(ModelJson::maxLayerDepth - 2)))).ok());
    }

    // Reads the checked-in fuzz seed files and checks their exact contents: four layers, an arc
    // radius of 40, and one picture's bytes.
    void fuzzSeedsRead()
    {
        QFile file(tq::test::sourcePath(QStringLiteral("fuzz/seeds/fuzz_lq/small.lq")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto contents = TavelquillFile::read(file.readAll());
        QVERIFY2(contents.ok(), contents.ok() ? "" : qPrintable(contents.error().message));
        const Page& page = contents->document.pages.first();
        QCOMPARE(page.layersInOrder().size(), 4);
        QCOMPARE(page.layer(QStringLiteral("t"))->kind.text.arc->radius, 40.0);
        QCOMPARE(contents->images.value(QStringLiteral("images/3421780262-9.png")), QByteArray("123456789"));
        QFile clip(tq::test::sourcePath(QStringLiteral("fuzz/seeds/fuzz_clipboard/layers.json")));
        QVERIFY(clip.open(QIODevice::ReadOnly));
        // The JSON clipboard seed and the binary v2 seed below must decode to the same layers and
        // pictures.
        const auto clipboard = TavelquillFile::decodeClipboard(clip.readAll());
        QVERIFY(clipboard);
        QCOMPARE(clipboard->images.size(), 1);
        QFile clipV2(tq::test::sourcePath(QStringLiteral("fuzz/seeds/fuzz_clipboard/layers-v2.bin")));
        QVERIFY(clipV2.open(QIODevice::ReadOnly));
        const auto current = TavelquillFile::decodeClipboard(clipV2.readAll());
        QVERIFY(current);
        QCOMPARE(current->layers, clipboard->layers);
        QCOMPARE(current->images, clipboard->images);
    }

    // One MiB of zeros compresses to very little. A read whose limit equals the size succeeds, and
    // one with a limit of 1000 fails.
    void oversizedEntriesStopWhileInflating()
    {
        const QByteArray zeros(1 << 20, '\0');
        const auto zip = ZipReader::open(archive({{QStringLiteral("pages/P1.json"), zeros}}));
        QVERIFY(zip.ok());
        QVERIFY((*zip)->read(QStringLiteral("pages/P1.json"), 1 << 20).ok());
        QVERIFY(!(*zip)->read(QStringLiteral("pages/P1.json"), 1000).ok());
        // An entry whose headers claim 10 bytes still stops at the limit.
        const auto liar = ZipReader::open(lyingAboutSize(archive({{QStringLiteral("pages/P1.json"), zeros}}), 10));
        // Opening may already refuse the mismatched headers, which also passes. If it opens, the
        // read must still stop at the limit while inflating rather than trust the claimed 10
        // bytes.
        if (liar.ok())
            QVERIFY(!(*liar)->read(QStringLiteral("pages/P1.json"), 1000).ok());
    }

    void truncatedAndFlippedFilesNeverCrash()
    {
        const QByteArray good = *TavelquillFile::write(samples::documentOf(2, 40), {});
        // Steps by size/97, giving about 97 truncations. Only crashes are checked, so
        // fullDocument's result is ignored.
        for (qsizetype cut = 0; cut < good.size(); cut += std::max<qsizetype>(1, good.size() / 97)) {
            const auto source = DocumentSource::lqData(good.left(cut));
            if (source.ok())
                (*source)->fullDocument();
        }
        int readable = 0;
        // Flips bits with XOR 0x5A at about 211 evenly spaced positions. The step is
        // floor(size/211), so there are at least 211 positions. For example, a file of 21,100
        // bytes gives a step of 100 and positions 0 to 21,000.
        for (qsizetype at = 0; at < good.size(); at += std::max<qsizetype>(1, good.size() / 211)) {
            QByteArray bytes = good;
            bytes[at] = char(bytes[at] ^ 0x5A);
            const auto contents = TavelquillFile::read(bytes);
            readable += contents.ok() ? 1 : 0;
        }
        // Fewer than 211 flipped copies may read, so the reader must notice at least some of the
        // damage.
        QVERIFY(readable < 211);
        // Dropping only the last byte must already fail at open.
        QVERIFY(!DocumentSource::lqData(good.left(good.size() - 1)).ok());
    }

    void hostileClipboardsDecodeToNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray head = "{\"format\":\"com.tavelquill.layers\",\"version\":1,";
        QTest::newRow("empty") << QByteArray();
        // The explicit length of 10 keeps the embedded NUL byte as part of the row.
        QTest::newRow("garbage") << QByteArray("\x00\xff\x10garbage", 10);
        QTest::newRow("bad json") << head + "\"layers\":[";
        QTest::newRow("no format") << QByteArray("{\"version\":1,\"layers\":[{\"id\":\"a\"}]}");
        QTest::newRow("newer") << QByteArray("{\"format\":\"com.tavelquill.layers\",\"version\":7,\"layers\":[{}]}");
        QTest::newRow("no layers") << head + "\"layers\":[]}";
        QTest::newRow("layers wrong type") << head + "\"layers\":\"all\"}";
        QTest::newRow("layer wrong type") << head + "\"layers\":[5]}";
        QTest::newRow("field wrong type") << head + "\"layers\":[{\"visible\":\"yes\"}]}";
        // nested(maxLayerDepth + 1) is maxLayerDepth + 2 levels counting the leaf.
        QTest::newRow("too deep") << head + "\"layers\":" + nested(ModelJson::maxLayerDepth + 1) + "}";
        QTest::newRow("json too deep") << head + "\"layers\":" + QByteArray(3000, '[') + QByteArray(3000, ']') + "}";
    }

    void hostileClipboardsDecodeToNothing()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!TavelquillFile::decodeClipboard(bytes));
    }

    // Bad base64, a number instead of a string, and a key that is not a picture key are each
    // dropped, and the layers still decode.
    void clipboardIgnoresBadPictures()
    {
        const QByteArray payload = "{\"format\":\"com.tavelquill.layers\",\"version\":1,\"layers\":[{\"id\":\"a\"}],"
                                   "\"images\":{\"images/1-2.png\":\"!!not base64!!\",\"images/3-4.png\":5,"
                                   "\"pages/P1.json\":\"AAAA\"}}";
        const auto clipboard = TavelquillFile::decodeClipboard(payload);
        QVERIFY(clipboard);
        QCOMPARE(clipboard->layers.size(), 1);
        QVERIFY(clipboard->images.isEmpty());
    }
};

TQ_TEST_CORE_MAIN(TestHostile)
#include "tst_hostile.moc"
