#include "core/formats/svg/SVGReader.h"
#include "core/source/PictureKey.h"
#include "tests/files/FileFixtures.h"
#include "tests/inspector/PanelFixtures.h"

#include <QAbstractButton>
#include <QImage>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace panelfixtures;
using namespace filefixtures;

namespace {

// A 100 x 60 red box at (40, 40) with a 6-unit blue border centred on its edge and a
// hard black shadow 20 units below it.
Layer framedCard()
{
    Layer card = rect(QStringLiteral("card"), QRectF(40, 40, 100, 60));
    card.fills.append(Fill{Paint::solid(Color{1, 0, 0, 1}), 1});
    Border border;
    border.color = Color{0, 0, 1, 1};
    border.thickness = 6;
    border.position = BorderPosition::Center;
    card.borders = {border};
    card.shadows = {Shadow{Color{0, 0, 0, 1}, 0, 20, 0, 0}};
    return card;
}

} // namespace

// What the inspector's Export button writes, read back as a user would open the file.
class TestExportOutput : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;

    // Chooses the format in the panel and presses Export; the file chosen is `name`.
    QString exportThroughPanel(Host& host, const QString& format, const QString& name)
    {
        FakeChooser chooser;
        chooser.answer = m_dir->filePath(name);
        QTest::mouseClick(host.find<QAbstractButton>(QStringLiteral("exportFormat-") + format), Qt::LeftButton);
        QTest::mouseClick(host.find<QPushButton>(QStringLiteral("exportButton")), Qt::LeftButton);
        return *chooser.answer;
    }

private Q_SLOTS:
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }

    // The picture holds the whole border and the shadow, as the canvas shows them: the
    // border reaches 3 units outside the box on every side, the shadow 20 below it.
    void pictureHoldsBorderAndShadow()
    {
        Host host({framedCard()});
        host.select({QStringLiteral("card")});
        const QString written = exportThroughPanel(host, QStringLiteral("png"), QStringLiteral("card.png"));
        QImage image = QImage::fromData(readAll(written), "PNG");
        QVERIFY2(!image.isNull(), qPrintable(host.store.status()));
        image = image.convertToFormat(QImage::Format_ARGB32);
        // At least the box, its border and its shadow; at most the border's width more
        // on each side (the allowance for mitred corners).
        QVERIFY2(image.width() >= 106 && image.width() <= 112, qPrintable(QString::number(image.width())));
        QVERIFY2(image.height() >= 86 && image.height() <= 92, qPrintable(QString::number(image.height())));
        // Find the border's outer edge on the middle row: it is blue, not cut off.
        const int row = image.height() / 3;
        int left = 0;
        while (left < image.width() && qAlpha(image.pixel(left, row)) < 128)
            ++left;
        QVERIFY(left < image.width());
        const QColor edge = image.pixelColor(left + 1, row);
        QVERIFY2(edge.blue() > 200 && edge.red() < 60, qPrintable(edge.name()));
        // The whole border is there: about 6 pixels of blue before the red fill.
        int blue = left;
        while (blue < image.width() && image.pixelColor(blue, row).blue() > 128)
            ++blue;
        QVERIFY2(blue - left >= 5 && blue - left <= 7, qPrintable(QString::number(blue - left)));
        // The shadow shows under the box: black at the bottom, in the middle.
        const QColor shadow = image.pixelColor(image.width() / 2, image.height() - 6);
        QVERIFY2(shadow.alpha() > 200 && shadow.red() < 40 && shadow.blue() < 40, qPrintable(shadow.name(QColor::HexArgb)));
    }

    // The SVG is framed the same way, so the border and the shadow are inside its viewBox.
    void svgFramesBorderAndShadow()
    {
        Host host({framedCard()});
        host.select({QStringLiteral("card")});
        const QString written = exportThroughPanel(host, QStringLiteral("svg"), QStringLiteral("card.svg"));
        const QByteArray svg = readAll(written);
        QVERIFY2(!svg.isEmpty(), qPrintable(host.store.status()));
        const auto read = SVGReader().read(svg);
        QVERIFY(read.ok());
        QCOMPARE(read->document.pages.first().layers.first().shadows, framedCard().shadows);
        const QString text = QString::fromUtf8(svg);
        // Viewers that do not know feDropShadow would leave the card out altogether.
        QVERIFY(!text.contains(QStringLiteral("feDropShadow")));
        const qsizetype at = text.indexOf(QStringLiteral("viewBox=\""));
        QVERIFY(at > 0);
        const QStringList box = text.mid(at + 9).section(QLatin1Char('"'), 0, 0).split(QLatin1Char(' '));
        QCOMPARE(box.size(), 4);
        const QRectF frame(box[0].toDouble(), box[1].toDouble(), box[2].toDouble(), box[3].toDouble());
        QVERIFY2(frame.contains(QRectF(37, 37, 106, 86)), qPrintable(box.join(QLatin1Char(' '))));
        QVERIFY2(QRectF(33, 33, 114, 94).contains(frame), qPrintable(box.join(QLatin1Char(' '))));
    }

    // A picture whose brightness was raised in the panel is exported as it shows, in the
    // SVG as in the PNG: the SVG holds the adjusted pixels, not the stored picture.
    void svgPictureShowsItsAdjustments()
    {
        const QByteArray grey = tq::test::solidPng(20, 10, QColor(100, 100, 100));
        const QString key = PictureKey::of(grey);
        Layer photo(LayerKind::makeImage(key), QStringLiteral("photo"));
        photo.name = QStringLiteral("photo");
        photo.frame = QRectF(0, 0, 20, 10);
        Host host({});
        Document document;
        Page page(QStringLiteral("Page 1"));
        page.layers.append(photo);
        document.pages.append(page);
        host.store.adopt(document, {{key, grey}});
        host.select({QStringLiteral("photo")});
        host.enter(QStringLiteral("Bright"), QStringLiteral("50"));
        QCOMPARE(host.layer(QStringLiteral("photo")).brightness, 0.5);

        const QString png = exportThroughPanel(host, QStringLiteral("png"), QStringLiteral("photo.png"));
        const QColor shown = QImage::fromData(readAll(png), "PNG").pixelColor(10, 5);
        QVERIFY2(shown.red() > 140, qPrintable(shown.name()));

        const QString svg = exportThroughPanel(host, QStringLiteral("svg"), QStringLiteral("photo.svg"));
        const auto read = SVGReader().read(readAll(svg));
        QVERIFY(read.ok());
        const Layer& back = read->document.pages.first().layers.first();
        QVERIFY(back.kind.isImage());
        const QImage embedded = QImage::fromData(read->images.value(back.kind.imageKey));
        QVERIFY(!embedded.isNull());
        const QColor written = embedded.pixelColor(embedded.width() / 2, embedded.height() / 2);
        QVERIFY2(std::abs(written.red() - shown.red()) <= 3 && std::abs(written.blue() - shown.blue()) <= 3,
                 qPrintable(written.name() + QLatin1Char(' ') + shown.name()));
    }

    // Text made larger in the panel wraps at its frame's width on the canvas; the SVG
    // holds the same lines, so another program draws both lines inside the frame.
    void svgTextKeepsItsLines()
    {
        TextRun run;
        run.string = QStringLiteral("Hello World");
        run.fontName = QStringLiteral("DejaVuSans");
        run.size = 32;
        run.alignment = int(TextAlignment::Center);
        Layer text(LayerKind::makeText(run), QStringLiteral("t"));
        text.name = QStringLiteral("t");
        text.frame = QRectF(0, 0, 190, 40);
        text.fills.append(Fill{Paint::solid(Color{0, 0, 0, 1}), 1});
        Host host({text});
        host.select({QStringLiteral("t")});
        host.enter(QStringLiteral("Size"), QStringLiteral("48"));
        const QRectF frame = host.layer(QStringLiteral("t")).frame;
        QVERIFY2(frame.height() > 100, qPrintable(QString::number(frame.height()))); // two lines on the canvas

        const QString written = exportThroughPanel(host, QStringLiteral("svg"), QStringLiteral("t.svg"));
        const QByteArray svg = readAll(written);
        // One span per line, as drawn: each a line's words, the second a line lower.
        static const QRegularExpression span(QStringLiteral("<tspan x=\"([-0-9.]+)\" y=\"([-0-9.]+)\">([^<]*)</tspan>"));
        QList<QRegularExpressionMatch> spans;
        for (auto it = span.globalMatch(QString::fromUtf8(svg)); it.hasNext();)
            spans.append(it.next());
        QCOMPARE(spans.size(), 2);
        QCOMPARE(spans[0].captured(3), QStringLiteral("Hello"));
        QCOMPARE(spans[1].captured(3), QStringLiteral("World"));
        const double first = spans[0].captured(2).toDouble(), second = spans[1].captured(2).toDouble();
        QVERIFY(first > 0 && first < frame.height() / 2);
        QVERIFY(second > frame.height() / 2 && second < frame.height());
        // Centred text keeps its centre: each span is anchored at the frame's middle.
        QVERIFY(QString::fromUtf8(svg).contains(QStringLiteral("text-anchor=\"middle\"")));
        QCOMPARE(spans[0].captured(1).toDouble(), frame.width() / 2);

        // Opened again, the text keeps the width it wraps at, so it shows the same lines.
        const auto read = SVGReader().read(svg);
        QVERIFY(read.ok());
        const Layer& back = read->document.pages.first().layers.first();
        QVERIFY(back.kind.isText());
        QVERIFY2(std::abs(back.frame.width() - frame.width()) < 0.5, qPrintable(QString::number(back.frame.width())));
        QVERIFY2(std::abs(back.frame.height() - frame.height()) < 1, qPrintable(QString::number(back.frame.height())));
    }

    // An artboard is still exported as its board, whatever its children reach.
    void artboardKeepsItsBoard()
    {
        Layer spill = framedCard();
        spill.frame = QRectF(150, 10, 100, 60);
        Layer board = group(QStringLiteral("board"), {spill}, true);
        board.frame = QRectF(0, 0, 200, 120);
        Host host({board});
        host.select({QStringLiteral("board")});
        const QString written = exportThroughPanel(host, QStringLiteral("png"), QStringLiteral("board.png"));
        const QImage image = QImage::fromData(readAll(written), "PNG");
        QCOMPARE(image.size(), QSize(200, 120));
    }
};

TQ_TEST_MAIN(TestExportOutput)
#include "tst_exportoutput.moc"
