// The sub-block writer: how written bytes are cut into data sub-blocks, and
// the stream operations it refuses.
#include <gtest/gtest.h>

#include "gif/format/gif_encoder.h"
#include "platform/exceptions.h"
#include "tests/gif/format/test_codec_support.h"

namespace {

using codectest::Bytes;

// Writes data through a TGIFWriter, once in pieces and once byte by byte, and parses the target
// back to check that both ways cut it into the same sub-blocks of at most 255 bytes. A partly
// filled last block reaches the target only when the writer is destroyed, so the writer lives in
// an inner scope and the target must outlive it. The other tests expect stream errors for reading,
// seeking and asking the size, and for a target that takes no bytes.
TEST(SubBlockWriter, CutsIntoFullBlocksAndNeverAnEmptyOne) {
    struct Case {
        std::size_t bytes;
        std::vector<std::size_t> blocks;
    } cases[] = {
        {300, {255, 45}}, {255, {255}}, {256, {255, 1}}, {510, {255, 255}}, {1, {1}}, {0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes");
        Bytes data(c.bytes);
        // Neighbouring bytes differ and the values repeat only after 256, so a lost or swapped
        // byte shows in codeStream.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
        platform::TMemoryStream target;
        for (bool oneByOne : {false, true}) {
            target.Clear();
            {
                gif::TGIFWriter writer(&target);
                if (oneByOne) {
                    for (std::uint8_t b : data) writer.PutByte(b);
                } else {
                    // Uneven pieces, so the 256-byte boundary falls inside a write.
                    for (std::size_t at = 0; at < data.size(); at += 100)
                        EXPECT_EQ(writer.Write(data.data() + at,
                                               static_cast<std::int64_t>(std::min<std::size_t>(100, data.size() - at))),
                                  static_cast<std::int64_t>(std::min<std::size_t>(100, data.size() - at)));
                }
            }  // destruction flushes the last block
            // ParseData reads whole image data, so the blocks get a code size byte in front and
            // the terminator behind.
            Bytes framed{2};
            framed.insert(framed.end(), target.Bytes().begin(), target.Bytes().end());
            framed.push_back(0);
            auto parsed = codectest::ParseData(framed);
            EXPECT_EQ(parsed.blockSizes, c.blocks);
            EXPECT_EQ(parsed.codeStream, data);
            EXPECT_EQ(parsed.length, framed.size()) << "no empty sub-block before the terminator";
        }
    }
}

TEST(SubBlockWriter, RefusesReadingAndSeeking) {
    platform::TMemoryStream target;
    gif::TGIFStream plain(&target);
    gif::TGIFWriter writer(&target);
    std::uint8_t b = 0;
    for (platform::TStream* s : {static_cast<platform::TStream*>(&plain), static_cast<platform::TStream*>(&writer)}) {
        SCOPED_TRACE(s->ClassName());
        EXPECT_THROW(s->Read(&b, 1), platform::EStreamError);
        EXPECT_THROW(s->Seek(0, platform::TSeekOrigin::soBeginning), platform::EStreamError);
        EXPECT_THROW(s->Position(), platform::EStreamError);
        try {
            s->Size();
            ADD_FAILURE() << "Size did not raise";
        } catch (const platform::EStreamError& e) {
            EXPECT_STREQ(e.what(), "Invalid stream operation");
        }
    }
    // The base stream refuses writing as well, which the writer accepts.
    EXPECT_THROW(plain.Write(&b, 1), platform::EStreamError);
}

TEST(SubBlockWriter, ShortTargetWriteRaises) {
    const Bytes backing(16);
    platform::TReadOnlyMemoryStream readOnly(backing.data(), backing.size());
    gif::TGIFWriter writer(&readOnly);
    // 255 bytes fill a block, so the error has to come out of Write itself and not at destruction.
    Bytes data(255, 1);
    EXPECT_THROW(writer.Write(data.data(), 255), platform::EWriteError);
}

}  // namespace
