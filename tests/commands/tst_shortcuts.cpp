/*
 * Checks the shortcut table that Shortcuts serves through lookup, all and byGroup. Every named
 * command id must resolve to a titled entry with a one-character key. Exactly the canvas tool ids
 * use bare keys, and every other entry carries modifiers. Neither ids nor displayed combinations
 * may repeat, and the groups must list the table in its own order. The tests also fix the display
 * and QKeySequence formats, and the Modifiers flag set, so they only read static data and can run
 * in any order.
 */
#include "core/commands/Shortcuts.h"
#include "tests/support/TestSupport.h"

#include <QSet>

class TestShortcuts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyNamedIdHasAnEntry_data()
    {
        QTest::addColumn<QString>("id");
        // Each id becomes a data row named after itself, so a failing row names the command that
        // is missing from the table.
        const char* ids[] = {"new", "open", "newPage", "close", "closeAll", "save", "saveAs", "exportPage",
            "exportAll", "undo", "redo", "cut", "copy", "paste", "pasteAtSelection", "duplicate", "selectAll",
            "zoomIn", "zoomOut", "actualSize", "zoomFit", "zoomSelection", "insertArtboard", "union",
            "subtract", "intersect", "difference", "flatten", "bringForward", "bringToFront", "sendBackward",
            "sendToBack", "group", "ungroup", "mask", "ignoreMask", "hide", "lock", "ask", "select", "vector",
            "brush", "erase", "insertRect", "insertOval", "insertText", "scissors"};
        for (const char* id : ids)
            QTest::newRow(id) << QString::fromLatin1(id);
    }

    // Runs once per row of everyNamedIdHasAnEntry_data.
    void everyNamedIdHasAnEntry()
    {
        QFETCH(QString, id);
        const Shortcut entry = Shortcuts::lookup(id);
        // lookup echoes the requested id even for unknown ids (see unknownIdStillYieldsAnEntry),
        // so this check alone does not prove the id is in the table; the any_of over all() below
        // does.
        QCOMPARE(entry.id, id);
        QVERIFY(!entry.title.isEmpty());
        // The stored key is a single character; modifiers are kept apart from it.
        QCOMPARE(entry.key.size(), 1);
        QVERIFY(std::any_of(Shortcuts::all().cbegin(), Shortcuts::all().cend(),
                            [&](const Shortcut& s) { return s.id == id; }));
    }

    void canvasKeys()
    {
        const QStringList canvas = {"select", "vector", "brush", "erase", "insertRect", "insertOval",
            "insertText", "scissors"};
        for (const Shortcut& entry : Shortcuts::all()) {
            // plainCanvasKey must be true for exactly the eight tool ids listed above and false
            // for every other entry in the table.
            QCOMPARE(entry.plainCanvasKey, canvas.contains(entry.id));
            if (entry.plainCanvasKey) {
                QVERIFY(entry.modifiers.isEmpty());
                // A bare canvas key yields an empty QKeySequence, so keyCodes is its only binding
                // data.
                QVERIFY(entry.keySequence().isEmpty());
                QCOMPARE(entry.keyCodes.size(), 1);
                // The one key code is the upper-case Unicode value of the stored key, e.g.
                // "vector" stores "p" and so holds 80 ('P').
                QCOMPARE(entry.keyCodes.first(), int(QChar(entry.key.at(0)).toUpper().unicode()));
            } else {
                QVERIFY2(!entry.modifiers.isEmpty(), qPrintable(entry.id));
                QVERIFY2(!entry.keySequence().isEmpty(), qPrintable(entry.id));
            }
        }
        // noClashes compares whole display texts, so a bare C here is a different combination from
        // any modified C.
        QCOMPARE(Shortcuts::lookup("scissors").key.toUpper(), QStringLiteral("C"));
        QCOMPARE(Shortcuts::lookup("ask").keySequence(), QKeySequence(QStringLiteral("Ctrl+K")));
    }

    void noClashes()
    {
        QSet<QString> ids;
        // Both ids and displayed combinations must be unique across the whole table.
        QSet<QString> keys;
        for (const Shortcut& entry : Shortcuts::all()) {
            QVERIFY2(!ids.contains(entry.id), qPrintable(entry.id));
            ids.insert(entry.id);
            const QString combination = entry.displayText();
            QVERIFY2(!keys.contains(combination), qPrintable(combination));
            keys.insert(combination);
        }
        // The fixed keys of the menus bind no entry twice either.
        QVERIFY(keys.contains(QStringLiteral("Ctrl+Alt+O")));
        // This is the combination of the keyboardShortcuts entry, as the symbols rows show.
        QVERIFY(keys.contains(QStringLiteral("Ctrl+Shift+/")));
    }

    void groupsInOrder()
    {
        QStringList titles;
        qsizetype count = 0;
        // count walks all() in step with the groups, so concatenating the groups in order must
        // reproduce all() entry for entry.
        for (const Shortcuts::Group& group : Shortcuts::byGroup()) {
            titles << group.title;
            QVERIFY(!group.entries.isEmpty());
            for (const Shortcut& entry : group.entries)
                QCOMPARE(Shortcuts::all().at(count++).id, entry.id);
        }
        // Makes sure no entry is left outside every group.
        QCOMPARE(count, Shortcuts::all().size());
        QCOMPARE(titles, (QStringList{"File", "Edit", "View", "Insert", "Tools", "Path", "Arrange", "Help"}));
    }

    void unknownIdStillYieldsAnEntry()
    {
        // An unknown id yields a blank entry carrying that id, with no key and no sequence,
        // instead of failing.
        const Shortcut entry = Shortcuts::lookup(QStringLiteral("noSuchThing"));
        QCOMPARE(entry.id, QStringLiteral("noSuchThing"));
        QVERIFY(entry.key.isEmpty());
        QVERIFY(!entry.plainCanvasKey);
        QVERIFY(entry.keySequence().isEmpty());
    }

    void symbols_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("sequence");
        // A plain key is shown in capitals but produces an empty portable sequence.
        QTest::newRow("plain") << "vector" << "P" << "";
        QTest::newRow("ctrl") << "save" << "Ctrl+S" << "Ctrl+S";
        QTest::newRow("ctrl shift") << "redo" << "Ctrl+Shift+Z" << "Ctrl+Shift+Z";
        QTest::newRow("ctrl alt") << "union" << "Ctrl+Alt+U" << "Ctrl+Alt+U";
        // The slash key survives both the display text and the portable sequence unchanged.
        QTest::newRow("symbol key") << "keyboardShortcuts" << "Ctrl+Shift+/" << "Ctrl+Shift+/";
    }

    void symbols()
    {
        QFETCH(QString, id);
        QFETCH(QString, shown);
        QFETCH(QString, sequence);
        const Shortcut entry = Shortcuts::lookup(id);
        QCOMPARE(entry.displayText(), shown);
        // PortableText gives the same spelling on every platform, unlike NativeText.
        QCOMPARE(entry.keySequence().toString(QKeySequence::PortableText), sequence);
        // The stored key keeps its case; the list prints capitals.
        QVERIFY(entry.key == entry.key.toLower());
    }

    void modifierSet()
    {
        // An empty set has an empty prefix.
        QCOMPARE(Modifiers().symbols(), QString());
        const Modifiers all = Modifiers::command | Modifiers::shift | Modifiers::option | Modifiers::control;
        // Each modifier name ends with a plus sign, so symbols() is a prefix that goes directly
        // before the key.
        QCOMPARE(all.symbols(), QStringLiteral("Ctrl+Alt+Shift+Meta+"));
        QVERIFY(all.contains(Modifiers::shift));
        // contains() is membership of the argument's flags: one single flag does not contain
        // another.
        QVERIFY(!Modifiers::command.contains(Modifiers::shift));
        QCOMPARE(all.qtModifiers(),
                 Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    }
};

// A Q_OBJECT class declared in a .cpp file needs its moc output included here.
TQ_TEST_CORE_MAIN(TestShortcuts)
#include "tst_shortcuts.moc"
