// Going on in the next volume of a set: the packed stream calls it when an entry's data runs
// past the end of its volume, the extraction loop at an end header that announces another
// volume or when reading stops while an entry still continues. The ArchiveReader stays the
// same object: its file is closed, the next volume is found (its name in the set's numbering,
// once the old-numbering name, then the user's answer to the missing-volume question) and
// identified, and the reader stands at the data or header to be read next. When no next
// volume can be had, the previous volume is opened again at the same place and the caller
// reports the missing volume, so it can stop cleanly.
#pragma once
#include <cstdint>

#include "decode/PackedStream.h"

class ArchiveReader;
class OutputGuard;
struct ExtractOptions;

class VolumeSwitch : public VolumeSwitcher {
public:
    explicit VolumeSwitch(const ExtractOptions& options) : options(options) {}

    // The archive being walked (null between archives) and the run's command letter.
    void Attach(ArchiveReader* current, wchar_t commandLetter)
    {
        archive = current;
        command = commandLetter;
    }
    // The entry in the stream continues: checks the part that ends, switches, and hands the
    // next part to the stream.
    bool SwitchToNextVolume(PackedStream& stream) override;
    // The switch itself; without a stream there is nothing to continue or check.
    bool SwitchVolume(ArchiveReader& archive, PackedStream* stream);

    // The owner's progress figures, kept in step: the current volume's size, finished volumes
    // added to the run's processed size, and the run's total dropped once a volume had to be
    // searched for (the set's size is not known then).
    int64_t* volumeSize = nullptr;
    int64_t* runProcessed = nullptr;
    int64_t* runTotal = nullptr;
    // Every volume opened is protected from being overwritten by the run's outputs.
    OutputGuard* guard = nullptr;

private:
    const ExtractOptions& options;
    ArchiveReader* archive = nullptr;
    wchar_t command = L'X';
};
