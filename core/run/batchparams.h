#pragma once

#include "core/output/outputformat.h"
#include "core/output/outputrate.h"

#include <QString>
#include <QStringList>

namespace velmo {

// What Start captured on the UI thread; fixed for the batch.
struct BatchParams {
    QStringList selected_stems; // STEMS order, one to four
    int shifts = 2;
    QString output_dir; // trimmed; empty means each file's own folder
    OutputFormat format = defaultOutputFormat();
    OutputRate rate = DEFAULT_OUTPUT_RATE;
};

} // namespace velmo
