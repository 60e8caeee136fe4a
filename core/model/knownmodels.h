#pragma once

#include "core/model/modeldescription.h"

#include <QList>
#include <QString>

#include <optional>

namespace velmo {

// The Demucs models Velmo runs, the default first: htdemucs_ft (a bag of four
// specialists, each weighed for one source alone: the best), htdemucs (one model for all
// four sources: about four times less work for slightly lower quality, Demucs's own
// default) and htdemucs_6s (one model, six sources with guitar and piano). Their facts
// are Demucs 4.0.1's (remote/<name>.yaml, remote/files.txt and the checkpoints' sources).
const QList<ModelDescription>& knownModels();
// The default, htdemucs_ft.
const ModelDescription& defaultModel();
// The known model of that name (as the settings file and the command line give it), if any.
std::optional<ModelDescription> modelNamed(const QString& name);
// Every known model's name: the folders an engine may write into under an output base.
QStringList knownModelNames();
// Every stem any known model gives, in the order lists of stems follow: the names a
// song's files may have.
QStringList everyKnownStem();

} // namespace velmo
