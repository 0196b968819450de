#include "core/model/Document.h"
#include "core/source/DocumentSource.h"
#include "document/DocumentStore.h"
#include "tests/support/StoreOperations.h"
#include "tests/support/TestSupport.h"

#include <QUndoStack>

// Random sequences of store operations, from fixed seeds: whatever a sequence does, undo
// passes back through every state it went through to the start and redo forward to its end.
class TestUndoProperty : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // The sequences' own starting point holds what the table needs.
        const Document start = storeops::startDocument();
        QCOMPARE(start.pages.size(), 2);
        int pictures = 0, groups = 0, combined = 0, deepest = 0;
        for (const Layer& layer : start.pages.first().layersInOrder()) {
            pictures += layer.kind.isImage();
            groups += layer.kind.isGroup();
            combined += layer.kind.isShapeGroup();
            deepest = std::max(deepest, int(start.pages.first().ancestors(layer.id).size()));
        }
        QVERIFY(pictures >= 3);
        QVERIFY(groups >= 4);
        QCOMPARE(combined, 1);
        QCOMPARE(deepest, 3);
        // Already refitted, so a first edit changes nothing but what it names.
        for (const Page& page : start.pages)
            QCOMPARE(page.huggingGroups().contentSignature(), page.contentSignature());
    }

    void sequences_data()
    {
        QTest::addColumn<quint32>("firstSeed");
        // Four rows of fifty sequences each: a failure names its row and seed.
        for (quint32 first : {1u, 51u, 101u, 151u})
            QTest::newRow(qPrintable(QStringLiteral("seeds %1-%2").arg(first).arg(first + 49))) << first;
    }

    void sequences()
    {
        QFETCH(quint32, firstSeed);
        for (quint32 seed = firstSeed; seed < firstSeed + 50; ++seed) {
            storeops::SeededChoices choices(seed);
            QStringList log;
            const std::optional<QString> fault = storeops::runAndCheck(choices, 40, &log);
            if (fault)
                QFAIL(qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(*fault)));
            QCOMPARE(log.size(), 40);
        }
    }
};

int main(int argc, char** argv)
{
    tq::test::isolateEnvironment();
    QApplication app(argc, argv);
    TestUndoProperty test;
    return tq::test::run(&test, argc, argv);
}

#include "tst_undoproperty.moc"
