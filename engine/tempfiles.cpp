/*
 * Builds the engine's temporary file paths by plain appending, so TempFolder() must end in a
 * separator.
 */
#include "engine/cryptengine.h"
#include "platform/rtl/tempfolder.h"

// With i = 0 this is TempAccumulatorFile's path.
AnsiString TempMemberFile(int i) { return TempFolder() + "qev" + IntToStr(i); }
AnsiString TempAccumulatorFile() { return TempFolder() + "qev0"; }
AnsiString TempTmpFile() { return TempFolder() + "qev.tmp"; }
AnsiString TempManifestEffFile() { return TempFolder() + "tmp.eff"; }
AnsiString TempEffFile() { return TempFolder() + "qev.eff"; }
AnsiString TempDirEffFile() { return TempFolder() + "qev_dir.eff"; }
