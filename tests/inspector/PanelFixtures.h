/*
 * Builds a real DocumentStore holding one page of the given layers and shows a PropertiesPanel
 * over it in an active window, beside a spare line edit that can take focus. Tests change the
 * selection through select, read the undo stack through steps and undoName, and reach the panel's
 * widgets by object name through find and field. enter focuses a field, overwrites it and presses
 * Return. Because the widgets need the window shown and active, every helper assumes the
 * constructor has already run.
 */
#pragma once

#include "core/model/Document.h"
#include "document/DocumentStore.h"
#include "inspector/PropertiesPanel.h"
#include "tests/document/StoreFixtures.h"
#include "tests/support/TestSupport.h"

#include <QLineEdit>
#include <QUndoStack>
#include <QVBoxLayout>

#include <memory>

// A shown properties panel over a real store, and the small moves a test makes on it.
namespace panelfixtures {

using namespace storefixtures;

// store is declared before window, so it is built first and destroyed last; the panel, a child of
// window, holds the store by reference and is gone before the store is.
struct Host {
    DocumentStore store;
    QWidget window;
    PropertiesPanel* panel = nullptr;
    QLineEdit* elsewhere = nullptr; // a field outside the panel to move focus to

    // The document has exactly one page, named pageName, and the store adopts it before the panel
    // is built over it.
    explicit Host(const QList<Layer>& layers, const QString& pageName = QStringLiteral("Page 1"))
    {
        Document document;
        Page page(pageName);
        for (const Layer& layer : layers)
            page.layers.append(layer);
        document.pages.append(page);
        store.adopt(document, {});
        auto* layout = new QVBoxLayout(&window);
        panel = new PropertiesPanel(store, &window);
        elsewhere = new QLineEdit(&window);
        layout->addWidget(panel, 1);
        layout->addWidget(elsewhere);
        window.resize(300, 900);
        window.show();
        window.activateWindow();
        // focus() below waits until a widget reports hasFocus, which needs an active window; a
        // timeout here only warns, and the later focus checks are what fail.
        if (!QTest::qWaitForWindowActive(&window))
            qWarning("panel window did not become active");
    }

    // Duplicate ids collapse into one entry when the list becomes a set.
    void select(const QStringList& ids) { store.setSelection(QSet<QString>(ids.begin(), ids.end())); }
    // The id must be on the store's current page, because the result of find is dereferenced
    // without a check.
    const Layer& layer(const QString& id) const { return *store.page()->find(id); }
    int steps() const { return store.undoManager().count(); }
    QString undoName() const { return store.undoManager().undoText(); }

    // Returns the first match that is visible to the panel, so a hidden widget with the same name
    // is skipped. It falls back to the first hidden match, and returns null when there is no match
    // or the panel has no content widget.
    template <typename T = QWidget> T* find(const QString& name) const
    {
        QWidget* content = panel->content();
        if (!content)
            return nullptr;
        const QList<T*> all = content->findChildren<T*>(name);
        for (T* widget : all) {
            if (widget->isVisibleTo(panel))
                return widget;
        }
        return all.isEmpty() ? nullptr : all.first();
    }
    QLineEdit* field(const QString& label) const { return find<QLineEdit>(QStringLiteral("field-") + label); }

    // Focuses the field, replaces its text and presses Return.
    void enter(const QString& label, const QString& text) const { enter(field(label), text); }
    static void enter(QLineEdit* edit, const QString& text)
    {
        QVERIFY(edit);
        // selectAll makes the typed text replace what the field showed rather than add to it.
        focus(edit);
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    static void focus(QWidget* widget)
    {
        widget->setFocus(Qt::TabFocusReason);
        QVERIFY(tq::test::waitUntil([widget] { return widget->hasFocus(); }));
    }
};

} // namespace panelfixtures
