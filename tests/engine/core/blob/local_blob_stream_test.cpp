/*
 * Checks that a local BLOB stream compresses what is written to it, reports the change, and
 * refuses writes and resizing when opened for reading. Open stacks it on a compressed stream over
 * memory.
 */
#include "engine/core/blob/local_blob_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/engine_error.h"

namespace vrd {
namespace {

using test::NativeErrorOf;

std::unique_ptr<TVRDLocalBLOBStream> Open(uint8_t mode) {
    auto underlying = std::make_unique<TVRDMemoryStream>();
    TVRDBlobDescriptor descriptor;
    // Such small blocks spread the 1000-byte text over 16 of them: 15 full ones and a last one of
    // 40 bytes.
    descriptor.BlockSize = 64;
    descriptor.Algorithm = 1;  // zlib
    descriptor.Mode = 1;
    // The raw pointer is taken before underlying is moved from. Moving the unique_ptr does not
    // move the stream, so the pointer stays valid.
    auto blob = std::make_unique<TVRDCompressedBLOBStream>(underlying.get(), false, true, descriptor);
    return std::make_unique<TVRDLocalBLOBStream>(std::move(blob), std::move(underlying), 3, mode, nullptr);
}

TEST(LocalBLOBStream, WritesGoCompressedAndMarkTheStreamModified) {
    auto stream = Open(TVRDLocalBLOBStream::kOpenWrite);
    EXPECT_FALSE(stream->Modified);
    std::string text(1000, 'a');
    EXPECT_EQ(stream->Write(text.data(), 1000), 1000);
    EXPECT_TRUE(stream->Modified);
    EXPECT_EQ(stream->GetSize(), 1000);
    EXPECT_LT(stream->GetUnderlyingStream()->GetSize(), 1000) << "the underlying stream holds compressed blocks";
    stream->Seek(0, rtl::soFromBeginning);
    std::string back(1000, '\0');
    EXPECT_EQ(stream->Read(back.data(), 1000), 1000);
    EXPECT_EQ(back, text);
    EXPECT_EQ(stream->GetFieldNo(), 3);
}

TEST(LocalBLOBStream, ReadOnlyStreamRefusesChanges) {
    auto stream = Open(TVRDLocalBLOBStream::kOpenRead);
    char byte = 'x';
    EXPECT_EQ(NativeErrorOf([&] { stream->Write(&byte, 1); }), 10116);
    EXPECT_EQ(NativeErrorOf([&] { stream->SetSize(0); }), 10116);
    EXPECT_FALSE(stream->Modified);
}

}  // namespace
}  // namespace vrd
