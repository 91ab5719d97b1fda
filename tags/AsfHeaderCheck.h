#pragma once

namespace TagLib {
class IOStream;
}

// Whether an ASF header's objects fit inside it and inside the file, and
// each attribute list's count fits inside its object. TagLib trusts those
// counts: a 600-byte header that claims 65 535 attributes costs it a third
// of a second, so a damaged header is refused before TagLib reads it.
bool AsfHeaderFits(TagLib::IOStream& stream);
