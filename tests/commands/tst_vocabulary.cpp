/*
 * Pins the command vocabulary byte for byte: its length and SHA-256, its first and last text, line
 * count, whitespace rules, and that text() is the UTF-8 decoding of bytes(). Any edit to the
 * vocabulary must update these numbers together.
 */
#include "core/commands/Vocabulary.h"
#include "tests/support/TestSupport.h"

#include <QCryptographicHash>

class TestVocabulary : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lengthAndHash()
    {
        const QByteArray bytes = Vocabulary::bytes();
        QCOMPARE(bytes.size(), 10226);
        QCOMPARE(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(),
                 QByteArray("9f4365ce945e872dba23cafed3e04d0494783b4e9821e91ee0d8d98b9fa1edd5"));
    }

    void shape()
    {
        const QByteArray bytes = Vocabulary::bytes();
        QVERIFY(bytes.startsWith("Reply with JSON only: {\"say\": \"...\", \"commands\":[ ... ]}.\n"));
        QVERIFY(bytes.endsWith("select+act pair."));
        QCOMPARE(bytes.count('\n'), 182);
        QVERIFY(!bytes.contains('\t'));
        QVERIFY(!bytes.contains(" \n"));
        const QString text = Vocabulary::text();
        // Three non-ASCII characters must be present, so the equality at the end proves text()
        // decodes the bytes as UTF-8.
        QVERIFY(text.contains(QChar(0x2026)));
        QVERIFY(text.contains(QChar(0x00D7)));
        QVERIFY(text.contains(QChar(0x2014)));
        QCOMPARE(text.toUtf8(), bytes);
    }

    void fallbackLength()
    {
        // The agent server's "nothing to run" answer puts one line before the text.
        const QByteArray fallback = QByteArray("No valid commands. Schema:\n") + Vocabulary::bytes();
        // The 27-byte prefix line plus the 10226 vocabulary bytes gives 10253.
        QCOMPARE(fallback.size(), 10253);
    }
};

TQ_TEST_CORE_MAIN(TestVocabulary)
#include "tst_vocabulary.moc"
