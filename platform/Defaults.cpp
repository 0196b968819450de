/*
 * Keeps each domain's settings as a JSON object in memory, loaded from a file in the generic
 * config folder and written back after changes. Every Defaults whose domain maps to one path
 * shares a single Backing through a table of weak pointers. set and remove update the values at
 * once, record the key in pending and queue one write for the next event-loop turn. A write
 * replays the pending changes over a fresh read when the file's size or time moved since it was
 * last read or written, and clears pending only after a successful commit.
 */
#include "platform/Defaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

#include <cmath>

namespace {

// A larger file counts as unreadable and is set aside on the next write.
constexpr qint64 MaxDefaultsFileBytes = 16 * 1024 * 1024;

// The file's values, or nullopt when it exists but cannot be read as a JSON object.
std::optional<QVariantMap> readJson(const QString& path)
{
    QFile file(path);
    // A missing file is an empty store, not an error, so a first launch sets nothing aside.
    if (!file.exists())
        return QVariantMap();
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxDefaultsFileBytes)
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // A file holding only whitespace is likewise an empty store.
    if (bytes.trimmed().isEmpty())
        return QVariantMap();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // A top-level array or scalar is refused like a syntax error.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    QVariantMap map;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), it.value().toVariant());
    return map;
}

QByteArray toJson(const QVariantMap& map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), QJsonValue::fromVariant(it.value()));
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// What tells one version of the file from another: its size and modification time.
struct Stamp {
    // Size -1 marks a missing file, so a file that appears later never matches this stamp.
    qint64 size = -1;
    qint64 modified = 0;
    bool operator==(const Stamp&) const = default;
};

Stamp stampOf(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return {info.size(), info.lastModified().toMSecsSinceEpoch()};
}

bool isStorable(const QVariant& value)
{
    // Only these types are accepted; anything else, such as a QDateTime or QByteArray, makes set
    // return false.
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
        // NaN and infinities have no JSON form, so they are refused.
        return std::isfinite(value.toDouble());
    default:
        return false;
    }
}

// Integer and floating types all count, so doubleValue accepts an int stored by set as well as a
// number read from the file.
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

// One domain's values in this process, shared by every Defaults of that domain.
struct Defaults::Backing : QObject {
    explicit Backing(const QString& filePath)
        : path(filePath)
    {
        // Loaded at once so the first read sees the file; the aboutToQuit connection gives a last
        // write even to a Backing that is never destroyed, such as the one behind standard().
        load();
        if (QCoreApplication* app = QCoreApplication::instance())
            connect(app, &QCoreApplication::aboutToQuit, this, &Backing::write);
    }
    // Runs when the last Defaults of the path lets go, writing whatever is still pending.
    ~Backing() override { write(); }

    void load()
    {
        stamp = stampOf(path);
        const std::optional<QVariantMap> read = readJson(path);
        // Remembered so the write can set the unreadable file aside instead of overwriting it.
        unreadable = !read;
        values = read.value_or(QVariantMap());
    }

    void change(const QString& key, const std::optional<QVariant>& value)
    {
        if (value)
            values.insert(key, *value);
        else
            values.remove(key);
        // Only the latest change per key is kept, which is all a replay over a fresh read needs.
        pending.insert(key, value);
        // At most one write is queued at a time; without an application instance nothing is queued
        // and changes wait for sync, quit or destruction.
        if (scheduled || !QCoreApplication::instance())
            return;
        scheduled = true;
        // This is the context, so the queued write is dropped if the Backing is destroyed first;
        // the destructor writes instead.
        QTimer::singleShot(0, this, [this] { write(); });
    }

    // Writes what changed since the last write. Changes another process wrote since
    // this one last read the file are kept: the file is read again and ours go on top.
    void write()
    {
        // Cleared first so a change made after this point queues a new write.
        scheduled = false;
        if (pending.isEmpty())
            return;
        // Example: another process saved since our last read, so size or time differ; its values
        // are loaded, then each pending key is set or removed again on top.
        if (stampOf(path) != stamp) {
            load();
            for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
                if (it.value())
                    values.insert(it.key(), *it.value());
                else
                    values.remove(it.key());
            }
        }
        // A file that could not be read is set aside rather than overwritten: it may
        // hold settings worth rescuing by hand.
        if (unreadable) {
            // Any earlier aside file is removed first, since QFile::rename does not overwrite an
            // existing target.
            const QString aside = path + QStringLiteral(".unreadable");
            QFile::remove(aside);
            QFile::rename(path, aside);
            unreadable = false;
        }
        QSaveFile file(path);
        // On failure pending stays, so a later write tries these changes again.
        if (!file.open(QIODevice::WriteOnly) || file.write(toJson(values)) < 0 || !file.commit())
            return;
        pending.clear();
        // The stamp of our own write, so the next write does not take it for another process's
        // change.
        stamp = stampOf(path);
    }

    static std::shared_ptr<Backing> forPath(const QString& path)
    {
        // A path's Backing lives only while some Defaults holds it; an expired entry is replaced
        // by the next request for that path.
        static QHash<QString, std::weak_ptr<Backing>> open;
        if (std::shared_ptr<Backing> existing = open.value(path).lock())
            return existing;
        auto made = std::make_shared<Backing>(path);
        open.insert(path, made);
        return made;
    }

    QString path;
    QVariantMap values;
    // Keys changed since the last write: the new value, or nullopt for a removal.
    QHash<QString, std::optional<QVariant>> pending;
    Stamp stamp;
    bool unreadable = false;
    bool scheduled = false;
};

Defaults& Defaults::standard()
{
    // Never deleted, so its Backing lives to the end of the process and is written at quit through
    // the aboutToQuit connection.
    static Defaults* instance = new Defaults(QString::fromLatin1(StandardDomain));
    return *instance;
}

Defaults::Defaults(const QString& domain, QObject* parent)
    : QObject(parent)
    , m_domain(domain)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // Made before the Backing loads so a later write has a folder to go into.
    QDir().mkpath(folder);
    m_backing = Backing::forPath(folder + QLatin1Char('/') + domain + QStringLiteral(".json"));
}

Defaults::~Defaults() = default;

QString Defaults::filePath() const { return m_backing->path; }

bool Defaults::contains(const QString& key) const { return m_backing->values.contains(key); }

QVariant Defaults::value(const QString& key) const { return m_backing->values.value(key); }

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
    // A list read from the file arrives as a variant list; one non-string item makes the whole
    // read nullopt.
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
    // An empty key or unstorable value is refused with no change and no signal.
    if (key.isEmpty() || !isStorable(value))
        return false;
    // changed is emitted even when the new value equals the stored one.
    m_backing->change(key, value);
    Q_EMIT changed(key);
    return true;
}

void Defaults::remove(const QString& key)
{
    // Removing an absent key neither queues a write nor emits changed.
    if (!m_backing->values.contains(key))
        return;
    m_backing->change(key, std::nullopt);
    Q_EMIT changed(key);
}

QStringList Defaults::keys() const { return m_backing->values.keys(); }

// With nothing pending this leaves the file alone; a write already queued still runs but then
// finds pending empty.
void Defaults::sync() { m_backing->write(); }
