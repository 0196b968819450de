#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

// Answers the application's real file dialogs with keyboard events, as a user would.
namespace dialogdriver {

// What the dialog showed when it was answered.
struct Seen {
    bool shown = false;
    QString title;
    QString nameLabel;
    QString proposedName;
    QString folder;
    QStringList nameFilters;
    QString selectedFilter;
};

// Types the name and presses Return until the dialog closes: the dialog fills in its
// folder from a background thread and may clear the field when it is done, and a
// completion list that opens late takes a Return for itself.
inline void confirm(QFileDialog* dialog, QLineEdit* field, const QString& name)
{
    if (field->text() != name) {
        field->selectAll();
        QTest::keyClicks(field, name);
    }
    if (QCompleter* completer = field->completer(); completer && completer->popup())
        completer->popup()->hide();
    QTest::keyClick(field, Qt::Key_Return);
    QTimer::singleShot(200, [dialog = QPointer<QFileDialog>(dialog), field = QPointer<QLineEdit>(field), name] {
        if (dialog && field && dialog->isVisible())
            confirm(dialog, field, name);
    });
}

// Answers the next modal file dialog by typing `name` and pressing Enter, or by pressing
// Escape when `name` is empty; notes what it showed first. Waits for the dialog to come up.
inline void answerNextDialog(const QString& name, Seen* seen)
{
    QTimer::singleShot(50, [name, seen] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            answerNextDialog(name, seen);
            return;
        }
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        *seen = {true,
                 dialog->windowTitle(),
                 dialog->labelText(QFileDialog::FileName),
                 field ? field->text() : QString(),
                 dialog->directory().absolutePath(),
                 dialog->nameFilters(),
                 dialog->selectedNameFilter()};
        if (name.isEmpty() || !field) {
            QTest::keyClick(dialog, Qt::Key_Escape);
            return;
        }
        confirm(dialog, field, name);
    });
}

} // namespace dialogdriver
