#pragma once

#include "core/Result.h"
#include "core/model/Document.h"
#include "core/source/ZipArchive.h"

#include <QImage>
#include <QJsonArray>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

// An opened native file whose pages are decoded one at a time (DocumentSource holds one;
// TavelquillFile::Archive names it too). A class of its own so that holders can declare it
// without the file codec.
class TavelquillArchive {
public:
    struct PageEntry {
        QString id;
        QString name;
        int layerCount = 0;
    };

    static Result<std::shared_ptr<const TavelquillArchive>> open(QByteArray bytes);
    // The same for a file, read through the archive's directory: the pictures and the page
    // list are read at once, each page when it is loaded, nothing else.
    static Result<std::shared_ptr<const TavelquillArchive>> openFile(const QString& path);

    const QList<PageEntry>& pages() const { return m_pages; }
    const PictureTable& images() const { return m_images; }
    int coverPage() const { return m_coverPage; }
    // Who wrote the file when it was another program (its "generator"), else none.
    const std::optional<QString>& origin() const { return m_origin; }
    // Reads and decodes one page; fails for a damaged or hostile page entry.
    Result<Page> loadPage(int index) const;
    // The picture keys one page's stored text holds, read without decoding the page (see
    // ModelJson::pictureKeysInText); fails when the entry cannot be read.
    Result<QSet<QString>> pictureRefs(int index) const;
    // One page's entry as stored (still deflated), for writers that copy it unchanged.
    Result<ZipReader::StoredEntry> storedPage(int index) const;
    // The preview entry as stored; fails when the file has none.
    Result<ZipReader::StoredEntry> storedPreview() const;

private:
    static Result<std::shared_ptr<const TavelquillArchive>> open(std::shared_ptr<ZipReader> zip);
    Result<QByteArray> pageText(int index) const;

    std::shared_ptr<ZipReader> m_zip;
    QList<PageEntry> m_pages;
    PictureTable m_images;
    int m_coverPage = 0;
    std::optional<QString> m_origin;
};

// The native document file (".lq"): a ZIP archive holding
//   "document.json"     format, version, generator, cover page, origin and the page list
//                       (id, name, layer count) in document order;
//   "pages/<id>.json"   one page each (id, name, layers), read only when first needed;
//   "images/<key>"      the pictures under their picture keys, bytes as given;
//   "preview.png"       the cover page drawn with its longer side at most the preview size.
// Readers treat the file as hostile: sizes, entry counts, nesting and names are bounded and
// checked, and any fault gives a failure with a message for the user. Every function is
// safe to call from any thread.
class TavelquillFile {
public:
    // Draws a page for the preview: the page, its pictures and the longest side in pixels.
    using PreviewRenderer = std::function<QImage(const Page&, const PictureTable&, double maxSide)>;

    struct Options {
        int coverPage = 0;         // index of the page shown as the file's cover (clamped)
        bool embedPreview = true;  // write "preview.png" when a renderer is available
        double previewSize = 1024; // longer side of the preview, in pixels
        PreviewRenderer renderPreview; // none: the renderer set with setPreviewRenderer
    };

    struct Contents {
        Document document;
        PictureTable images;
        int coverPage = 0;
        std::optional<QString> origin;
    };

    // An opened archive whose pages are decoded one at a time (DocumentSource uses it).
    using Archive = TavelquillArchive;

    static constexpr int formatVersion = 1;
    static constexpr qint64 maxFileSize = qint64(2) << 30;
    static constexpr qint64 maxDocumentEntrySize = 16 << 20;
    // A page's text: room for a million layers, more than any import makes.
    static constexpr qint64 maxPageEntrySize = qint64(512) << 20;
    // The largest picture file placed in a document.
    static constexpr qint64 maxPictureSize = qint64(256) << 20;
    static constexpr qint64 maxPicturesSize = qint64(1) << 30;
    static constexpr int maxPages = 10000;
    static constexpr qint64 maxEntries = 100000;
    static constexpr qint64 maxClipboardSize = qint64(128) << 20;

    // The bounds a file is read within. Writers check a document against the same bounds
    // before anything is written, so every file they make reads back; a document past
    // one fails to save with a message naming it.
    struct Limits {
        qint64 fileSize = maxFileSize;
        qint64 documentEntrySize = maxDocumentEntrySize; // "document.json"
        qint64 pageEntrySize = maxPageEntrySize;         // one page's text
        qint64 picturesSize = maxPicturesSize;           // all pictures together
        int pages = maxPages;
        qint64 entries = maxEntries;                     // entries of the archive
    };
    static Limits limits();
    // Tests lower the bounds to make documents at and just past each one cheaply.
    static void setLimits(const Limits& limits);

    // The file of the document with those of `images` that its pages refer to.
    static Result<QByteArray> write(const Document& document, const PictureTable& images, const Options& options);
    static Result<QByteArray> write(const Document& document, const PictureTable& images)
    {
        return write(document, images, Options{});
    }
    // Reads the whole document, every page decoded.
    static Result<Contents> read(const QByteArray& bytes);
    static Result<Contents> readFile(const QString& path);
    // The file's bytes, refusing files larger than maxFileSize.
    static Result<QByteArray> readBytes(const QString& path);
    // Every page of an opened archive, decoded.
    static Result<Contents> contentsOf(const Archive& archive);

    // --- Pieces of the file, for encoders that assemble it themselves (SnapshotEncoder)

    // "document.json": the page list (objects with id, name, layerCount) and cover page.
    static QByteArray documentText(const QJsonArray& pageList, int coverPage);
    // "preview.png" of the cover page, or nothing when the options ask for none or no
    // renderer is set.
    static QByteArray preview(const Page& cover, const PictureTable& images, const Options& options);
    // Why a document cannot be stored within limits(), for writers that check it piece by
    // piece as they make it; none when the piece fits. The texts follow "Save failed: ".
    static std::optional<Failure> pageCountProblem(qsizetype pages);
    static std::optional<Failure> pageProblem(const QString& pageName, qint64 textSize, int layerDepth);
    static std::optional<Failure> documentEntryProblem(qint64 textSize);
    // `otherEntries`: the entries beside the pictures, the pages plus two (document.json and
    // the preview, counted whether or not one is drawn).
    static std::optional<Failure> picturesProblem(qint64 totalSize, qsizetype count, qsizetype otherEntries);
    // The keys of the pictures a file stores in `keys`: those of `images` that some page
    // refers to (`referenced`), valid keys, sorted; and the problem their number or size
    // makes beside `pages` pages. Pictures no page shows (one placed and then undone) stay
    // with the open document for its undo history, never in a file.
    static std::optional<Failure> storedPictures(const PictureTable& images, const QSet<QString>& referenced,
        qsizetype pages, QStringList& keys);
    static std::optional<Failure> fileSizeProblem(qint64 fileSize);
    // Whether a page id can name its entry; others get a fresh id in the file.
    static bool isUsablePageID(const QString& id);
    static QString pageEntryName(const QString& pageID);
    static QString documentEntryName();
    static QString previewEntryName();

    // The renderer used for previews when the options carry none. Set once at start-up.
    static void setPreviewRenderer(PreviewRenderer renderer);

    // --- Names

    // "lq", without the dot.
    static QString suffix();
    // True for names ending in "." + suffix(), in any letter case.
    static bool isOwnDocumentName(const QString& fileName);
    // The name a native document is saved under: the name itself when it is an own
    // document name, else the name with "." + suffix() appended.
    static QString normalisedName(const QString& fileName);
    // The name without its last extension ("Drawing.lq" -> "Drawing", "photo.jpg" -> "photo");
    // names without one, or with only a leading dot, stay as they are.
    static QString baseName(const QString& fileName);
    // True for the foreign formats that are imported rather than edited in place:
    // SVG ("svg", "svgz"), Sketch ("sketch") and Figma ("fig") files, by suffix in any case.
    static bool isImportedFormat(const QString& pathOrUrl);

    // --- Clipboard ("com.tavelquill.layers")

    struct Clipboard {
        QList<Layer> layers;
        PictureTable images;
    };
    // The copied layers (in page order) and the document's pictures.
    static Result<QByteArray> encodeClipboard(const QList<Layer>& layers, const PictureTable& images);
    // None for anything that is not a well-formed payload with at least one layer. Pictures
    // whose key is not the key of their bytes are dropped, so a payload can never replace
    // another picture of the document; layers get fresh ids where theirs are missing or repeated.
    static std::optional<Clipboard> decodeClipboard(const QByteArray& bytes);
};
