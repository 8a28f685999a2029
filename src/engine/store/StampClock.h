#pragma once

#include <QDateTime>
#include <QLocale>

#include <functional>

namespace quelmark {

// The clock and regional formats of the index block's time stamp: the system's, or a test's.
struct StampClock {
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    QLocale locale = QLocale::system();
};

}  // namespace quelmark
