#include "files/ClipboardData.h"

#include "core/formats/svg/SVGReader.h"
#include "core/source/PixelHint.h"
#include "core/source/TavelquillFile.h"
#include "files/CopiedLayers.h"
#include "platform/Background.h"
#include "platform/XSelectionReader.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

// Set by tests: the X display whose clipboard is read remotely on any platform.
struct XOverride {
    QByteArray display;
    int timeoutMs = 5000;
};

XOverride& xOverride()
{
    static XOverride chosen;
    return chosen;
}

// The threads that wait for other programs' clipboards. The application never waits
// for them at quit: a read still running then is left behind with the process.
QThreadPool* readers() { return &Workers::pool(Workers::Pool::clipboardReads); }

const QString plainType = QStringLiteral("text/plain");
const QString uriListType = QStringLiteral("text/uri-list");

// X targets that carry plain text, best first; STRING is Latin-1.
const QStringList& textTargets()
{
    static const QStringList targets = {QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("UTF8_STRING"),
                                        plainType, QStringLiteral("STRING")};
    return targets;
}

// The flavours an X owner offers, by the names QClipboard gives them: MIME types and
// dotted type names as they are, plain text for any of the text targets; the X protocol's
// own targets (TARGETS, TIMESTAMP, MULTIPLE…) are none.
QStringList formatsOf(const QStringList& targets)
{
    QStringList formats;
    bool text = false;
    for (const QString& target : targets) {
        if (textTargets().contains(target))
            text = true;
        if ((target.contains(QLatin1Char('/')) || target.contains(QLatin1Char('.'))) && !formats.contains(target))
            formats.append(target);
    }
    if (text && !formats.contains(plainType))
        formats.append(plainType);
    return formats;
}

// The file names of a "text/uri-list": one URI a line, '#' lines are comments.
QList<QUrl> urlsOf(const QByteArray& list)
{
    QList<QUrl> urls;
    for (const QByteArray& line : list.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith('#'))
            urls.append(QUrl::fromEncoded(trimmed));
    }
    return urls;
}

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

ClipboardData::ClipboardData() : m_generation(generation())
{
    const XOverride& chosen = xOverride();
    if (!chosen.display.isEmpty()) {
        m_remote = true;
        m_display = chosen.display;
        m_timeoutMs = chosen.timeoutMs;
    } else if (qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb")
               && !QGuiApplication::clipboard()->ownsClipboard()) {
        // Another program's clipboard: over a connection of our own to the same display.
        m_remote = true;
        m_display = qgetenv("DISPLAY");
    }
    if (m_remote)
        m_cancelled = std::make_shared<std::atomic_bool>(false);
}

void ClipboardData::useXDisplay(const QByteArray& display, int timeoutMs)
{
    xOverride() = XOverride{display, timeoutMs};
}

bool ClipboardData::isCurrent() const { return generation() == m_generation; }

bool ClipboardData::waiting() const { return (m_remote && (!m_formats || m_wanted)) || m_wantedOwn; }

const CopiedLayers* ClipboardData::ownCopy() const { return m_remote ? nullptr : CopiedLayers::of(live()); }

void ClipboardData::cancel()
{
    if (m_cancelled)
        m_cancelled->store(true);
}

qint64 ClipboardData::limitOf(const QString& type)
{
    if (type == layersType())
        return TavelquillFile::maxClipboardSize;
    if (type == hintType())
        return PixelHint::maxBytes;
    if (type == plainType)
        return SVGReader::Limits().maxBytes;
    if (type == uriListType)
        return qint64(1) << 20;
    // Pictures, and what else a route may ask for, within the picture limit.
    return TavelquillFile::maxPictureSize;
}

void ClipboardData::readWaited(const std::shared_ptr<ClipboardData>& reading, QObject* context,
                               std::function<void(const std::optional<QString>&)> done)
{
    if (!reading->waiting()) {
        done(std::nullopt);
        return;
    }
    if (reading->m_wantedOwn) {
        // Our own copy makes the flavour on its pool; the paste goes on when it has.
        const CopiedLayers* own = reading->ownCopy();
        const auto resumed = [reading, done = std::move(done)] {
            reading->m_wantedOwn.reset();
            done(std::nullopt);
        };
        if (own)
            own->whenMade(*reading->m_wantedOwn, context, resumed);
        else
            resumed();
        return;
    }
    XSelectionReader::Request request;
    request.display = reading->m_display;
    request.timeoutMs = reading->m_timeoutMs;
    request.cancelled = reading->m_cancelled;
    // The flavours on offer come first; then the flavour a route asked for, under the
    // best target that carries it.
    const std::optional<QString> type = reading->m_formats ? reading->m_wanted : std::nullopt;
    if (!type) {
        request.target = QByteArrayLiteral("TARGETS");
        request.maxBytes = qint64(1) << 20;
    } else {
        QString target = *type;
        if (*type == plainType) {
            for (const QString& candidate : textTargets()) {
                if (reading->m_targets.contains(candidate)) {
                    target = candidate;
                    break;
                }
            }
        }
        request.target = target.toLatin1();
        request.maxBytes = limitOf(*type);
    }
    Background::run(
        readers(), context, [request] { return XSelectionReader::read(request); },
        [reading, type, target = request.target, done = std::move(done)](const XSelectionReader::Reply& reply) {
            using XSelectionReader::Outcome;
            ClipboardData& data = *reading;
            std::optional<QString> failure;
            QByteArray bytes;
            QStringList targets;
            if (!data.isCurrent()) {
                // The clipboard changed while it came over: this reading gets nothing more.
                data.m_dead = true;
            } else if (reply.outcome == Outcome::Read) {
                bytes = reply.bytes;
                targets = reply.targets;
                if (target == "STRING")
                    bytes = QString::fromLatin1(bytes).toUtf8();
            } else if (reply.outcome == Outcome::TooLarge) {
                if (type == layersType())
                    failure = QStringLiteral("The layers on the clipboard couldn't be read");
                else if (type == pngType() || type == tiffType())
                    failure = QStringLiteral("The picture on the clipboard is too large to paste (more than %1 MB)")
                                  .arg(limitOf(*type) >> 20);
                else if (type == plainType)
                    failure = QStringLiteral("The text on the clipboard is too large to paste (more than %1 MB)")
                                  .arg(limitOf(*type) >> 20);
                else if (type)
                    failure = QStringLiteral("The clipboard's content is too large to paste");
                else
                    data.m_dead = true;
            } else if (reply.outcome == Outcome::TimedOut) {
                data.m_dead = true;
                failure = QStringLiteral("The program holding the clipboard didn't answer in time, so nothing was pasted");
            } else if (reply.outcome == Outcome::Failed) {
                data.m_dead = true;
                failure = QStringLiteral("The clipboard couldn't be read: %1").arg(reply.detail);
            } else if (reply.outcome == Outcome::Cancelled) {
                data.m_dead = true;
            }
            if (!type) {
                data.m_targets = targets;
                data.m_formats = formatsOf(targets);
            } else {
                data.m_fetched.insert(*type, bytes);
                data.m_wanted.reset();
            }
            done(failure);
        });
}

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
    if (!m_formats && m_remote) {
        // Read by readWaited before any route runs.
        static const QStringList none;
        return none;
    }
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
    if (m_remote) {
        if (!isCurrent())
            return {};
        // Asked of the other program off the main thread; the paste waits for it.
        if (!m_dead && !m_wanted)
            m_wanted = type;
        return {};
    }
    const QMimeData* data = live();
    if (!data)
        return {};
    if (const CopiedLayers* own = CopiedLayers::of(data); own && own->isPending(type)) {
        m_wantedOwn = type;
        return {};
    }
    const QByteArray bytes = data->data(type);
    m_fetched.insert(type, bytes);
    return bytes;
}

QString ClipboardData::text()
{
    // The plain bytes of the one flavour: QMimeData::text() would also ask for a
    // charset-tagged flavour first.
    if (!m_text) {
        const QString text = QString::fromUtf8(fetch(plainType));
        if (waiting())
            return text;
        m_text = text;
    }
    return *m_text;
}

QList<QUrl> ClipboardData::urls()
{
    if (!m_urls && m_remote) {
        const QByteArray list = fetch(uriListType);
        if (waiting())
            return {};
        m_urls = urlsOf(list);
    }
    if (!m_urls) {
        const QMimeData* data = live();
        m_urls = data && offers(uriListType) ? data->urls() : QList<QUrl>();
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
