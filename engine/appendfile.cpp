#include <memory>

#include "engine/cryptengine.h"
#include "platform/rtl/filehandles.h"
#include "platform/rtl/fileutils.h"

namespace {

constexpr int kAppendChunk = 1000000;  // bytes asked for by each read
constexpr int kFromEnd = 2;

}  // namespace

ResultCode CryptEngine::AppendFile(AnsiString target, AnsiString source) {
    const int out = FileExists(target) ? FileOpen(target, fmOpenWrite) : FileCreate(target);
    if (out == -1) return rcAppendTargetOpenFailed;
    const int in = FileOpen(source, fmOpenRead);
    if (in == -1) {
        FileClose(out);
        return rcAppendSourceOpenFailed;
    }
    // A target that cannot be positioned at its end would be overwritten from its start.
    bool failed = FileSeek(out, 0, kFromEnd) < 0;
    std::unique_ptr<char[]> buffer(new char[kAppendChunk + 1]);
    while (!failed) {
        const int got = FileRead(in, buffer.get(), kAppendChunk);
        if (got == 0) break;
        // FileWrite reports a short write as -1, so no byte of the chunk goes missing unnoticed.
        failed = got < 0 || FileWrite(out, buffer.get(), got) != got;
    }
    FileClose(in);
    FileClose(out);
    return failed ? rcAppendWriteFailed : rcAppendDone;
}
