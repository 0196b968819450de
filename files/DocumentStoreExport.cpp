/*
 * The page exports ask for a file or folder, write SVG on a background worker and report back
 * through the status, with a QPointer in case the store is gone by then. Selection and artboard
 * exports isolate each layer into a page of its own and hand the list to exportIsolated.
 * exportIsolated picks a single save file or a folder by the number of items, encodes each one
 * through encode, and counts the files written. slugify turns page and layer names into file names
 * for all of them.
 */
#include "core/formats/svg/SVGWriter.h"
#include "core/render/Renderer.h"
#include "core/source/DocumentSource.h"
#include "document/DocumentStore.h"
#include "files/AtomicWrite.h"
#include "files/FileChooser.h"
#include "platform/Background.h"
#include "platform/Beep.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QPointer>

#include <cmath>

// Export: the current page, every page, the selection and the artboards as standalone
// SVG, PNG or JPG files. Files are replaced atomically, so a failed export never leaves a
// half-written file where a good one was.

namespace {

// The quality passed to Renderer::jpeg for every JPG export.
constexpr double jpegQuality = 0.9;

// "Exported 1 SVG", "Exported 0 SVGs".
QString exportedCount(int count, const QString& formatName)
{
    return QStringLiteral("Exported %1 %2%3").arg(count).arg(formatName, count == 1 ? QString() : QStringLiteral("s"));
}

// SVG keeps the item's own bounds. Raster output is sized by the longer side of those bounds times
// the factor: bounds of 300×200 at factor 2 give 600.
std::optional<QByteArray> encode(const Page::Isolated& item, DocumentStore::ExportFormat format, double factor,
                                 const PictureTable& pictures)
{
    if (format == DocumentStore::ExportFormat::svg)
        return SVGWriter(pictures, SVGWriter::AssetMode::Embed).svg(item.page, item.bounds).toUtf8();
    const bool jpg = format == DocumentStore::ExportFormat::jpg;
    // JPG gets a white background because JPEG has no transparency; PNG gets none and keeps its
    // alpha.
    const Renderer renderer(pictures, jpg ? std::optional<Color>(Color::white()) : std::nullopt, true);
    const double longer = std::max(item.bounds.width(), item.bounds.height());
    const std::optional<QImage> image = renderer.render(item.page, longer * factor, item.bounds, {}, QTransform());
    if (!image)
        return std::nullopt;
    return jpg ? Renderer::jpeg(*image, jpegQuality) : Renderer::png(*image);
}

} // namespace

// Lowercases the name and turns every code point that is not a letter, number or mark into a dash.
// Runs of dashes then collapse, and leading and trailing dashes go: "Home Page!" becomes "home
// page!", then "home-page-", then "home-page".
QString DocumentStore::slugify(const QString& name)
{
    // By code point, so letters beyond the basic plane stay; marks stay with their letter.
    QList<uint> points = name.toLower().toUcs4();
    for (uint& point : points) {
        if (!QChar::isLetterOrNumber(char32_t(point)) && !QChar::isMark(char32_t(point)))
            point = '-';
    }
    const QString dashed = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), points.size());
    const QString slug = dashed.split(QLatin1Char('-'), Qt::SkipEmptyParts).join(QLatin1Char('-'));
    // A name that was empty or held only punctuation gives "page", so there is always a file name.
    return slug.isEmpty() ? QStringLiteral("page") : slug;
}

void DocumentStore::exportCurrentPage()
{
    if (!m_page)
        return;
    FileChooser::SaveRequest request;
    request.proposedName = slugify(m_page->name) + QStringLiteral(".svg");
    request.message = QStringLiteral("Export “%1” as SVG").arg(m_page->name);
    request.folder = documentFolder();
    request.defaultSuffix = QStringLiteral("svg");
    const std::optional<QString> chosen = FileChooser::current().chooseSaveFile(request, dialogParent());
    // A cancelled dialog or an empty path writes nothing and leaves the status alone.
    if (!chosen || chosen->isEmpty())
        return;
    // Written on a thread of its own, from the page as it is now: a page of tens of
    // thousands of layers takes a while to write, and the window goes on meanwhile.
    const QString fileName = QFileInfo(*chosen).fileName();
    setIsLoading(true);
    setStatus(QStringLiteral("Exporting ") + fileName + QStringLiteral("…"));
    // The picture table is taken now, so the worker reads a fixed table and not the store's
    // source.
    const PictureTable pictures = m_source ? m_source->images() : PictureTable();
    QPointer<DocumentStore> self(this);
    Background::run(Workers::Pool::exports, this,
        [page = *m_page, pictures, path = *chosen] {
            const QString svg = SVGWriter(pictures, SVGWriter::AssetMode::Embed).svg(page);
            const Status written = writeAtomically(path, svg.toUtf8());
            // An empty string means success; the finishing callback tells success from failure by
            // isEmpty.
            return written ? QString() : written.error().message;
        },
        [self, fileName](const QString& failure) {
            // The store may have been destroyed while the worker ran; the QPointer is then null
            // and nothing is touched.
            if (!self)
                return;
            self->setIsLoading(false);
            self->setStatus(failure.isEmpty() ? QStringLiteral("Exported ") + fileName
                                              : QStringLiteral("Export failed: ") + failure);
        });
}

// Pages are read from the source one by one on the worker, not from the current page. The
// shared_ptr keeps that source alive even if the store moves on to another.
void DocumentStore::exportAllPages()
{
    if (!m_source)
        return;
    const int count = m_source->pageCount();
    FileChooser::FolderRequest request;
    request.message = QStringLiteral("Export all %1 pages as SVG").arg(count);
    request.prompt = QStringLiteral("Export Here");
    request.folder = documentFolder();
    const std::optional<QString> folder = FileChooser::current().chooseFolder(request, dialogParent());
    if (!folder || folder->isEmpty())
        return;
    setIsLoading(true);
    setStatus(QStringLiteral("Exporting %1 pages…").arg(count));
    const std::shared_ptr<DocumentSource> source = m_source;
    QPointer<DocumentStore> self(this);
    Background::run(this, [source, folder = *folder] {
        const SVGWriter writer(source->images(), SVGWriter::AssetMode::Embed);
        const QDir target(folder);
        int written = 0;
        const int pages = source->pageCount();
        for (int i = 0; i < pages; ++i) {
            const std::optional<Page> page = source->page(i);
            if (!page)
                continue;
            // The zero-based index, padded to three digits, keeps the files in page order: page 7
            // named "Home" gives "007-home.svg".
            const QString name = QStringLiteral("%1-%2.svg").arg(i, 3, 10, QLatin1Char('0')).arg(slugify(page->name));
            // Pages that fail to load and files that fail to write are both left out of the count
            // shown afterwards.
            if (writeAtomically(target.filePath(name), writer.svg(*page).toUtf8()))
                ++written;
        }
        return written;
    }, [self](int written) {
        if (!self)
            return;
        self->setIsLoading(false);
        self->setStatus(exportedCount(written, QStringLiteral("SVG")));
    });
}

void DocumentStore::exportSelected(ExportFormat format, double scale)
{
    if (!m_page || m_selection.isEmpty())
        return;
    QList<Page::Isolated> items;
    // Page order, so that several layers whose names give one file name always end alike.
    for (const Layer& layer : m_page->layersInOrder()) {
        if (!m_selection.contains(layer.id))
            continue;
        if (std::optional<Page::Isolated> item = m_page->isolate(layer.id))
            items.append(std::move(*item));
    }
    // When no selected layer could be isolated, nothing is asked or reported.
    if (!items.isEmpty())
        exportIsolated(items, format, scale, QStringLiteral("selection"));
}

void DocumentStore::exportArtboards(ExportFormat format, double scale)
{
    if (!m_page)
        return;
    const QList<Layer> boards = m_page->artboards();
    if (boards.isEmpty()) {
        setStatus(QStringLiteral("This page has no artboards"));
        // The status gives the reason, and the beep marks that nothing was exported.
        Beep::ring();
        return;
    }
    QList<Page::Isolated> items;
    for (const Layer& board : boards) {
        if (std::optional<Page::Isolated> item = m_page->isolate(board.id))
            items.append(std::move(*item));
    }
    exportIsolated(items, format, scale, QStringLiteral("artboards"));
}

void DocumentStore::exportIsolated(const QList<Page::Isolated>& items, ExportFormat format, double scale,
                                   const QString& what)
{
    const QString extension = rawValue(format);
    const QString formatName = extension.toUpper();
    // The scale applies only to raster formats and only when it is finite, positive and not 1; in
    // every other case output is at factor 1 with no mark.
    const bool scaled = format != ExportFormat::svg && scale != 1 && std::isfinite(scale) && scale > 0;
    const QString mark = scaled ? QStringLiteral("@%1x").arg(qint64(scale)) : QString();
    const double factor = scaled ? scale : 1;
    const auto fileName = [&](const Page::Isolated& item) -> QString {
        return slugify(item.page.name) + mark + QLatin1Char('.') + extension;
    };

    std::function<QString(const Page::Isolated&)> destination;
    // A single item gets a save dialog, and the chosen path is used for it whatever its name.
    // Several items get a folder and names of their own.
    if (items.size() == 1) {
        FileChooser::SaveRequest request;
        request.prompt = QStringLiteral("Export");
        request.message = QStringLiteral("Export %1 as %2").arg(what, formatName);
        request.nameLabel = QStringLiteral("Export As:");
        request.proposedName = fileName(items.first());
        request.nameFilters = {QStringLiteral("%1 (*.%2)").arg(formatName, extension)};
        // A name typed without an extension gets the format's.
        request.defaultSuffix = extension;
        request.folder = documentFolder();
        const std::optional<QString> chosen = FileChooser::current().chooseSaveFile(request, dialogParent());
        if (!chosen || chosen->isEmpty())
            return;
        destination = [path = *chosen](const Page::Isolated&) { return path; };
    } else {
        FileChooser::FolderRequest request;
        request.prompt = QStringLiteral("Export Here");
        request.message = QStringLiteral("Export %1 %2 as %3").arg(items.size()).arg(what, formatName);
        request.folder = documentFolder();
        const std::optional<QString> folder = FileChooser::current().chooseFolder(request, dialogParent());
        if (!folder || folder->isEmpty())
            return;
        // Items whose names give the same slug map to the same path, so a later item replaces an
        // earlier one.
        destination = [&fileName, dir = QDir(*folder)](const Page::Isolated& item) { return dir.filePath(fileName(item)); };
    }

    const PictureTable pictures = m_source ? m_source->images() : PictureTable();
    int exported = 0;
    int rotated = 0;
    // Encoding and writing happen here on the calling thread, one item after another.
    for (const Page::Isolated& item : items) {
        // A rotated parent is counted whether or not that item's file was written.
        if (item.rotatedAncestor)
            ++rotated;
        const std::optional<QByteArray> bytes = encode(item, format, factor, pictures);
        if (bytes && writeAtomically(destination(item), *bytes))
            ++exported;
    }
    QString status = exportedCount(exported, formatName);
    if (rotated > 0)
        status += QStringLiteral(" · %1 had a rotated parent and may be offset").arg(rotated);
    setStatus(status);
}
