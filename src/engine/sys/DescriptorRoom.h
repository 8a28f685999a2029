#pragma once

namespace quelmark {

// How many of wanted threads that keep connections fit in the process's descriptor limit now
// (at least one): each holds a socket and its handle's wake-up pair, and the rest of the process
// (disk threads, the index, the run records, the catalogue's data files) some tens beside.
int ConnectionThreadsWithinDescriptors(int wanted);

// Grows the process's descriptor table for a run's connections now; call it at start-up, while
// the process has one thread (growing it later stalls every thread that opens a descriptor).
void ReserveDescriptorTable();

}  // namespace quelmark
