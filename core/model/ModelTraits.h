#pragma once

#include <QList>

#include <optional>
#include <type_traits>

// Type tests used by the generic walkers over ModelFields.
namespace ModelTraits {

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> inline constexpr bool isOptional = IsOptional<T>::value;

template <class T> struct IsList : std::false_type {};
template <class T> struct IsList<QList<T>> : std::true_type {};
template <class T> inline constexpr bool isList = IsList<T>::value;

// Number of cases of each stored enumeration, for range checks when reading.
template <class E> inline constexpr int caseCount = 0;

} // namespace ModelTraits
