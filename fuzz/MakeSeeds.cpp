#include "core/formats/fig/FigReader.h"
#include "core/formats/sketch/SketchReader.h"
#include "core/formats/svg/SVGReader.h"
#include "core/model/Document.h"
#include "core/source/TavelquillFile.h"
#include "fuzz/support/FuzzApp.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <cstdio>

// Makes seeds for the native-file, save and clipboard fuzz targets from the outside test files:
// each drawing read by the application's own readers and written by its own writers, so the
// fuzzers start from files with the structure real documents have (groups, combined shapes,
// text, gradients, pictures, several pages) rather than from a few hand-made ones.
//
// Usage: make_fuzz_seeds FIXTURES SEEDS — FIXTURES is the outside test files' folder
// (../shared/fixtures beside the repository), SEEDS the repository's fuzz/seeds. Seeds larger
// than the fuzzers' input cap are not written.

namespace {

constexpr qsizetype kLargestSeed = 48 * 1024;

struct Drawing {
    QString name;
    Document document;
    PictureTable images;
};

// A file name of letters, digits, dots and dashes only.
QString plainName(QString name)
{
    for (QChar& c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('.') && c != QLatin1Char('-'))
            c = QLatin1Char('-');
    return name;
}

std::optional<Drawing> readSvg(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto read = SVGReader().read(file.readAll());
    if (!read || read->document.pages.isEmpty())
        return std::nullopt;
    return Drawing{plainName(QFileInfo(path).completeBaseName()), read->document, read->images};
}

std::optional<Drawing> readDesignFile(const QString& path)
{
    const QString name = plainName(QFileInfo(path).completeBaseName());
    if (path.endsWith(QLatin1String(".sketch"))) {
        SketchReader reader;
        const Result<Document> read = reader.read(path);
        if (read)
            return Drawing{name, *read, reader.images()};
    } else {
        FigReader reader;
        const Result<Document> read = reader.read(QUrl::fromLocalFile(path));
        if (read)
            return Drawing{name, *read, reader.images()};
    }
    return std::nullopt;
}

bool write(const QString& path, const QByteArray& bytes)
{
    if (bytes.size() > kLargestSeed)
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The native file of the drawing, under both targets that open native files.
int writeNative(const Drawing& drawing, const QDir& seeds)
{
    const Result<QByteArray> bytes = TavelquillFile::write(drawing.document, drawing.images);
    if (!bytes)
        return 0;
    int written = 0;
    for (const char* target : {"fuzz_lq", "fuzz_save"})
        written += write(seeds.filePath(QString::fromLatin1(target) + QLatin1Char('/') + drawing.name
                                        + QStringLiteral(".lq")), *bytes);
    return written;
}

// The drawing's first page's layers as the application copies them.
int writeClipboard(const Drawing& drawing, const QDir& seeds)
{
    const Page& page = drawing.document.pages.first();
    QList<Layer> layers;
    for (const Layer& layer : page.layers)
        layers.append(layer);
    const Result<QByteArray> bytes = TavelquillFile::encodeClipboard(layers, drawing.images);
    return bytes && write(seeds.filePath(QStringLiteral("fuzz_clipboard/") + drawing.name + QStringLiteral(".bin")), *bytes);
}

} // namespace

int main(int argc, char** argv)
{
    tq::fuzz::ensureApplication();
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FIXTURES SEEDS\n", argv[0]);
        return 2;
    }
    const QDir fixtures(QString::fromLocal8Bit(argv[1]));
    const QDir seeds(QString::fromLocal8Bit(argv[2]));
    for (const char* target : {"fuzz_lq", "fuzz_save", "fuzz_clipboard"})
        seeds.mkpath(QString::fromLatin1(target));

    QList<Drawing> drawings;
    for (const QString& folder : {QStringLiteral("sketch"), QStringLiteral("fig")})
        for (const QString& file : QDir(fixtures.filePath(folder)).entryList({QStringLiteral("*.sketch"), QStringLiteral("*.fig")},
                                                                            QDir::Files, QDir::Name))
            if (auto drawing = readDesignFile(fixtures.filePath(folder + QLatin1Char('/') + file)))
                drawings.append(*drawing);

    // One drawing of the SVG suite from each of its folders (the first that reads), and one
    // document holding all of them as its pages.
    Drawing suite{QStringLiteral("svg-suite-pages"), {}, {}};
    QDirIterator folders(fixtures.filePath(QStringLiteral("svg-suite/tests")), QDir::Dirs | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    QStringList leaves;
    while (folders.hasNext())
        leaves.append(folders.next());
    leaves.sort();
    for (const QString& leaf : leaves) {
        for (const QString& file : QDir(leaf).entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name)) {
            std::optional<Drawing> drawing = readSvg(QDir(leaf).filePath(file));
            if (!drawing)
                continue;
            drawing->name = plainName(QFileInfo(leaf).fileName()) + QLatin1Char('-') + drawing->name;
            if (suite.document.pages.size() < 40) {
                Page page = drawing->document.pages.first();
                page.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
                page.name = drawing->name;
                suite.document.pages.append(page);
                suite.images.insert(drawing->images);
            }
            drawings.append(*drawing);
            break;
        }
    }
    if (!suite.document.pages.isEmpty())
        drawings.append(suite);

    int native = 0, clipboard = 0;
    for (const Drawing& drawing : drawings) {
        native += writeNative(drawing, seeds);
        clipboard += writeClipboard(drawing, seeds);
    }
    std::printf("%d native seeds, %d clipboard seeds from %lld drawings\n", native, clipboard,
                static_cast<long long>(drawings.size()));
    return drawings.isEmpty() ? 1 : 0;
}
