#pragma once

#include "core/output/outputformat.h"
#include "core/output/sourcetags.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace velmo {

// One file of a song in its output format, made by ffmpeg from the engine's float
// WAVs at the model's rate.
struct EncodeJob {
    // One engine stem, or the rest stems, which are summed without scaling as the
    // mix of the rest stems always is (mixcommand.h).
    QStringList inputs;
    // When set: the file is this source as the engines decode it (its first audio
    // stream at the model's rate, its first two channels, a mono one doubled) less the
    // sum of `inputs`, clamped to +-0.99 as every stem is: the minus complement.
    QString minusSource;
    int sourceChannels = 2;
    QString output; // the file ffmpeg writes, under any name: the format says what it is
    OutputFormat format;
    int sampleRate = 0;
    // Exactly this many frames (the source's, at its own rate): the resampler's few
    // frames of difference are cut off or padded with silence. None: as it gives them.
    std::optional<qint64> frames;
    // Written as the format's tags; a WAV gets the source's chunks afterwards instead.
    SourceTags tags;
};

// ffmpeg's arguments after the program, in this order:
//   -nostdin -v error -y [-i <minus source>] -i <input>...
//   -filter_complex [0:a][1:a]amix=inputs=<n>:duration=longest:normalize=0,     (more than one input)
//                or [0:a:0]aformat=flt:<model rate>,pan=stereo|c0=c0|c1=c1[mix];[mix][1:a]...
//                   amerge=inputs=<n>,aeval=clip(val(0)-val(2)...)|clip(val(1)-val(3)...):c=stereo,  (minus)
//                   aresample=osr=<rate>:osf=<sample format>:resampler=soxr:precision=28
//                   [:dither_method=triangular][,apad=whole_len=<frames>,atrim=end_sample=<frames>][out]
//   -map [out] -map_metadata -1 [-metadata <key>=<value>]... [-id3v2_version 3]
//   -c:a <codec> <codec options> -fflags +bitexact -f <muxer> <output>
// The resampler does every step from the engine's float samples to the format's:
// the rate (soxr at its highest precision, which leaves the samples where they were
// in time), and the reduction to the format's depth, rounded, saturating at full
// scale and with triangular dither where the format asks for it. Nothing of the
// engine's files' own metadata travels, and "bitexact" keeps ffmpeg's name and
// version out of the file, so the same stems give the same bytes everywhere.
// Paths are made absolute, as in the mix's arguments.
QStringList encodeArguments(const EncodeJob& job);

} // namespace velmo
