#include "platform/Defaults.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cmath>

namespace {

constexpr qint64 MaxDefaultsFileBytes = 16 * 1024 * 1024;

bool readJson(QIODevice& device, QSettings::SettingsMap& map)
{
    if (device.size() > MaxDefaultsFileBytes)
        return false;
    const QByteArray bytes = device.readAll();
    if (bytes.trimmed().isEmpty())
        return true;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), it.value().toVariant());
    return true;
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), QJsonValue::fromVariant(it.value()));
    return device.write(QJsonDocument(object).toJson(QJsonDocument::Indented)) >= 0;
}

QSettings::Format jsonFormat()
{
    static const QSettings::Format format = QSettings::registerFormat("json", readJson, writeJson);
    return format;
}

bool isStorable(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::QString:
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
    case QMetaType::QVariantMap:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    case QMetaType::Double:
    case QMetaType::Float:
        return std::isfinite(value.toDouble());
    default:
        return false;
    }
}

bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

} // namespace

Defaults& Defaults::standard()
{
    static Defaults* instance = new Defaults(QString::fromLatin1(StandardDomain));
    return *instance;
}

Defaults::Defaults(const QString& domain, QObject* parent)
    : QObject(parent)
    , m_domain(domain)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QDir().mkpath(folder);
    m_settings = std::make_unique<QSettings>(folder + QLatin1Char('/') + domain + QStringLiteral(".json"), jsonFormat());
}

Defaults::~Defaults() = default;

QString Defaults::filePath() const { return m_settings->fileName(); }

bool Defaults::contains(const QString& key) const { return m_settings->contains(key); }

QVariant Defaults::value(const QString& key) const { return m_settings->value(key); }

std::optional<bool> Defaults::boolValue(const QString& key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() != QMetaType::Bool)
        return std::nullopt;
    return stored.toBool();
}

std::optional<QString> Defaults::stringValue(const QString& key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() != QMetaType::QString)
        return std::nullopt;
    return stored.toString();
}

std::optional<double> Defaults::doubleValue(const QString& key) const
{
    const QVariant stored = value(key);
    if (!isNumber(stored))
        return std::nullopt;
    return stored.toDouble();
}

std::optional<QStringList> Defaults::stringListValue(const QString& key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() == QMetaType::QStringList)
        return stored.toStringList();
    if (stored.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList strings;
    for (const QVariant& item : stored.toList()) {
        if (item.typeId() != QMetaType::QString)
            return std::nullopt;
        strings.append(item.toString());
    }
    return strings;
}

std::optional<QVariantMap> Defaults::mapValue(const QString& key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return stored.toMap();
}

bool Defaults::set(const QString& key, const QVariant& value)
{
    if (key.isEmpty() || !isStorable(value))
        return false;
    m_settings->setValue(key, value);
    Q_EMIT changed(key);
    return true;
}

void Defaults::remove(const QString& key)
{
    if (!m_settings->contains(key))
        return;
    m_settings->remove(key);
    Q_EMIT changed(key);
}

QStringList Defaults::keys() const { return m_settings->allKeys(); }

void Defaults::sync() { m_settings->sync(); }
