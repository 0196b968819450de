#pragma once

#include "core/Result.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <cstdint>
#include <vector>

// A kiwi binary schema as a Figma file carries it in its first chunk. Field ids
// and enum values differ between file versions, so the reader resolves
// everything by name through the schema of the file at hand.
//
// Immutable after decode; safe to share between threads for reading.
class KiwiSchema {
public:
    enum class Kind : uint8_t { Enum = 0, Struct = 1, Message = 2 };

    // Negative field types name a built-in type; zero and up index `definitions()`.
    enum BuiltIn : int {
        Bool = -1, Byte = -2, Int = -3, UInt = -4, Float = -5, String = -6, Int64 = -7, UInt64 = -8
    };

    struct Field {
        QString name;
        int type = 0;
        bool isArray = false;
        // The message field id, or an enum member's numeric value.
        uint32_t value = 0;
    };

    struct Definition {
        QString name;
        Kind kind = Kind::Struct;
        std::vector<Field> fields;

        // Index into `fields`, or -1.
        int fieldIndex(const QString& fieldName) const { return m_byName.value(fieldName, -1); }
        // Index of the message field with this id / the enum member with this value, or -1.
        int indexOfValue(uint32_t value) const { return m_byValue.value(value, -1); }

    private:
        friend class KiwiSchema;
        QHash<QString, int> m_byName;
        QHash<uint32_t, int> m_byValue;
    };

    // Decodes the binary schema and checks that every field type it names
    // exists. The bytes are not referenced afterwards.
    static Result<KiwiSchema> decode(QByteArrayView bytes);

    const std::vector<Definition>& definitions() const { return m_definitions; }
    // The definition with this name, or null.
    const Definition* definition(const QString& name) const;

    static bool isBuiltIn(int type) { return type < 0; }

private:
    std::vector<Definition> m_definitions;
    QHash<QString, int> m_byName;
};
