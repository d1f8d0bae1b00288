// The single-file operations against real files: every result code from a situation that holds
// also for root, and what is left on disk each time. The output is only ever replaced by a
// complete, synced file; on any failure an existing file of the output's name stays as it was and
// no temporary file is left in the folder.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "crypto/aes.h"
#include "crypto/ivsource.h"
#include "engine/cryptengine.h"
#include "tests/engine/codec_fixture.h"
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

class SingleFile : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed IV sequence, so every stream (and which wrong keys betray themselves) is the
        // same on every run.
        IvGeneratorState::NeedsSeed = 0;
        IvGeneratorState::ByteIndex = 4;
        IvGeneratorState::Words[0] = 0x12345678;
        IvGeneratorState::Words[1] = 0x9ABCDEF0;
    }

    // The stream of data under TestKey, made by the operation itself.
    std::string EffOf(const std::string& data) {
        ScratchDir work;
        WriteFileBytes(work / "f", data);
        EXPECT_EQ(Engine.EncryptSingleFile(AnsiString(work / "f"), TestKeyText), rcStreamEncrypted);
        return ReadFileBytes(work / "f.eff");
    }

    // A key text that is not TestKey and under which the stream's first block decodes to a
    // LengthByte whose low half is (lowHalf15 ? 15 : anything but 15).
    std::string WrongKeyFor(const std::string& stream, bool lowHalf15) {
        for (int i = 1; i < 1000; ++i) {
            char text[33];
            std::snprintf(text, sizeof text, "%032X", i);
            KeyEngine(text, AesModeDecrypt);
            if (((DecodedLengthByte(stream) & 0x0F) == 15) == lowHalf15) return text;
        }
        ADD_FAILURE() << "no suitable wrong key";
        return OtherKeyText;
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
// removes it.
TEST_F(SingleFile, TheNextWriteRemovesWhatAKilledRunLeft) {
    const std::string data = PatternBytes(16u << 20, 4);
    WriteFileBytes(dir / "big", data);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        (void)Engine.EncryptSingleFile(AnsiString(dir / "big"), TestKeyText);
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    bool caught = false;
    for (int i = 0; i < 20000 && !caught; ++i) {
        for (const std::string& name : dir.Entries()) {
            struct stat st {};
            caught = caught || (name != "big" && ::stat((dir / name).c_str(), &st) == 0 && st.st_size >= (1 << 20));
        }
        if (!caught) ::usleep(500);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(caught);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the encryption ended before it was killed";
    ASSERT_EQ(dir.Entries().size(), 2u);
    EXPECT_FALSE(PathExists(dir / "big.eff")) << "a cut container under the real name";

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
// temporary file goes. The input is a FIFO, so the operation waits for its data while the
// directory is put in the way.
TEST_F(SingleFile, OutputThatCannotBeMovedIntoPlaceIsAFailure) {
    const std::string data = PatternBytes(100, 15);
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
        const std::string fifo = local / c.input;
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const std::string& content = c.encrypt ? data : eff;
        bool sawTemporary = false;
        std::thread writer([&] {
            using namespace std::chrono_literals;
            // A write end opens without blocking once the operation holds the read end. The waits
            // are generous so a loaded machine cannot fail the test; a passing run takes milliseconds.
            int fd = -1;
            for (int i = 0; i < 2000 && fd < 0; ++i) {
                fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd < 0) std::this_thread::sleep_for(10ms);
            }
            if (fd < 0) return;
            for (int i = 0; i < 2000 && !sawTemporary; ++i) {
                for (const std::string& name : local.Entries()) sawTemporary = sawTemporary || name[0] == '.';
                if (!sawTemporary) std::this_thread::sleep_for(10ms);
            }
            ::mkdir((local / c.output).c_str(), 0755);
            (void)::fcntl(fd, F_SETFL, 0);
            (void)::write(fd, content.data(), content.size());
            ::close(fd);
        });
        const AnsiString path(fifo);
        const ResultCode result = c.encrypt ? Engine.EncryptSingleFile(path, TestKeyText)
                                            : Engine.DecryptSingleFile(path, TestKeyText);
        writer.join();
        EXPECT_TRUE(sawTemporary) << "the output was not written beside its name";
        EXPECT_EQ(result, c.expected);
        const std::vector<std::string> expected = c.encrypt ? std::vector<std::string>{c.input, c.output}
                                                            : std::vector<std::string>{c.output, c.input};
        EXPECT_EQ(local.Entries(), expected) << "only the input and the directory in the way";
        EXPECT_TRUE(::rmdir((local / c.output).c_str()) == 0) << "the directory was left empty";
    }
}

TEST_F(SingleFile, WrongKeyIsRefusedAndNothingIsWritten) {
    for (std::size_t length : {0u, 1u, 14u, 15u, 16u, 31u, 47u, 1000u}) {
        SCOPED_TRACE(length);
        ScratchDir local;
        const std::string data = PatternBytes(length, 12);
        const std::string eff = EffOf(data);
        WriteFileBytes(local / "doc.eff", eff);
        WriteFileBytes(local / "doc", "the file to keep");
        const Snapshot before = TakeSnapshot(local);
        const std::string wrongKey = WrongKeyFor(eff, false);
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
// operation succeeds with unrelated bytes. About one wrong key in sixteen does this, whatever the
// file's length.
TEST_F(SingleFile, WrongKeyThatLeavesNoPaddingIsNotDetected) {
    const std::string data = PatternBytes(40, 14);
    const std::string eff = EffOf(data);
    WriteFileBytes(dir / "doc.eff", eff);
    const std::string wrongKey = WrongKeyFor(eff, true);
    EXPECT_EQ(Engine.DecryptSingleFile(AnsiString(dir / "doc.eff"), wrongKey.c_str()), rcStreamDecrypted);
    const std::string garbage = ReadFileBytes(dir / "doc");
    EXPECT_EQ(garbage.size(), 16u * 2 + 15);
    EXPECT_NE(garbage.substr(0, data.size()), data);
}

}  // namespace
