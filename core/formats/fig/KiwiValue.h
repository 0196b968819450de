#pragma once

#include "core/formats/fig/KiwiSchema.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

// One decoded kiwi value: a scalar, a string, raw bytes, an enum member, an
// array, or a struct/message with its fields. Objects and enums point at their
// schema definition, so fields and enum members are found by name; the schema
// must outlive every value decoded with it.
//
// Reading a field that is absent (or asking a value for another type) yields
// an absent value or the given fallback, never an error: a file may leave any
// message field out, and the mapping code treats absent as "default".
class KiwiValue {
public:
    enum class Type : uint8_t { Absent, Bool, Int, UInt, Float, String, Bytes, Enum, Array, Object };

    struct EnumMember {
        const KiwiSchema::Definition* definition = nullptr;
        uint32_t value = 0;
    };
    struct Object {
        const KiwiSchema::Definition* definition = nullptr;
        // (index into the definition's fields, value), in the order read.
        std::vector<std::pair<int, KiwiValue>> fields;
    };
    using Array = std::vector<KiwiValue>;

    KiwiValue() = default;
    explicit KiwiValue(bool v) : m_data(v) {}
    explicit KiwiValue(int64_t v) : m_data(v) {}
    explicit KiwiValue(uint64_t v) : m_data(v) {}
    explicit KiwiValue(float v) : m_data(v) {}
    explicit KiwiValue(QString v) : m_data(std::move(v)) {}
    explicit KiwiValue(QByteArray v) : m_data(std::move(v)) {}
    explicit KiwiValue(EnumMember v) : m_data(v) {}
    explicit KiwiValue(Array v) : m_data(std::move(v)) {}
    explicit KiwiValue(Object v) : m_data(std::move(v)) {}

    Type type() const { return static_cast<Type>(m_data.index()); }
    bool isAbsent() const { return type() == Type::Absent; }
    bool isObject() const { return type() == Type::Object; }

    // Scalars, converted between the numeric kinds; fallback for anything else.
    bool toBool(bool fallback = false) const;
    double toDouble(double fallback = 0) const;
    int64_t toInt(int64_t fallback = 0) const;
    QString toString() const;
    const QByteArray& bytes() const;

    // The member's name as the schema spells it; empty for a value the schema
    // does not list (newer files) or for a non-enum.
    QString enumName() const;

    // Arrays: elements in order; empty for a non-array.
    const Array& elements() const;

    // Objects: the field by name, absent when not present or not an object.
    const KiwiValue& operator[](const QString& fieldName) const;
    bool has(const QString& fieldName) const { return !(*this)[fieldName].isAbsent(); }
    const KiwiSchema::Definition* definition() const;
    const Object* object() const { return std::get_if<Object>(&m_data); }

private:
    std::variant<std::monostate, bool, int64_t, uint64_t, float, QString, QByteArray, EnumMember, Array, Object>
        m_data;
};
