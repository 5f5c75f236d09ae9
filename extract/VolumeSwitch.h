// Going on in the next volume of a set: the packed stream calls it when an entry's data runs
// past the end of its volume, the extraction loop at an end header that announces another
// volume or when reading stops while an entry still continues. The ArchiveReader stays the
// same object: its file is closed, the next volume is found (its new-numbering name, once the
// old-numbering name, then the user's answer to the missing-volume question) and identified,
// and the reader stands at the data or header to be read next. When no next volume can be had,
// the previous volume is opened again at the same place, so the caller can stop cleanly.
#pragma once
#include <cstdint>

#include "decode/PackedStream.h"

class ArchiveReader;
struct ExtractOptions;

class VolumeSwitch : public VolumeSwitcher {
public:
    explicit VolumeSwitch(const ExtractOptions& options) : options(options) {}

    bool SwitchToNextVolume(ArchiveReader& archive, PackedStream& stream, wchar_t command) override;
    // The same without a stream (nothing to continue, no packed-part check).
    bool SwitchVolume(ArchiveReader& archive, PackedStream* stream, wchar_t command);

    // Progress over the whole set: the owner's run totals, kept in step with the stream's
    // (finished volumes are added, the total is dropped once a volume had to be searched for).
    int64_t* runProcessed = nullptr;
    int64_t* runTotal = nullptr;

private:
    const ExtractOptions& options;
};
