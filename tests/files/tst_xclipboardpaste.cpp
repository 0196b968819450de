#include "tests/support/TestSupport.h"

#include "core/render/PictureCache.h"
#include "core/source/DocumentSource.h"
#include "core/source/PictureKey.h"
#include "core/source/TavelquillFile.h"
#include "document/DocumentStore.h"
#include "files/ClipboardData.h"
#include "files/TextFieldPaste.h"
#include "platform/XSelectionReader.h"
#include "tests/document/StoreFixtures.h"
#include "tests/files/PixelFixtures.h"
#include "tests/platform/XFixtures.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QUndoStack>

// Pasting what another program offers on the X clipboard: the offer comes over off the
// main thread while the window goes on, and the paste lands when it has come. A private
// Xvfb and an owner program of the tests play the other program.

namespace {

// A PNG of opaque noise, which does not compress: about 3 bytes a pixel.
QByteArray noisePng(int side) { return pixelfixtures::png(pixelfixtures::noise(side, 3, true)); }

const QString held = QStringLiteral("--hold");
const QString chunk = QStringLiteral("--chunk");

} // namespace

class TestXClipboardPaste : public QObject {
    Q_OBJECT

    xfixtures::PrivateDisplay m_display;
    QTemporaryDir m_folder;
    QByteArray m_large;

    QString offer(const QByteArray& bytes, const QString& name = QStringLiteral("offer.bin"))
    {
        const QString path = m_folder.filePath(name);
        return xfixtures::writeFile(path, bytes) ? path : QString();
    }

    static std::unique_ptr<DocumentStore> store()
    {
        auto made = std::make_unique<DocumentStore>();
        made->adopt(storefixtures::pages(1), {});
        return made;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString why;
        if (!m_display.start(why))
            QSKIP(qPrintable(why));
        QVERIFY(m_folder.isValid());
        m_large = noisePng(2700);
        QVERIFY(m_large.size() > (20 << 20));
    }

    void init() { ClipboardData::useXDisplay(m_display.name(), 30000); }
    void cleanup() { ClipboardData::useXDisplay({}); }

    // A 21 MB picture: the paste returns at once, the event loop runs while it comes
    // over (the owner holds it back until the loop was seen running), and it lands as
    // one "Place Image" step, decoded off the main thread. A second paste meanwhile waits
    // for the first, shares what came over and lands after it.
    void largePictureLandsWhenItHasCome()
    {
        xfixtures::Owner owner;
        QVERIFY(owner.start(m_display.name(), offer(m_large), QStringLiteral("image/png"),
                            {chunk, QStringLiteral("262144"), held}));
        const std::unique_ptr<DocumentStore> document = store();
        const int before = document->page()->layers.size();
        document->paste();
        QCOMPARE(document->page()->layers.size(), before);
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(5);
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 20, 60000);
        QCOMPARE(document->status(), QStringLiteral("Pasting from the clipboard…"));
        document->paste();
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 40, 60000);
        QCOMPARE(document->page()->layers.size(), before);
        owner.release();
        QTRY_COMPARE_WITH_TIMEOUT(document->page()->layers.size(), before + 2, 60000);
        const QString key = PictureKey::of(m_large);
        QCOMPARE(document->source()->images().value(key), m_large);
        const Layer& first = document->page()->layers.at(before);
        const Layer& second = document->page()->layers.at(before + 1);
        QCOMPARE(first.name, QStringLiteral("Pasted Image"));
        QCOMPARE(first.kind.imageKey, key);
        QCOMPARE(second.kind.imageKey, key);
        QCOMPARE(document->undoManager().undoText(), QStringLiteral("Place Image"));
        QCOMPARE(document->undoManager().count(), 2);
        QVERIFY(document->status().isEmpty());
        // Decoded off the main thread, and kept for the canvas, which then need not decode it.
        bool decodedAgain = false;
        const std::optional<QImage> cached =
            PictureCache::shared().obtain(PictureCache::decodedKey(key, m_large), [&decodedAgain] {
                decodedAgain = true;
                return std::optional<QImage>();
            });
        QVERIFY(!decodedAgain);
        QVERIFY(cached);
        QCOMPARE(cached->size(), QSize(2700, 2700));
        // One transfer served both pastes.
        QVERIFY(owner.waitFor("done"));
        QCOMPARE(owner.count("done"), 1);
    }

    // Each flavour another program may offer lands as its route places it: SVG markup
    // as text (UTF8_STRING, as most programs offer text, or "text/plain"), our layers
    // from another instance, a file named in a file list.
    void flavours_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("name");
        const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\">"
                               "<rect width=\"40\" height=\"30\" fill=\"#0a0\"/></svg>";
        QTest::newRow("SVG as UTF8_STRING") << QStringLiteral("UTF8_STRING") << svg << QStringLiteral("Paste SVG") << QString();
        QTest::newRow("SVG as text/plain") << QStringLiteral("text/plain") << svg << QStringLiteral("Paste SVG") << QString();
        QTest::newRow("SVG as image/svg+xml") << QStringLiteral("image/svg+xml") << svg << QStringLiteral("Paste SVG") << QString();
        const Result<QByteArray> layers = TavelquillFile::encodeClipboard({storefixtures::rect(QStringLiteral("r1"))}, {});
        QTest::newRow("our layers") << DocumentStore::pasteboardType() << layers.valueOr(QByteArray())
                                    << QStringLiteral("Paste") << QStringLiteral("r1");
        const QString picture = m_folder.filePath(QStringLiteral("listed.png"));
        xfixtures::writeFile(picture, pixelfixtures::png(pixelfixtures::redPicture(30, 20)));
        QTest::newRow("file list") << QStringLiteral("text/uri-list")
                                   << QUrl::fromLocalFile(picture).toEncoded() + "\r\n"
                                   << QStringLiteral("Place Image") << QStringLiteral("listed");
    }

    void flavours()
    {
        QFETCH(QString, target);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, step);
        QFETCH(QString, name);
        QVERIFY(!bytes.isEmpty());
        xfixtures::Owner owner;
        QVERIFY(owner.start(m_display.name(), offer(bytes), target));
        const std::unique_ptr<DocumentStore> document = store();
        const int before = document->page()->layers.size();
        document->paste();
        QTRY_COMPARE_WITH_TIMEOUT(document->page()->layers.size(), before + 1, 60000);
        QCOMPARE(document->undoManager().undoText(), step);
        if (!name.isEmpty())
            QCOMPARE(document->page()->layers.at(before).name, name);
    }

    // Offers that cannot be pasted leave the document as it was and say why.
    void failures_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QByteArray>("ownerSays");
        const QString png = QStringLiteral("image/png");
        QTest::newRow("owner never answers")
            << png << QStringList{QStringLiteral("--silent")}
            << QStringLiteral("The program holding the clipboard didn't answer in time, so nothing was pasted")
            << QByteArray();
        // Announced larger than a picture may be: refused before anything comes over.
        QTest::newRow("picture over the limit")
            << png << QStringList{chunk, QStringLiteral("1024"), QStringLiteral("--announce"), QStringLiteral("300000000")}
            << QStringLiteral("The picture on the clipboard is too large to paste (more than 256 MB)")
            << QByteArray("aborted 0");
        QTest::newRow("layers over the limit")
            << DocumentStore::pasteboardType()
            << QStringList{chunk, QStringLiteral("1024"), QStringLiteral("--announce"), QStringLiteral("600000000")}
            << QStringLiteral("The layers on the clipboard couldn't be read") << QByteArray("aborted 0");
    }

    void failures()
    {
        QFETCH(QString, target);
        QFETCH(QStringList, options);
        QFETCH(QString, status);
        QFETCH(QByteArray, ownerSays);
        // Only the silent owner is waited for briefly: on a loaded machine an answering
        // owner may take seconds to be scheduled.
        ClipboardData::useXDisplay(m_display.name(), options.contains(QStringLiteral("--silent")) ? 300 : 30000);
        xfixtures::Owner owner;
        QVERIFY(owner.start(m_display.name(), offer(noisePng(64)), target, options));
        const std::unique_ptr<DocumentStore> document = store();
        const int before = document->page()->layers.size();
        document->paste();
        QTRY_COMPARE_WITH_TIMEOUT(document->status(), status, 60000);
        QCOMPARE(document->page()->layers.size(), before);
        QCOMPARE(document->undoManager().count(), 0);
        QVERIFY(!document->isDirty());
        if (!ownerSays.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(owner.said().contains(ownerSays), 60000);
        // The next paste asks again, and works once the owner answers.
        owner.quit();
        ClipboardData::useXDisplay(m_display.name(), 30000);
        xfixtures::Owner answering;
        QVERIFY(answering.start(m_display.name(), offer(pixelfixtures::png(pixelfixtures::redPicture(30, 20)), "small.png"),
                                QStringLiteral("image/png")));
        document->paste();
        QTRY_COMPARE_WITH_TIMEOUT(document->page()->layers.size(), before + 1, 60000);
        QCOMPARE(document->page()->layers.at(before).frame.size(), QSizeF(30, 20));
    }

    // Text another program offers comes into a text field off the main thread: the paste
    // shortcut returns at once, the event loop goes on while the text comes over (the
    // owner holds it back until the loop was seen running), and it lands at the cursor.
    void textFieldPasteComesOver()
    {
        QByteArray text;
        while (text.size() < (200 << 10))
            text += "line of text \xc3\xa9\n";
        xfixtures::Owner owner;
        QVERIFY(owner.start(m_display.name(), offer(text), QStringLiteral("UTF8_STRING"), {chunk, QStringLiteral("65536"), held}));
        TextFieldPaste::install({});
        QPlainTextEdit field;
        field.setPlainText(QStringLiteral("<>"));
        field.moveCursor(QTextCursor::NextCharacter);
        field.show();
        field.activateWindow();
        field.setFocus();
        QTRY_VERIFY(field.hasFocus());
        QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(field.toPlainText(), QStringLiteral("<>"));
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(5);
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 20, 60000);
        QCOMPARE(field.toPlainText(), QStringLiteral("<>"));
        owner.release();
        QTRY_COMPARE_WITH_TIMEOUT(field.toPlainText(), QStringLiteral("<") + QString::fromUtf8(text) + QStringLiteral(">"), 60000);
    }

    // Text over a text field's limit from an owner that announces no size (as xclip does)
    // is refused with the reason; the owner is let finish its transfer, so it keeps the
    // clipboard and answers the next request.
    void textOverTheFieldLimitIsRefused()
    {
        const QByteArray text(3 * TextFieldPaste::maxBytes, 'x');
        xfixtures::Owner owner;
        QVERIFY(owner.start(m_display.name(), offer(text), QStringLiteral("UTF8_STRING"),
                            {chunk, QStringLiteral("65536"), QStringLiteral("--announce"), QStringLiteral("0"),
                             QStringLiteral("--stubborn")}));
        QStringList refused;
        TextFieldPaste::install([&refused](QWidget*, const QString& why) { refused.append(why); });
        const auto uninstall = qScopeGuard([] { TextFieldPaste::install({}); });
        QLineEdit field;
        field.show();
        field.activateWindow();
        field.setFocus();
        QTRY_VERIFY(field.hasFocus());
        QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(refused, QStringList{QStringLiteral("The text on the clipboard is too large to paste (more than 256 KB)")},
                                  60000);
        QVERIFY(field.text().isEmpty());
        QVERIFY(owner.waitFor("done"));
        QCOMPARE(owner.numberAfter("done"), qint64(text.size()));
        // The owner still holds the clipboard and answers the next request, whole.
        XSelectionReader::Request again;
        again.display = m_display.name();
        again.target = "UTF8_STRING";
        again.maxBytes = qint64(16) << 20;
        again.timeoutMs = 30000;
        const XSelectionReader::Reply reply = XSelectionReader::read(again);
        QCOMPARE(reply.outcome, XSelectionReader::Outcome::Read);
        QCOMPARE(reply.bytes.size(), text.size());
    }

    // A document closed while its paste comes over gets nothing; the transfer under way
    // runs out and is dropped, so the owner ends it as it expects (one that does not
    // notice a requestor going away would otherwise fail writing to it, or hang).
    void closedDocumentTakesNothing()
    {
        xfixtures::Owner owner;
        QVERIFY(owner.start(m_display.name(), offer(m_large), QStringLiteral("image/png"),
                            {chunk, QStringLiteral("262144"), held}));
        std::unique_ptr<DocumentStore> document = store();
        document->paste();
        QTRY_VERIFY_WITH_TIMEOUT(owner.said().contains("asked"), 60000);
        document.reset();
        owner.release();
        QVERIFY(owner.waitFor("done"));
        QCOMPARE(owner.count("aborted"), 0);
        QCOMPARE(owner.numberAfter("done"), qint64(m_large.size()));
    }
};

TQ_TEST_MAIN(TestXClipboardPaste)
#include "tst_xclipboardpaste.moc"
