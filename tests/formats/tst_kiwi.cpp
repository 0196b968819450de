/*
 * Tests the Kiwi binary reader at two levels: KiwiBytes reads single values and KiwiDecoder
 * decodes a whole message against a KiwiSchema. The test data is built with KiwiWriter, whose
 * calls chain and collect their output in `bytes`. Schemas come from tq::test::kiwiSchema and pass
 * through KiwiSchema::decode before any message is read, so a schema that fails to decode can
 * never reach the decoder. Damaged input must fail with a message naming the cause ("damaged",
 * "nested too deeply" or "too many values"). A failed low-level read must leave the read position
 * where it was.
 */
#include "tests/support/TestSupport.h"

#include "core/formats/fig/KiwiBytes.h"
#include "core/formats/fig/KiwiDecoder.h"
#include "tests/formats/KiwiWriter.h"

using tq::test::KiwiDefinition;
using tq::test::KiwiWriter;

namespace {

// enum Kind { ZERO = 0; SEVEN = 7; }
// struct Point { float x; float y; }
// message Node { string name = 1; Point at = 4; Kind kind = 2; Node[] children = 3; byte[] blob = 5; int delta = 6; }
std::vector<KiwiDefinition> nodeSchema()
{
    // Each entry is a name, a kind (0 enum, 1 struct, 2 message, as the comment above shows), and
    // its fields as name, type, array flag and id. For an enum, the last number is the value. A
    // non-negative type indexes this list: "at" = 1 is Point, "kind" = 0 is Kind, and "children" =
    // 2 is Node itself, which makes Node recursive.
    return {
        {QStringLiteral("Kind"), 0, {{QStringLiteral("ZERO"), 0, false, 0}, {QStringLiteral("SEVEN"), 0, false, 7}}},
        {QStringLiteral("Point"), 1, {{QStringLiteral("x"), KiwiSchema::Float}, {QStringLiteral("y"), KiwiSchema::Float}}},
        {QStringLiteral("Node"), 2,
         {{QStringLiteral("name"), KiwiSchema::String, false, 1},
          {QStringLiteral("at"), 1, false, 4},
          {QStringLiteral("kind"), 0, false, 2},
          {QStringLiteral("children"), 2, true, 3},
          {QStringLiteral("blob"), KiwiSchema::Byte, true, 5},
          {QStringLiteral("delta"), KiwiSchema::Int, false, 6}}},
    };
}

// Default Limits are the decoder's own caps, and the root type is always looked up by the name
// "Node".
Result<KiwiValue> decodeNode(const KiwiSchema& schema, const QByteArray& bytes, KiwiDecoder::Limits limits = {})
{
    return KiwiDecoder(limits).decode(schema, bytes, QStringLiteral("Node"));
}

} // namespace

class TestKiwi : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Expected -1 marks input whose read must fail. Each byte carries 7 value bits plus a
    // continuation bit, so 0x80 0x01 gives 0 + (1 << 7) = 128. Four 0xff bytes carry 28 one-bits
    // and 0x0f adds 4 more, which gives 2^32 - 1. With 0x1f the last byte would set bit 32, so
    // that input is refused.
    void varUint_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("expected");
        // The explicit length is needed because a bare "\x00" literal would give an empty array.
        QTest::newRow("zero") << QByteArray("\x00", 1) << 0ll;
        QTest::newRow("one byte") << QByteArray("\x7f") << 127ll;
        QTest::newRow("two bytes") << QByteArray("\x80\x01") << 128ll;
        QTest::newRow("max") << QByteArray("\xff\xff\xff\xff\x0f") << 4294967295ll;
        QTest::newRow("truncated") << QByteArray("\x80\x80") << -1ll;
        QTest::newRow("over 32 bits") << QByteArray("\xff\xff\xff\xff\x1f") << -1ll;
    }
    void varUint()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, expected);
        // A failed read must leave the position at 0, so a caller can tell that nothing was
        // consumed.
        KiwiBytes in(bytes);
        const std::optional<uint32_t> value = in.varUint();
        QCOMPARE(value.has_value(), expected >= 0);
        if (value)
            QCOMPARE(qint64(*value), expected);
        else
            QCOMPARE(in.position(), 0);
    }

    // Writer and reader must agree on signed, float and string encodings, including non-ASCII
    // letters. Once the input is used up, further reads return an empty optional instead of a
    // value.
    void scalarsRoundTrip()
    {
        KiwiWriter w;
        w.varInt(-3).varInt(1234567).varFloat(0).varFloat(1.5f).varFloat(-0.707107f).string(QStringLiteral("Größe"));
        KiwiBytes in(w.bytes);
        QCOMPARE(*in.varInt(), -3);
        QCOMPARE(*in.varInt(), 1234567);
        QCOMPARE(*in.varFloat(), 0.0f);
        QCOMPARE(*in.varFloat(), 1.5f);
        QCOMPARE(*in.varFloat(), -0.707107f);
        QCOMPARE(*in.string(), QStringLiteral("Größe"));
        QVERIFY(in.atEnd());
        QVERIFY(!in.varFloat());
        QVERIFY(!in.string());
    }

    void refusesShortReads()
    {
        // Two bytes are refused as a float.
        KiwiBytes floatIn(QByteArrayView("\x7f\x01", 2));
        QVERIFY(!floatIn.varFloat());
        // The view excludes the literal's terminating zero, so the string never ends inside the
        // data.
        KiwiBytes stringIn(QByteArrayView("abc"));
        QVERIFY(!stringIn.string());
        // The count 5 claims more bytes than the two that follow. The refusal must leave the
        // position at 0.
        KiwiBytes arrayIn(QByteArrayView("\x05xy"));
        QVERIFY(!arrayIn.byteArray());
        QCOMPARE(arrayIn.position(), 0);
    }

    // Traced bytes: field 1 is "root"; field 4 is Point with x = 2.5 and y = -4 (struct fields
    // have no ids and are read in order); field 2 is kind 7, which is SEVEN; field 3 holds 2
    // children. The first child is name "a" and then a 0 that ends that child. The second child
    // has blob [1, 2, 3] and delta -9, then its own 0.
    void decodesMessageByName()
    {
        const Result<KiwiSchema> schema = KiwiSchema::decode(tq::test::kiwiSchema(nodeSchema()));
        QVERIFY(schema.ok());
        KiwiWriter w;
        w.varUint(1).string(QStringLiteral("root"));
        w.varUint(4).varFloat(2.5f).varFloat(-4);
        w.varUint(2).varUint(7);
        w.varUint(3).varUint(2);
        w.varUint(1).string(QStringLiteral("a")).varUint(0);
        w.varUint(5).varUint(3).byte(1).byte(2).byte(3).varUint(6).varInt(-9).varUint(0);
        // This 0 ends the root message, because each message ends with a zero field id.
        w.varUint(0);
        const Result<KiwiValue> root = decodeNode(*schema, w.bytes);
        QVERIFY2(root.ok(), root.ok() ? "" : qPrintable(root.error().message));
        QCOMPARE((*root)[QStringLiteral("name")].toString(), QStringLiteral("root"));
        QCOMPARE((*root)[QStringLiteral("at")][QStringLiteral("x")].toDouble(), 2.5);
        QCOMPARE((*root)[QStringLiteral("at")][QStringLiteral("y")].toDouble(), -4.0);
        QCOMPARE((*root)[QStringLiteral("kind")].enumName(), QStringLiteral("SEVEN"));
        // A field never written, and a name the schema lacks, both read as absent rather than
        // failing.
        QVERIFY((*root)[QStringLiteral("blob")].isAbsent());
        const KiwiValue::Array& children = (*root)[QStringLiteral("children")].elements();
        QCOMPARE(children.size(), size_t(2));
        QCOMPARE(children[0][QStringLiteral("name")].toString(), QStringLiteral("a"));
        QCOMPARE(children[1][QStringLiteral("blob")].bytes(), QByteArray("\x01\x02\x03"));
        QCOMPARE(children[1][QStringLiteral("delta")].toInt(), -9);
        QVERIFY(children[1][QStringLiteral("nonexistent")].isAbsent());
    }

    // An enum value the schema does not list still decodes. Its name is empty and its number, 99,
    // is kept.
    void enumValueUnknownToSchema()
    {
        const Result<KiwiSchema> schema = KiwiSchema::decode(tq::test::kiwiSchema(nodeSchema()));
        KiwiWriter w;
        w.varUint(2).varUint(99).varUint(0);
        const Result<KiwiValue> root = decodeNode(*schema, w.bytes);
        QVERIFY(root.ok());
        QCOMPARE((*root)[QStringLiteral("kind")].enumName(), QString());
        QCOMPARE((*root)[QStringLiteral("kind")].toInt(), 99);
    }

    void hostileMessages_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        KiwiWriter unknownField;
        unknownField.varUint(9).varUint(0);
        QTest::newRow("unknown field id") << unknownField.bytes;
        KiwiWriter unterminated;
        unterminated.varUint(1).string(QStringLiteral("x"));
        QTest::newRow("no terminator") << unterminated.bytes;
        KiwiWriter hugeArray;
        // The count of 4,000,000,000 is checked against the bytes that remain before anything is
        // allocated.
        hugeArray.varUint(3).varUint(4000000000u).varUint(0);
        QTest::newRow("array count beyond data") << hugeArray.bytes;
        KiwiWriter hugeBlob;
        hugeBlob.varUint(5).varUint(1u << 30).byte(0);
        QTest::newRow("byte array beyond data") << hugeBlob.bytes;
        KiwiWriter deep;
        // Each level opens another child Node through field 3 with a count of 1. This gives 500
        // nested messages from 1,000 bytes.
        for (int i = 0; i < 500; ++i)
            deep.varUint(3).varUint(1);
        deep.varUint(0);
        QTest::newRow("nesting beyond the cap") << deep.bytes;
        QTest::newRow("empty") << QByteArray();
        // "abc" has no terminating zero within the 4 bytes.
        QTest::newRow("cut string") << QByteArray("\x01" "abc", 4);
    }
    // Every damaged input must fail. The message must contain "damaged", whatever the exact cause.
    void hostileMessages()
    {
        QFETCH(QByteArray, bytes);
        const Result<KiwiSchema> schema = KiwiSchema::decode(tq::test::kiwiSchema(nodeSchema()));
        const Result<KiwiValue> root = decodeNode(*schema, bytes);
        QVERIFY(!root.ok());
        QVERIFY(root.error().message.contains(QStringLiteral("damaged")));
    }

    void selfContainingStructStopsAtDepth()
    {
        // struct Loop { Loop next; } reads no bytes per level: only the depth cap ends it.
        const QByteArray schemaBytes = tq::test::kiwiSchema({{QStringLiteral("Loop"), 1, {{QStringLiteral("next"), 0}}}});
        // The field type 0 points back at Loop itself, so the schema is self-referential but still
        // valid.
        const Result<KiwiSchema> schema = KiwiSchema::decode(schemaBytes);
        QVERIFY(schema.ok());
        // The input is empty because a struct level consumes no bytes.
        const Result<KiwiValue> value = KiwiDecoder().decode(*schema, QByteArray(), QStringLiteral("Loop"));
        QVERIFY(!value.ok());
        QVERIFY(value.error().message.contains(QStringLiteral("nested too deeply")));
    }

    void valueCapStopsEmptyStructArrays()
    {
        // struct Empty {}; message M { Empty[] items = 1; }: elements take no bytes.
        const QByteArray schemaBytes = tq::test::kiwiSchema(
            {{QStringLiteral("Empty"), 1, {}}, {QStringLiteral("M"), 2, {{QStringLiteral("items"), 0, true, 1}}}});
        const Result<KiwiSchema> schema = KiwiSchema::decode(schemaBytes);
        QVERIFY(schema.ok());
        KiwiWriter w;
        // Field 1 claims 3,000 Empty elements, which take no bytes. The 3,000 zero bytes appended
        // after them make the message large enough that its size bound (about twice its bytes)
        // admits them under the default limits.
        w.varUint(1).varUint(3000);
        w.bytes.append(QByteArray(3000, '\0'));
        KiwiDecoder::Limits limits;
        // With the cap at 1,000, the 3,000 elements exceed it. The last check shows that only this
        // lowered cap, and not the input, causes the failure.
        limits.maxValues = 1000;
        const Result<KiwiValue> value = KiwiDecoder(limits).decode(*schema, w.bytes, QStringLiteral("M"));
        QVERIFY(!value.ok());
        QVERIFY(value.error().message.contains(QStringLiteral("too many values")));
        QVERIFY(KiwiDecoder().decode(*schema, w.bytes, QStringLiteral("M")).ok());
    }

    // Arrays of arrays of empty structs claim values that take no bytes: a message is held to
    // about twice its size in values, however high the value cap, before the values cost memory.
    void valuesAreBoundedByTheMessageSize()
    {
        // struct Empty {}; message M { Empty[][] rows = 1; } as an array of arrays: Row { Empty[] items; }.
        const QByteArray schemaBytes = tq::test::kiwiSchema({{QStringLiteral("Empty"), 1, {}},
            {QStringLiteral("Row"), 1, {{QStringLiteral("items"), 0, true, 0}}},
            {QStringLiteral("M"), 2, {{QStringLiteral("rows"), 1, true, 1}}}});
        // Row is a struct (kind 1), so its items array has no field id. M's "rows" is an array of
        // Row.
        const Result<KiwiSchema> schema = KiwiSchema::decode(schemaBytes);
        QVERIFY(schema.ok());
        // 2,000 rows, each claiming 2,000 empty items: four million values from 4 KB.
        KiwiWriter w;
        w.varUint(1).varUint(2000);
        for (int row = 0; row < 2000; ++row)
            w.varUint(2000 - row % 2);
        // The trailing 0 ends message M.
        w.varUint(0);
        const Result<KiwiValue> value = KiwiDecoder().decode(*schema, w.bytes, QStringLiteral("M"));
        QVERIFY(!value.ok());
        QVERIFY2(value.error().message.contains(QStringLiteral("too many values")), qPrintable(value.error().message));

        // The same shape at a size that a message of its bytes can hold reads.
        KiwiWriter small;
        // Here 3 rows of 1 item make about 7 values from 6 bytes, which is within twice the
        // message size, so decoding must succeed.
        small.varUint(1).varUint(3);
        for (int row = 0; row < 3; ++row)
            small.varUint(1);
        small.varUint(0);
        const Result<KiwiValue> fits = KiwiDecoder().decode(*schema, small.bytes, QStringLiteral("M"));
        QVERIFY2(fits.ok(), qPrintable(fits.ok() ? QString() : fits.error().message));
        QCOMPARE(fits->operator[](QStringLiteral("rows")).elements().size(), size_t(3));
    }

    // Each row must make KiwiSchema::decode fail. The rows are: no bytes; a definition count of
    // 1,000,000 with nothing after it; field type 5 where only one definition exists; built-in
    // -20, which is not known; kind 7, which is not an enum, struct or message; and a valid schema
    // with its last 3 bytes cut off.
    void hostileSchemas_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("count beyond data") << KiwiWriter().varUint(1000000).bytes;
        QTest::newRow("field type out of range")
            << tq::test::kiwiSchema({{QStringLiteral("A"), 1, {{QStringLiteral("b"), 5}}}});
        QTest::newRow("unknown built-in")
            << tq::test::kiwiSchema({{QStringLiteral("A"), 1, {{QStringLiteral("b"), -20}}}});
        QTest::newRow("bad kind") << tq::test::kiwiSchema({{QStringLiteral("A"), 7, {}}});
        QByteArray cut = tq::test::kiwiSchema(nodeSchema());
        cut.chop(3);
        QTest::newRow("truncated") << cut;
    }
    void hostileSchemas()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!KiwiSchema::decode(bytes).ok());
    }

    void missingRootDefinition()
    {
        const Result<KiwiSchema> schema = KiwiSchema::decode(tq::test::kiwiSchema(nodeSchema()));
        // A single zero byte would be a valid empty message. The failure therefore comes only from
        // the root name "Message", which the schema lacks.
        const Result<KiwiValue> value = KiwiDecoder().decode(*schema, QByteArray(1, '\0'), QStringLiteral("Message"));
        QVERIFY(!value.ok());
    }
};

TQ_TEST_CORE_MAIN(TestKiwi)
#include "tst_kiwi.moc"
