// Memory, read-only and file streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/stream.h"
#include "support/test_support.h"

using namespace platform;

TEST(Stream, MemoryStreamReadWriteSeek) {
    TMemoryStream s;
    s.WriteBuffer("abcdef", 6);
    EXPECT_EQ(s.Position(), 6);
    // Seek returns the new absolute position: size 6 minus 2 is 4, which leaves two bytes to read.
    EXPECT_EQ(s.Seek(-2, TSeekOrigin::soEnd), 4);
    char buf[8] = {};
    EXPECT_EQ(s.Read(buf, 8), 2);  // short read at the end
    EXPECT_EQ(std::string(buf, 2), "ef");
    EXPECT_EQ(s.Read(buf, 8), 0);
    // Writing past the end fills the gap with zeros.
    s.Seek(2, TSeekOrigin::soCurrent);
    // The position is now 8 in a stream of 6 bytes. Moving there changes nothing by itself; the
    // write lands at index 8 and the size becomes 9.
    s.WriteByte('z');
    EXPECT_EQ(s.Bytes(), (std::vector<std::uint8_t>{'a', 'b', 'c', 'd', 'e', 'f', 0, 0, 'z'}));
    s.SetSize(3);
    // Shrinking pulls the position back from 9 to the new end.
    EXPECT_EQ(s.Position(), 3);
    EXPECT_EQ(s.Size(), 3);
}

TEST(Stream, ErrorsCarryTheirTexts) {
    TMemoryStream s;
    s.WriteBuffer("ab", 2);
    s.SetPosition(0);
    char buf[4];
    try {
        // Unlike Read, which may return fewer bytes, ReadBuffer raises when it cannot deliver them
        // all; here 3 are wanted and 2 exist.
        s.ReadBuffer(buf, 3);
        ADD_FAILURE();
    } catch (const EReadError& e) {
        EXPECT_STREQ(e.what(), "Stream read error");
    }
    try {
        s.Seek(-1, TSeekOrigin::soBeginning);
        ADD_FAILURE();
    } catch (const EStreamError& e) {
        EXPECT_STREQ(e.what(), "Invalid stream operation");
    }
    EXPECT_THROW(s.SetSize(-1), EStreamError);
    TMemoryStream target;
    EXPECT_THROW(target.CopyFrom(s, -5), EStreamError);  // not a huge buffer
    TReadOnlyMemoryStream ro("xy", 2);
    EXPECT_THROW(ro.WriteByte(1), EWriteError);
    // The refused write has not moved the position, so the first byte is still next.
    EXPECT_EQ(ro.ReadByte(), 'x');
}

TEST(Stream, CopyFromZeroCopiesTheWholeSource) {
    TMemoryStream source;
    source.WriteBuffer("hello", 5);  // left at its end
    TMemoryStream target;
    // A count of 0 rewinds the source first; otherwise nothing would be left to copy from its end.
    EXPECT_EQ(target.CopyFrom(source, 0), 5);
    EXPECT_EQ(std::string(target.Bytes().begin(), target.Bytes().end()), "hello");
    source.SetPosition(1);
    // With a count, copying starts at the source's current position: 3 bytes from index 1 are
    // "ell".
    EXPECT_EQ(target.CopyFrom(source, 3), 3);
    EXPECT_EQ(std::string(target.Bytes().begin(), target.Bytes().end()), "helloell");
    // The source now stands at 4 of 5, so only one byte is left.
    EXPECT_THROW(target.CopyFrom(source, 5), EReadError);
}

TEST(Stream, FileStreams) {
    auto dir = testsupport::TempDir();
    std::string name = (dir / "data.bin").string();
    {
        // The block closes the file before it is opened again for reading.
        TFileStream f(name, fmCreate | 0x0010);  // with a sharing flag
        f.WriteBuffer("0123456789", 10);
        f.SetSize(4);
        // The position was 10 after the write and is cut to the new size.
        EXPECT_EQ(f.Position(), 4);
    }
    {
        TFileStream f(name, fmOpenRead);
        EXPECT_EQ(f.Size(), 4);
        EXPECT_EQ(f.ReadByte(), '0');
        EXPECT_EQ(f.Seek(-1, TSeekOrigin::soEnd), 3);
        EXPECT_EQ(f.ReadByte(), '3');
    }
    TMemoryStream m;
    m.LoadFromFile(name);
    EXPECT_EQ(m.Size(), 4);
    m.SaveToFile((dir / "copy.bin").string());
    EXPECT_EQ(testsupport::ReadFile(dir / "copy.bin").size(), 4u);

    const std::string missing = (dir / "missing.bin").string();
    try {
        TFileStream f(missing, fmOpenRead);
        ADD_FAILURE();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Cannot open file " + missing);
    }
    try {
        // Creating a file does not create the folder it should go in.
        TFileStream f((dir / "no" / "such.bin").string(), fmCreate);
        ADD_FAILURE();
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Cannot create file " + (dir / "no" / "such.bin").string());
    }
    EXPECT_THROW(TFileStream(dir.string(), fmOpenRead), EFOpenError);  // a folder
}
