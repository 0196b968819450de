/*
 * Maps each icon theme between its enum value, its stored text and its picture file, and applies
 * the stored choice as the application's window icon. Three function-local statics hold the shared
 * state: the resource folder (resources registered on first use), the thumbnail cache and the
 * count of decodes. The text table must follow the enum's order, since conversions index one by
 * the other.
 */
#include "app/AppIconTheme.h"

#include "platform/Defaults.h"

#include <QApplication>
#include <QHash>
#include <QImageReader>

static void initAppIconResources() { Q_INIT_RESOURCE(appicons); }

namespace {

// Same order as Id: fromRawValue casts the matched index to Id and rawValue indexes by it, so
// index 11 is white.
constexpr std::array<const char*, 12> kIds{"gradient", "rainbow", "blue", "purple", "pink", "red",
                                           "green", "gold", "camo", "black", "gray", "white"};

QString& resourceFolder()
{
    // The comma operator registers the compiled-in resources before the path is first returned,
    // and only once, since the static is initialised on the first call.
    static QString folder = (initAppIconResources(), QStringLiteral(":/appicons"));
    return folder;
}

QHash<QString, QPixmap>& thumbnailCache()
{
    static QHash<QString, QPixmap> cache;
    return cache;
}

int& madeCount()
{
    static int made = 0;
    return made;
}

} // namespace

std::optional<AppIconTheme> AppIconTheme::fromRawValue(const QString& raw)
{
    for (std::size_t i = 0; i < kIds.size(); ++i)
        if (raw == QLatin1String(kIds[i]))
            return AppIconTheme(Id(i));
    return std::nullopt;
}

std::array<AppIconTheme, 12> AppIconTheme::all()
{
    return {AppIconTheme(Id::gradient), AppIconTheme(Id::rainbow), AppIconTheme(Id::blue), AppIconTheme(Id::purple),
            AppIconTheme(Id::pink),     AppIconTheme(Id::red),     AppIconTheme(Id::green), AppIconTheme(Id::gold),
            AppIconTheme(Id::camo),     AppIconTheme(Id::black),   AppIconTheme(Id::gray),  AppIconTheme(Id::white)};
}

AppIconTheme AppIconTheme::current()
{
    const std::optional<QString> stored = Defaults::standard().stringValue(QString::fromLatin1(settingKey));
    // A missing setting becomes empty text, which matches no id, so both cases fall back to white.
    return fromRawValue(stored.value_or(QString())).value_or(AppIconTheme(Id::white));
}

QString AppIconTheme::rawValue() const { return QString::fromLatin1(kIds[std::size_t(m_id)]); }

QString AppIconTheme::label() const
{
    if (m_id == Id::gradient)
        return QStringLiteral("Iridescent");
    if (m_id == Id::gray)
        return QStringLiteral("Silver");
    QString raw = rawValue();
    // Only the first letter changes: "camo" gives "Camo".
    raw[0] = raw[0].toUpper();
    return raw;
}

QString AppIconTheme::resourcePath() const { return resourceFolder() + QLatin1Char('/') + rawValue() + QStringLiteral(".png"); }

void AppIconTheme::setResourceFolder(const QString& folder) { resourceFolder() = folder; }

std::optional<QPixmap> AppIconTheme::image() const
{
    QPixmap picture;
    if (!picture.load(resourcePath()))
        return std::nullopt;
    return picture;
}

std::optional<QPixmap> AppIconTheme::thumbnail(double points) const
{
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(points > 0 && points < 4096))
        return std::nullopt;
    // Truncated: 22 points gives 66 pixels and the key "white@66"; 0.2 points gives 0 pixels,
    // which is refused below.
    const int pixels = int(3 * points);
    const QString key = rawValue() + QLatin1Char('@') + QString::number(pixels);
    if (const auto cached = thumbnailCache().constFind(key); cached != thumbnailCache().constEnd())
        return *cached;
    QImageReader reader(resourcePath());
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || pixels <= 0)
        return std::nullopt;
    // Fits the longer side to the pixel size: a 1024×512 picture at 66 pixels becomes 66×33.
    reader.setScaledSize(size.scaled(pixels, pixels, Qt::KeepAspectRatio));
    const QImage decoded = reader.read();
    if (decoded.isNull())
        return std::nullopt;
    // Counts only decodes that produced an image; cache hits and failures leave it unchanged.
    ++madeCount();
    QPixmap made = QPixmap::fromImage(decoded);
    // Drawn at `points` × `points`: three device pixels per point.
    made.setDevicePixelRatio(double(std::max(made.width(), made.height())) / points);
    thumbnailCache().insert(key, made);
    return made;
}

int AppIconTheme::thumbnailsMade() { return madeCount(); }

void AppIconTheme::applyCurrent()
{
    if (const std::optional<QPixmap> picture = current().image())
        QApplication::setWindowIcon(QIcon(*picture));
}

void AppIconTheme::choose() const
{
    // The choice is stored even when its picture cannot be read; then the icon stays as it was.
    Defaults::standard().set(QString::fromLatin1(settingKey), rawValue());
    if (const std::optional<QPixmap> picture = image())
        QApplication::setWindowIcon(QIcon(*picture));
}
