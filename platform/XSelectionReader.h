#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

// Reads what another program offers on the X clipboard (the CLIPBOARD selection) over
// an X connection of its own, so the transfer of a large offer never runs on the main
// thread: Qt's clipboard reads a selection on the main thread and the window stands still
// for the seconds a large picture takes to come over. Blocking: call it off the main
// thread. Incremental transfers (INCR) are followed chunk by chunk. Writing the
// clipboard stays with QClipboard.
namespace XSelectionReader {

struct Request {
    // The X display to reach; empty: $DISPLAY.
    QByteArray display;
    // A target name ("TARGETS" for the list of what is on offer, "image/png", "UTF8_STRING"…).
    QByteArray target;
    // The most bytes the value may have. A larger offer is refused as soon as its size is
    // known: at once when the owner announces it; else the bytes past the limit are taken
    // and dropped to the transfer's end, so the owner finishes it as it expects and keeps
    // the clipboard.
    qint64 maxBytes = 0;
    // The longest wait for any single answer of the owner (the reply, each chunk).
    int timeoutMs = 5000;
    // Set from another thread to stop the read at its next wait. A transfer already under
    // way is still taken to its end (and dropped), for the owner's sake.
    std::shared_ptr<const std::atomic_bool> cancelled;
    QByteArray selection = QByteArrayLiteral("CLIPBOARD");
};

enum class Outcome {
    Read,       // `bytes` (or `targets`) hold the whole value
    NotOffered, // nobody owns the selection, or the owner refused the target
    TooLarge,   // larger than maxBytes; `size` is the size known when it was refused
    TimedOut,   // the owner did not answer within the time allowed
    Cancelled,  // the request's cancel flag was set
    Failed,     // no display, the connection broke; `detail` says which
};

struct Reply {
    Outcome outcome = Outcome::Failed;
    QByteArray bytes;
    // For "TARGETS": the names of the targets on offer, in the owner's order.
    QStringList targets;
    qint64 size = 0;
    QString detail;
};

Reply read(const Request& request);

} // namespace XSelectionReader
