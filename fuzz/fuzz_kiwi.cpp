#include "core/formats/fig/KiwiDecoder.h"
#include "tests/formats/FigSchema.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>

// The kiwi decoder under the mapping's schema: the first byte picks the root definition (any
// struct or message of the schema), the rest is decoded as one value of it. Decoding ends in a
// value or a failure, and a decoded value can be walked whole.

namespace {

const KiwiSchema& schema()
{
    static const KiwiSchema decoded = KiwiSchema::decode(tq::test::figSchemaBytes()).value();
    return decoded;
}

size_t walk(const KiwiValue& value)
{
    size_t count = 1;
    for (const KiwiValue& element : value.elements())
        count += walk(element);
    if (const KiwiValue::Object* object = value.object())
        for (const auto& [index, field] : object->fields)
            count += walk(field) + size_t(index >= 0);
    value.toString();
    value.enumName();
    value.toDouble();
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::vector<QString> roots;
    for (const KiwiSchema::Definition& definition : schema().definitions())
        if (definition.kind != KiwiSchema::Kind::Enum)
            roots.push_back(definition.name);
    KiwiDecoder::Limits limits;
    limits.maxValues = 200'000;
    const Result<KiwiValue> value = KiwiDecoder(limits).decode(schema(),
        QByteArrayView(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1)), roots[data[0] % roots.size()]);
    if (value)
        walk(*value);
    return 0;
}
