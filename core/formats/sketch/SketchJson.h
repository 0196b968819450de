#pragma once

#include "core/model/Color.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointF>
#include <QString>

#include <optional>

// Lenient readers for Sketch JSON: real files omit fields, write booleans
// as numbers, numbers as strings and points as "{x, y}" text, so every read
// takes a fallback and never fails.
namespace sketch {

double number(const QJsonObject& object, QLatin1StringView key, double fallback = 0);
bool flag(const QJsonObject& object, QLatin1StringView key, bool fallback = false);
QString text(const QJsonObject& object, QLatin1StringView key, const QString& fallback = {});
QJsonObject object(const QJsonObject& object, QLatin1StringView key);
QJsonArray array(const QJsonObject& object, QLatin1StringView key);

// Reads "{0.5, 1}" (or an object with x and y); nothing when unreadable.
std::optional<QPointF> point(const QJsonValue& value);
QPointF pointOr(const QJsonObject& object, QLatin1StringView key, QPointF fallback);

// A colour object with components from 0 to 1; the fallback when there is none.
Color colorOf(const QJsonObject& json, const Color& fallback = Color::black());

} // namespace sketch
