/*
 * Checks the engine's streams and the block-wise copying between them, from plain memory and file
 * streams up to one that starts in memory and moves to a file once it grows too large. Put fills a
 * stream, Content reads it back without disturbing its position, and tables of cases drive single
 * operations from a known state. Failures are compared as whole messages through ErrorOf, so both
 * the text and the native error number are part of what is checked. File tests mostly run on a
 * swapped-in memory file system, while temporary streams use real files in a folder of their own,
 * named by $TMPDIR.
 */
#include "engine/core/base/streams.h"
#include "tests/support/engine_error.h"
#include "tests/support/limited_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/core/base/memory_manager.h"
#include "platform/files/memory_file_system.h"
#include "platform/files/open_mode.h"
#include "platform/files/posix_file_system.h"
#include "platform/rtl/errors.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace vrd {
namespace {

using test::ErrorOf;
using test::LimitedStream;

// Returns the whole stream from its first byte, then puts the position back, so a test can look at
// the content between steps whose positions it also checks. An empty stream passes as well: zero
// bytes are asked for and zero must be read.
std::string Content(rtl::TStream& s) {
    int64_t position = s.GetPosition();
    std::string out(static_cast<size_t>(s.GetSize()), '\0');
    s.Seek(0, rtl::soFromBeginning);
    EXPECT_EQ(s.Read(out.data(), out.size()), int64_t(out.size()));
    s.Seek(position, rtl::soFromBeginning);
    return out;
}

// A short write is a fatal failure here, but ASSERT_EQ returns only from Put itself; the calling
// test goes on.
void Put(rtl::TStream& s, const std::string& text) { ASSERT_EQ(s.Write(text.data(), text.size()), int64_t(text.size())); }

// Content in which a misplaced block shows. Since 131 is odd, i * 131 alone would repeat every 256
// bytes; i / 251 shifts the sequence by one every 251 bytes. Byte 0 is 0, for instance, but byte
// 256 is (256 * 131 + 1) & 0xFF = 1.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return s;
}


// Sets $TMPDIR for the life of the object.
struct ScopedTmpDir : test::ScopedEnv {
    explicit ScopedTmpDir(const std::string& dir) : ScopedEnv("TMPDIR", dir) {}
};

// ---- Memory stream ---------------------------------------------------------

TEST(TVRDMemoryStream, GrowsByDoublingPastTheOldCapacity) {
    TVRDMemoryStream s;
    EXPECT_EQ(s.Memory(), nullptr);
    struct Step {
        int64_t write;
        int64_t size, capacity;
    } steps[] = {{10, 10, 10}, {1, 11, 22}, {11, 22, 22}, {1, 23, 46}};
    // The first write into an empty stream gets exactly its 10 bytes. Later growth doubles the
    // size needed, not the old capacity: the 11th byte gives 2 * 11 = 22, the next 11 bytes just
    // fill that, and the 23rd gives 46.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.size);
        Put(s, std::string(step.write, 'x'));
        EXPECT_EQ(s.GetSize(), step.size);
        EXPECT_EQ(s.Capacity(), step.capacity);
        // The memory manager knows the block and its exact length, so the buffer comes from it and
        // Capacity is no separate estimate.
        EXPECT_EQ(MemoryManager().GetMemSize(s.Memory()), step.capacity);
    }
}

TEST(TVRDMemoryStream, WritingPastTheEndGrowsToPositionPlusCountWithZerosBetween) {
    TVRDMemoryStream s;
    Put(s, "abc");
    s.Seek(3, rtl::soFromCurrent);  // position 6, size 3
    Put(s, "XY");
    EXPECT_EQ(s.GetSize(), 8);
    EXPECT_EQ(s.GetPosition(), 8);
    EXPECT_EQ(Content(s), std::string("abc\0\0\0XY", 8));
    // Cuts off the 'c' at index 2 along with the later bytes; growing back to 5 must then show
    // zeros from index 2 on.
    s.SetSize(2);
    s.SetSize(5);
    EXPECT_EQ(Content(s), std::string("ab\0\0\0", 5)) << "shrinking then growing exposes no old bytes";
}

TEST(TVRDMemoryStream, SeekFollowsItsOriginAndIsNotClamped) {
    struct Case {
        int64_t offset;
        int origin;
        int64_t position;
    } cases[] = {{3, 0, 3}, {2, 1, 6}, {-1, 1, 3}, {0, 2, 10}, {-4, 2, 6}, {25, 0, 25}, {7, 9, 4}, {-2, 0, -2}};
    // Each case starts at position 4 of 10 bytes. Origin 0 counts from the start, 1 from the
    // position (4 - 1 = 3) and 2 from the end (10 - 4 = 6). The unknown origin 9 leaves the
    // position at 4, and both 25 and -2 are accepted although they lie outside the content.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " from " << c.origin);
        TVRDMemoryStream s;
        Put(s, "0123456789");
        s.Seek(4, rtl::soFromBeginning);
        EXPECT_EQ(s.Seek(c.offset, c.origin), c.position);
        EXPECT_EQ(s.GetPosition(), c.position);
    }
}

TEST(TVRDMemoryStream, ReadsStopAtTheSizeAndOutsideIt) {
    TVRDMemoryStream s;
    Put(s, "0123456789");
    char buf[16] = {};
    struct Case {
        int64_t position, count, read;
    } cases[] = {{0, 4, 4}, {8, 10, 2}, {10, 1, 0}, {25, 1, 0}, {-3, 5, 0}, {0, 0, 0}, {0, -1, 0}};
    // The position moves by the bytes really read: 10 bytes asked for at position 8 give 2 and end
    // at 10. A read starting at -3 gives nothing, even though its range of 5 would reach into the
    // content, and a negative count reads nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << " x" << c.count);
        s.Seek(c.position, rtl::soFromBeginning);
        EXPECT_EQ(s.Read(buf, c.count), c.read);
        EXPECT_EQ(s.GetPosition(), c.position + c.read);
    }
}

TEST(TVRDMemoryStream, WriteBeforeTheStartIsRefused) {
    TVRDMemoryStream s;
    Put(s, "abc");
    // A negative position is reached without complaint; it is the write that refuses, by returning
    // 0 rather than raising. The second write has a valid position but a negative count and is
    // refused the same way.
    s.Seek(-2, rtl::soFromBeginning);
    EXPECT_EQ(s.Write("xy", 2), 0);
    s.Seek(0, rtl::soFromBeginning);
    EXPECT_EQ(s.Write("xy", -1), 0);
    EXPECT_EQ(Content(s), "abc");
}

TEST(TVRDMemoryStream, SetSizeZeroFreesTheBufferAndPullsThePositionBack) {
    TVRDMemoryStream s;
    Put(s, "abcdef");
    // The position stood at 6 after the write, so cutting the size to 4 pulls it back to the new
    // end.
    s.SetSize(4);
    EXPECT_EQ(s.GetPosition(), 4);
    s.SetSize(0);
    EXPECT_EQ(s.Memory(), nullptr);
    EXPECT_EQ(s.Capacity(), 0);
    EXPECT_EQ(s.GetPosition(), 0);
    char c;
    EXPECT_EQ(s.Read(&c, 1), 0);
    // A negative size on an already empty stream leaves it empty instead of raising.
    s.SetSize(-5);
    EXPECT_EQ(s.GetSize(), 0);
}

TEST(TVRDMemoryStream, TakesOverAnEngineBlockOrAllocatesACapacity) {
    // The block must come from the engine's memory manager, since the stream asks it for the
    // length and later gives the block back to it. The test therefore doesn't free it.
    auto* block = static_cast<char*>(MemoryManager().GetMem(5));
    std::memcpy(block, "hello", 5);
    {
        // The capacity argument of 999 is ignored when a block is handed over: size and capacity
        // are both the block's own 5 bytes.
        TVRDMemoryStream s(block, 999);
        EXPECT_EQ(s.Memory(), block);
        EXPECT_EQ(s.GetSize(), 5);
        EXPECT_EQ(s.Capacity(), 5);
        EXPECT_EQ(Content(s), "hello");
    }  // frees the block: the leak checker would report it otherwise
    // Without a block the second argument reserves room only; the size stays 0 until something is
    // written.
    TVRDMemoryStream sized(nullptr, 64);
    EXPECT_EQ(sized.Capacity(), 64);
    EXPECT_EQ(sized.GetSize(), 0);
    // Memory the engine's manager never gave out. The pointer passed is 16 bytes into the array,
    // so it stays aligned and the bytes just before it still belong to the array.
    alignas(16) unsigned char foreign[32] = {};
    EXPECT_EQ(ErrorOf([&] { TVRDMemoryStream bad(foreign + 16); }), "Invalid pointer - Native error: 30005");
}

TEST(TVRDMemoryStream, SizeBeyondTheLargestBlockIsRefusedByTheMemoryManager) {
    TVRDMemoryStream s;
    Put(s, "abc");
    // One byte written here would need a size of INT32_MAX + 1 = 2147483648.
    s.Seek(int64_t(INT32_MAX), rtl::soFromBeginning);
    try {
        s.Write("x", 1);
        FAIL();
    } catch (const EVRDException& e) {
        EXPECT_EQ(e.NativeError, 30014);
    }
    // The refusal comes before anything in the stream changes, so the old three bytes and the size
    // are intact.
    EXPECT_EQ(Content(s), "abc");
}

// ---- Stream routines ---------------------------------------------------------

TEST(StreamRoutines, ShortTransfersRaiseWithTheCallersCode) {
    // Holds at most 3 bytes. With "ab" in it, a write of 4 at position 2 takes just 1. The message
    // gives the position from before the transfer but the size from after it, hence 2 and 3.
    LimitedStream full(3);
    Put(full, "ab");
    EXPECT_EQ(ErrorOf([&] { SaveDataToStream("wxyz", 4, full, 10398); }),
              "Cannot write to stream. Position = 2, Stream size = 3, Block size = 4, Bytes Write = 1 - Native error: 10398");
    TVRDMemoryStream source;
    Put(source, "0123456789");
    source.Seek(7, rtl::soFromBeginning);
    char buf[8];
    EXPECT_EQ(ErrorOf([&] { LoadDataFromStream(buf, 5, source, 10402); }),
              "Cannot read from stream. Position = 7, Stream size = 10, Block size = 5, Bytes Read = 3 - Native error: 10402");
    // The same read from position 2 finds its 5 bytes, so the code passed in goes unused.
    source.Seek(2, rtl::soFromBeginning);
    EXPECT_EQ(ErrorOf([&] { LoadDataFromStream(buf, 5, source, 1); }), "no error");
    EXPECT_EQ(std::string(buf, 5), "23456");
    // The stream is full, but writing 0 of 0 bytes is not a short transfer.
    EXPECT_EQ(ErrorOf([&] { SaveDataToStream("", 0, full, 1); }), "no error");
}

TEST(StreamRoutines, SetStreamPositionChecksWhereTheStreamLands) {
    files::MemoryFileSystem fs;
    files::ScopedFileSystem swap(fs);
    TVRDFileStream f("f", false, TVRDFileStream::kCreateMode);
    Put(f, "0123456789");
    f.Seek(3, rtl::soFromBeginning);
    // The seek to -1 fails and leaves the file at 3, which is the position the message reports.
    EXPECT_EQ(ErrorOf([&] { SetStreamPosition(f, 10141, -1); }),
              "Cannot set stream position to -1. Position = 3, Size = 10 - Native error: 10141");
    EXPECT_EQ(ErrorOf([&] { SetStreamPosition(f, 10141, 12); }), "no error") << "a file may be positioned past its end";
    EXPECT_EQ(f.GetPosition(), 12);
}

// ---- Block-wise copies -----------------------------------------------------

TEST(TVRDStream, SaveToStreamCopiesEverythingAtTheDestinationsPosition) {
    TVRDMemoryStream source, dest;
    Put(source, "0123456789");
    // Neither this position nor the blocks decide what is copied: the source is always copied from
    // its first byte and then returned to 6.
    source.Seek(6, rtl::soFromBeginning);
    Put(dest, "head:");
    dest.Seek(2, rtl::soFromBeginning);
    source.BlockSize = 4;
    std::vector<double> progress;
    source.OnProgress = [&](TVRDStream& sender, double percent) {
        EXPECT_EQ(&sender, &source);
        progress.push_back(percent);
    };
    source.SaveToStream(dest);
    EXPECT_EQ(Content(dest), "he0123456789");
    EXPECT_EQ(source.GetPosition(), 6);
    EXPECT_EQ(dest.GetPosition(), 2);
    // Ten bytes in blocks of 4 go as 4, 4 and 2. Progress is reported once before the first block,
    // after each block, and once more at the end, so 100 comes twice.
    EXPECT_EQ(progress, (std::vector<double>{0, 40, 80, 100, 100}));
}

TEST(TVRDStream, LoadFromStreamPartMakesAnExactCopyOfTheRange) {
    struct Case {
        int64_t count, start;
        const char* content;
    } cases[] = {{10, 0, "0123456789"}, {4, 3, "3456"}, {0, 5, ""}, {3, 7, "789"}, {1, 9, "9"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " from " << c.start);
        TVRDMemoryStream source, dest;
        Put(source, "0123456789");
        source.Seek(2, rtl::soFromBeginning);
        Put(dest, "old content");
        dest.Seek(4, rtl::soFromBeginning);
        // The block size and the progress handler used are those of the stream the method is
        // called on, here the destination; for SaveToStream they are the source's.
        dest.BlockSize = 3;
        dest.LoadFromStreamPart(source, c.count, c.start);
        // The destination is replaced, not overwritten in place: the 11 old bytes vanish even when
        // the range is shorter, and a count of 0 leaves it empty.
        EXPECT_EQ(Content(dest), c.content);
        EXPECT_EQ(source.GetPosition(), 2);
        EXPECT_EQ(dest.GetPosition(), 4) << "this stream's old position comes back too";
    }
    TVRDMemoryStream source, dest;
    Put(source, "abc");
    dest.LoadFromStream(source);
    EXPECT_EQ(Content(dest), "abc");
}

TEST(TVRDStream, LoadFromStreamPartReportsProgressBySourcePosition) {
    TVRDMemoryStream source, dest;
    Put(source, "0123456789");
    dest.BlockSize = 4;
    std::vector<double> progress;
    dest.OnProgress = [&](TVRDStream&, double percent) { progress.push_back(percent); };
    dest.LoadFromStreamPart(source, 5, 2);
    // Percentages are the source's position over its full size, not the share of the range copied.
    // From 2, the blocks of 4 and 1 end at 6 and 7 of 10 bytes, giving 60 and 70; the closing
    // report is 100 regardless.
    EXPECT_EQ(progress, (std::vector<double>{0, 60, 70, 100}));
}

TEST(TVRDStream, FailedCopiesRaiseTheirStepsCode) {
    TVRDMemoryStream source;
    Put(source, "0123456789");
    {
        // A block size of 0 is refused before any copying, with separate codes for saving and
        // loading.
        TVRDMemoryStream zero;
        zero.BlockSize = 0;
        EXPECT_EQ(ErrorOf([&] { zero.SaveToStream(source); }), "Stream block size = 0 is not allowed - Native error: 10418");
        EXPECT_EQ(ErrorOf([&] { zero.LoadFromStream(source); }), "Stream block size = 0 is not allowed - Native error: 10419");
    }
    {
        // The first block of 4 fits; the second finds room for 2. Each direction has its own
        // codes: saving raises 10146 for a short read and 10147 for a short write, loading 10148
        // and 10149.
        LimitedStream dest(6);
        source.BlockSize = 4;
        EXPECT_EQ(ErrorOf([&] { source.SaveToStream(dest); }),
                  "Cannot write to stream. Position = 4, Stream size = 6, Block size = 4, Bytes Write = 2 - Native error: 10147");
        // Positions are put back only after a whole copy. Two blocks of 4 had been read when the
        // write fell short.
        EXPECT_EQ(source.GetPosition(), 8) << "positions stay where the failure happened";
    }
    {
        LimitedStream self(5);
        self.BlockSize = 4;
        EXPECT_EQ(ErrorOf([&] { self.LoadFromStream(source); }),
                  "Cannot write to stream. Position = 4, Stream size = 5, Block size = 4, Bytes Write = 1 - Native error: 10149");
    }
    {
        TVRDMemoryStream dest;
        dest.BlockSize = 4;
        // The range 4 to 12 runs past the 10 bytes of the source: the first block ends at 8, and
        // the second gets 2 of its 4 bytes.
        EXPECT_EQ(ErrorOf([&] { dest.LoadFromStreamPart(source, 8, 4); }),
                  "Cannot read from stream. Position = 8, Stream size = 10, Block size = 4, Bytes Read = 2 - Native error: 10148");
    }
    {
        // A source that reads short: SaveToStream of a file stream whose
        // file was cut behind its back.
        files::MemoryFileSystem fs;
        files::ScopedFileSystem swap(fs);
        TVRDFileStream f("f", false, TVRDFileStream::kCreateMode);
        Put(f, "0123456789");
        TVRDMemoryStream dest;
        // The report at 0 percent leaves the file alone. The one after the first block cuts it to
        // 5 bytes through the handle, so the next block, at position 4, finds a single byte.
        f.OnProgress = [&](TVRDStream&, double percent) {
            if (percent > 0) f.Handle()->SetSize(5);
        };
        f.BlockSize = 4;
        EXPECT_EQ(ErrorOf([&] { f.SaveToStream(dest); }),
                  "Cannot read from stream. Position = 4, Stream size = 5, Block size = 4, Bytes Read = 1 - Native error: 10146");
    }
}

TEST(TVRDStream, LoadFromAStartTheSourceCannotReachIsAShortRead) {
    files::MemoryFileSystem fs;
    files::ScopedFileSystem swap(fs);
    TVRDFileStream f("f", false, TVRDFileStream::kCreateMode);
    Put(f, "0123456789");
    TVRDMemoryStream dest;
    Put(dest, "kept");
    // A file can't be moved to -2, so it stays at 10, where Put left it, and the first read gets 0
    // bytes. That happens before the destination is touched, so its content survives.
    EXPECT_EQ(ErrorOf([&] { dest.LoadFromStreamPart(f, 4, -2); }),
              "Cannot read from stream. Position = 10, Stream size = 10, Block size = 4, Bytes Read = 0 - Native error: 10148");
    EXPECT_EQ(Content(dest), "kept");
}

// ---- File stream -----------------------------------------------------------

class TVRDFileStreamTest : public testing::Test {
protected:
    // Must be declared before swap_, which refers to it: members are built in this order and
    // destroyed in reverse.
    files::MemoryFileSystem fs_;
    files::ScopedFileSystem swap_{fs_};
};

TEST_F(TVRDFileStreamTest, CreatedFileIsReadBackThroughAnOpenMode) {
    {
        TVRDFileStream f("data", false, TVRDFileStream::kCreateMode);
        EXPECT_EQ(f.BlockSize, 102400);
        // The create mode is reported back as it was passed, as the value 0xFFFF.
        EXPECT_EQ(f.Mode(), 0xFFFF);
        Put(f, "hello world");
        EXPECT_EQ(f.GetSize(), 11);
    }
    TVRDFileStream r("data", false, files::fmOpenRead | files::fmShareDenyNone);
    EXPECT_EQ(Content(r), "hello world");
    EXPECT_EQ(r.Write("x", 1), 0) << "a failed write counts as 0 bytes";
    r.Seek(-5, rtl::soFromEnd);
    char buf[8];
    EXPECT_EQ(r.Read(buf, 8), 5);
    EXPECT_EQ(std::string(buf, 5), "world");
    EXPECT_EQ(r.Read(buf, 8), 0);
    // Unlike the memory stream, which answers an unknown origin with its current position, a file
    // stream returns -1. The position stays where it was in both.
    EXPECT_EQ(r.Seek(1, 7), -1) << "an unknown origin";
    EXPECT_EQ(r.GetPosition(), 11);
}

TEST_F(TVRDFileStreamTest, SetSizeKeepsThePositionUnlessItIsCutOff) {
    struct Case {
        int64_t newSize, position;
    } cases[] = {{4, 4}, {10, 10}, {20, 10}, {0, 0}};
    // The file has 12 bytes and the position is 10. A cut to 4 or 0 pulls the position to the new
    // end, a cut to exactly 10 leaves it there, and growing to 20 doesn't move it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.newSize);
        TVRDFileStream f("data", false, TVRDFileStream::kCreateMode);
        Put(f, "0123456789AB");
        f.Seek(10, rtl::soFromBeginning);
        f.SetSize(c.newSize);
        EXPECT_EQ(f.GetSize(), c.newSize);
        EXPECT_EQ(f.GetPosition(), c.position);
    }
    TVRDFileStream r("data", false, files::fmOpenRead);
    // A failed resize raises, whereas a failed write on such a read-only stream just returns 0.
    EXPECT_THROW(r.SetSize(3), rtl::EOSError);
}

TEST_F(TVRDFileStreamTest, OpenAndCreateFailuresNameTheFile) {
    EXPECT_EQ(ErrorOf([&] { TVRDFileStream f("missing", false, files::fmOpenRead); }),
              "Cannot open file. FileName = missing, Mode = 0 - Native error: 10105");
    EXPECT_EQ(ErrorOf([&] { TVRDFileStream f("", false, TVRDFileStream::kCreateMode); }),
              "Cannot create file. FileName =  - Native error: 10104");
    // Stays open to the end of the test, since the refusal below depends on this handle still
    // existing.
    TVRDFileStream holder("data", false, TVRDFileStream::kCreateMode);
    EXPECT_EQ(ErrorOf([&] { TVRDFileStream f("data", false, files::fmOpenRead | files::fmShareDenyNone); }),
              "Cannot open file. FileName = data, Mode = 64 - Native error: 10105")
        << "the creating handle shares nothing";
    EXPECT_EQ(ErrorOf([&] { TVRDFileStream f("data", false, 3); }),
              "Cannot open file. FileName = data, Mode = 3 - Native error: 10105");
}

TEST_F(TVRDFileStreamTest, TemporaryFileLosesItsNameAtOnce) {
    // The name is gone from the file system as soon as the stream is made, but the open handle
    // keeps the data readable and writable.
    TVRDFileStream f("scratch", true, TVRDFileStream::kCreateMode);
    EXPECT_TRUE(f.IsTemporary());
    EXPECT_FALSE(fs_.Exists("scratch"));
    Put(f, "still works");
    EXPECT_EQ(Content(f), "still works");
}

TEST(TVRDFileStream, CreateInAMissingFolderFails) {
    // A plain TEST without the fixture, so no memory file system is swapped in here.
    EXPECT_EQ(ErrorOf([&] { TVRDFileStream f("/nonexistent-vrd-folder/x.dat", false, 0xFFFF); }),
              "Cannot create file. FileName = /nonexistent-vrd-folder/x.dat - Native error: 10104");
}

TEST(GetTemporaryFileName, MakesANewEmptyVrdFile) {
    test::TempDir dir;
    ScopedTmpDir tmp(dir.Path().string());
    // The call creates the file as well as choosing its name, so whoever calls it has to get rid
    // of the file.
    std::string name = GetTemporaryFileName();
    EXPECT_EQ(std::filesystem::path(name).parent_path(), dir.Path());
    EXPECT_EQ(std::filesystem::path(name).filename().string().substr(0, 3), "VRD");
    EXPECT_TRUE(std::filesystem::exists(name));
    {
        // Creating over the existing file as a temporary one removes the name, which is what
        // leaves the folder empty at the end.
        TVRDFileStream f(name, true, TVRDFileStream::kCreateMode);
        EXPECT_FALSE(std::filesystem::exists(name));
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

// ---- Temporary stream --------------------------------------------------------

class TVRDTemporaryStreamTest : public testing::Test {
protected:
    // Declared first because tmp_ takes its path; on destruction $TMPDIR is restored before this
    // folder object goes.
    test::TempDir dir_;
    ScopedTmpDir tmp_{dir_.Path().string()};
};

TEST_F(TVRDTemporaryStreamTest, MovesToAFileOnlyPastTheThreshold) {
    const std::string data = Pattern(TVRDTemporaryStream::kThreshold + 1);
    for (bool memoryOnly : {false, true}) {
        SCOPED_TRACE(memoryOnly);
        TVRDTemporaryStream s(memoryOnly);
        EXPECT_EQ(s.BlockSize, 102400);
        EXPECT_EQ(s.Threshold(), 1048576);
        // Exactly kThreshold bytes, 1048576, still stay in memory; the single byte written next is
        // what forces the move, unless the stream is memory-only.
        ASSERT_EQ(s.Write(data.data(), TVRDTemporaryStream::kThreshold), TVRDTemporaryStream::kThreshold);
        EXPECT_TRUE(s.InMemory());
        EXPECT_EQ(s.TempFileName(), "");
        ASSERT_EQ(s.Write(data.data() + TVRDTemporaryStream::kThreshold, 1), 1);
        EXPECT_EQ(s.InMemory(), memoryOnly);
        EXPECT_EQ(s.FileStream() != nullptr, !memoryOnly);
        EXPECT_EQ(s.MemoryStream() != nullptr, memoryOnly);
        EXPECT_EQ(s.GetPosition(), int64_t(data.size()));
        // Compared inside EXPECT_TRUE, so that a mismatch doesn't print a megabyte of bytes.
        EXPECT_TRUE(Content(s) == data) << "content survives the move byte for byte";
        if (!memoryOnly) {
            EXPECT_EQ(std::filesystem::path(s.TempFileName()).parent_path(), dir_.Path());
            EXPECT_TRUE(std::filesystem::is_empty(dir_.Path())) << "the file has no name in the folder";
        }
    }
}

TEST_F(TVRDTemporaryStreamTest, TheMoveKeepsThePositionAndHappensOnce) {
    TVRDTemporaryStream s;
    std::string data = Pattern(TVRDTemporaryStream::kThreshold);
    Put(s, data);
    s.Seek(10, rtl::soFromBeginning);
    // The byte at 10 is merely overwritten and the size stays 1048576, yet 1048576 + 1 is over the
    // threshold, so the stream moves to a file.
    Put(s, "X");  // size + count passes the threshold, whatever the position
    ASSERT_FALSE(s.InMemory());
    EXPECT_EQ(s.GetSize(), int64_t(data.size()));
    EXPECT_EQ(s.GetPosition(), 11);
    data[10] = 'X';
    EXPECT_TRUE(Content(s) == data);
    // Also pulls the position from 11 back to 3, so "yz" lands right after the three bytes kept.
    s.SetSize(3);
    Put(s, "yz");
    EXPECT_FALSE(s.InMemory()) << "a temporary stream never moves back";
    EXPECT_EQ(Content(s), data.substr(0, 3) + "yz");
}

TEST_F(TVRDTemporaryStreamTest, FailingToMakeTheFileLeavesTheContentInMemory) {
    // Overrides the fixture's $TMPDIR for this test with a folder in which no file can be made.
    ScopedTmpDir missing("/nonexistent-vrd-folder");
    TVRDTemporaryStream s;
    std::string data = Pattern(1000);
    Put(s, data);
    std::string big(TVRDTemporaryStream::kThreshold, 'b');
    // 1000 + 1048576 bytes are over the threshold, so the file is attempted before any of the new
    // bytes are stored. Its failure reaches the caller, and the stream still holds only the first
    // 1000.
    EXPECT_EQ(ErrorOf([&] { s.Write(big.data(), big.size()); }), "Cannot create file. FileName =  - Native error: 10104");
    EXPECT_TRUE(s.InMemory());
    EXPECT_EQ(Content(s), data);
}

[[noreturn]] void ThrowUnhandled() { throw std::runtime_error("unhandled"); }

// The file must not outlive the process, even one that ends by an exception
// nobody catches.
TEST_F(TVRDTemporaryStreamTest, NoFileIsLeftWhenTheProcessDiesOfAnException) {
    // The default (fork) style: the child shares this test's $TMPDIR.
    // noexcept: the exception ends the process through std::terminate, as
    // one escaping main would, instead of being caught by the test framework.
    auto spillAndDie = []() noexcept {
        // Never deleted, so no destructor can tidy up the file; only its missing name keeps it
        // from outliving the process.
        auto* s = new TVRDTemporaryStream();
        std::string big(TVRDTemporaryStream::kThreshold + 10, 'z');
        s->Write(big.data(), big.size());
        // Printed only if the stream really moved to a file and the folder already looks empty.
        // EXPECT_DEATH matches this text on stderr, so a child that dies without having spilled
        // fails the test.
        if (!s->InMemory() && std::filesystem::is_empty(files::PosixFileSystem::TemporaryFolder())) std::cerr << "spilled ";
        ThrowUnhandled();
    };
    EXPECT_DEATH(spillAndDie(), "spilled");
    // Looked at from the parent, after the child has ended.
    EXPECT_TRUE(std::filesystem::is_empty(dir_.Path()));
}

}  // namespace
}  // namespace vrd
