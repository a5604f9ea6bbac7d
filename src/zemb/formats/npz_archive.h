// NumPy's .npz archives as numpy.savez writes them (a zip of stored .npy members), read through libzip.
// Used by the replay of recorded frames; only what those files need is supported: C-ordered float64
// and uint8 arrays with the header NumPy writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct zip;

namespace zemb {

// The header of one .npy member: its dtype as NumPy spells it ("<f8", "|u1"), its shape, and the bytes
// of data that follow it.
struct NpyArray {
    std::string dtype;
    std::vector<std::size_t> shape;
    std::size_t data_bytes = 0;
};

class NpzArchive {
public:
    // Opens the archive at `path`; null with `fault` set ("not a zip archive") when it cannot be read.
    static std::unique_ptr<NpzArchive> open(const std::string& path, std::string& fault);
    ~NpzArchive();
    NpzArchive(const NpzArchive&) = delete;
    NpzArchive& operator=(const NpzArchive&) = delete;

    // The arrays' names (member names without ".npy"), in archive order.
    const std::vector<std::string>& names() const { return names_; }
    bool has(const std::string& name) const;

    // The header of array `name`; "" or the fault. A Fortran-ordered array is a fault.
    std::string header(const std::string& name, NpyArray& array);
    // Reads array `name` (whose header is `array`) into `out`, exactly array.data_bytes, then checks the
    // member's CRC-32. "" or the fault; `out` may be partly written on a fault.
    std::string read(const std::string& name, const NpyArray& array, void* out);
    // A digest of the members' names, sizes and CRC-32s: a file replaced by another shows as another
    // digest, whatever its size.
    std::uint64_t digest();
    // Reads every member to its end, so that a damaged member (bad CRC-32, short data) shows now. "" or
    // the first fault, naming the member.
    std::string verify();

private:
    explicit NpzArchive(zip* archive);
    zip* archive_;
    std::vector<std::string> names_;
};

}  // namespace zemb
