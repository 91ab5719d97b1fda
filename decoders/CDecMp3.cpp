/*
 * Opens an MPEG audio stream by scanning its first header for the format and the file size. The
 * gapless trim then places the file at the first frame to decode and handles what is held back at
 * the end.
 */
#include "decoders/CDecMp3.h"

#include "decoders/Mp3HeaderScan.h"
#include "engine/ReadProgress.h"

ResultCode CDecMp3::StartStream() {
    Mp3HeaderScan scan;
    if (!ScanMp3Header(file.get(), scan))
        return ResultCode::InvalidHeader;
    format = scan.format;
    fileSize = scan.fileSize;
    return trim.Start(file.get(), scan, reading, durationMs);
}

void CDecMp3::EndStream() {
    ended = true;
    trim.End(pending); // a failing library loses only the last part's tail
    pending.DrainOrFinish(*this);
}

int CDecMp3::GetProgress() { return ReadProgress(file.get(), fileSize); }

int CDecMp3::GetDuration() { return EnsureOpened() ? durationMs : 0; }
