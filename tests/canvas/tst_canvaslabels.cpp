/*
 * Tests the canvas's in-place editors for text layers and artboard labels: how they open, how they
 * size themselves and how they commit. TextHarness opens a page with a text layer "Words" and a
 * framed group "Board", shown at scale 2. Its helpers open a QTextEdit by double-clicking the
 * selected text, or a QLineEdit by double-clicking the board's label. Each test types into the
 * editor and ends the edit by Escape, Return, a click elsewhere or opening another editor. It then
 * settles and checks the stored text or name and the undo stack.
 */
#include "tests/canvas/CanvasFixtures.h"

#include <QLineEdit>
#include <QTextEdit>
#include <QUndoStack>

using canvasfixtures::framedGroup;
using canvasfixtures::Harness;

namespace {

// The zoom tests rely on these numbers: size 20 shows as 40 view points at scale 2, and the frame
// (100, 100, 200, 60) maps to view (200, 200, 400, 120).
Layer textLayer(const QString& string, const QString& font = QStringLiteral("DejaVuSans"))
{
    TextRun run;
    run.string = string;
    run.fontName = font;
    run.size = 20;
    Layer layer(LayerKind::makeText(run));
    layer.name = QStringLiteral("Words");
    layer.frame = QRectF(100, 100, 200, 60);
    layer.fills = {Fill{Paint::solid(Color::black()), 1}};
    return layer;
}

// The open editor's font size in view points.
double viewSize(const QWidget* editor)
{
    // Turns the editor's point size back into view pixels as points times vertical DPI over 72; a
    // 30-point font on a 96 DPI screen gives 40.
    return editor->font().pointSizeF() * editor->logicalDpiY() / 72.0;
}

struct TextHarness : Harness {
    explicit TextHarness(const QString& font = QStringLiteral("DejaVuSans"))
    {
        open({textLayer(QStringLiteral("Hi"), font),
              framedGroup(QStringLiteral("Board"), QRectF(100, 300, 200, 100), {}, true)});
        // At scale 2 every page coordinate doubles in the view, which the expected geometry and
        // the 40-point size depend on.
        canvas.setViewport(QPointF(0, 0), 2);
    }

    QTextEdit* openTextEditor()
    {
        // The text is selected and settled before the double-click at page (150, 120), which lies
        // inside its frame.
        store.setSelection({id(QStringLiteral("Words"))});
        settle();
        doubleClick(QPointF(150, 120));
        // qobject_cast yields null when no editor is open or it is not a QTextEdit, so callers
        // QVERIFY the result.
        return qobject_cast<QTextEdit*>(canvas.labelEditor());
    }

    QLineEdit* openLabelEditor()
    {
        // first() needs at here least one artboard label, and the only framed group on this page
        // is "Board".
        const PageCanvas::ArtboardLabel label = canvas.artboards().first();
        doubleClick(label.hit.center());
        return qobject_cast<QLineEdit*>(canvas.labelEditor());
    }

    QString text() const { return layer(QStringLiteral("Words"))->kind.text.string; }
};

} // namespace

class TestCanvasLabels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void returnAddsALineAndEscapeCommits()
    {
        TextHarness h;
        QTextEdit* editor = h.openTextEditor();
        QVERIFY(editor);
        QCOMPARE(editor->toPlainText(), QStringLiteral("Hi"));
        QTest::keyClicks(editor, QStringLiteral("  Hello"));
        QTest::keyClick(editor, Qt::Key_Return);
        QVERIFY(h.canvas.labelEditor());
        QTest::keyClicks(editor, QStringLiteral("World  "));
        QTest::keyClick(editor, Qt::Key_Escape);
        QVERIFY(!h.canvas.labelEditor());
        h.settle();
        // The opening "Hi" was replaced, so the editor opens with its text selected. The
        // surrounding spaces are trimmed, and Return added a line instead of committing, as the
        // check that the editor was still open showed.
        QCOMPARE(h.text(), QStringLiteral("Hello\nWorld"));
        QCOMPARE(h.store.undoManager().undoText(), QStringLiteral("Edit Text"));
    }

    void losingFocusCommits()
    {
        TextHarness h;
        QTextEdit* editor = h.openTextEditor();
        QVERIFY(editor);
        QTest::keyClicks(editor, QStringLiteral("Bye"));
        h.click(QPointF(600, 250));
        // A commit on focus loss is not checked at once, so the stored text is polled.
        QVERIFY(tq::test::waitUntil([&] { return h.text() == QStringLiteral("Bye"); }));
    }

    void unchangedTextReportsNothing()
    {
        TextHarness h;
        QTextEdit* editor = h.openTextEditor();
        QVERIFY(editor);
        QTest::keyClick(editor, Qt::Key_Escape);
        h.settle();
        // Closing without a change must leave the undo stack empty.
        QVERIFY(!h.store.undoManager().canUndo());
    }

    void editorFollowsZoomAndNeverGoesBelowFourPoints()
    {
        TextHarness h;
        QWidget* editor = h.openTextEditor();
        QVERIFY(editor);
        QVERIFY(std::abs(viewSize(editor) - 40) < 0.01);
        QCOMPARE(editor->geometry(), QRect(200, 200, 400, 120));
        // The first argument acts as an absolute scale here. At 0.1 the text would be 2 view
        // points, so 4 is the floor. At 3 it is 20 × 3 = 60.
        h.canvas.zoom(0.1, QPointF(0, 0));
        QVERIFY(std::abs(viewSize(editor) - 4) < 0.01);
        h.canvas.zoom(3, QPointF(0, 0));
        QVERIFY(std::abs(viewSize(editor) - 60) < 0.01);
        const QRect shown = h.canvas.pageToView().mapRect(QRectF(100, 100, 200, 60)).toAlignedRect();
        QCOMPARE(editor->geometry(), shown);
        QVERIFY(h.canvas.labelEditor() == editor);
    }

    void missingFontEditsInTheSystemFont()
    {
        TextHarness h(QStringLiteral("NoSuchFontAnywhere-Bold"));
        QWidget* editor = h.openTextEditor();
        QVERIFY(editor);
        // An unknown font falls back to the canvas's own family, yet the size still follows the
        // layer: 20 × 2 = 40.
        QCOMPARE(editor->font().family(), h.canvas.font().family());
        QVERIFY(std::abs(viewSize(editor) - 40) < 0.01);
    }

    void renameEscapeKeepsTheName()
    {
        TextHarness h;
        QLineEdit* editor = h.openLabelEditor();
        QVERIFY(editor);
        QCOMPARE(editor->text(), QStringLiteral("Board"));
        QTest::keyClicks(editor, QStringLiteral("Other"));
        QTest::keyClick(editor, Qt::Key_Escape);
        QVERIFY(!h.canvas.labelEditor());
        h.settle();
        QVERIFY(h.layer(QStringLiteral("Board")));
        QVERIFY(!h.store.undoManager().canUndo());
    }

    void renameTrimsAndIgnoresBlankNames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("name");
        QTest::newRow("spaces around") << QStringLiteral("  Cover  ") << QStringLiteral("Cover");
        // A name of only spaces is ignored, so the board keeps "Board" and no undo step is
        // recorded.
        QTest::newRow("only spaces") << QStringLiteral("   ") << QStringLiteral("Board");
    }

    void renameTrimsAndIgnoresBlankNames()
    {
        QFETCH(QString, typed);
        QFETCH(QString, name);
        TextHarness h;
        const QString board = h.id(QStringLiteral("Board"));
        QLineEdit* editor = h.openLabelEditor();
        QVERIFY(editor);
        // Selecting all makes the typed text replace the old name instead of adding to it.
        editor->selectAll();
        QTest::keyClicks(editor, typed);
        QTest::keyClick(editor, Qt::Key_Return);
        QVERIFY(!h.canvas.labelEditor());
        h.settle();
        QCOMPARE(h.store.page()->find(board)->name, name);
        QCOMPARE(h.store.undoManager().canUndo(), name != QStringLiteral("Board"));
    }

    void renameEditorHasAMinimumSize()
    {
        TextHarness h;
        // At scale 0.2 the label is tiny in the view, so the editor's size comes from its minimum
        // of 160 × 20.
        h.canvas.setViewport(QPointF(0, 0), 0.2);
        QLineEdit* editor = h.openLabelEditor();
        QVERIFY(editor);
        QVERIFY(editor->width() >= 160);
        QVERIFY(editor->height() >= 20);
    }

    void openingAnotherEditorCommitsTheFirst()
    {
        TextHarness h;
        QTextEdit* editor = h.openTextEditor();
        QVERIFY(editor);
        QTest::keyClicks(editor, QStringLiteral("First"));
        // Starting a label edit while the text editor is open first commits "First", then replaces
        // the editor with a QLineEdit.
        h.canvas.beginLabelEdit(h.canvas.artboards().first());
        h.settle();
        QCOMPARE(h.text(), QStringLiteral("First"));
        QVERIFY(qobject_cast<QLineEdit*>(h.canvas.labelEditor()));
    }

    // A click of the text tool places a new text and opens its editor; typing and
    // Escape keep what was typed.
    void textToolTypingThenEscapeKeepsTheText()
    {
        TextHarness h;
        h.canvas.activateWindow();
        // The window is made active so that, after Escape, focus can return to the canvas and be
        // checked.
        QVERIFY(QTest::qWaitForWindowActive(&h.canvas));
        h.store.setTool(DocumentStore::Tool::text);
        h.settle();
        h.click(QPointF(400, 200));
        // The editor for the placed text appears only after the click is handled, so its arrival
        // is polled.
        QVERIFY(tq::test::waitUntil([&] { return qobject_cast<QTextEdit*>(h.canvas.labelEditor()) != nullptr; }));
        auto* editor = qobject_cast<QTextEdit*>(h.canvas.labelEditor());
        QTest::keyClicks(editor, QStringLiteral("ab"));
        QTest::keyClick(editor, Qt::Key_Escape);
        QVERIFY(!h.canvas.labelEditor());
        // The closed editor gives the keys back to the canvas.
        QVERIFY(tq::test::waitUntil([&] { return h.canvas.hasFocus(); }));
        h.settle();
        // The new layer's id is not known, so every layer is scanned for a text layer holding
        // "ab".
        QVERIFY(tq::test::waitUntil([&] {
            const auto& layers = h.store.page()->layersInOrder();
            return std::any_of(layers.begin(), layers.end(), [](const Layer& layer) {
                return layer.kind.isText() && layer.kind.text.string == QStringLiteral("ab");
            });
        }));
    }
};

TQ_TEST_MAIN(TestCanvasLabels)
#include "tst_canvaslabels.moc"
