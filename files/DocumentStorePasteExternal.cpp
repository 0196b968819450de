#include "core/render/BitmapImage.h"
#include "core/render/PictureCache.h"
#include "core/source/PictureKey.h"
#include "core/source/TavelquillFile.h"
#include "document/DocumentStore.h"
#include "files/ClipboardData.h"
#include "files/PasteQueue.h"
#include "platform/Background.h"

#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPointer>

// Pasting what other programs put on the clipboard: SVG markup as text, hinted pixels,
// files, then picture data.

namespace {

// Pictures larger than this are decoded off the main thread before they are placed.
constexpr qsizetype decodeInPlaceBytes = qsizetype(4) << 20;

const QString pastedImageName = QStringLiteral("Pasted Image");

// A pasted picture decoded in the background.
struct DecodedPicture {
    std::optional<QImage> image;
    QSize pixels;
    QString key;
};

// Files named on the clipboard are read only when they are regular files of at most
// this size (pictures and drawings; documents are opened, not read here).
constexpr qint64 maxPastedFileSize = qint64(128) << 20;

// What the background read of the clipboard's files found.
struct PastedFiles {
    // The first file that reads as a picture: its name without extension and its bytes.
    std::optional<std::pair<QString, QByteArray>> picture;
    // The first document, Sketch or SVG file, with the SVG's bytes when it read.
    std::optional<QUrl> document;
    QByteArray svg;
};

bool opensAsDocument(const QString& lowerName)
{
    return TavelquillFile::isOwnDocumentName(lowerName) || lowerName.endsWith(QLatin1String(".sketch"))
        || lowerName.endsWith(QLatin1String(".svg"));
}

// The bytes of a regular file within the size limit, else none. Never opens a device,
// a pipe or a folder.
std::optional<QByteArray> readPasted(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > maxPastedFileSize)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.read(maxPastedFileSize + 1);
    if (bytes.size() > maxPastedFileSize)
        return std::nullopt;
    return bytes;
}

PastedFiles readFiles(const QList<QUrl>& urls)
{
    PastedFiles found;
    for (const QUrl& url : urls) {
        if (opensAsDocument(url.fileName().toLower()))
            continue;
        const std::optional<QByteArray> bytes = readPasted(url.toLocalFile());
        if (bytes && BitmapImage::load(*bytes, false)) {
            found.picture = std::make_pair(TavelquillFile::baseName(url.fileName()), *bytes);
            return found;
        }
    }
    for (const QUrl& url : urls) {
        const QString lower = url.fileName().toLower();
        if (!opensAsDocument(lower))
            continue;
        found.document = url;
        if (QFileInfo(lower).suffix() == QLatin1String("svg"))
            found.svg = readPasted(url.toLocalFile()).value_or(QByteArray());
        break;
    }
    return found;
}

} // namespace

bool DocumentStore::pasteSVGText()
{
    const std::shared_ptr<ClipboardData> clipboard = ClipboardData::current();
    const QString text = clipboard->text().trimmed();
    // Waiting for the text to come over: the paste stops here for now.
    if (clipboard->waiting())
        return true;
    if (!text.startsWith(QLatin1Char('<')) || !text.contains(QLatin1String("<svg"))
        || !text.contains(QLatin1String("</svg>")))
        return false;
    return placeSVG(text.toUtf8(), QStringLiteral("Pasted SVG"));
}

void DocumentStore::pasteExternal()
{
    const ClipboardData::Paste paste;
    if (pasteSVGText() || pasteHintedPixels())
        return;
    const std::shared_ptr<ClipboardData> clipboard = ClipboardData::current();
    QList<QUrl> files;
    for (const QUrl& url : clipboard->urls()) {
        if (url.isLocalFile())
            files.append(url);
    }
    if (clipboard->waiting())
        return;
    if (files.isEmpty())
        pastePictureData(*clipboard);
    else
        pasteFiles(files, clipboard);
}

void DocumentStore::pasteFiles(const QList<QUrl>& urls, std::shared_ptr<ClipboardData> clipboard)
{
    QPointer<DocumentStore> self(this);
    pasteQueue().hold(clipboard);
    Background::run(this, [urls] { return readFiles(urls); }, [self, clipboard](const PastedFiles& found) {
        if (!self)
            return;
        // The rest runs on the paste's reading: its pictures may still have to come over.
        self->pasteQueue().resume(clipboard, [self, clipboard, found] {
            if (!self)
                return;
            if (found.picture && self->placeImage(found.picture->second, found.picture->first))
                return;
            if (found.document) {
                const QString name = TavelquillFile::baseName(found.document->fileName());
                if (found.svg.isEmpty() || !self->placeSVG(found.svg, name))
                    self->openDropped(*found.document);
                return;
            }
            self->pastePictureData(*clipboard);
        });
    });
}

void DocumentStore::pastePictureData(ClipboardData& clipboard, bool pngTried)
{
    if (!m_source)
        return;
    // The TIFF is fetched only when there is no usable PNG.
    for (const auto& fetch : {&ClipboardData::png, &ClipboardData::tiff}) {
        const bool png = fetch == &ClipboardData::png;
        if (png && pngTried)
            continue;
        const QByteArray data = (clipboard.*fetch)();
        if (clipboard.waiting())
            return;
        if (data.isEmpty())
            continue;
        if (data.size() <= decodeInPlaceBytes) {
            if (placeImage(data, pastedImageName))
                return;
            continue;
        }
        // A large picture is decoded (and its key worked out) off the main thread; the
        // decoded pixels go to the picture cache, so the canvas draws it without decoding
        // it again.
        QPointer<DocumentStore> self(this);
        const std::shared_ptr<ClipboardData> reading = ClipboardData::current();
        pasteQueue().hold(reading);
        Background::run(
            this,
            [data] {
                DecodedPicture decoded;
                if (std::optional<BitmapImage> picture = BitmapImage::load(data, true)) {
                    decoded.key = PictureKey::of(data);
                    decoded.pixels = picture->pixelSize;
                    decoded.image = std::move(picture->image);
                }
                return decoded;
            },
            [self, reading, data, png](const DecodedPicture& decoded) {
                if (!self)
                    return;
                self->pasteQueue().resume(reading, [self, reading, data, png, decoded] {
                    if (!self)
                        return;
                    if (decoded.image) {
                        PictureCache::shared().holdDecoded(decoded.key, data, *decoded.image);
                        if (self->placeImageOf(data, decoded.key, decoded.pixels, pastedImageName, std::nullopt,
                                               std::nullopt))
                            return;
                    }
                    if (png)
                        self->pastePictureData(*reading, true);
                });
            });
        return;
    }
}
