#pragma once

#include "app/AppDelegate.h"

#include <QStringList>

// The delegate's services as the running application provides them: document windows,
// the file layer's recovery and saving, the legacy migration. Installs the hooks that
// report back to the shell: document windows register their stores with the delegate
// (giving an empty store a blank document, the fixture in UI-test mode), autosave, file
// URL changes, saves for the recent documents. Call once, after the application object.
namespace ApplicationServices {

AppDelegate::Services make(const QStringList& arguments);

// The delegate's view of the recovery folder's snapshots.
QList<AppDelegate::RecoverySnapshot> recoverySnapshots();
// The delegate's view of the work earlier quits left notes of (files/QuitNotes.h).
QList<AppDelegate::UnkeptWork> unkeptWork();

} // namespace ApplicationServices
