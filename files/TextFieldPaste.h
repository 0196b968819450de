#pragma once

#include <QtGlobal>

#include <functional>

class QString;
class QWidget;

// Pastes the clipboard's plain text into a text field without the window waiting for it.
// Qt's own paste reads another program's clipboard on the main thread with no limit (20 MB
// of text held the window 1.7 s, 300 MB half a minute and 3.8 GB of memory); here the text
// comes over off the main thread (ClipboardData) within `maxBytes`, and lands at the
// field's cursor when it has come, unless the field is gone by then. Larger text is
// refused and the field left as it was: a field laid out with megabytes of text stalls
// the window as long. Plain text only, as typed. Main thread.
namespace TextFieldPaste {

// What a paste into a text field takes at most, in UTF-8 bytes: laid out in the chat's
// composer it takes the main thread tens of milliseconds (1 MB took over 100 ms).
constexpr qint64 maxBytes = qint64(256) << 10;

// Hears why a paste into `field` put nothing there.
using Refused = std::function<void(QWidget* field, const QString& why)>;

// Sends the paste shortcut of every editable text field (line edits, text views, spin
// boxes) through `paste`, application-wide; `refused` hears refusals. Once per process.
void install(Refused refused);
// Pastes into `field` (a spin box pastes into its line edit); false when it is no
// editable text field.
bool paste(QWidget* field);

} // namespace TextFieldPaste
