#pragma once

// The background reads of the files being opened (DocumentStore::open), as quitting sees
// them; in a header of its own so that the application shell need not include the store.
class QThreadPool;

namespace OpenReads {

// The threads that read the files being opened and the recovery snapshots being restored
// (Workers::Pool::fileReads). At quit, reads in progress stop at their next chunk, later
// ones fail, and a read or parse still running is left behind.
QThreadPool& pool();

} // namespace OpenReads
