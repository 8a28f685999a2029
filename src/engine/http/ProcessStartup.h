#pragma once

#include "Result.h"

namespace quelmark {

// Sets the process up for the engine, once, whoever calls first: the allocator tuned for many
// threads, SIGXFSZ ignored (a write past the file-size limit fails instead of killing the
// process), SIGPIPE ignored (a closed pipe on standard output does not end the run), and
// libcurl's global state, which must exist before any thread makes a request, and room in
// the descriptor table for a run's connections, made while the process has one thread. Every
// program calls it first thing in main; the fetcher calls it before each request too (a cheap
// check once done), so that a program that forgot, or a test, still works. Fails when libcurl
// cannot start; every later call gives the same answer.
Status StartProcess();

// The line a program gives when StartProcess failed, before it stops: what failed, in the log's
// language, and the library's own reason in brackets.
QString StartProcessFailedLine(const QString &reason);

}  // namespace quelmark
