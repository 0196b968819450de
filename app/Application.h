#pragma once

#include <QList>
#include <QString>
#include <QUrl>

class AppDelegate;
class ApplicationTray;

// The process entry: parses the launch arguments, builds the application object
// and its first window, wires termination signals to the quit sequence and runs
// the event loop. Returns the process exit code.
namespace Application {

inline constexpr const char* DisplayName = "Tavelquill";

int run(int argc, char** argv);

// What a launch (or a second launch handing over) was given, sorted: sign-in callbacks
// go to the sign-in waiting for them, local files are returned as the documents to
// open, and any other address (another "tavelquill://" address, a web address) is
// ignored with a log line naming only its scheme.
QList<QUrl> documentsAmong(const QList<QUrl>& urls);

// Names the application (settings domain, desktop entry, version) and keeps it running
// with every window closed: the tray and a second launch still reach it; keeps a slab of
// layer nodes cleared ahead. Call right after the application object is made.
void prepare();

// Quit (menu, tray, shortcut): asks the application delegate whether to go ahead and
// then ends the event loop.
void quit();

// With the tray's icon on show the application outlives its last window (the icon still
// reaches it); without one, closing the last window quits through `quit`, so no process
// lingers out of reach. Both must outlive the event loop.
void quitWithLastWindowUnlessTray(AppDelegate& delegate, const ApplicationTray& tray);

} // namespace Application
