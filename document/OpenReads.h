#pragma once

// The background reads of the files being opened (DocumentStore::open), as quitting sees
// them; in a header of its own so that the application shell need not include the store.
namespace OpenReads {

// At quit: reads in progress stop at their next chunk and later ones fail. True while a
// read (or the parse after it) is still running, which the process may then leave behind.
bool abandon();

} // namespace OpenReads
