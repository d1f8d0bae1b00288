// The records of what the last encryption read, which deleting its source follows.

#include "engine/cryptengine.h"
#include "engine/manifest.h"
#include "platform/rtl/fileutils.h"

AnsiString ContainerContents::FilePath(std::size_t i) const {
    // The manifest's paths begin with the root's own name, so they hang below its parent.
    const AnsiString parent = Root.SubString(1, Root.LastDelimiter(AnsiString(PathDelim)));
    AnsiString relative;
    std::int64_t streamLength = 0;
    // The writer's own line, which always splits.
    (void)SplitManifestFileLine(Manifest->Strings[static_cast<int>(i) + 1], relative, streamLength);
    return parent + ManifestPathToLocal(relative);
}

void CryptEngine::ForgetEncryptionRecords() {
    LastContainerContents = ContainerContents();
    LastEncryptedFile = EncryptedFileRecord();
}
