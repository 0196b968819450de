/*
 * Decodes a binary schema in two passes. The first reads each definition's name, kind and fields,
 * bounding counts by the bytes left. The second builds the name and value lookups and checks each
 * struct and message field type. Any fault returns a damaged-schema Failure.
 */
#include "core/formats/fig/KiwiSchema.h"

#include "core/formats/fig/KiwiBytes.h"

namespace {

Failure damaged(const QString& detail)
{
    return Failure{QStringLiteral("The file's format description is damaged (%1).").arg(detail)};
}

} // namespace

const KiwiSchema::Definition* KiwiSchema::definition(const QString& name) const
{
    const int index = m_byName.value(name, -1);
    return index < 0 ? nullptr : &m_definitions[static_cast<size_t>(index)];
}

Result<KiwiSchema> KiwiSchema::decode(QByteArrayView bytes)
{
    KiwiBytes in(bytes);
    KiwiSchema schema;
    const std::optional<uint32_t> count = in.varUint();
    // Every definition takes at least three bytes (name terminator, kind, field count).
    if (!count || *count > static_cast<uint64_t>(in.remaining()) / 3)
        return damaged(QStringLiteral("definition count"));
    schema.m_definitions.reserve(*count);
    for (uint32_t d = 0; d < *count; ++d) {
        Definition definition;
        const std::optional<QString> name = in.string();
        const std::optional<uint8_t> kind = in.byte();
        const std::optional<uint32_t> fieldCount = in.varUint();
        // Kinds above 2 fail. Each field needs at least four bytes, so the field count is bounded
        // by the bytes left divided by four.
        if (!name || !kind || *kind > 2 || !fieldCount || *fieldCount > static_cast<uint64_t>(in.remaining()) / 4)
            return damaged(QStringLiteral("definition %1").arg(d));
        definition.name = *name;
        definition.kind = static_cast<Kind>(*kind);
        definition.fields.reserve(*fieldCount);
        for (uint32_t f = 0; f < *fieldCount; ++f) {
            const std::optional<QString> fieldName = in.string();
            const std::optional<int32_t> type = in.varInt();
            const std::optional<uint8_t> isArray = in.byte();
            const std::optional<uint32_t> value = in.varUint();
            if (!fieldName || !type || !isArray || !value)
                return damaged(QStringLiteral("field %1 of %2").arg(f).arg(definition.name));
            // Only the low bit of the array flag is kept.
            definition.fields.push_back(Field{*fieldName, *type, (*isArray & 1) != 0, *value});
        }
        schema.m_definitions.push_back(std::move(definition));
    }

    const int definitionCount = static_cast<int>(schema.m_definitions.size());
    for (int d = 0; d < definitionCount; ++d) {
        Definition& definition = schema.m_definitions[static_cast<size_t>(d)];
        schema.m_byName.insert(definition.name, d);
        for (int f = 0; f < static_cast<int>(definition.fields.size()); ++f) {
            const Field& field = definition.fields[static_cast<size_t>(f)];
            // Types may name later definitions, so they are checked only after all are read. Types
            // -8 to -1 are built-ins, so -9 fails, as does a type equal to the definition count.
            // Enum members are not checked.
            if (definition.kind != Kind::Enum && (field.type < UInt64 || field.type >= definitionCount))
                return damaged(QStringLiteral("type of %1.%2").arg(definition.name, field.name));
            // A repeated name replaces the earlier index, so the last one wins.
            definition.m_byName.insert(field.name, f);
            if (definition.kind != Kind::Struct)
                definition.m_byValue.insert(field.value, f);
        }
    }
    return schema;
}
