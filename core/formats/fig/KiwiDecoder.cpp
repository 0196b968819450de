/*
 * Decodes a kiwi value tree in one recursive pass. decode checks the root definition, tightens the
 * value cap to the message size and starts a Pass. value checks depth, counts the value, then goes
 * to array, scalar or definition. definition reads an enum number or the fields of a struct or
 * message, calling value again for each field. Any failure returns false up the stack, and the
 * first fault with its byte position becomes decode's Failure.
 */
#include "core/formats/fig/KiwiDecoder.h"

#include "core/formats/fig/KiwiBytes.h"

#include <algorithm>

namespace {

using Definition = KiwiSchema::Definition;

// One decode pass; stops at the first fault and keeps its description.
class Pass {
public:
    Pass(const KiwiSchema& schema, QByteArrayView bytes, const KiwiDecoder::Limits& limits)
        : m_schema(schema), m_in(bytes), m_limits(limits) {}

    bool value(int type, bool isArray, int depth, KiwiValue& out);
    bool definition(const Definition& definition, int depth, KiwiValue& out);
    QString fault() const { return m_fault; }

private:
    // Only the first fault is kept, so the calls that return false while unwinding do not
    // overwrite where decoding first went wrong.
    bool fail(const QString& fault)
    {
        if (m_fault.isEmpty())
            m_fault = QStringLiteral("%1 at byte %2").arg(fault).arg(m_in.position());
        return false;
    }
    bool count()
    {
        // Each value, including every array and object, is counted before it is read. The first
        // value past the cap fails.
        return ++m_values <= m_limits.maxValues || fail(QStringLiteral("too many values"));
    }
    bool scalar(int type, KiwiValue& out);
    bool array(int type, int depth, KiwiValue& out);
    bool fields(const Definition& definition, int depth, KiwiValue::Object& object);

    const KiwiSchema& m_schema;
    KiwiBytes m_in;
    const KiwiDecoder::Limits& m_limits;
    int64_t m_values = 0;
    QString m_fault;
};

bool Pass::scalar(int type, KiwiValue& out)
{
    switch (type) {
    case KiwiSchema::Bool: {
        const auto v = m_in.byte();
        if (!v)
            return fail(QStringLiteral("truncated bool"));
        out = KiwiValue(*v != 0);
        return true;
    }
    case KiwiSchema::Byte: {
        const auto v = m_in.byte();
        if (!v)
            return fail(QStringLiteral("truncated byte"));
        out = KiwiValue(uint64_t(*v));
        return true;
    }
    case KiwiSchema::Int:
    case KiwiSchema::Int64: {
        // Widens the 32-bit readers' results to a 64-bit optional so both widths share one error
        // path.
        const auto v = type == KiwiSchema::Int ? std::optional<int64_t>(m_in.varInt()) : m_in.varInt64();
        if (!v)
            return fail(QStringLiteral("bad integer"));
        out = KiwiValue(int64_t(*v));
        return true;
    }
    case KiwiSchema::UInt:
    case KiwiSchema::UInt64: {
        const auto v = type == KiwiSchema::UInt ? std::optional<uint64_t>(m_in.varUint()) : m_in.varUint64();
        if (!v)
            return fail(QStringLiteral("bad integer"));
        out = KiwiValue(uint64_t(*v));
        return true;
    }
    case KiwiSchema::Float: {
        const auto v = m_in.varFloat();
        if (!v)
            return fail(QStringLiteral("truncated float"));
        out = KiwiValue(*v);
        return true;
    }
    case KiwiSchema::String: {
        auto v = m_in.string();
        if (!v)
            return fail(QStringLiteral("unterminated string"));
        out = KiwiValue(std::move(*v));
        return true;
    }
    default:
        return fail(QStringLiteral("unknown type %1").arg(type));
    }
}

bool Pass::array(int type, int depth, KiwiValue& out)
{
    // Reads byte arrays as one length-prefixed block copied into the value, not as one value per
    // byte.
    if (type == KiwiSchema::Byte) {
        const auto bytes = m_in.byteArray();
        if (!bytes)
            return fail(QStringLiteral("truncated byte array"));
        out = KiwiValue(bytes->toByteArray());
        return true;
    }
    const auto length = m_in.varUint();
    // Every element but an empty struct takes at least one byte; the value cap
    // bounds the rest.
    if (!length || *length > static_cast<uint64_t>(m_in.remaining()))
        return fail(QStringLiteral("array longer than the data"));
    // The length is only a claim until the elements are read: memory grows with what is read.
    KiwiValue::Array elements;
    // A claimed length of 100000 reserves only 1024 slots, and the array grows only as elements
    // decode.
    elements.reserve(std::min<uint32_t>(*length, 1024));
    for (uint32_t i = 0; i < *length; ++i) {
        KiwiValue element;
        // Each element is one level deeper and counted, so long arrays of empty structs still hit
        // the value cap.
        if (!value(type, false, depth + 1, element))
            return false;
        elements.push_back(std::move(element));
    }
    out = KiwiValue(std::move(elements));
    return true;
}

bool Pass::value(int type, bool isArray, int depth, KiwiValue& out)
{
    if (depth > m_limits.maxDepth)
        return fail(QStringLiteral("nested too deeply"));
    if (!count())
        return false;
    if (isArray)
        return array(type, depth, out);
    if (KiwiSchema::isBuiltIn(type))
        return scalar(type, out);
    // Schema decoding has already checked that every struct and message field type indexes an
    // existing definition.
    return definition(m_schema.definitions()[static_cast<size_t>(type)], depth, out);
}

bool Pass::fields(const Definition& definition, int depth, KiwiValue::Object& object)
{
    const int fieldCount = static_cast<int>(definition.fields.size());
    // A struct has no ids or terminator, so every field is read in schema order.
    if (definition.kind == KiwiSchema::Kind::Struct) {
        object.fields.reserve(static_cast<size_t>(fieldCount));
        for (int i = 0; i < fieldCount; ++i) {
            const KiwiSchema::Field& field = definition.fields[static_cast<size_t>(i)];
            KiwiValue v;
            if (!value(field.type, field.isArray, depth + 1, v))
                return false;
            object.fields.emplace_back(i, std::move(v));
        }
        return true;
    }
    // A message is a run of (id, value) pairs ending with id 0. A repeated id adds another entry.
    for (;;) {
        const auto id = m_in.varUint();
        if (!id)
            return fail(QStringLiteral("unterminated %1").arg(definition.name));
        if (*id == 0)
            return true;
        const int i = definition.indexOfValue(*id);
        // An unlisted id cannot be skipped because its type is unknown, so decoding stops.
        if (i < 0)
            return fail(QStringLiteral("unknown field %1 in %2").arg(*id).arg(definition.name));
        const KiwiSchema::Field& field = definition.fields[static_cast<size_t>(i)];
        KiwiValue v;
        if (!value(field.type, field.isArray, depth + 1, v))
            return false;
        object.fields.emplace_back(i, std::move(v));
    }
}

bool Pass::definition(const Definition& definition, int depth, KiwiValue& out)
{
    if (definition.kind == KiwiSchema::Kind::Enum) {
        const auto v = m_in.varUint();
        if (!v)
            return fail(QStringLiteral("truncated %1").arg(definition.name));
        // Stores the number as read even if the schema lists no member for it. enumName then gives
        // an empty name.
        out = KiwiValue(KiwiValue::EnumMember{&definition, *v});
        return true;
    }
    KiwiValue::Object object;
    object.definition = &definition;
    if (!fields(definition, depth, object))
        return false;
    out = KiwiValue(std::move(object));
    return true;
}

} // namespace

Result<KiwiValue> KiwiDecoder::decode(const KiwiSchema& schema, QByteArrayView bytes, const QString& rootName) const
{
    const Definition* root = schema.definition(rootName);
    // Fails before reading any byte if the name is unknown or names an enum.
    if (!root || root->kind == KiwiSchema::Kind::Enum)
        return Failure{QStringLiteral("The file's format description has no \"%1\".").arg(rootName)};
    // Every value but an empty struct takes at least a byte: a real message holds fewer values
    // than twice its bytes, and one that claims more (arrays of arrays of empty structs) is
    // refused before it costs memory.
    KiwiDecoder::Limits limits = m_limits;
    // A 1000-byte message may decode at most 2 * 1000 + 1024 = 3024 values, or the configured cap
    // if that is lower.
    limits.maxValues = std::min<int64_t>(limits.maxValues, 2 * int64_t(bytes.size()) + 1024);
    Pass pass(schema, bytes, limits);
    KiwiValue out;
    if (!pass.definition(*root, 0, out))
        return Failure{QStringLiteral("The file's content is damaged (%1).").arg(pass.fault())};
    return out;
}
