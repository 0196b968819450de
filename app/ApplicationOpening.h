#pragma once

#include <QUrl>

#include <optional>

class DocumentStore;

// The shell's part of opening files, lent to every document store: the Open panel,
// handing a file to another window through the application delegate, the recent
// documents and the failure beep. Main thread only.
namespace ApplicationOpening {

// The Open panel's title line.
inline constexpr const char* PanelMessage = "Open a Tavelquill document (.lq) or a Sketch file";

// The Open panel's file kinds: "All readable files" first (every kind below at once),
// then each kind alone, then every file.
QStringList openFilters();

// Installs the hooks for every store; call once at start-up, after the application object.
void install();

// The Open panel for the store's window: one existing file, any type; none when cancelled
// or when another window shows the file already (that window is brought forward).
std::optional<QUrl> chooseFile(DocumentStore& store);

// When a window other than the store's shows the file, brings it forward and answers true.
bool showElsewhere(const DocumentStore& store, const QUrl& url);

} // namespace ApplicationOpening
