// The single-file operations against real files: every result code from a situation that holds
// also for root, and what is left on disk each time. The output is only ever replaced by a
// complete, synced file; on any failure an existing file of the output's name stays as it was and
// no temporary file is left in the folder. Inputs that fail half-way, that have no true size, that
// change while they are read or that were cut are failures too, never successes.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "crypto/aes.h"
#include "crypto/ivsource.h"
#include "crypto/sha1.h"
#include "engine/cryptengine.h"
#include "platform/rtl/localtime.h"
#include "tests/engine/codec_fixture.h"
#include "tests/engine/fault_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

using namespace codec_fixture;

namespace {

struct Entry {
    std::string bytes;  // content of a file; empty for a folder
    mode_t mode;
    bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;

// Every entry of the folder with its content and permissions.
Snapshot TakeSnapshot(const ScratchDir& dir) {
    Snapshot snapshot;
    for (const std::string& name : dir.Entries()) {
        struct stat st {};
        ::lstat((dir / name).c_str(), &st);
        snapshot[name] = Entry{S_ISREG(st.st_mode) ? ReadFileBytes(dir / name) : std::string(), st.st_mode};
    }
    return snapshot;
}

int OpenDescriptorCount() {
    int count = 0;
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (::readdir(fds) != nullptr) ++count;
        ::closedir(fds);
    }
    return count;
}

// Many read buffers long, so that a change made at the second read of it leaves most of it to read.
constexpr std::size_t LargeInputBytes = 1u << 20;

// Runs with the current directory in a folder, for the relative paths of the short-name cases.
class InDirectory {
public:
    explicit InDirectory(const std::string& path) {
        char* previous = ::getcwd(nullptr, 0);
        previous_ = previous ? previous : "/";
        std::free(previous);
        EXPECT_EQ(::chdir(path.c_str()), 0);
    }
    ~InDirectory() { (void)::chdir(previous_.c_str()); }

private:
    std::string previous_;
};

// The key text the window derives from a password: the first 32 digits of its SHA-1.
std::string KeyTextOf(const char* password) {
    EXPECT_EQ(Hasher.HashTextHex(password), 1);
    return std::string(Hasher.HexText, 32);
}

class SingleFile : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed time of day for the generator's seed, so every stream (and which wrong keys
        // betray themselves) is the same on every run.
        IvGeneratorState::NeedsSeed = 1;
        IvGeneratorState::ByteIndex = 4;
        SetTimeOfDayForTesting(9, 30, 15, 42);
    }
    void TearDown() override { ClearTimeOfDayForTesting(); }

    // The stream of data under TestKey, made by the operation itself.
    std::string EffOf(const std::string& data) {
        ScratchDir work;
        WriteFileBytes(work / "f", data);
        EXPECT_EQ(Engine.EncryptSingleFile(AnsiString(work / "f"), TestKeyText), rcStreamEncrypted);
        return ReadFileBytes(work / "f.eff");
    }

    ScratchDir dir;
};

TEST_F(SingleFile, RoundTripsUnderTheNamesGiven) {
    struct Case {
        const char* name;
        std::string data;
        std::string source;     // file encrypted
        std::string encrypted;  // what the .eff is renamed to before decrypting
        std::string restored;   // file decryption writes
        bool relative;
    };
    const Case cases[] = {
        {"plain name", PatternBytes(1000, 2), "report.txt", "report.txt.eff", "report.txt", false},
        {"empty file", "", "empty", "empty.eff", "empty", false},
        {"a name that already ends in .eff", PatternBytes(31, 3), "x.eff", "x.eff.eff", "x.eff", false},
        {"upper-case extension", PatternBytes(16, 4), "y", "y.EFF", "y", false},
        {"any last four characters are dropped", PatternBytes(17, 5), "z", "z.abc", "z", false},
        {"five-character relative path", PatternBytes(5, 6), "a", "a.eff", "a", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir local;
        InDirectory cwd(c.relative ? local.Path() : "/");
        const std::string prefix = c.relative ? "" : local.Path();
        WriteFileBytes(local / c.source, c.data);
        ASSERT_EQ(Engine.EncryptSingleFile(AnsiString(prefix + c.source), TestKeyText), rcStreamEncrypted);
        const std::string eff = ReadFileBytes(local / (c.source + ".eff"));
        EXPECT_EQ(eff.size(), 32 + 16 * (c.data.size() / 16));
        EXPECT_EQ(ReadFileBytes(local / c.source), c.data) << "the input is never changed";

        ASSERT_EQ(::rename((local / (c.source + ".eff")).c_str(), (local / c.encrypted).c_str()), 0);
        ASSERT_EQ(::unlink((local / c.source).c_str()), 0);
        ASSERT_EQ(Engine.DecryptSingleFile(AnsiString(prefix + c.encrypted), TestKeyText), rcStreamDecrypted);
        EXPECT_EQ(ReadFileBytes(local / c.restored), c.data);
        EXPECT_EQ(local.Entries().size(), 2u) << "only the container and the restored file";
    }
}

TEST_F(SingleFile, ReplacesAnExistingOutputKeepingItsPermissions) {
    const std::string data = PatternBytes(300, 8);
    WriteFileBytes(dir / "doc", data);
    WriteFileBytes(dir / "doc.eff", "an older container");
    ASSERT_EQ(::chmod((dir / "doc.eff").c_str(), 0640), 0);
    ASSERT_EQ(Engine.EncryptSingleFile(AnsiString(dir / "doc"), TestKeyText), rcStreamEncrypted);
    EXPECT_EQ(ReadFileBytes(dir / "doc.eff").size(), 32 + 16 * (300 / 16));

    WriteFileBytes(dir / "doc", "an older plain file");
    ASSERT_EQ(::chmod((dir / "doc").c_str(), 0604), 0);
    ASSERT_EQ(Engine.DecryptSingleFile(AnsiString(dir / "doc.eff"), TestKeyText), rcStreamDecrypted);
    EXPECT_EQ(ReadFileBytes(dir / "doc"), data);

    struct stat st {};
    ASSERT_EQ(::stat((dir / "doc.eff").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(::stat((dir / "doc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"doc", "doc.eff"}));
}

TEST_F(SingleFile, ReplacedOutputsKeepTheirOwnerAndGroup) {
    const std::string data = PatternBytes(5000, 8);
    WriteFileBytes(dir / "doc", data);
    WriteFileBytes(dir / "doc.eff", "an older container");
    if (::chown((dir / "doc.eff").c_str(), 65534, 65534) != 0) GTEST_SKIP() << "giving a file to uid 65534 needs root";
    ASSERT_EQ(Engine.EncryptSingleFile(AnsiString(dir / "doc"), TestKeyText), rcStreamEncrypted);
    WriteFileBytes(dir / "doc", "an older plain file");
    ASSERT_EQ(::chown((dir / "doc").c_str(), 65534, 65534), 0);

    // A write that fails half way leaves the old file as it was, owner included.
    const std::int32_t failed = RunWithFileSizeLimit(1000, [&] {
        return static_cast<std::int32_t>(Engine.DecryptSingleFile(AnsiString(dir / "doc.eff"), TestKeyText));
    });
    EXPECT_LT(failed, 0);
    EXPECT_EQ(ReadFileBytes(dir / "doc"), "an older plain file");

    ASSERT_EQ(Engine.DecryptSingleFile(AnsiString(dir / "doc.eff"), TestKeyText), rcStreamDecrypted);
    EXPECT_EQ(ReadFileBytes(dir / "doc"), data);
    for (const char* name : {"doc", "doc.eff"}) {
        SCOPED_TRACE(name);
        struct stat st {};
        ASSERT_EQ(::stat((dir / name).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"doc", "doc.eff"}));
}

// A run killed while it writes leaves only its hidden sibling; the next write of that output
// removes it. The child dies at a point it cannot pass: its first write beyond a megabyte, which
// a file-size limit turns into SIGXFSZ.
TEST_F(SingleFile, TheNextWriteRemovesWhatAKilledRunLeft) {
    if (!KeepsUserAttributes(dir.Path())) GTEST_SKIP() << "the file system of " << dir.Path() << " keeps no user attributes";
    constexpr std::int64_t kWrittenWhenKilled = 1 << 20;
    WriteFileBytes(dir / "big", PatternBytes(4u << 20, 4));
    const int child = StartInForkedChild({.fileSizeLimit = kWrittenWhenKilled, .killedAtFileSizeLimit = true}, [&] {
        (void)Engine.EncryptSingleFile(AnsiString(dir / "big"), TestKeyText);
        return 0;
    });
    ASSERT_GT(child, 0);
    ASSERT_EQ(WaitForChild(child), -1) << "the encryption ended instead of being killed";
    const std::vector<std::string> left = dir.Entries();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_FALSE(PathExists(dir / "big.eff")) << "a cut container under the real name";
    const std::string sibling = left[0] == "big" ? left[1] : left[0];
    struct stat st {};
    ASSERT_EQ(::stat((dir / sibling).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, kWrittenWhenKilled) << "killed elsewhere than at its write";

    WriteFileBytes(dir / "big", "small now");
    ASSERT_EQ(Engine.EncryptSingleFile(AnsiString(dir / "big"), TestKeyText), rcStreamEncrypted);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"big", "big.eff"}));
}

TEST_F(SingleFile, NewOutputGetsTheModeOfANewFile) {
    WriteFileBytes(dir / "doc", "secret");
    const mode_t mask = ::umask(022);
    const ResultCode result = Engine.EncryptSingleFile(AnsiString(dir / "doc"), TestKeyText);
    ::umask(mask);
    ASSERT_EQ(result, rcStreamEncrypted);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "doc.eff").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u) << "not the temporary file's 0600";
}

// Every failure that can be set up on disk. The folder must look exactly as before afterwards:
// the same entries, contents and permissions, so no output was damaged and no temporary file was
// left; and no file may stay open.
TEST_F(SingleFile, FailuresLeaveEverythingAsItWas) {
    const std::string data = PatternBytes(100, 9);
    const std::string eff = EffOf(data);
    struct Case {
        const char* name;
        bool encrypt;
        std::string path;  // relative to the folder, which is the current directory
        std::function<void()> setUp;
        ResultCode expected;
        const char* key = TestKeyText;
    };
    const Case cases[] = {
        {"encrypt: key text refused", true, "doc", [&] {
             WriteFileBytes(dir / "doc", data);
             WriteFileBytes(dir / "doc.eff", "old");
         }, rcEncFileBadKey, "not a key"},
        {"encrypt: key text refused and input missing fails on the key first", true, "none", [] {},
         rcEncFileBadKey, "not a key"},
        {"encrypt: input missing", true, "doc", [] {}, rcEncFileInputOpenFailed},
        {"encrypt: empty path", true, "", [] {}, rcEncFileInputOpenFailed},
        {"encrypt: input is a directory", true, "doc", [&] { ::mkdir((dir / "doc").c_str(), 0755); },
         rcEncFileInputOpenFailed},
        {"encrypt: a directory in the way of the output", true, "doc", [&] {
             WriteFileBytes(dir / "doc", data);
             ::mkdir((dir / "doc.eff").c_str(), 0755);
         }, rcEncFileOutputOpenFailed},
        {"encrypt: read-only output", true, "doc", [&] {
             WriteFileBytes(dir / "doc", data);
             WriteFileBytes(dir / "doc.eff", "old");
             SetWritable(dir / "doc.eff", false);
         }, rcEncFileOutputOpenFailed},
        {"decrypt: key text refused", false, "doc.eff", [&] {
             WriteFileBytes(dir / "doc.eff", eff);
             WriteFileBytes(dir / "doc", "old");
         }, rcDecFileBadKey, "0x2B7E151628AED2A6ABF7158809CF4F"},
        {"decrypt: input missing", false, "none.eff", [] {}, rcDecFileInputOpenFailed},
        {"decrypt: empty path", false, "", [] {}, rcDecFileInputOpenFailed},
        {"decrypt: short path of no file fails on the input first", false, "a.ef", [] {},
         rcDecFileInputOpenFailed},
        {"decrypt: existing four-character path", false, "abcd", [&] { WriteFileBytes(dir / "abcd", eff); },
         rcDecFileNameTooShort},
        {"decrypt: a directory in the way of the output", false, "doc.eff", [&] {
             WriteFileBytes(dir / "doc.eff", eff);
             ::mkdir((dir / "doc").c_str(), 0755);
         }, rcDecFileOutputOpenFailed},
        {"decrypt: read-only output", false, "doc.eff", [&] {
             WriteFileBytes(dir / "doc.eff", eff);
             WriteFileBytes(dir / "doc", "old");
             SetWritable(dir / "doc", false);
         }, rcDecFileOutputOpenFailed},
        {"decrypt: fewer than 16 bytes", false, "doc.eff", [&] {
             WriteFileBytes(dir / "doc.eff", eff.substr(0, 15));
             WriteFileBytes(dir / "doc", "old");
         }, rcDecStreamIvReadFailed},
        {"decrypt: no complete first block", false, "doc.eff", [&] {
             WriteFileBytes(dir / "doc.eff", eff.substr(0, 31));
             WriteFileBytes(dir / "doc", "old");
         }, rcDecStreamBlockTruncated},
        // Cut at a block edge the stream still decodes, but its new last block holds data where
        // the padding should be: a truncated container must not replace the file.
        {"decrypt: cut after two of its seven blocks", false, "doc.eff", [&] {
             WriteFileBytes(dir / "doc.eff", eff.substr(0, 48));
             WriteFileBytes(dir / "doc", "old");
         }, rcDecFileWrongKey},
        {"decrypt: empty input, no output before", false, "doc.eff", [&] { WriteFileBytes(dir / "doc.eff", ""); },
         rcDecStreamIvReadFailed},
    };
    InDirectory cwd(dir.Path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& name : dir.Entries()) {
            SetWritable(dir / name, true);
            std::remove((dir / name).c_str());
        }
        c.setUp();
        const Snapshot before = TakeSnapshot(dir);
        const int descriptors = OpenDescriptorCount();
        const AnsiString path(c.path);
        const ResultCode result = c.encrypt ? Engine.EncryptSingleFile(path, c.key) : Engine.DecryptSingleFile(path, c.key);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(OpenDescriptorCount(), descriptors) << "a file was left open";
        EXPECT_EQ(TakeSnapshot(dir), before);
    }
}

// A write that fails while the output is written or flushed (here: a file-size limit in a child
// process) is a failure, never a success; the existing output stays as it was.
TEST_F(SingleFile, WriteFailuresAreReportedAndKeepTheOldOutput) {
    const std::string small = PatternBytes(100, 10);
    const std::string large = PatternBytes(64 * 1024, 11);
    struct Case {
        const char* name;
        bool encrypt;
        const std::string& data;
        std::int64_t limit;
        ResultCode expected;
    };
    const Case cases[] = {
        // Small outputs sit in the stream's buffer until it is flushed at the end.
        {"encrypt: fails when flushed", true, small, 50, rcEncStreamLastWriteFailed},
        {"encrypt: fails while writing", true, large, 8192, rcEncStreamWriteFailed},
        {"decrypt: fails when flushed", false, small, 50, rcDecStreamLastWriteFailed},
        {"decrypt: fails while writing", false, large, 8192, rcDecStreamWriteFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir local;
        if (c.encrypt) {
            WriteFileBytes(local / "doc", c.data);
            WriteFileBytes(local / "doc.eff", "old");
        } else {
            WriteFileBytes(local / "doc.eff", EffOf(c.data));
            WriteFileBytes(local / "doc", "old");
        }
        const Snapshot before = TakeSnapshot(local);
        const AnsiString path(local / (c.encrypt ? "doc" : "doc.eff"));
        const std::int32_t result = RunWithFileSizeLimit(c.limit, [&] {
            return static_cast<std::int32_t>(c.encrypt ? Engine.EncryptSingleFile(path, TestKeyText)
                                                       : Engine.DecryptSingleFile(path, TestKeyText));
        });
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(TakeSnapshot(local), before);
    }
}

// The output's name is taken by a directory while the stream is being written, after every check
// at the start passed: the finished output cannot be moved into place. That is a failure, and the
// temporary file goes. Another process puts the directory in the way while this one is held at a
// read in the middle of its input.
TEST_F(SingleFile, OutputThatCannotBeMovedIntoPlaceIsAFailure) {
    const std::string data = PatternBytes(LargeInputBytes, 15);
    const std::string eff = EffOf(data);
    struct Case {
        const char* name;
        bool encrypt;
        const char* input;
        const char* output;
        ResultCode expected;
    };
    const Case cases[] = {
        {"encrypt", true, "doc", "doc.eff", rcEncFileOutputOpenFailed},
        {"decrypt", false, "doc.eff", "doc", rcDecFileOutputOpenFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir local;
        WriteFileBytes(local / c.input, c.encrypt ? data : eff);
        ResultCode result = ResultCode{0};
        const AnsiString path(local / c.input);
        const std::string blocker = local / c.output;
        const bool traced =
            fault_fixture::ChangeWhileRead(local / c.input, [&] { ::mkdir(blocker.c_str(), 0755); }, [&] {
                result = c.encrypt ? Engine.EncryptSingleFile(path, TestKeyText)
                                   : Engine.DecryptSingleFile(path, TestKeyText);
            });
        if (!traced) GTEST_SKIP() << "this machine lets no process trace its parent";
        EXPECT_EQ(result, c.expected);
        const std::vector<std::string> expected = c.encrypt ? std::vector<std::string>{c.input, c.output}
                                                            : std::vector<std::string>{c.output, c.input};
        EXPECT_EQ(local.Entries(), expected) << "only the input and the directory in the way";
        EXPECT_TRUE(::rmdir(blocker.c_str()) == 0) << "the directory was left empty";
    }
}

// "wrong password" garbles none of these streams' LengthBytes to a low half of 15, so each keeps
// padding to check; the streams are fixed by the fixture's time of day.
TEST_F(SingleFile, WrongKeyIsRefusedAndNothingIsWritten) {
    const std::string wrongKey = KeyTextOf("wrong password");
    for (std::size_t length : {0u, 1u, 14u, 15u, 16u, 31u, 47u, 1000u}) {
        SCOPED_TRACE(length);
        ScratchDir local;
        const std::string data = PatternBytes(length, 12);
        const std::string eff = EffOf(data);
        WriteFileBytes(local / "doc.eff", eff);
        WriteFileBytes(local / "doc", "the file to keep");
        const Snapshot before = TakeSnapshot(local);
        EXPECT_EQ(Engine.DecryptSingleFile(AnsiString(local / "doc.eff"), wrongKey.c_str()), rcDecFileWrongKey);
        EXPECT_EQ(TakeSnapshot(local), before);
    }
}

// A read that fails before the input's end (EIO at offset 0 of /proc/self/mem, reached through a
// link) must not pass for the end of the data: the stream would hold part of the file and be
// reported as the whole of it, after which the window may delete the source.
TEST_F(SingleFile, AnInputThatCannotBeReadIsAFailureAndKeepsTheOldOutput) {
    ASSERT_EQ(::symlink("/proc/self/mem", (dir / "doc").c_str()), 0);
    WriteFileBytes(dir / "doc.eff", "old");
    const Snapshot before = TakeSnapshot(dir);
    EXPECT_EQ(Engine.EncryptSingleFile(AnsiString(dir / "doc"), TestKeyText), rcEncStreamReadFailed);
    EXPECT_EQ(TakeSnapshot(dir), before);
}

// A stream the writer cannot have produced (padding not zero) is refused under the right key
// too, while DecryptStream itself decodes it.
TEST_F(SingleFile, NonZeroPaddingIsRefused) {
    KeyEngine(TestKeyText, AesModeEncrypt);
    const std::string plain = std::string(1, '\x05') + "hello" + std::string(9, '\0') + "\x01";
    WriteFileBytes(dir / "doc.eff", EncryptPlaintextBlocks(std::string(16, '\x33'), plain));
    EXPECT_EQ(Engine.DecryptSingleFile(AnsiString(dir / "doc.eff"), TestKeyText), rcDecFileWrongKey);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"doc.eff"});

    KeyEngine(TestKeyText, AesModeDecrypt);
    EXPECT_EQ(DecryptFile(dir / "doc.eff", dir / "decoded"), rcStreamDecrypted);
    EXPECT_EQ(ReadFileBytes(dir / "decoded"), "hello");
}

// The one blind spot, kept on purpose because the format has no check of its own: when a wrong
// key garbles the LengthByte's low half to 15, the last block has no padding to look at, and the
// operation succeeds with unrelated bytes. About one wrong password in sixteen does this; this
// one was found once, by trying passwords against this fixed stream.
TEST_F(SingleFile, WrongKeyThatLeavesNoPaddingIsNotDetected) {
    const std::string data = PatternBytes(40, 14);
    const std::string eff = EffOf(data);  // IV and 3 blocks
    WriteFileBytes(dir / "doc.eff", eff);
    const std::string wrongKey = KeyTextOf("motdepasse3");
    EXPECT_EQ(Engine.DecryptSingleFile(AnsiString(dir / "doc.eff"), wrongKey.c_str()), rcStreamDecrypted);

    // What it writes is the plain CBC decryption under that key, less the LengthByte: two whole
    // blocks and the 15 bytes the garbled low half asks for.
    KeyEngine(wrongKey.c_str(), AesModeDecrypt);
    ASSERT_EQ(DecodedLengthByte(eff) & 0x0F, 15);
    std::string plain;
    for (std::size_t at = 16; at < eff.size(); at += 16) {
        std::uint8_t block[16];
        AesDecryptBlock(EngineAesContext, reinterpret_cast<const std::uint8_t*>(eff.data() + at), block);
        for (int i = 0; i < 16; ++i) plain += static_cast<char>(block[i] ^ static_cast<std::uint8_t>(eff[at - 16 + i]));
    }
    EXPECT_EQ(ReadFileBytes(dir / "doc"), plain.substr(1, 16 * 2 + 15));
    EXPECT_NE(plain.substr(1, data.size()), data);
}

// A read that fails half-way (EIO from the second read of the input on, as a failing disk or a
// dropped share gives) is a failure, never the end of the data: encrypting would store part of
// the file as the whole, decrypting would restore part of it, each reported as a success.
TEST_F(SingleFile, ReadErrorsHalfWayAreFailuresAndKeepTheOldOutput) {
    const std::string data = PatternBytes(20000, 16);  // several reads of the stream's buffer
    const std::string eff = EffOf(data);
    struct Case {
        const char* name;
        bool encrypt;
        ResultCode expected;
    };
    const Case cases[] = {
        {"encrypt", true, rcEncStreamReadFailed},
        {"decrypt", false, rcDecStreamReadFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir local;
        WriteFileBytes(local / "doc", c.encrypt ? data : "the file to keep");
        WriteFileBytes(local / "doc.eff", c.encrypt ? "the container to keep" : eff);
        const Snapshot before = TakeSnapshot(local);
        const std::string input = local / (c.encrypt ? "doc" : "doc.eff");
        const std::optional<std::int32_t> result = fault_fixture::RunWithFailingReads(input, 1, [&] {
            const AnsiString path(input);
            return static_cast<std::int32_t>(c.encrypt ? Engine.EncryptSingleFile(path, TestKeyText)
                                                       : Engine.DecryptSingleFile(path, TestKeyText));
        });
        if (!result) GTEST_SKIP() << "this machine lets no process trace its child";
        EXPECT_EQ(*result, c.expected);
        EXPECT_EQ(TakeSnapshot(local), before);
    }
}

// Inputs that are not regular files, and inputs whose size, measured before reading, does not
// describe what reading them gives. A FIFO without a writer would block the open for ever (the
// window frozen); a FIFO with one has no size; a device may never end, and decrypting one would
// fill the disk. They are refused at the open, before anything is created. A /proc file is a
// regular file that reports 0 yet holds text: the LengthByte would not fit its data, so the
// right password would restore other bytes later. Each runs in a child under a file-size limit,
// so that reading without end fails instead of filling the disk, and under a watchdog, so that
// an open that blocks fails the test instead of hanging it.
TEST_F(SingleFile, InputsThatAreNotRegularFilesOrHaveNoTrueSizeAreRefused) {
    const auto fifo = [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); };
    const auto linkTo = [](const char* target) {
        return [target](const std::string& path) { ASSERT_EQ(::symlink(target, path.c_str()), 0); };
    };
    struct Case {
        const char* name;
        bool encrypt;
        std::function<void(const std::string&)> makeInput;
        bool withWriter;
        ResultCode expected;
    };
    const Case cases[] = {
        {"encrypt: a FIFO without a writer", true, fifo, false, rcEncFileInputOpenFailed},
        {"encrypt: a FIFO with a writer", true, fifo, true, rcEncFileInputOpenFailed},
        {"encrypt: an endless device", true, linkTo("/dev/zero"), false, rcEncFileInputOpenFailed},
        {"encrypt: a /proc file of size 0", true, linkTo("/proc/self/status"), false, rcEncStreamReadFailed},
        {"decrypt: a FIFO without a writer", false, fifo, false, rcDecFileInputOpenFailed},
        {"decrypt: a link to an endless device", false, linkTo("/dev/zero"), false, rcDecFileInputOpenFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir local;
        const std::string input = local / (c.encrypt ? "doc" : "doc.eff");
        c.makeInput(input);
        WriteFileBytes(local / (c.encrypt ? "doc.eff" : "doc"), "the file to keep");
        const Snapshot before = TakeSnapshot(local);
        std::thread writer;
        if (c.withWriter) {
            writer = std::thread([input] {
                // The reader may close its end before this writes: EPIPE then, not a signal.
                sigset_t pipeSignal;
                sigemptyset(&pipeSignal);
                sigaddset(&pipeSignal, SIGPIPE);
                pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
                const int fd = ::open(input.c_str(), O_WRONLY);
                const std::string content = PatternBytes(1000, 17);
                if (fd >= 0) (void)!::write(fd, content.data(), content.size());
                if (fd >= 0) ::close(fd);
            });
        }
        const std::int32_t result = RunInForkedChild({.fileSizeLimit = 1 << 20, .watchdogSeconds = 20}, [&] {
            const AnsiString path(input);
            return static_cast<std::int32_t>(c.encrypt ? Engine.EncryptSingleFile(path, TestKeyText)
                                                       : Engine.DecryptSingleFile(path, TestKeyText));
        });
        if (writer.joinable()) {
            // The child's open does not count as a reader once it is closed: a reader here lets
            // the writer finish.
            const int reader = ::open(input.c_str(), O_RDONLY | O_NONBLOCK);
            writer.join();
            if (reader >= 0) ::close(reader);
        }
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(TakeSnapshot(local), before) << "something was created or changed";
    }
}

// A file that grows or shrinks while it is encrypted: the LengthByte comes from the size measured
// first, the data from reading to the end, and the two no longer agree.
TEST_F(SingleFile, AFileThatChangesWhileItIsEncryptedIsRefused) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> change;
    };
    const Case cases[] = {
        {"grows", [](const std::string& path) { fault_fixture::AppendBytes(path, "appended meanwhile"); }},
        {"shrinks", [](const std::string& path) { (void)!::truncate(path.c_str(), LargeInputBytes / 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir local;
        const std::string input = local / "doc";
        WriteFileBytes(input, PatternBytes(LargeInputBytes, 18));
        WriteFileBytes(local / "doc.eff", "the container to keep");
        ResultCode result = ResultCode{0};
        const bool traced = fault_fixture::ChangeWhileRead(input, [&] { c.change(input); }, [&] {
            result = Engine.EncryptSingleFile(AnsiString(input), TestKeyText);
        });
        if (!traced) GTEST_SKIP() << "this machine lets no process trace its parent";
        EXPECT_EQ(result, rcEncStreamReadFailed);
        // Not EXPECT_EQ: a replaced container would be printed whole.
        EXPECT_TRUE(ReadFileBytes(local / "doc.eff") == "the container to keep") << "the old container was replaced";
        EXPECT_EQ(local.Entries(), (std::vector<std::string>{"doc", "doc.eff"}));
    }
}

// The writer never leaves part of a block, so a stream that ends inside one was cut (a broken
// download or copy) and restores nothing, even where the bytes before the cut are zeros that pass
// for padding. A cut exactly at a block edge over such zeros cannot be seen: the format stores no
// length.
TEST_F(SingleFile, AStreamCutInsideABlockIsRefused) {
    std::string data = PatternBytes(40, 19);  // LengthByte 8: blocks of data 0..14, 15..30, 31..39
    std::fill(data.begin() + 24, data.end(), '\0');
    const std::string eff = EffOf(data);
    ASSERT_EQ(eff.size(), 64u);
    struct Case {
        const char* name;
        std::string input;
        ResultCode expected;
        std::string restored;  // empty: the old file stays
    };
    const Case cases[] = {
        {"one byte short", eff.substr(0, 63), rcDecStreamBlockTruncated, ""},
        {"fifteen bytes short", eff.substr(0, 49), rcDecStreamBlockTruncated, ""},
        {"one byte too many", eff + "x", rcDecStreamBlockTruncated, ""},
        {"cut at a block edge over zeros", eff.substr(0, 48), rcStreamDecrypted, data.substr(0, 24)},
        {"whole", eff, rcStreamDecrypted, data},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir local;
        WriteFileBytes(local / "doc.eff", c.input);
        WriteFileBytes(local / "doc", "the file to keep");
        EXPECT_EQ(Engine.DecryptSingleFile(AnsiString(local / "doc.eff"), TestKeyText), c.expected);
        EXPECT_EQ(ReadFileBytes(local / "doc.eff"), c.input);
        EXPECT_EQ(ReadFileBytes(local / "doc"), c.restored.empty() ? "the file to keep" : c.restored);
        EXPECT_EQ(local.Entries(), (std::vector<std::string>{"doc", "doc.eff"}));
    }
}

}  // namespace
