#include "tests/support/TestSupport.h"

#include "core/source/DocumentSource.h"
#include "core/source/PixelHint.h"
#include "core/source/Zip.h"
#include "document/DocumentStore.h"
#include "files/ClipboardData.h"
#include "files/MadeFlavours.h"
#include "tests/files/PixelFixtures.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThreadPool>
#include <QUndoStack>

using pixelfixtures::pictureStore;
using pixelfixtures::png;
using pixelfixtures::redPicture;

namespace {

const QMimeData* clipboard() { return QGuiApplication::clipboard()->mimeData(); }

void putOnClipboard(const QList<std::pair<QString, QByteArray>>& flavours)
{
    auto* data = new QMimeData;
    for (const auto& [type, bytes] : flavours)
        data->setData(type, bytes);
    QGuiApplication::clipboard()->setMimeData(data);
}

// The layer the store selected last.
const Layer* selected(const DocumentStore& store)
{
    const std::optional<QString> id = store.selectedLayerID();
    return id ? store.page()->find(*id) : nullptr;
}

// Holds the pool that makes our copies' flavours until the gate opens, so a flavour stays
// pending as long as a test needs it.
class MakersHeld {
public:
    MakersHeld()
    {
        for (int i = 0; i < MadeFlavours::makers().maxThreadCount(); ++i)
            MadeFlavours::makers().start([this] { m_gate.acquire(); });
    }
    ~MakersHeld() { open(); }
    void open()
    {
        m_gate.release(MadeFlavours::makers().maxThreadCount() - std::exchange(m_opened, MadeFlavours::makers().maxThreadCount()));
        MadeFlavours::makers().waitForDone(60000);
    }

private:
    QSemaphore m_gate;
    int m_opened = 0;
};

const QString pastingStatus = QStringLiteral("Pasting from the clipboard…");

} // namespace

class TestPixelClipboard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { QGuiApplication::clipboard()->clear(); }

    void copyBoxedPixels()
    {
        // 1000 x 500 pixels shown in 500 x 250 units: two pixels per unit.
        auto fixture = pictureStore(redPicture(1000, 500), QRectF(30, 40, 500, 250));
        DocumentStore& store = *fixture.store;
        store.enterPixelSelect(QStringLiteral("pic"));
        store.setPixelSelectRect(QRectF(10.2, 10.2, 20, 20));

        const std::optional<std::pair<QImage, QRectF>> region = store.pixelRegionImage();
        QVERIFY(region);
        QCOMPARE(region->first.size(), QSize(41, 41));
        QCOMPARE(region->second, QRectF(10, 10, 20.5, 20.5));

        QVERIFY(store.copyPixelSelection());
        QCOMPARE(store.status(), QStringLiteral("Copied 41×41 pixels"));
        const QByteArray pngBytes = clipboard()->data(QStringLiteral("image/png"));
        QCOMPARE(QImage::fromData(pngBytes).size(), QSize(41, 41));
        const QByteArray hintBytes = clipboard()->data(DocumentStore::pixelHintType());
        // The record's keys in their written order.
        QVERIFY(hintBytes.startsWith("{\"layer\":\"pic\",\"x\":10,\"y\":10,\"w\":20.5,\"h\":20.5,\"pageX\":40,\"pageY\":50,"));
        const std::optional<PixelHint> hint = PixelHint::decode(hintBytes);
        QVERIFY(hint);
        QCOMPARE(hint->crc, Zip::crc32(pngBytes));
    }

    void copyWithoutAUsableBox_data()
    {
        QTest::addColumn<std::optional<QRectF>>("box");
        QTest::newRow("no box") << std::optional<QRectF>();
        QTest::newRow("outside the picture") << std::optional<QRectF>(QRectF(600, 10, 20, 20));
    }

    void copyWithoutAUsableBox()
    {
        QFETCH(std::optional<QRectF>, box);
        auto fixture = pictureStore(redPicture(100, 50), QRectF(0, 0, 100, 50));
        DocumentStore& store = *fixture.store;
        putOnClipboard({{QStringLiteral("text/plain"), "kept"}});
        store.enterPixelSelect(QStringLiteral("pic"));
        store.setPixelSelectRect(box);
        QVERIFY(store.copyPixelSelection());
        QCOMPARE(store.status(), QStringLiteral("Drag a box over the pixels first"));
        QCOMPARE(clipboard()->text(), QStringLiteral("kept"));
        // Outside pixel-selection mode the pixel copy is not this routine's.
        store.setPixelSelectID(std::nullopt);
        QVERIFY(!store.copyPixelSelection());
        if (box)
            QVERIFY(!store.pastePixelSelection());
    }

    void copiedPixelsPasteBackInPlace()
    {
        Layer group(LayerKind::makeGroup({}), QStringLiteral("group"));
        group.frame = QRectF(100, 100, 400, 400);
        auto fixture = pictureStore(redPicture(200, 100), QRectF(10, 20, 200, 100), {}, [&](Layer picture) {
            group.kind.children.append(picture);
            return group;
        });
        DocumentStore& store = *fixture.store;
        // The box's place in the group's space (groups hug their children).
        const QRectF inGroup(fixture.layer().frame.topLeft() + QPointF(20, 30), QSizeF(40, 10));
        store.enterPixelSelect(QStringLiteral("pic"));
        store.setPixelSelectRect(QRectF(20, 30, 40, 10));
        store.copySelection();
        store.setPixelSelectID(std::nullopt);
        store.setSelection({});
        store.paste();

        const Layer* pasted = selected(store);
        QVERIFY(pasted);
        QCOMPARE(pasted->name, QStringLiteral("Pasted pixels"));
        QCOMPARE(pasted->frame, inGroup);
        QCOMPARE(store.page()->ancestors(pasted->id), QStringList{QStringLiteral("group")});
        const LayerList siblings = store.page()->children(QStringLiteral("group"));
        QCOMPARE(siblings.size(), 2);
        QCOMPARE(siblings.at(0).id, QStringLiteral("pic"));
        QCOMPARE(siblings.at(1).id, pasted->id);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Paste Pixels"));
        QCOMPARE(QImage::fromData(store.source()->images().value(pasted->kind.imageKey)).size(), QSize(40, 10));

        // With the source picture gone the pixels go to the top level at the hint's place.
        store.setSelection({QStringLiteral("group")});
        store.deleteSelection();
        store.paste();
        const Layer* again = selected(store);
        QVERIFY(again);
        QCOMPARE(again->frame, inGroup);
        QVERIFY(store.page()->ancestors(again->id).isEmpty());
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Place Image"));
    }

    void pasteFillsTheBox()
    {
        auto fixture = pictureStore(redPicture(100, 50), QRectF(10, 10, 100, 50));
        DocumentStore& store = *fixture.store;
        putOnClipboard({{QStringLiteral("image/png"), png(redPicture(7, 3))}});
        store.enterPixelSelect(QStringLiteral("pic"));
        // Clipped to the picture's bounds, stretched to fit.
        store.setPixelSelectRect(QRectF(80, 20, 40, 40));
        store.paste();
        const Layer* pasted = selected(store);
        QVERIFY(pasted);
        QCOMPARE(pasted->frame, QRectF(90, 30, 20, 30));
        QCOMPARE(store.status(), QStringLiteral("Pasted over the box"));
        QCOMPARE(store.page()->layers.last().id, pasted->id);
    }

    // The box over a picture of many pixels is cut and encoded on a pool: the copy
    // returns with the flavours on offer and still being made; they come with the box's
    // pixels and a hint that names their CRC.
    void boxOfALargePictureIsCopiedOffTheMainThread()
    {
        // 1500 x 1000 pixels (1.5 megapixels, a small PNG) in a frame of 750 x 500.
        auto fixture = pictureStore(redPicture(1500, 1000, QRect(100, 100, 50, 50)), QRectF(30, 40, 750, 500));
        DocumentStore& store = *fixture.store;
        store.enterPixelSelect(QStringLiteral("pic"));
        store.setPixelSelectRect(QRectF(40.2, 40.2, 650, 450));
        {
            MakersHeld held;
            QVERIFY(store.copyPixelSelection());
            QCOMPARE(store.status(), QStringLiteral("Copied 1301×901 pixels"));
            const MadeFlavours* copy = MadeFlavours::of(clipboard());
            QVERIFY(copy);
            QVERIFY(copy->isPending(QStringLiteral("image/png")));
            QVERIFY(copy->isPending(DocumentStore::pixelHintType()));
        }
        QTRY_VERIFY(MadeFlavours::of(clipboard())->isComplete());
        const QByteArray pngBytes = clipboard()->data(QStringLiteral("image/png"));
        const QImage cut = QImage::fromData(pngBytes);
        QCOMPARE(cut.size(), QSize(1301, 901));
        QCOMPARE(cut.pixelColor(30, 30), QColor(0, 0, 255));
        QCOMPARE(cut.pixelColor(70, 50), QColor(255, 0, 0));
        const std::optional<PixelHint> hint = PixelHint::decode(clipboard()->data(DocumentStore::pixelHintType()));
        QVERIFY(hint);
        QCOMPARE(hint->crc, Zip::crc32(pngBytes));
        QCOMPARE(QRectF(hint->x, hint->y, hint->w, hint->h), QRectF(40, 40, 650.5, 450.5));
        QCOMPARE(QPointF(hint->pageX, hint->pageY), QPointF(70, 80));

        // Pasted back in place: decoded off the main thread, it lands a moment later.
        store.setPixelSelectID(std::nullopt);
        store.paste();
        QCOMPARE(store.page()->layers.size(), 1);
        QTRY_COMPARE(store.page()->layers.size(), 2);
        QCOMPARE(store.page()->layers.last().frame, QRectF(70, 80, 650.5, 450.5));
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Paste Pixels"));
    }

    // Pixels of many pixels pasted over the box are decoded off the main thread, however
    // few bytes they take; the paste lands a moment later as one step.
    void largePixelsFillTheBoxOffTheMainThread()
    {
        auto fixture = pictureStore(redPicture(100, 50), QRectF(10, 10, 100, 50));
        DocumentStore& store = *fixture.store;
        const QByteArray pixels = png(redPicture(1200, 1000));
        QVERIFY(pixels.size() < (1 << 20));
        putOnClipboard({{QStringLiteral("image/png"), pixels}});
        store.enterPixelSelect(QStringLiteral("pic"));
        store.setPixelSelectRect(QRectF(20, 10, 40, 20));
        store.paste();
        QCOMPARE(store.page()->layers.size(), 1);
        QTRY_COMPARE(store.page()->layers.size(), 2);
        QCOMPARE(store.page()->layers.last().frame, QRectF(30, 20, 40, 20));
        QCOMPARE(store.status(), QStringLiteral("Pasted over the box"));
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Paste Pixels"));
    }

    // A paste into the box waits for the PNG of our own copy; when that copy leaves the
    // clipboard before its PNG is made, the paste goes on (nothing is left to paste) and
    // the next paste is not held behind it.
    void aPasteWaitingForAReplacedCopyGoesOn()
    {
        auto fixture = pictureStore(redPicture(100, 50), QRectF(0, 0, 100, 50));
        DocumentStore& store = *fixture.store;
        MakersHeld held;
        store.setSelection({QStringLiteral("pic")});
        store.copySelection();
        store.enterPixelSelect(QStringLiteral("pic"));
        store.setPixelSelectRect(QRectF(10, 10, 20, 20));
        store.paste();
        QCOMPARE(store.status(), pastingStatus);
        putOnClipboard({{QStringLiteral("text/plain"), "something else"}});
        QTRY_VERIFY(store.status() != pastingStatus);
        QCOMPARE(store.page()->layers.size(), 1);
        putOnClipboard({{QStringLiteral("image/png"), png(redPicture(7, 3))}});
        store.paste();
        QCOMPARE(store.status(), QStringLiteral("Pasted over the box"));
        QCOMPARE(store.page()->layers.size(), 2);
    }

    // The wait for a flavour of our own copy has a limit, as other programs' answers
    // have: past it the paste says so and goes on with its next route (the copied layers).
    void theWaitForOurOwnCopyRunsOut()
    {
        auto fixture = pictureStore(redPicture(100, 50), QRectF(0, 0, 100, 50));
        DocumentStore& store = *fixture.store;
        const auto restore = qScopeGuard([wait = ClipboardData::ownCopyWaitMs()] { ClipboardData::setOwnCopyWaitMs(wait); });
        ClipboardData::setOwnCopyWaitMs(200);
        MakersHeld held;
        store.setSelection({QStringLiteral("pic")});
        store.copySelection();
        store.enterPixelSelect(QStringLiteral("pic"));
        store.setPixelSelectRect(QRectF(10, 10, 20, 20));
        store.paste();
        QCOMPARE(store.status(), pastingStatus);
        QTRY_COMPARE(store.status(), QStringLiteral("The copy on the clipboard took too long to prepare, so nothing was pasted"));
        QCOMPARE(store.page()->layers.size(), 2);
        QCOMPARE(store.undoManager().undoText(), QStringLiteral("Paste"));
        // Nothing is held behind it.
        putOnClipboard({{QStringLiteral("image/png"), png(redPicture(7, 3))}});
        store.paste();
        QCOMPARE(store.status(), QStringLiteral("Pasted over the box"));
    }

    void badHintsAreIgnored_data()
    {
        QTest::addColumn<QByteArray>("hint");
        QTest::addColumn<bool>("rightCrc");
        const auto record = [](double x, double w, double pageX) {
            return QJsonDocument(QJsonObject{{"layer", "pic"}, {"x", x}, {"y", 0}, {"w", w}, {"h", 5},
                                             {"pageX", pageX}, {"pageY", 0}, {"crc", 0}})
                .toJson(QJsonDocument::Compact);
        };
        QTest::newRow("huge numbers") << record(0, 1e300, 0) << true;
        QTest::newRow("negative size") << record(0, -5, 0) << true;
        QTest::newRow("beyond a million") << record(0, 5, 5e9) << true;
        QTest::newRow("not finite") << QByteArray("{\"layer\":\"pic\",\"x\":0,\"y\":0,\"w\":1e999,\"h\":5,"
                                                  "\"pageX\":0,\"pageY\":0,\"crc\":0}")
                                    << true;
        QTest::newRow("missing key") << QByteArray("{\"layer\":\"pic\",\"x\":0}") << true;
        QTest::newRow("other bytes") << record(0, 5, 0) << false;
    }

    void badHintsAreIgnored()
    {
        QFETCH(QByteArray, hint);
        QFETCH(bool, rightCrc);
        auto fixture = pictureStore(redPicture(100, 50), QRectF(0, 0, 100, 50));
        DocumentStore& store = *fixture.store;
        const QByteArray pixels = png(redPicture(5, 5));
        // The CRC is put in after the fact so that only the named fault remains.
        const QByteArray crc = QByteArray::number(rightCrc ? Zip::crc32(pixels) : Zip::crc32(pixels) + 1);
        hint.replace(QByteArray("\"crc\":0"), QByteArray(QByteArray("\"crc\":") + crc));
        putOnClipboard({{QStringLiteral("image/png"), pixels}, {DocumentStore::pixelHintType(), hint}});
        QVERIFY(!store.pasteHintedPixels());
        QCOMPARE(store.page()->layers.size(), 1);
        QCOMPARE(store.status(), QStringLiteral("The pixels' position on the clipboard was unusable, so it was left out"));
        // The paste goes on with the picture data: a plain picture.
        store.paste();
        QCOMPARE(store.page()->layers.size(), 2);
        QCOMPARE(selected(store)->name, QStringLiteral("Pasted Image"));
    }
};

TQ_TEST_MAIN(TestPixelClipboard)
#include "tst_pixelclipboard.moc"
