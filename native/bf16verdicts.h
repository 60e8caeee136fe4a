#pragma once

#include "native/bf16probe.h"

#include <QString>

#include <optional>

namespace velmo {

// The bf16 probe's verdicts, kept beside OpenVINO's compiled networks so that each
// network is probed once: one small file per network, named after the network's file
// and the machine key (this OpenVINO and this processor), so a new OpenVINO, another
// processor or a network prepared again is probed again. A verdict that cannot be
// read or written is as none: the network is probed next time.
class Bf16Verdicts {
public:
    Bf16Verdicts(QString dir, QString machineKey) : m_dir(std::move(dir)), m_machineKey(std::move(machineKey)) {}

    std::optional<Bf16Verdict> find(const QString& network) const;
    void record(const QString& network, const Bf16Verdict& verdict) const;

    // The suffix of every verdict's file (ModelPreparation clears them with the compiled forms).
    static QString suffix() { return QStringLiteral(".bf16"); }

private:
    QString path(const QString& network) const;

    QString m_dir;
    QString m_machineKey;
};

} // namespace velmo
