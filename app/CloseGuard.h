#pragma once

#include <QObject>
#include <QMessageBox>
#include <QPointer>

class DocumentStore;
class DocumentWindow;


// Asks whether to save before a document window with unsaved changes closes.
// One per window, made with the window's store. The question is a window-modal
// message box: "Save" saves and closes when the save succeeded, "Don't Save"
// marks the document clean (which drops its recovery snapshot) and closes,
// "Cancel" keeps the window. While the question is up, and while the save it started
// runs, the store is marked closing (`DocumentStore::isClosing`). Main thread only.
class CloseGuard : public QObject {
    Q_OBJECT
public:
    CloseGuard(DocumentStore* store, DocumentWindow* window);

    void setStore(DocumentStore* store) { m_store = store; }
    DocumentStore* store() const { return m_store; }

    // True when the window may close now (no store, or nothing unsaved). Otherwise
    // shows the question (once; a second call while it is up only raises it) and
    // answers false; the window then closes through `closeApproved`.
    bool windowShouldClose();

    // The question while it is shown, else null.
    QMessageBox* sheet() const { return m_sheet; }

    static QString messageText(const QString& displayName);
    static QString informativeText();

Q_SIGNALS:
    // The user chose to close: after "Don't Save", or when "Save" succeeded.
    void closeApproved();

private:
    void answer(int choice);

    QPointer<DocumentStore> m_store;
    QPointer<DocumentWindow> m_window;
    QPointer<QMessageBox> m_sheet;
};
