#pragma once

#include "core/model/Document.h"

#include <QStringList>

// The fixed document that every document window starts with when automated UI tests
// launch the application with "--ui-test-fixture", and the layout reset of such runs.
namespace TestFixture {

// True when the launch arguments turn UI-test mode on.
bool isActive(const QStringList& arguments);

// One page "Page 1": an artboard "Frame" (0, 0, 500 × 500, white) holding "Backdrop"
// and a group "Group" of "Circle" and "Photo"; with "--ui-test-text" among the
// arguments also a text layer "Caption" at (600, 40). Every call makes new layer ids.
// The document has no pictures.
Document document(const QStringList& arguments);

// In UI-test mode shows the chat ("showChat" true, "chatCollapsed" false); otherwise
// leaves the user's layout alone.
void resetLayoutPreferences(const QStringList& arguments);

} // namespace TestFixture
