#include "files/ClipboardData.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

// Counts the clipboard's changes, so a reading knows when it went stale.
quint64& generation()
{
    static quint64 count = 0;
    static const bool watching = [] {
        if (QClipboard* clipboard = qGuiApp ? QGuiApplication::clipboard() : nullptr)
            QObject::connect(clipboard, &QClipboard::dataChanged, clipboard, [] { ++count; });
        return true;
    }();
    Q_UNUSED(watching);
    return count;
}

std::shared_ptr<ClipboardData>& scoped()
{
    static std::shared_ptr<ClipboardData> reading;
    return reading;
}

} // namespace

QString ClipboardData::layersType() { return QStringLiteral("com.tavelquill.layers"); }
QString ClipboardData::hintType() { return QStringLiteral("com.tavelquill.pixel-hint"); }
QString ClipboardData::pngType() { return QStringLiteral("image/png"); }
QString ClipboardData::tiffType() { return QStringLiteral("image/tiff"); }

ClipboardData::Paste::Paste() : m_outermost(!scoped())
{
    if (m_outermost)
        scoped() = current();
}

ClipboardData::Paste::Paste(std::shared_ptr<ClipboardData> reading) : m_outermost(!scoped())
{
    if (m_outermost)
        scoped() = std::move(reading);
}

ClipboardData::Paste::~Paste()
{
    if (m_outermost)
        scoped().reset();
}

ClipboardData::ClipboardData() : m_generation(generation()) {}

std::shared_ptr<ClipboardData> ClipboardData::current()
{
    if (scoped())
        return scoped();
    return std::shared_ptr<ClipboardData>(new ClipboardData());
}

const QMimeData* ClipboardData::live() const
{
    if (!qGuiApp || generation() != m_generation)
        return nullptr;
    return QGuiApplication::clipboard()->mimeData();
}

const QStringList& ClipboardData::formats()
{
    if (!m_formats) {
        const QMimeData* data = live();
        m_formats = data ? data->formats() : QStringList();
    }
    return *m_formats;
}

QByteArray ClipboardData::fetch(const QString& type)
{
    if (const auto found = m_fetched.constFind(type); found != m_fetched.constEnd())
        return *found;
    if (!offers(type))
        return {};
    const QMimeData* data = live();
    if (!data)
        return {};
    const QByteArray bytes = data->data(type);
    m_fetched.insert(type, bytes);
    return bytes;
}

QString ClipboardData::text()
{
    // The plain bytes of the one flavour: QMimeData::text() would also ask for a
    // charset-tagged flavour first.
    if (!m_text)
        m_text = QString::fromUtf8(fetch(QStringLiteral("text/plain")));
    return *m_text;
}

QList<QUrl> ClipboardData::urls()
{
    if (!m_urls) {
        const QMimeData* data = live();
        m_urls = data && offers(QStringLiteral("text/uri-list")) ? data->urls() : QList<QUrl>();
    }
    return *m_urls;
}

int ClipboardData::indexIn(const LayerList& siblings, const QString& id)
{
    for (int i = 0; i < siblings.size(); ++i) {
        if (siblings.at(i).id == id)
            return i;
    }
    return 0;
}
