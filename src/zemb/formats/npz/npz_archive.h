// NumPy's .npz archives as numpy.savez and numpy.savez_compressed write them (a zip of stored or deflated
// .npy members), read after their layout is checked (formats/npz/zip_layout.h). Used by the replay of recorded
// frames; only what those files need is supported: C-ordered float64, float32 and uint8 arrays with the
// header NumPy writes. zemb's Frame.load reads members by the same rules (python/zemb/npy_members.py).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "formats/npz/zip_layout.h"

namespace zemb {

// The header of one .npy member: its dtype as NumPy spells it ("<f8", "<f4", "|u1"), its shape, the bytes
// of data that follow it and the header's own.
struct NpyArray {
    std::string dtype;
    std::vector<std::size_t> shape;
    std::size_t data_bytes = 0;
    std::size_t header_bytes = 0;
};

class NpzArchive {
public:
    // Opens the archive at `path` and checks its layout; null with `fault` set ("damaged: ...") when it
    // cannot be read or is not laid out as NumPy lays out archives.
    static std::unique_ptr<NpzArchive> open(const std::string& path, std::string& fault);
    NpzArchive(const NpzArchive&) = delete;
    NpzArchive& operator=(const NpzArchive&) = delete;

    // The members, in archive order.
    const std::vector<ZipMember>& members() const { return members_; }
    bool has(const std::string& name) const { return find(name) != nullptr; }
    const ZipMember* find(const std::string& name) const;

    // The header of array `name`, read (inflated) alone; "" or the fault.
    std::string header(const std::string& name, NpyArray& array);
    // Reads array `name` (whose header is `array`) into `out`, exactly array.data_bytes, then checks that
    // the member ends there and its CRC-32. "" or the fault; `out` may be partly written on a fault.
    std::string read(const std::string& name, const NpyArray& array, void* out);
    // A digest of the members' names, methods, sizes and CRC-32s: a file replaced by another shows as
    // another digest, whatever its size.
    std::uint64_t digest() const;
    // Reads every member to its end in small pieces, so that a damaged member (bad CRC-32, bad deflate
    // data, a size it does not hold) shows now. "" or the first fault, naming the member.
    std::string verify();

private:
    explicit NpzArchive(std::FILE* file) : file_(file, &std::fclose) {}
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
    std::vector<ZipMember> members_;
};

}  // namespace zemb
