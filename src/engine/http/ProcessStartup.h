#pragma once

#include "Result.h"

namespace quelmark {

// Sets the process up for the engine, once, whoever calls first: the allocator tuned for many
// threads and libcurl's global state, which must exist before any thread makes a request. Every
// program calls it first thing in main; the fetcher calls it before each request too (a cheap
// check once done), so that a program that forgot, or a test, still works. Fails when libcurl
// cannot start; every later call gives the same answer.
Status StartProcess();

}  // namespace quelmark
