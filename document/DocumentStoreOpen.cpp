#include "core/render/BitmapImage.h"
#include "core/source/DocumentSource.h"
#include "core/source/PictureKey.h"
#include "core/source/TavelquillFile.h"
#include "document/DocumentStore.h"

#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QMutex>
#include <QPointer>
#include <QUndoStack>
#include <QtConcurrent/QtConcurrentRun>

// Opening files: the reader order, the result applied on the main thread, vacancy.

namespace {

struct ReadOutcome {
    std::shared_ptr<DocumentSource> source;
    QString failure;
    QStringList notes;
    QList<QPair<QString, QString>> missingFonts;
    bool isPicture = false;
};

QMutex g_hookMutex;

QHash<QString, DocumentStore::FormatReader>& formatReaders()
{
    static QHash<QString, DocumentStore::FormatReader> readers;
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

ReadOutcome readImport(const DocumentStore::FormatReader& reader, const QString& ext, const QString& path)
{
    ReadOutcome outcome;
    if (!reader) {
        outcome.failure = QStringLiteral("No reader for .%1 files is installed").arg(ext);
        return outcome;
    }
    Result<DocumentStore::Import> read = reader(path);
    if (!read) {
        outcome.failure = read.error().message;
        return outcome;
    }
    DocumentStore::Import& import = read.value();
    outcome.source = DocumentSource::eager(std::move(import.document), std::move(import.images));
    outcome.notes = import.notes;
    outcome.missingFonts = import.missingFonts;
    return outcome;
}

// A picture file as a one-page document; its bytes are kept as read.
ReadOutcome readPicture(const QString& path, const Failure& nativeFailure)
{
    ReadOutcome outcome;
    outcome.failure = nativeFailure.message;
    const Result<QByteArray> bytes = TavelquillFile::readBytes(path);
    if (!bytes)
        return outcome;
    const std::optional<BitmapImage> picture = BitmapImage::load(bytes.value(), false);
    if (!picture)
        return outcome;
    const QString key = PictureKey::of(bytes.value());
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

ReadOutcome readFile(const QString& path, const QString& ext, const DocumentStore::FormatReader& reader)
{
    if (ext == QLatin1String("svg"))
        return readImport(reader, ext, path);
    Result<std::shared_ptr<DocumentSource>> native = DocumentSource::lq(path);
    if (native) {
        ReadOutcome outcome;
        outcome.source = native.value();
        return outcome;
    }
    if (ext == QLatin1String("sketch") || ext == QLatin1String("fig"))
        return readImport(reader, ext, path);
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
    formatReaders().insert(extension.toLower(), std::move(reader));
}

void DocumentStore::setOpenHooks(OpenHooks hooks)
{
    QMutexLocker lock(&g_hookMutex);
    openHooks() = std::move(hooks);
}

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
    setIsLoading(true);
    setStatus(QStringLiteral("Opening ") + QFileInfo(path).fileName() + QStringLiteral("\u2026"));
    QPointer<DocumentStore> self(this);
    QtConcurrent::run([path, ext, reader] { return readFile(path, ext, reader); })
        .then(this, [self, url, serial](const ReadOutcome& outcome) {
            // An older open finishing late must not replace what a newer one brings.
            if (!self || self->m_openSerial != serial)
                return;
            DocumentStore& store = *self;
            store.setIsLoading(false);
            store.setFontWarnings(outcome.missingFonts);
            if (!outcome.source) {
                store.setStatus(outcome.failure);
                if (const auto beep = currentHooks().beep)
                    beep();
                return;
            }
            store.setSource(outcome.source);
            store.m_coverPage = outcome.source->coverPage();
            store.setUrl(url);
            const auto noteRecent = currentHooks().noteRecent;
            if (!outcome.isPicture && noteRecent)
                noteRecent(url);
            store.clearHistory();
            store.setIsDirty(false);
            store.refreshUndoState();
            store.setSelection({});
            store.setStatus(successText(*outcome.source, int(outcome.notes.size())));
            if (!outcome.notes.isEmpty()) {
                QList<QPair<QString, QString>> notes;
                for (const QString& note : outcome.notes)
                    notes.append({QStringLiteral("Import"), note});
                store.setFontWarnings(notes);
            }
            if (outcome.isPicture || TavelquillFile::isImportedFormat(url.toLocalFile())) {
                store.setUrl(QUrl());
                store.setIsDirty(true);
            }
            store.setPageIndex(0);
        });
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
