// The source's tags as they go to FLAC's and MP3's files, from ffprobe's JSON and
// from a WAV's INFO list: whatever the input, every tag is one any format and any
// command line can hold (a key of printable ASCII without "=", a value of text
// without control characters within the limits), keys unique and in order, and
// the sample rate never negative.

#include "core/output/sourcetags.h"
#include "fuzzcheck.h"

using namespace velmo;
using velmo::fuzz::require;

namespace {

void checkFit(const SourceTags& tags)
{
    require(tags.size() <= MAX_TAGS, "no more tags than the limit");
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < tags.size(); ++i) {
        const SourceTag& tag = tags.at(i);
        require(!tag.key.isEmpty() && tag.key.size() <= MAX_TAG_KEY_LENGTH, "a key of a length any format takes");
        require(tag.key == tag.key.toLower(), "keys in lower case");
        for (const QChar c : tag.key)
            require(c.unicode() >= 0x20 && c.unicode() <= 0x7D && c != u'=', "keys of printable ASCII without =");
        require(i == 0 || tags.at(i - 1).key < tag.key, "keys unique and in order");
        require(!tag.value.trimmed().isEmpty(), "no empty value");
        const QByteArray utf8 = tag.value.toUtf8();
        require(utf8.size() <= MAX_TAG_VALUE_BYTES, "values within the limit");
        for (const QChar c : tag.value)
            require(c == u'\n' || c == u'\t' || (c.category() != QChar::Other_Control && c != QChar(0x7F)),
                    "no control characters but line feed and tab");
        bytes += tag.key.size() + utf8.size();
    }
    require(bytes <= MAX_TAGS_BYTES, "all tags within the limit");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    checkFit(tagsFromProbe(bytes));
    require(sampleRateFromProbe(bytes) >= 0, "no negative rate");
    // The same bytes as an INFO list's payload, and as a list of another type.
    checkFit(tagsFromInfoList({{"LIST", bytes}}));
    require(tagsFromInfoList({{"LIST", "adtl" + bytes.mid(4)}}).isEmpty(), "only an INFO list gives tags");
    return 0;
}
