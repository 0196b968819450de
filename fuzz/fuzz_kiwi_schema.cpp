#include "core/formats/fig/KiwiSchema.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>

// A Figma file's first chunk, its binary kiwi schema: decoding any bytes ends in a schema or a
// failure, and every definition a decoded schema holds can be looked up.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Result<KiwiSchema> schema = KiwiSchema::decode(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!schema)
        return 0;
    for (const KiwiSchema::Definition& definition : schema->definitions()) {
        schema->definition(definition.name);
        for (const KiwiSchema::Field& field : definition.fields) {
            definition.indexOfValue(field.value);
            definition.fieldIndex(field.name);
        }
    }
    return 0;
}
