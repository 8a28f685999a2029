#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace quelmark {

// What a rewrite does with the bytes at one place of its input.
struct RewriteStep {
    qsizetype length = 1;        // how many bytes from here the step covers (at least one)
    bool keep = true;            // copied as they stand; otherwise written as `with`
    const char *with = nullptr;  // what stands for them when not kept; null leaves them out
};

// Appends in to out as stepAt(i) rewrites it, place by place. The bytes kept between rewritten
// places are copied as whole runs, not byte by byte: escaping a page's text for a script or a
// book is done for every article of a backup, and most of its bytes stay as they are.
template <typename StepAt>
void AppendRewritten(QByteArray &out, QByteArrayView in, StepAt stepAt)
{
    qsizetype plain = 0;  // where the bytes not yet copied start
    for (qsizetype i = 0; i < in.size();) {
        const RewriteStep step = stepAt(i);
        if (!step.keep) {
            out.append(in.data() + plain, i - plain);
            if (step.with != nullptr)
                out.append(step.with);
            plain = i + step.length;
        }
        i += step.length;
    }
    out.append(in.data() + plain, in.size() - plain);
}

}  // namespace quelmark
