#include "core/formats/svg/SVGReader.h"
#include "core/render/BitmapImage.h"
#include "core/render/PictureCache.h"
#include "core/source/TavelquillFile.h"
#include "document/DocumentStore.h"
#include "files/ClipboardData.h"
#include "files/PasteQueue.h"
#include "files/PastedPicture.h"
#include "platform/Background.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

// Pasting what other programs put on the clipboard: SVG markup as text, hinted pixels,
// files, then picture data.

namespace {

const QString pastedImageName = QStringLiteral("Pasted Image");
const QString pastedSVGName = QStringLiteral("Pasted SVG");

// SVG read for a paste (off the main thread when large).
struct ReadSVG {
    std::optional<SVGReader::Result> drawing;
};

ReadSVG readSVG(const QByteArray& bytes)
{
    Result<SVGReader::Result> read = SVGReader().read(bytes);
    return read ? ReadSVG{std::move(read).value()} : ReadSVG{};
}

// SVG markup among plain text: trimmed, starting with "<" and holding a whole svg element.
QByteArray svgMarkup(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(QLatin1Char('<')) || !trimmed.contains(QLatin1String("<svg"))
        || !trimmed.contains(QLatin1String("</svg>")))
        return {};
    return trimmed.toUtf8();
}

// Files named on the clipboard are read only when they are regular files of at most
// this size (pictures and drawings; documents are opened, not read here).
constexpr qint64 maxPastedFileSize = qint64(128) << 20;

// What the background read of the clipboard's files found.
struct PastedFiles {
    // The first file that reads as a picture: its name without extension and its bytes.
    std::optional<std::pair<QString, QByteArray>> picture;
    // The first document, Sketch or SVG file, with the SVG's drawing when it read.
    std::optional<QUrl> document;
    ReadSVG svg;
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
        if (QFileInfo(lower).suffix() == QLatin1String("svg")) {
            if (const std::optional<QByteArray> bytes = readPasted(url.toLocalFile()))
                found.svg = readSVG(*bytes);
        }
        break;
    }
    return found;
}

} // namespace

bool DocumentStore::pasteSVGText()
{
    const std::shared_ptr<ClipboardData> clipboard = ClipboardData::current();
    QByteArray markup = svgMarkup(clipboard->text());
    // Waiting for the text to come over: the paste stops here for now.
    if (clipboard->waiting())
        return true;
    // Many programs offer a drawing only as "image/svg+xml".
    if (markup.isEmpty() && clipboard->offers(svgType())) {
        markup = clipboard->svg();
        if (clipboard->waiting())
            return true;
    }
    if (markup.isEmpty())
        return false;
    if (markup.size() <= svgReadInPlace)
        return placeSVG(markup, pastedSVGName);
    // A large drawing takes the reader a second or more: it is read on the pool.
    QPointer<DocumentStore> self(this);
    pasteQueue().hold(clipboard);
    Background::run(this, [markup] { return readSVG(markup); }, [self, clipboard](const ReadSVG& read) {
        if (!self)
            return;
        self->pasteQueue().resume(clipboard, [self, read] {
            if (!self)
                return;
            if (!read.drawing || !self->placeReadSVG(read.drawing->document, read.drawing->images, pastedSVGName))
                self->pasteExternalFrom(ExternalRoute::hintedPixels);
        });
    });
    return true;
}

void DocumentStore::pasteExternal()
{
    const ClipboardData::Paste paste;
    pasteExternalFrom(ExternalRoute::svgText);
}

void DocumentStore::pasteExternalFrom(ExternalRoute route)
{
    if (route == ExternalRoute::svgText && pasteSVGText())
        return;
    if (route != ExternalRoute::filesAndPictures && pasteHintedPixels())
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
                const std::optional<SVGReader::Result>& drawing = found.svg.drawing;
                if (!drawing || !self->placeReadSVG(drawing->document, drawing->images, name))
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
        // The decoded pixels go to the picture cache, so the canvas draws the picture
        // without decoding it again.
        QPointer<DocumentStore> self(this);
        const std::shared_ptr<ClipboardData> reading = ClipboardData::current();
        whenPicture(data, [self, reading, png](const PastedPicture& picture) {
            if (!self)
                return;
            if (picture.isPicture()) {
                PictureCache::shared().holdDecoded(picture.key, picture.bytes, picture.decoded);
                if (self->placeImageOf(picture.bytes, picture.key, picture.pixels, pastedImageName, std::nullopt,
                                       std::nullopt))
                    return;
            }
            if (png)
                self->pastePictureData(*reading, true);
        });
        return;
    }
}

void DocumentStore::whenPicture(const QByteArray& bytes, std::function<void(const PastedPicture&)> next)
{
    if (PastedPicture::decodesInPlace(bytes)) {
        next(PastedPicture::of(bytes, false));
        return;
    }
    // Decoded (and its key worked out) off the main thread; the paste holds meanwhile.
    QPointer<DocumentStore> self(this);
    const std::shared_ptr<ClipboardData> reading = ClipboardData::current();
    pasteQueue().hold(reading);
    Background::run(this, [bytes] { return PastedPicture::of(bytes, true); },
                    [self, reading, next = std::move(next)](const PastedPicture& picture) {
                        if (self)
                            self->pasteQueue().resume(reading, [picture, next] { next(picture); });
                    });
}
