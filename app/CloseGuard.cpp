/*
 * Decides, each time a close is requested, whether a document window may close, and asks in a
 * window-modal box when there are unsaved changes. windowShouldClose opens the box and marks the
 * store closing. The box's finished signal maps the clicked button to a choice, and answer acts on
 * it, either emitting closeApproved or lifting the closing mark. Saving is asynchronous, so its
 * callback checks that the guard still exists.
 */
#include "app/CloseGuard.h"

#include "app/DocumentWindow.h"
#include "document/DocumentStore.h"

#include <QMessageBox>
#include <QPushButton>

namespace {
enum Choice { save, dontSave, cancel };
}

CloseGuard::CloseGuard(DocumentStore* store, DocumentWindow* window) : QObject(window), m_store(store), m_window(window)
{
}

QString CloseGuard::messageText(const QString& displayName)
{
    return QStringLiteral("Do you want to save the changes made to \u201c") + displayName + QStringLiteral("\u201d?");
}

QString CloseGuard::informativeText() { return QStringLiteral("Your changes will be lost if you don't save them."); }

bool CloseGuard::windowShouldClose()
{
    if (!m_store || !m_store->isDirty())
        return true;
    // Only one question is up at a time.
    if (m_sheet) {
        m_sheet->raise();
        return false;
    }
    m_sheet = new QMessageBox(m_window);
    m_sheet->setObjectName(QStringLiteral("closeGuardSheet"));
    m_sheet->setIcon(QMessageBox::Warning);
    m_sheet->setWindowModality(Qt::WindowModal);
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet->setText(messageText(m_store->displayName()));
    m_sheet->setInformativeText(informativeText());
    QPushButton* saveButton = m_sheet->addButton(QStringLiteral("Save"), QMessageBox::AcceptRole);
    QPushButton* dontSaveButton = m_sheet->addButton(QStringLiteral("Don't Save"), QMessageBox::DestructiveRole);
    QPushButton* cancelButton = m_sheet->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    m_sheet->setDefaultButton(saveButton);
    m_sheet->setEscapeButton(cancelButton);
    connect(m_sheet, &QMessageBox::finished, this, [this, sheet = m_sheet.data(), saveButton, dontSaveButton] {
        const QAbstractButton* clicked = sheet->clickedButton();
        // Anything other than Save or Don't Save, including Escape or closing the box, counts as
        // cancel.
        answer(clicked == saveButton ? save : clicked == dontSaveButton ? dontSave : cancel);
    });
    m_sheet->open();
    m_store->setClosing(true);
    return false;
}

void CloseGuard::answer(int choice)
{
    if (!m_store)
        return;
    if (choice == cancel) {
        m_store->setClosing(false);
        return;
    }
    if (choice == dontSave) {
        // Cleared before approving, so a later windowShouldClose answers true.
        m_store->setIsDirty(false);
        Q_EMIT closeApproved();
        return;
    }
    // The guard may be deleted with its window before the save finishes; a failed save lifts the
    // closing mark.
    m_store->save([guard = QPointer<CloseGuard>(this)](bool saved) {
        if (guard && saved)
            Q_EMIT guard->closeApproved();
        else if (guard && guard->m_store)
            guard->m_store->setClosing(false);
    });
}
