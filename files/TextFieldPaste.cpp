/*
 * Sends the paste shortcut in editable text widgets, through an application-wide event filter, to
 * paste. paste takes a fresh clipboard reading limited to maxBytes, and pasteOn calls itself again
 * after each off-thread read until the text is ready. It then inserts the text, or reports a
 * refusal through the hook that install stores.
 */
#include "files/TextFieldPaste.h"

#include "files/ClipboardData.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

namespace {

TextFieldPaste::Refused& refusedHook()
{
    static TextFieldPaste::Refused hook;
    return hook;
}

// The editable text widget a paste into `widget` goes to, or null.
QWidget* editableField(QWidget* widget)
{
    // A spin box's line edit child takes the paste; a read-only spin box gives null, which then
    // fails every cast below.
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget))
        widget = spin->isReadOnly() ? nullptr : spin->findChild<QLineEdit*>();
    if (auto* line = qobject_cast<QLineEdit*>(widget))
        return line->isReadOnly() ? nullptr : line;
    if (auto* text = qobject_cast<QTextEdit*>(widget))
        return text->isReadOnly() ? nullptr : text;
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
        return plain->isReadOnly() ? nullptr : plain;
    return nullptr;
}

void refuse(QWidget* field, const QString& why)
{
    if (refusedHook())
        refusedHook()(field, why);
}

void insert(QWidget* field, const QString& text)
{
    if (auto* line = qobject_cast<QLineEdit*>(field))
        line->insert(text);
    else if (auto* edit = qobject_cast<QTextEdit*>(field))
        edit->insertPlainText(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(field))
        plain->insertPlainText(text);
}

// Reads the text on `reading`, bringing over what it waits for first, then inserts it.
void pasteOn(const std::shared_ptr<ClipboardData>& reading, const QPointer<QWidget>& field)
{
    const std::optional<QString> text = reading->fieldText();
    if (reading->waiting()) {
        // If the field is gone when the read ends, nothing happens; after a successful read the
        // same reading runs again, since it may wait once more.
        ClipboardData::readWaited(reading, field, [reading, field](const std::optional<QString>& failure) {
            if (!field)
                return;
            if (failure)
                refuse(field, *failure);
            else
                pasteOn(reading, field);
        });
        return;
    }
    // Text over the limit comes back as no text and is refused; empty text is neither refused nor
    // inserted.
    if (!text) {
        refuse(field, ClipboardData::textTooLarge(TextFieldPaste::maxBytes));
        return;
    }
    if (!text->isEmpty())
        insert(field, *text);
}

// The paste shortcut pressed in an editable text field goes through TextFieldPaste.
class PasteKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste))
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        // Returning true consumes the key, so the widget's own paste never runs; other widgets
        // keep their own paste.
        return widget && TextFieldPaste::paste(widget);
    }
};

} // namespace

namespace TextFieldPaste {

void install(Refused refused)
{
    static PasteKeys* keys = nullptr;
    refusedHook() = std::move(refused);
    // A later call only replaces the hook; the filter is made once, parented to the application,
    // and not at all before the application exists.
    if (keys || !qApp)
        return;
    keys = new PasteKeys(qApp);
    qApp->installEventFilter(keys);
}

bool paste(QWidget* widget)
{
    QWidget* field = editableField(widget);
    if (!field)
        return false;
    const std::shared_ptr<ClipboardData> reading = ClipboardData::current();
    reading->limitText(maxBytes);
    pasteOn(reading, field);
    return true;
}

} // namespace TextFieldPaste
