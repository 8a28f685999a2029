#pragma once

#include <QString>

namespace quelmark {

// The maker's pages: the home page (asked once at start-up, opened by the link label) and the
// feedback page named in the notes.
inline QString MakerHomePage() { return QStringLiteral("http://dorvin.example/"); }
inline QString MakerFeedbackPage() { return QStringLiteral("http://dorvin.example/feedback"); }

}  // namespace quelmark
