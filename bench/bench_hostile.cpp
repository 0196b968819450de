/*
 * Builds hostile inputs in memory or as sparse files and reads each one once, through the readers
 * an open uses: SVG use chains and fan-outs, a long style sheet, Figma archives whose chunks
 * inflate far past their size, gigabyte-scale files opened by path, a Sketch zip of inflating
 * pictures and a large JPEG. Each benchmark folds its outcome into `ended`, and the expected
 * outcome differs: some reads must return a document with notes, others must refuse. report
 * records the process's peak memory and turns a false `ended` into a benchmark error.
 */
#include "core/formats/fig/FigReader.h"
#include "core/formats/sketch/SketchReader.h"
#include "core/formats/svg/SVGReader.h"
#include "core/render/BitmapImage.h"
#include "core/source/DocumentSource.h"
#include "core/source/RegularFile.h"
#include "core/source/ZipArchive.h"
#include "tests/formats/FigSchema.h"
#include "tests/formats/StreamDeflate.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

// Hostile files, each made here, read as an open reads them: every one must end (in a
// document with notes or in a refusal) within 5 s and under 600 MB at its peak. Run one
// benchmark per process (--benchmark_filter) to read its own peak in "peak_MB".

namespace {

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is the process's highest resident size so far, in kilobytes on Linux, so dividing
    // by 1024 gives megabytes; it never falls, which is why a peak belongs to one benchmark only
    // when that benchmark runs alone.
    return double(usage.ru_maxrss) / 1024.0;
}

void report(benchmark::State& state, bool ended)
{
    state.counters["peak_MB"] = peakMegabytes();
    if (!ended)
        state.SkipWithError("the read did not end as it should");
}

const QByteArray svgOpen = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"500\" height=\"500\">";

QByteArray useChain(int levels)
{
    QByteArray svg = svgOpen + "<defs>";
    for (int level = 0; level < levels; ++level) {
        const QByteArray next = "#s" + QByteArray::number(level + 1);
        // Each level's group uses the next level twice, so the expansion doubles per level: with 2
        // levels s0 yields four rectangles, and with 40 levels about 1.1 trillion, which the
        // reader must cut short with a note.
        svg += "<g id=\"s" + QByteArray::number(level) + "\"><use href=\"" + next + "\"/><use href=\"" + next + "\" x=\"1\"/></g>";
    }
    return svg + "<g id=\"s" + QByteArray::number(levels) + "\"><rect width=\"1\" height=\"1\"/></g></defs><use href=\"#s0\"/></svg>";
}

// Streams `size` zero bytes through raw deflate (or a zlib stream) without holding them.
QByteArray deflatedZeros(qint64 size, bool raw)
{
    tq::test::StreamDeflate stream(raw);
    const QByteArray zeros(1 << 20, '\0');
    for (qint64 done = 0;; done += zeros.size()) {
        // A block is the last once a whole 1 MiB would pass `size`: for 2.5 MiB the third pass
        // feeds the remaining 0.5 MiB, and for exactly 2 MiB it feeds zero bytes flagged as the
        // end.
        const bool last = done + zeros.size() > size;
        stream.feed(zeros.constData(), last ? size - done : zeros.size(), last);
        if (last)
            return stream.bytes();
    }
}

QByteArray figChunks(const QByteArray& schema, const QByteArray& message)
{
    // The archive is the header text and one fixed 32-bit little-endian word, then each chunk as
    // its little-endian 32-bit length followed by its bytes, schema first.
    QByteArray out("fig-kiwi");
    char word[4];
    qToLittleEndian<quint32>(48, word);
    out.append(word, 4);
    for (const QByteArray& chunk : {schema, message}) {
        qToLittleEndian<quint32>(quint32(chunk.size()), word);
        out.append(word, 4);
        out.append(chunk);
    }
    return out;
}

QString sparseFile(const QTemporaryDir& dir, const QString& name, const QByteArray& head, qint64 size)
{
    QFile file(dir.filePath(name));
    // The head is written and resize extends the file to `size` without writing the rest, so a 19
    // GiB file costs little disk; any failed step stops the run.
    if (!file.open(QIODevice::WriteOnly) || file.write(head) != head.size() || !file.resize(size))
        qFatal("cannot make %s", qPrintable(name));
    return file.fileName();
}

void BM_SvgUseChain40Levels(benchmark::State& state)
{
    const QByteArray svg = useChain(40);
    bool ended = true;
    for (auto _ : state) {
        const auto read = SVGReader().read(svg);
        ended = ended && read && !read->notes.isEmpty();
    }
    report(state, ended);
}
BENCHMARK(BM_SvgUseChain40Levels)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SvgUse300kInstances(benchmark::State& state)
{
    QByteArray svg = svgOpen + "<defs><rect id=\"r\" width=\"1\" height=\"1\"/><g id=\"row\">";
    // 500 uses of one rectangle per row, with the row used 600 times, give 300,000 rectangle
    // instances; the read must still end with notes.
    for (int i = 0; i < 500; ++i)
        svg += "<use href=\"#r\" x=\"" + QByteArray::number(i) + "\"/>";
    svg += "</g></defs>";
    for (int i = 0; i < 600; ++i)
        svg += "<use href=\"#row\" y=\"" + QByteArray::number(i) + "\"/>";
    svg += "</svg>";
    bool ended = true;
    for (auto _ : state) {
        const auto read = SVGReader().read(svg);
        ended = ended && read && !read->notes.isEmpty();
    }
    report(state, ended);
}
BENCHMARK(BM_SvgUse300kInstances)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SvgLongStyleSheet(benchmark::State& state)
{
    QByteArray svg = svgOpen + "<style>";
    // 5,000 rules spread over seven classes match 20,000 rectangles; here only a successful read
    // is required, and the MB counter reports the size of the text.
    for (int i = 0; i < 5000; ++i)
        svg += "g rect.c" + QByteArray::number(i % 7) + " { fill: #0000" + QByteArray::number(10 + i % 80) + " }\n";
    svg += "</style><g>";
    for (int i = 0; i < 20000; ++i)
        svg += "<rect class=\"c" + QByteArray::number(i % 7) + "\" width=\"1\" height=\"1\"/>";
    svg += "</g></svg>";
    bool ended = true;
    for (auto _ : state) {
        const auto read = SVGReader().read(svg);
        ended = ended && read;
    }
    state.counters["MB"] = double(svg.size()) / (1 << 20);
    report(state, ended);
}
BENCHMARK(BM_SvgLongStyleSheet)->Unit(benchmark::kMillisecond)->Iterations(1);

// 19 million empty nodes deflate to about 19 KB.
void BM_FigManyValuesFromLittle(benchmark::State& state)
{
    const QByteArray schema = tq::test::figSchemaBytes();
    QByteArray message("\x01\x01\x03", 3); // type NODE_CHANGES, then nodeChanges…
    message += QByteArray("\xc0\xd5\x87\x09", 4); // …19,000,000 of them…
    // …each an empty node: a zero byte.
    tq::test::StreamDeflate stream(true);
    stream.feed(message);
    const QByteArray zeros(1 << 20, '\0');
    // Nineteen 1 MiB blocks supply at least the 19,000,000 zero bytes the count announces,
    // streamed through the deflater so the whole message is never held.
    for (int i = 0; i < 19; ++i)
        stream.feed(zeros);
    stream.feed(QByteArray(1, '\0'), true);
    const QByteArray rawSchema = tq::test::StreamDeflate::of(schema, true);
    const QByteArray compressed = stream.bytes();
    const QByteArray bytes = figChunks(rawSchema, compressed);
    bool ended = true;
    for (auto _ : state) {
        FigReader reader;
        // Success here is a refusal: the reader must reject the file rather than build the nodes.
        ended = ended && !reader.read(bytes);
    }
    state.counters["file_KB"] = double(bytes.size()) / 1024;
    report(state, ended);
}
BENCHMARK(BM_FigManyValuesFromLittle)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FigZerosChunk500MB(benchmark::State& state)
{
    // Both chunks are raw deflate of zeros, 1,000 bytes for the schema and 500 MiB for the
    // message, and the read must refuse.
    const QByteArray bytes = figChunks(deflatedZeros(1000, true), deflatedZeros(qint64(500) << 20, true));
    bool ended = true;
    for (auto _ : state) {
        FigReader reader;
        ended = ended && !reader.read(bytes);
    }
    report(state, ended);
}
BENCHMARK(BM_FigZerosChunk500MB)->Unit(benchmark::kMillisecond)->Iterations(1);

// Opening by path: sparse files stand for huge ones.
void BM_OpenHugeFiles(benchmark::State& state)
{
    QTemporaryDir dir;
    const qint64 gb = qint64(1) << 30;
    const QString svg = sparseFile(dir, QStringLiteral("huge.svg"), "<svg", gb);
    const QString fig = sparseFile(dir, QStringLiteral("huge.fig"), "fig-kiwi", 19 * gb);
    const QString noise = sparseFile(dir, QStringLiteral("noise.fig"), "\x13\x9a\x77noise", 200 << 20);
    const QString lq = sparseFile(dir, QStringLiteral("zeros.lq"), QByteArray(), gb + gb / 2);
    const QString sketch = sparseFile(dir, QStringLiteral("zeros.sketch"), QByteArray(), 900 << 20);
    bool ended = true;
    for (auto _ : state) {
        Result<RegularFile> file = RegularFile::open(svg);
        // The file opens, but reading it whole must refuse at SVGReader's default byte limit.
        ended = ended && file && !file->readAll(SVGReader::Limits().maxBytes, QStringLiteral("too large"));
        ended = ended && !FigReader().read(QUrl::fromLocalFile(fig)) && !FigReader().read(QUrl::fromLocalFile(noise));
        // The zero-filled file and the two files of other kinds must each be refused as native
        // documents.
        ended = ended && !DocumentSource::lq(lq) && !DocumentSource::lq(fig) && !DocumentSource::lq(noise);
        ended = ended && !SketchReader().read(sketch);
    }
    report(state, ended);
}
BENCHMARK(BM_OpenHugeFiles)->Unit(benchmark::kMillisecond)->Iterations(1);

// Twelve pictures of 120 MiB of zeros each (about 120 KB each in the file). The bytes are
// shared while the file is made, so the peak is the read's.
void BM_SketchTwelveInflatingPictures(benchmark::State& state)
{
    // One 120 MiB buffer is added twelve times, so twelve pictures would inflate to 1,440 MiB if
    // all were decoded at once.
    const QByteArray zeros(120 << 20, '\0');
    ZipWriter zip;
    zip.add(QStringLiteral("document.json"), R"({"pages":[{"_ref":"pages/p"}]})", true);
    QByteArray layers;
    for (int i = 0; i < 12; ++i) {
        const QString entry = QStringLiteral("images/p%1.png").arg(i);
        zip.add(entry, zeros, true);
        // Commas go between entries only, giving a JSON array of twelve bitmap layers, each
        // pointing at its own picture.
        layers += (i ? "," : "") + QByteArray(R"({"_class":"bitmap","image":{"_ref":")") + entry.toUtf8()
            + R"("},"frame":{"width":10,"height":10}})";
    }
    zip.add(QStringLiteral("pages/p.json"), R"({"layers":[)" + layers + "]}", true);
    const QByteArray file = zip.finish().value();
    bool ended = true;
    for (auto _ : state) {
        SketchReader reader;
        const auto read = reader.read(file);
        ended = ended && read && !reader.notes().isEmpty();
    }
    state.counters["file_MB"] = double(file.size()) / (1 << 20);
    report(state, ended);
}
BENCHMARK(BM_SketchTwelveInflatingPictures)->Unit(benchmark::kMillisecond)->Iterations(1);

// A photo past the image plugins' default allocation limit, decoded as an open decodes it.
void BM_DecodeLargePhoto(benchmark::State& state)
{
    // 8,000 × 6,000 pixels at four bytes each are 192,000,000 bytes, about 183 MiB decoded.
    QImage image(8000, 6000, QImage::Format_RGB32);
    image.fill(QColor(90, 140, 200));
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 80);
    }
    // Releasing the source pixels keeps them out of the peak, which then measures the decode.
    image = QImage();
    bool ended = true;
    for (auto _ : state)
        ended = ended && BitmapImage::decode(jpeg, false).ok();
    report(state, ended);
}
BENCHMARK(BM_DecodeLargePhoto)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
