#pragma once

// The background reads of the files being opened (DocumentStore::open), as quitting sees
// them; in a header of its own so that the application shell need not include the store.
class QThreadPool;

namespace OpenReads {

// The threads that read the files being opened and the recovery snapshots being restored:
// the application's shared pool is waited for when the application ends, and a read of a
// huge or damaged file must never hold up quitting.
QThreadPool& pool();

// At quit: reads in progress stop at their next chunk and later ones fail. True while a
// read (or the parse after it) is still running, which the process may then leave behind.
bool abandon();

} // namespace OpenReads
