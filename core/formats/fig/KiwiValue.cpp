/*
 * Reads a decoded value through its variant. Conversions return the fallback for kinds they don't
 * handle, and missed lookups return shared static empties, so callers can chain field reads on
 * absent data. Names resolve through the definition the value points at.
 */
#include "core/formats/fig/KiwiValue.h"

namespace {

const KiwiValue& absentValue()
{
    // One shared absent value is returned by reference for every missing field.
    static const KiwiValue absent;
    return absent;
}

} // namespace

bool KiwiValue::toBool(bool fallback) const
{
    switch (type()) {
    case Type::Bool: return std::get<bool>(m_data);
    // Floats are not converted and give the fallback.
    case Type::Int: return std::get<int64_t>(m_data) != 0;
    case Type::UInt: return std::get<uint64_t>(m_data) != 0;
    default: return fallback;
    }
}

double KiwiValue::toDouble(double fallback) const
{
    switch (type()) {
    case Type::Float: return std::get<float>(m_data);
    case Type::Int: return static_cast<double>(std::get<int64_t>(m_data));
    case Type::UInt: return static_cast<double>(std::get<uint64_t>(m_data));
    case Type::Bool: return std::get<bool>(m_data) ? 1 : 0;
    default: return fallback;
    }
}

int64_t KiwiValue::toInt(int64_t fallback) const
{
    switch (type()) {
    case Type::Int: return std::get<int64_t>(m_data);
    case Type::UInt: {
        const uint64_t v = std::get<uint64_t>(m_data);
        // Unsigned values above INT64_MAX don't fit and give the fallback.
        return v > static_cast<uint64_t>(INT64_MAX) ? fallback : static_cast<int64_t>(v);
    }
    case Type::Enum: return std::get<EnumMember>(m_data).value;
    case Type::Bool: return std::get<bool>(m_data) ? 1 : 0;
    default: return fallback;
    }
}

QString KiwiValue::toString() const
{
    const QString* s = std::get_if<QString>(&m_data);
    return s ? *s : QString();
}

const QByteArray& KiwiValue::bytes() const
{
    static const QByteArray empty;
    const QByteArray* b = std::get_if<QByteArray>(&m_data);
    return b ? *b : empty;
}

QString KiwiValue::enumName() const
{
    const EnumMember* member = std::get_if<EnumMember>(&m_data);
    if (!member || !member->definition)
        return QString();
    const int index = member->definition->indexOfValue(member->value);
    // Resolves the name through the member's number, so a number the schema does not list gives an
    // empty name.
    return index < 0 ? QString() : member->definition->fields[static_cast<size_t>(index)].name;
}

const KiwiValue::Array& KiwiValue::elements() const
{
    static const Array empty;
    const Array* a = std::get_if<Array>(&m_data);
    return a ? *a : empty;
}

const KiwiValue& KiwiValue::operator[](const QString& fieldName) const
{
    const Object* o = object();
    if (!o || !o->definition)
        return absentValue();
    const int index = o->definition->fieldIndex(fieldName);
    if (index < 0)
        return absentValue();
    // Searches fields linearly in read order, so for a repeated message field the first one read
    // is returned.
    for (const auto& [fieldIndex, value] : o->fields) {
        if (fieldIndex == index)
            return value;
    }
    return absentValue();
}

const KiwiSchema::Definition* KiwiValue::definition() const
{
    if (const Object* o = object())
        return o->definition;
    if (const EnumMember* e = std::get_if<EnumMember>(&m_data))
        return e->definition;
    return nullptr;
}
