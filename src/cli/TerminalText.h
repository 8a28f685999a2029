#pragma once

#include <QString>

#include <cstdio>

namespace quelmark::cli {

// Text from the network (titles, addresses, reasons) made safe to show on a terminal: every
// character that a terminal would act on rather than show, or that turns the order of what
// follows, is written out as an escape:
//   TAB, LF, CR                          \t \n \r
//   the other C0 controls, DEL           \xNN      (ESC is \x1b, DEL \x7f)
//   C1 controls U+0080-U+009F            \uNNNN    (\u009b)
//   bidirectional controls               \uNNNN    (U+200E, U+200F, U+061C, U+202A-U+202E,
//                                                   U+2066-U+2069)
// A backslash stays as it is unless it would read as the start of an escape, that is before
// x, u, t, n, r, another backslash or an escaped character: there it is doubled. So what is
// shown can be read back exactly.
QString TerminalSafe(const QString &text);

// Writes TerminalSafe(line) and a line break to out as UTF-8, and flushes it.
void PrintLine(std::FILE *out, const QString &line);

}  // namespace quelmark::cli
