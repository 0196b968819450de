#include "core/boolean/CombinedShape.h"
#include "core/formats/fig/FigReader.h"
#include "core/formats/sketch/SketchReader.h"
#include "core/formats/svg/SVGReader.h"
#include "core/render/BitmapImage.h"
#include "core/render/PictureCache.h"
#include "core/render/fonts/MissingFonts.h"
#include "core/source/DocumentSource.h"
#include "core/source/PictureKey.h"
#include "core/source/RegularFile.h"
#include "core/source/TavelquillFile.h"
#include "document/DocumentStore.h"
#include "document/OpenReads.h"
#include "document/StoreImport.h"
#include "platform/Background.h"
#include "platform/Bookmark.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QFuture>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUndoStack>

// Opening files: the reader order, the result applied on the main thread, vacancy.

struct DocumentStore::OpenOutcome {
    std::shared_ptr<DocumentSource> source;
    QString failure;
    QStringList notes;
    QList<QPair<QString, QString>> missingFonts;
    bool isPicture = false;
    std::optional<QByteArray> diskState; // the file as it was when the read began
};

namespace {

QMutex g_hookMutex;

using Import = DocumentStore::Import;

// The file's bytes when it is no larger than `maxBytes`, refused by its size before any is read.
Result<QByteArray> readWithin(const QString& path, qint64 maxBytes, const QString& tooLarge)
{
    Result<RegularFile> file = RegularFile::open(path);
    if (!file)
        return file.error();
    return file->readAll(maxBytes, tooLarge);
}

Result<Import> readSvg(const QString& path)
{
    const SVGReader::Limits limits;
    const Result<QByteArray> bytes = readWithin(path, limits.maxBytes,
        QStringLiteral("This SVG is larger than %1 MB").arg(limits.maxBytes / (1024 * 1024)));
    if (!bytes)
        return bytes.error();
    Result<SVGReader::Result> read = SVGReader(limits).read(bytes.value());
    if (!read)
        return read.error();
    Import import;
    import.document = std::move(read.value().document);
    import.images = std::move(read.value().images);
    import.notes = std::move(read.value().notes);
    return import;
}

void addMissingFonts(Import& import, const QList<FontSubstitution>& fonts)
{
    import.missingFonts.append(DocumentStore::fontPairs(fonts));
}

Result<Import> readSketch(const QString& path)
{
    SketchReader reader;
    Result<Document> read = reader.read(path);
    if (!read)
        return read.error();
    Import import;
    import.document = std::move(read.value());
    import.images = reader.images();
    import.notes = reader.notes();
    addMissingFonts(import, reader.missingFonts());
    return import;
}

Result<Import> readFig(const QString& path)
{
    FigReader reader;
    Result<Document> read = reader.read(QUrl::fromLocalFile(path));
    if (!read)
        return read.error();
    Import import;
    import.document = std::move(read.value());
    import.images = reader.images();
    import.notes = reader.notes();
    addMissingFonts(import, reader.missingFonts());
    return import;
}

QHash<QString, DocumentStore::FormatReader> defaultReaders()
{
    return {{QStringLiteral("svg"), readSvg}, {QStringLiteral("sketch"), readSketch}, {QStringLiteral("fig"), readFig}};
}

QHash<QString, DocumentStore::FormatReader>& formatReaders()
{
    static QHash<QString, DocumentStore::FormatReader> readers = defaultReaders();
    return readers;
}

DocumentStore::OpenHooks& openHooks()
{
    static DocumentStore::OpenHooks hooks;
    return hooks;
}

DocumentStore::OpenHooks currentHooks()
{
    QMutexLocker lock(&g_hookMutex);
    return openHooks();
}

// Combined shapes are worked out off the main thread for the pages as the source holds them
// (groups refitted), rather than when a page is first drawn: the page shown first before the
// document is handed over, the others after, in the background.
void prepareCombinedShapes(const DocumentSource& source)
{
    const int cover = source.coverPage();
    QList<Page> others;
    for (int i = 0; i < source.pageCount(); ++i) {
        std::optional<Page> page = source.page(i);
        if (page && i == cover)
            CombinedShape::prepare(page->layers);
        else if (page)
            others.append(std::move(*page));
    }
    if (!others.isEmpty())
        Workers::pool(Workers::Pool::combinedShapes).start([others] {
            for (const Page& page : others) {
                if (Workers::quitting())
                    return;
                CombinedShape::prepare(page.layers);
            }
        });
}

DocumentStore::OpenOutcome readImport(const DocumentStore::FormatReader& reader, const QString& path)
{
    DocumentStore::OpenOutcome outcome;
    Result<DocumentStore::Import> read = reader(path);
    if (!read) {
        outcome.failure = read.error().message;
        return outcome;
    }
    DocumentStore::Import& import = read.value();
    // Readers that do not report substituted fonts themselves are answered from the text.
    if (import.missingFonts.isEmpty())
        import.missingFonts = DocumentStore::fontPairs(MissingFonts::of(import.document));
    outcome.source = DocumentSource::eager(std::move(import.document), std::move(import.images));
    prepareCombinedShapes(*outcome.source);
    outcome.notes = import.notes;
    outcome.missingFonts = import.missingFonts;
    return outcome;
}

// A picture file as a one-page document; its bytes are kept as read.
DocumentStore::OpenOutcome readPicture(const QString& path, const Failure& nativeFailure)
{
    DocumentStore::OpenOutcome outcome;
    outcome.failure = nativeFailure.message;
    Result<RegularFile> file = RegularFile::open(path);
    if (!file)
        return outcome;
    // Only a file that starts like a picture says why it is not used as one; for others the
    // native reader's reason stands.
    const Result<QByteArray> head = file->readAt(0, 64);
    bool looksLikePicture = false;
    if (head) {
        QBuffer buffer;
        buffer.setData(*head);
        buffer.open(QIODevice::ReadOnly);
        looksLikePicture = !QImageReader::imageFormat(&buffer).isEmpty();
    }
    const Result<QByteArray> bytes = file->readAll(TavelquillFile::maxPictureSize,
        QStringLiteral("The file \"%1\" is too large to open.").arg(path));
    if (!bytes) {
        if (looksLikePicture)
            outcome.failure = bytes.error().message;
        return outcome;
    }
    // A picture refused by its header fails with its own reason, not the native reader's.
    const BitmapImage::Header header = BitmapImage::inspect(bytes.value());
    if (header.isPicture && !header.refusal.isEmpty()) {
        outcome.failure = header.refusal;
        return outcome;
    }
    // Decoded as drawn and held for the canvas, so its first frame need not decode it.
    const Result<BitmapImage> picture = BitmapImage::decode(bytes.value(), true);
    if (!picture) {
        if (header.isPicture)
            outcome.failure = picture.error().message;
        return outcome;
    }
    const QString key = PictureKey::of(bytes.value());
    PictureCache::shared().holdDecoded(key, bytes.value(), picture->image);
    const QString fileName = QFileInfo(path).fileName();
    Layer layer(LayerKind::makeImage(key));
    layer.name = TavelquillFile::baseName(fileName);
    layer.frame = QRectF(QPointF(0, 0), QSizeF(picture->pixelSize));
    Page page(QStringLiteral("Page 1"));
    page.layers.append(layer);
    Document document;
    document.pages.append(page);
    outcome.source = DocumentSource::eager(document, {{key, bytes.value()}});
    outcome.isPicture = true;
    if (TavelquillFile::isOwnDocumentName(fileName))
        outcome.notes.append(nativeFailure.message);
    return outcome;
}

// Every file is read once: a native document is recognised by its archive's directory and its
// small "document.json" (nothing else of a foreign or picture file is read for that), then the
// file's own reader takes it.
DocumentStore::OpenOutcome readFile(const QString& path, const QString& ext, const DocumentStore::FormatReader& reader)
{
    if (ext == QLatin1String("svg"))
        return readImport(reader, path);
    Result<std::shared_ptr<DocumentSource>> native = DocumentSource::lq(path);
    if (native) {
        DocumentStore::OpenOutcome outcome;
        outcome.source = native.value();
        return outcome;
    }
    if (ext == QLatin1String("sketch") || ext == QLatin1String("fig"))
        return readImport(reader, path);
    return readPicture(path, native.error());
}

QString successText(const DocumentSource& source, int noteCount)
{
    const int pages = source.pageCount();
    QString text = QString::number(pages) + QStringLiteral(" page") + (pages == 1 ? QString() : QStringLiteral("s"));
    const QString separator = QStringLiteral(" \u00B7 ");
    if (const std::optional<QString> origin = source.origin())
        text += separator + QStringLiteral("from ") + *origin;
    if (noteCount > 0)
        text += separator + QString::number(noteCount) + QStringLiteral(" note") +
                (noteCount == 1 ? QString() : QStringLiteral("s"));
    return text;
}

} // namespace

void DocumentStore::setFormatReader(const QString& extension, FormatReader reader)
{
    QMutexLocker lock(&g_hookMutex);
    const QString key = extension.toLower();
    if (!reader)
        reader = defaultReaders().value(key);
    formatReaders().insert(key, std::move(reader));
}

void DocumentStore::setOpenHooks(OpenHooks hooks)
{
    QMutexLocker lock(&g_hookMutex);
    openHooks() = std::move(hooks);
}

DocumentStore::OpenHooks DocumentStore::shellHooks() { return currentHooks(); }

bool DocumentStore::isVacant() const
{
    return m_url.isEmpty() && !m_isDirty && !m_isLoading;
}

void DocumentStore::open(const QUrl& url)
{
    const QString path = url.toLocalFile();
    const QString ext = QFileInfo(path).suffix().toLower();
    FormatReader reader;
    {
        QMutexLocker lock(&g_hookMutex);
        reader = formatReaders().value(ext);
    }
    const quint64 serial = ++m_openSerial;
    m_openingUrl = url;
    setIsLoading(true);
    setStatus(QStringLiteral("Opening ") + QFileInfo(path).fileName() + QStringLiteral("\u2026"));
    QPointer<DocumentStore> self(this);
    Background::run(&OpenReads::pool(), this, [path, ext, reader] {
            // Taken first: a file replaced during the read is asked about at the next save.
            const std::optional<QByteArray> before = Bookmark::create(path);
            OpenOutcome outcome = readFile(path, ext, reader);
            outcome.diskState = before;
            return outcome;
        },
        [self, url, serial](const OpenOutcome& outcome) {
            // A read that ended before this continuation was attached runs it at once;
            // the result still lands on a later turn of the event loop.
            if (self)
                QTimer::singleShot(0, self.data(), [self, url, serial, outcome] { self->applyOpened(url, serial, outcome); });
        });
}

// Opens read on threads of their own, which the quit leaves behind: a read of a huge or
// damaged file must never hold it up. Reads in progress stop at their next chunk then.
QThreadPool& OpenReads::pool()
{
    static const bool abandoned = [] {
        Workers::whenQuitting(&RegularFile::abandonReads);
        return true;
    }();
    (void)abandoned;
    return Workers::pool(Workers::Pool::fileReads);
}

void DocumentStore::openPanel()
{
    const OpenHooks hooks = currentHooks();
    if (!hooks.chooseFile)
        return;
    const std::optional<QUrl> url = hooks.chooseFile(*this);
    if (!url || url->isEmpty())
        return;
    if (isVacant())
        open(*url);
    else if (hooks.openElsewhere)
        hooks.openElsewhere(*url);
}

void DocumentStore::applyOpened(const QUrl& url, quint64 serial, const OpenOutcome& outcome)
{
    // An older open finishing late must not replace what a newer one brings.
    if (m_openSerial != serial)
        return;
    m_openingUrl.clear();
    setIsLoading(false);
    setFontWarnings(outcome.missingFonts);
    if (!outcome.source) {
        forgetArrival();
        setStatus(outcome.failure);
        if (const auto beep = currentHooks().beep)
            beep();
        return;
    }
    setSource(outcome.source);
    m_coverPage = outcome.source->coverPage();
    setUrl(url);
    m_diskState = outcome.diskState;
    const auto noteRecent = currentHooks().noteRecent;
    if (!outcome.isPicture && noteRecent)
        noteRecent(url);
    clearHistory();
    setIsDirty(false);
    refreshUndoState();
    setSelection({});
    setStatus(successText(*outcome.source, int(outcome.notes.size())));
    if (!outcome.notes.isEmpty()) {
        QList<QPair<QString, QString>> notes;
        for (const QString& note : outcome.notes)
            notes.append({QStringLiteral("Import"), note});
        setFontWarnings(notes);
    }
    if (outcome.isPicture || TavelquillFile::isImportedFormat(url.toLocalFile())) {
        setUrl(QUrl());
        setIsDirty(true);
    }
    setPageIndex(0);
}
