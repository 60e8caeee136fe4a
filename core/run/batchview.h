#pragma once

#include "core/run/batchfile.h"

#include <QString>

namespace velmo {

// What a batch shows. Every method runs on the UI thread: the batch worker
// posts each call there, in order, and never calls these directly.
class BatchView {
public:
    virtual ~BatchView() = default;
    virtual void setStatus(const QString& msg) = 0;
    virtual void setProgress(const QString& msg) = 0;
    virtual void setProgressValue(double fraction) = 0;
    virtual void markFile(const FileRowRef& row, const QString& mark) = 0;
    virtual void resetButtons() = 0;
};

} // namespace velmo
