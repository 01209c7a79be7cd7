/*
 * Gives byte streams over memory and over C stdio files one common behaviour. The base class
 * builds its sizing, exact reads and writes and copying on Read, Write and Seek, and turns a short
 * count into an exception. The memory streams keep a position beside their bytes, and that
 * position may lie past the end: reads there yield nothing, and a write to the growable one fills
 * the gap.
 */
#include "platform/stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/exceptions.h"

namespace platform {

std::int64_t TStream::Position() { return Seek(0, TSeekOrigin::soCurrent); }

// Measured by seeking to the end, so the current position has to be taken first and restored
// afterwards.
std::int64_t TStream::Size() {
    std::int64_t pos = Seek(0, TSeekOrigin::soCurrent);
    std::int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return size;
}

void TStream::SetSize(std::int64_t) { throw EStreamError(msg::InvalidStreamOperation); }

// Read may answer fewer bytes than asked; here that is an error, though the bytes it did get are
// already consumed. A count of 0 never reaches Read, so the buffer may then be null, as for an
// empty vector.
void TStream::ReadBuffer(void* buffer, std::int64_t count) {
    if (count < 0 || (count > 0 && Read(buffer, count) != count)) throw EReadError(msg::ReadError);
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
    if (count < 0 || (count > 0 && Write(buffer, count) != count)) throw EWriteError(msg::WriteError);
}

std::uint8_t TStream::ReadByte() {
    std::uint8_t b = 0;
    ReadBuffer(&b, 1);
    return b;
}

// A count of 0 means the whole source from its beginning, not nothing; any other count starts at
// the source's current position.
std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
    if (count < 0) throw EStreamError(msg::InvalidStreamOperation);
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    std::int64_t total = count;
    // Copies in pieces of at most 65536 bytes: 150000 bytes go as 65536, 65536 and 18928. An empty
    // source gives an empty buffer and skips the loop.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 16)));
    while (count > 0) {
        std::int64_t n = std::min<std::int64_t>(count, static_cast<std::int64_t>(buffer.size()));
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        count -= n;
    }
    return total;
}

// ---- TMemoryStream

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
    // After a seek past the end the unsigned subtraction below would wrap round, so that case
    // leaves here.
    if (count <= 0 || pos_ >= data_.size()) return 0;
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), data_.size() - pos_);
    std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    return static_cast<std::int64_t>(n);
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
    if (count <= 0) return 0;
    std::size_t n = static_cast<std::size_t>(count);
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    try {
        if (pos_ == data_.size()) {
            // Appending, the common case: no zero fill before the copy.
            data_.insert(data_.end(), bytes, bytes + n);
            pos_ += n;
            return count;
        }
        // A write past the end zero-fills the gap: with 10 bytes held and the position at 14,
        // writing 4 grows the data to 18 and bytes 10 to 13 become zero. A write inside the data
        // overwrites without growing it.
        if (pos_ + n > data_.size()) data_.resize(pos_ + n);
    } catch (const std::exception&) {  // bad_alloc, or length_error after a wild seek
        throw EOutOfMemory(msg::OutOfMemory);
    }
    std::memcpy(data_.data() + pos_, bytes, n);
    pos_ += n;
    return count;
}

namespace {
// Only positions before the start are refused; beyond the end is allowed. With size 100, offset
// -10 from the end gives 90.
std::int64_t NewPosition(std::int64_t current, std::int64_t size, std::int64_t offset, TSeekOrigin origin) {
    std::int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? current : size;
    std::int64_t pos = base + offset;
    if (pos < 0) throw EStreamError(msg::InvalidStreamOperation);
    return pos;
}
}  // namespace

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    pos_ = static_cast<std::size_t>(NewPosition(static_cast<std::int64_t>(pos_), Size(), offset, origin));
    return static_cast<std::int64_t>(pos_);
}

void TMemoryStream::SetSize(std::int64_t newSize) {
    if (newSize < 0) throw EStreamError(msg::InvalidStreamOperation);
    try {
        data_.resize(static_cast<std::size_t>(newSize));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(msg::OutOfMemory);
    }
    // Shrinking pulls the position back to the new end; growing leaves it where it was.
    pos_ = std::min(pos_, data_.size());
}

std::vector<std::uint8_t> TMemoryStream::TakeBytes() {
    // The bytes are moved out, not copied, so the position must return to 0 with the emptied
    // stream.
    pos_ = 0;
    return std::move(data_);
}

void TMemoryStream::Clear() {
    data_.clear();
    pos_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    TFileStream file(fileName, fmOpenRead);
    std::int64_t size = file.Size();
    SetSize(size);
    // SetSize keeps a position that still fits, so loading has to rewind explicitly.
    pos_ = 0;
    file.ReadBuffer(data_.data(), size);
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
    TFileStream file(fileName, fmCreate);
    file.WriteBuffer(data_.data(), Size());
}

// ---- TReadOnlyMemoryStream

std::int64_t TReadOnlyMemoryStream::Read(void* buffer, std::int64_t count) {
    if (count <= 0 || pos_ >= size_) return 0;
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), size_ - pos_);
    std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return static_cast<std::int64_t>(n);
}

std::int64_t TReadOnlyMemoryStream::Write(const void*, std::int64_t) { throw EWriteError(msg::WriteError); }

std::int64_t TReadOnlyMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    pos_ = static_cast<std::size_t>(NewPosition(static_cast<std::int64_t>(pos_), Size(), offset, origin));
    return static_cast<std::int64_t>(pos_);
}

// ---- TFileStream

TFileStream::TFileStream(const std::string& fileName, unsigned mode) : fileName_(fileName) {
    // fmCreate may come combined with sharing flags.
    if ((mode & fmCreate) == fmCreate) {
        // Empties an existing file, and lets the new one be read back as well as written.
        file_ = std::fopen(fileName.c_str(), "w+b");
        if (!file_) throw EFCreateError(Format(msg::FCreateError, fileName));
        return;
    }
    // The low two bits select the access. Both writing modes use "r+b", which needs an existing
    // file and keeps its contents, where "wb" would empty it.
    const char* how = (mode & 3) == fmOpenWrite || (mode & 3) == fmOpenReadWrite ? "r+b" : "rb";
    file_ = std::fopen(fileName.c_str(), how);
    if (!file_) throw EFOpenError(Format(msg::FOpenError, fileName));
    // A folder opens for reading here but yields no bytes: refuse it as the
    // desktop platform does.
    struct stat info {};
    if (fstat(fileno(file_), &info) != 0 || S_ISDIR(info.st_mode)) {
        // The destructor does not run when a constructor throws, so the file is closed here.
        std::fclose(file_);
        file_ = nullptr;
        throw EFOpenError(Format(msg::FOpenError, fileName));
    }
}

TFileStream::~TFileStream() {
    if (file_) std::fclose(file_);
}

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
    if (count <= 0) return 0;
    return static_cast<std::int64_t>(std::fread(buffer, 1, static_cast<std::size_t>(count), file_));
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
    if (count <= 0) return 0;
    return static_cast<std::int64_t>(std::fwrite(buffer, 1, static_cast<std::size_t>(count), file_));
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET : origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
    // A plain position query, as Position() makes, is answered without moving anything.
    if (offset == 0 && whence == SEEK_CUR) return static_cast<std::int64_t>(ftello(file_));
    if (fseeko(file_, static_cast<off_t>(offset), whence) != 0) throw EStreamError(msg::InvalidStreamOperation);
    return static_cast<std::int64_t>(ftello(file_));
}

void TFileStream::SetSize(std::int64_t newSize) {
    // Buffered writes must reach the file before it is cut; flushed later, they could lengthen it
    // again.
    std::fflush(file_);
    if (newSize < 0 || ftruncate(fileno(file_), static_cast<off_t>(newSize)) != 0)
        throw EStreamError(msg::InvalidStreamOperation);
    // ftruncate leaves the file position alone. After cutting 100 bytes to 40 with the position at
    // 80, it moves to 40, so the next write continues at the new end instead of leaving a gap.
    if (Position() > newSize) Seek(newSize, TSeekOrigin::soBeginning);
}

}  // namespace platform
