#pragma once

namespace quelmark {

// Sets the process up for the engine, once, whoever calls first: libcurl's global state (which
// must exist before any thread makes a request) and the allocator tuned for many threads. Every
// program calls it first thing in main; the fetcher calls it too, so that a program that forgot
// still works.
void InitProcess();

} // namespace quelmark
