#pragma once

#include "core/common/complement.h"
#include "core/model/knownmodels.h"
#include "core/model/modeldescription.h"
#include "core/output/outputformat.h"
#include "core/output/outputrate.h"

#include <QString>
#include <QStringList>

namespace velmo {

// What Start captured on the UI thread; fixed for the batch.
struct BatchParams {
    QStringList selected_stems; // the model's stems' order, one to all of them
    int shifts = 2;
    QString output_dir; // trimmed; empty means each file's own folder
    OutputFormat format = defaultOutputFormat();
    OutputRate rate = DEFAULT_OUTPUT_RATE;
    ModelDescription model = defaultModel();
    Complement complement = Complement::Sum;
};

} // namespace velmo
