/*
 * Checks that Ctrl+Z and Ctrl+Shift+Z pressed inside a focused inspector field reach the
 * document's undo history, and that the field then shows the restored value. MenuHost builds a
 * real main window holding a PropertiesPanel and the application's Menus, both bound to one
 * DocumentStore. It activates the window so key shortcuts can fire, and selects the single layer
 * last. Each test commits a value through a field, checks the store, then sends the shortcut to
 * that same field.
 */
#include "app/Menus.h"
#include "inspector/ColorField.h"
#include "tests/inspector/PanelFixtures.h"

#include <QMainWindow>
#include <QMenuBar>

using namespace panelfixtures;

namespace {

// The panel in a window with the application's menus acting on its store, as in a
// document window.
struct MenuHost {
    QMainWindow window;
    DocumentStore store;
    PropertiesPanel* panel = nullptr;

    explicit MenuHost(const Layer& layer)
    {
        Document document;
        Page page(QStringLiteral("Page 1"));
        page.layers.append(layer);
        document.pages.append(page);
        store.adopt(document, {});
        // The panel is given the window as its parent, so the window owns it and deletes it.
        panel = new PropertiesPanel(store, &window);
        window.setCentralWidget(panel);
        // The lambda hands the menus this fixture's store, so Undo and Redo from the menu bar act
        // on the same history the panel edits; no hooks are set.
        new Menus(*window.menuBar(), [this] { return &store; }, Menus::Hooks{});
        window.resize(320, 900);
        window.show();
        // Shortcuts from the menu bar fire only for the active window; if activation fails the
        // fixture only warns, and the key checks below then fail.
        QApplication::setActiveWindow(&window);
        if (!QTest::qWaitForWindowActive(&window))
            qWarning("window did not become active");
        // The selection is set after the panel exists, so the panel builds the one-layer view with
        // its named fields.
        store.setSelection({layer.id});
    }
    QLineEdit* field(const QString& name) const { return panel->content()->findChild<QLineEdit*>(name); }
};

Layer square()
{
    Layer layer = rect(QStringLiteral("r"), QRectF(10, 20, 100, 50));
    layer.fills.append(Fill{Paint::solid(Color{1, 0, 0, 1}), 1});
    return layer;
}

} // namespace

// Undo and Redo typed while an inspector field has the focus act on the document, as
// the Edit menu's items do, and the field then shows the document's value.
class TestFieldUndo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void undoInANumberFieldUndoesTheDocument()
    {
        MenuHost host(square());
        QLineEdit* x = host.field(QStringLiteral("field-X"));
        QVERIFY(x);
        Host::enter(x, QStringLiteral("77"));
        QCOMPARE(host.store.page()->find(QStringLiteral("r"))->frame.x(), 77.0);
        QVERIFY(x->hasFocus());

        // The shortcut goes to the focused field itself: the store returns to x 10 and the field
        // shows "10".
        QTest::keyClick(x, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(host.store.page()->find(QStringLiteral("r"))->frame.x(), 10.0);
        QCOMPARE(x->text(), QStringLiteral("10"));

        // Ctrl+Shift+Z redoes the change, and the field follows the store back to "77".
        QTest::keyClick(x, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(host.store.page()->find(QStringLiteral("r"))->frame.x(), 77.0);
        QCOMPARE(x->text(), QStringLiteral("77"));
    }

    void undoInAColourFieldUndoesTheDocument()
    {
        MenuHost host(square());
        ColorField* fill = nullptr;
        // Keeps the last ColorField that is visible in the panel; the square has one fill and no
        // border.
        for (ColorField* field : host.panel->content()->findChildren<ColorField*>())
            fill = field->isVisibleTo(host.panel) ? field : fill;
        QVERIFY(fill);
        Host::enter(fill->hexField(), QStringLiteral("00FF00"));
        QCOMPARE(host.store.page()->find(QStringLiteral("r"))->fills.first().paint.color, (Color{0, 1, 0, 1}));

        QTest::keyClick(fill->hexField(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(host.store.page()->find(QStringLiteral("r"))->fills.first().paint.color, (Color{1, 0, 0, 1}));
        // After the undo, the hex field shows the restored red in upper case with a leading '#'.
        QCOMPARE(fill->hexField()->text(), QStringLiteral("#FF0000"));
    }
};

TQ_TEST_MAIN(TestFieldUndo)
#include "tst_fieldundo.moc"
