#include "document/DocumentStore.h"

// Clipboard and picture-tool operations whose work arrives later. Each one only names
// itself on the status line, so a menu item or a caller never fails silently.

namespace {

QString notAvailable(const char* what)
{
    return QString::fromLatin1(what) + QStringLiteral(" is not available yet");
}

} // namespace

void DocumentStore::copySelection() { setStatus(notAvailable("Copy")); }

void DocumentStore::paste(const std::optional<QPointF>&, const std::optional<QString>&)
{
    setStatus(notAvailable("Paste"));
}

void DocumentStore::pasteAtSelection() { setStatus(notAvailable("Paste at Selection")); }

void DocumentStore::beginRemove(bool) { setStatus(notAvailable("Remove")); }

void DocumentStore::beginExtend(bool) { setStatus(notAvailable("Extend Image")); }

void DocumentStore::removeBackground() { setStatus(notAvailable("Remove Background")); }

void DocumentStore::vectorizeSelection(const QString&) { setStatus(notAvailable("Vectorize Image")); }

void DocumentStore::aiDrawSelection() { setStatus(notAvailable("AI Draw")); }
