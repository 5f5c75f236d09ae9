// The one list of outcomes the engine's layers hand upwards. archive/ and decode/ return these
// values and show nothing; extract/ (ReportStatus) is the one place that turns them into
// messages and exit codes. decode/ is the lowest of the engine's folders, so the list lives
// here where archive/ and extract/ both see it.
#pragma once

enum class EngineStatus {
    OK,
    // Opening and headers.
    NOT_AN_ARCHIVE,          // no signature, or a format this engine does not read
    HEADER_BROKEN,           // a header failed its checksum or its sizes do not fit
    FILE_HEADER_BROKEN,      // ... and it was a file or service header (its name is given)
    MAIN_HEADER_BROKEN,      // no usable main header
    UNEXPECTED_END,          // the file ended inside a header
    UNKNOWN_ENCRYPTION,      // an encryption record of a version or count not supported
    ENCRYPTED_HEADER_BROKEN, // a deciphered header failed its checksum: nothing more is read
    WRONG_PASSWORD,          // a given password failed the archive's check value
    PASSWORD_CANCELLED,      // the user gave no password
    NO_KEY,                  // no key could be made for the data (no password, no method)
    // Service data (the comment and other data stored beside the entries).
    SERVICE_HEADER_BROKEN,   // service data of a damaged archive is not read
    SERVICE_UNSUPPORTED,
    SERVICE_CHECKSUM,
    // Entry data.
    UNKNOWN_METHOD,          // an algorithm or method this engine cannot decode
    OUT_OF_MEMORY,           // no window can serve the entry (a dictionary size of 0)
    READ_FAILED,             // the packed input reported a failure
    NEXT_VOLUME_MISSING,     // the entry continues in a volume that could not be had
};
