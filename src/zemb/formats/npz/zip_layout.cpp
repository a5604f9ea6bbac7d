/*
 * Checks a zip archive's layout from its records alone, inflating nothing, and lists the members
 * it finds. check starts at the file's last bytes, reads the end record and, where a locator
 * precedes it, the ZIP64 one, and from them finds the central directory. It then walks the entries
 * in order, comparing each with its local header and carrying forward the offset where the next
 * member has to start. A broken rule is thrown as Bad, which read_zip_layout turns into its
 * returned text.
 */
#include "formats/npz/zip_layout.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zemb {
namespace {

constexpr std::uint32_t kFull = 0xFFFFFFFF;  // a 32-bit field whose value is in the ZIP64 extra field
constexpr unsigned kMaxVersion = 63;         // the newest "version needed to extract" zip readers know
constexpr std::size_t kEnd = 22, kLocator = 20, kEnd64 = 56, kCentral = 46, kLocal = 30;
constexpr unsigned kStored = 0, kDeflated = 8;  // the two compression methods numpy.savez* use
constexpr std::uint64_t kMaxRatio = 1032;       // deflate's utmost expansion: 258 bytes from two bits

struct Bad {
    std::string what;
};

// Reads a little-endian number of up to 8 bytes from its last byte down, whatever the machine's
// own order: bytes 34 12 (hex) give 0x12, then 0x12 << 8 | 0x34 = 0x1234.
std::uint64_t le(const unsigned char* p, int bytes) {
    std::uint64_t value = 0;
    for (int k = bytes - 1; k >= 0; --k) value = value << 8 | p[k];
    return value;
}

class File {
public:
    explicit File(std::FILE* file) : file_(file) {
        if (std::fseek(file_, 0, SEEK_END) != 0) throw Bad{"cannot be read"};
        const long end = std::ftell(file_);
        if (end < 0) throw Bad{"cannot be read"};
        size_ = std::uint64_t(end);
    }
    std::uint64_t size() const { return size_; }
    std::vector<unsigned char> read(std::uint64_t at, std::uint64_t count) {
        // Comparing count with size_ - at, once at is known not to exceed size_, avoids a sum that
        // could wrap round. It comes before the vector is made, so no read allocates more than the
        // file's size.
        if (at > size_ || count > size_ - at) throw Bad{"the file ends early"};
        std::vector<unsigned char> data(count);
        if (std::fseek(file_, long(at), SEEK_SET) != 0 || std::fread(data.data(), 1, count, file_) != count)
            throw Bad{"the file ends early"};
        return data;
    }

private:
    std::FILE* file_;
    std::uint64_t size_ = 0;
};

// The extra fields by id; they must fill the extra data exactly, each id once.
std::map<unsigned, std::vector<unsigned char>> extra_fields(const unsigned char* extra, std::size_t length) {
    std::map<unsigned, std::vector<unsigned char>> fields;
    std::size_t at = 0;
    while (at < length) {
        if (at + 4 > length) throw Bad{"an extra field is cut short"};
        const unsigned kind = unsigned(le(extra + at, 2));
        const std::size_t size = std::size_t(le(extra + at + 2, 2));
        // A field is a 2-byte id, a 2-byte length and the data, so one with 8 bytes of data moves
        // at by 12. Without the repeat check a later field would replace an earlier one.
        if (at + 4 + size > length || fields.count(kind)) throw Bad{"an extra field overruns its record or repeats"};
        fields[kind].assign(extra + at + 4, extra + at + 4 + size);
        at += 4 + size;
    }
    return fields;
}

// `values` with each kFull replaced, in order, by the ZIP64 extra field's 64-bit values; the field holds
// exactly those, and is present only when some value needs it.
void zip64(const unsigned char* extra, std::size_t length, std::vector<std::uint64_t>& values) {
    const auto fields = extra_fields(extra, length);
    std::size_t wanted = 0;
    for (std::uint64_t v : values) wanted += v == kFull;
    auto field = fields.find(1);
    // Id 1 is the ZIP64 field. Values {kFull, 500, kFull} make wanted 2, so it must hold 16 bytes:
    // the first 8 go to the first value, the next 8 to the third. This test is what lets the loop
    // below use field whenever it meets a kFull.
    if ((field == fields.end()) != (wanted == 0) || (field != fields.end() && field->second.size() != 8 * wanted))
        throw Bad{"a ZIP64 extra field that does not hold exactly the sizes the record leaves out"};
    std::size_t next = 0;
    for (std::uint64_t& v : values)
        if (v == kFull) v = le(field->second.data() + 8 * next++, 8);
}

bool name_of_array(const std::string& name) {
    if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".npy") != 0) return false;
    for (std::size_t k = 0; k + 4 < name.size(); ++k) {
        const char c = name[k];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

// Throws at the first broken rule, when members may already hold the entries before it;
// read_zip_layout clears them.
void check(File& file, std::vector<ZipMember>& members) {
    const std::uint64_t size = file.size();
    if (size < kEnd) throw Bad{"too short for a zip archive"};
    const std::vector<unsigned char> end = file.read(size - kEnd, kEnd);
    std::uint64_t entries = le(&end[10], 2), directory_size = le(&end[12], 4), directory_at = le(&end[16], 4);
    // Both disk numbers and the comment length must be 0 and the two entry counts equal. A comment
    // would move the record away from the last 22 bytes, where it is looked for.
    if (std::memcmp(end.data(), "PK\x05\x06", 4) != 0 || le(&end[4], 2) || le(&end[6], 2) || le(&end[8], 2) != entries ||
        le(&end[20], 2))
        throw Bad{"no end record without a comment at the end of the file"};
    std::uint64_t directory_end = size - kEnd;
    if (size >= kEnd + kLocator && file.read(size - kEnd - kLocator, 4) == std::vector<unsigned char>{'P', 'K', 6, 7}) {
        const std::vector<unsigned char> locator = file.read(size - kEnd - kLocator, kLocator);
        const std::uint64_t record_at = le(&locator[8], 8);
        // record_at is a 64-bit value from the file, so the room after it is found by subtraction,
        // which cannot wrap here. If it does not fit, record stays empty, and !fits must be tested
        // before record is indexed.
        const bool fits = record_at <= size && size - record_at >= kEnd64;
        const std::vector<unsigned char> record = fits ? file.read(record_at, kEnd64) : std::vector<unsigned char>();
        // The record's own length field leaves out its first 12 bytes, hence 56 - 12 = 44. The
        // last comparison puts the record directly before the locator.
        if (!fits || le(&locator[4], 4) || le(&locator[16], 4) != 1 || std::memcmp(record.data(), "PK\x06\x06", 4) != 0 ||
            le(&record[4], 8) != kEnd64 - 12 || le(&record[16], 4) || le(&record[20], 4) ||
            le(&record[24], 8) != le(&record[32], 8) || record_at + kEnd64 != size - kEnd - kLocator)
            throw Bad{"a ZIP64 end record that is not where its locator says, or not sound"};
        entries = le(&record[32], 8);
        directory_size = le(&record[40], 8);
        directory_at = le(&record[48], 8);
        directory_end = record_at;
    }
    if (directory_at > directory_end || directory_end - directory_at != directory_size)
        throw Bad{"the central directory does not end where its end record begins"};

    const std::vector<unsigned char> directory = file.read(directory_at, directory_size);
    std::size_t at = 0;
    std::uint64_t expected_offset = 0;
    std::set<std::string> names;
    // entries comes from the file and may be huge, but each pass uses up at least 46 bytes of the
    // directory, so too high a count ends in a throw once those run out.
    for (std::uint64_t i = 0; i < entries; ++i) {
        if (at + kCentral > directory.size()) throw Bad{"the central directory ends early"};
        const unsigned char* e = &directory[at];
        const std::size_t name_length = le(e + 28, 2), extra_length = le(e + 30, 2), comment_length = le(e + 32, 2);
        const std::uint64_t flags = le(e + 8, 2);
        // at moves to the next entry first: if that is still within the directory, so are this
        // entry's name and extra data, which are read below.
        at += kCentral + name_length + extra_length + comment_length;
        if (at > directory.size()) throw Bad{"a central directory entry that is not a stored .npy member"};
        const std::string name(reinterpret_cast<const char*>(e + kCentral), name_length);
        const unsigned method = unsigned(le(e + 10, 2));
        if (std::memcmp(e, "PK\x01\x02", 4) != 0 || le(e + 6, 2) > kMaxVersion || (flags != 0 && flags != 0x800) ||
            (method != kStored && method != kDeflated) || comment_length || le(e + 34, 2) || !name_of_array(name))
            throw Bad{"a central directory entry that is not a stored or deflated .npy member"};
        std::vector<std::uint64_t> central{le(e + 24, 4), le(e + 20, 4), le(e + 42, 4)};  // unpacked, packed, offset
        zip64(e + kCentral + name_length, extra_length, central);
        const std::uint64_t unpacked = central[0], packed = central[1], offset = central[2];
        const std::string member = name.substr(0, name.size() - 4);
        if (offset != expected_offset) throw Bad{"member " + member + " is not right after the one before it"};
        // unpacked > kMaxRatio * packed, without the product's overflow
        const bool beyond_deflate = unpacked / kMaxRatio + (unpacked % kMaxRatio != 0) > packed;
        // A stored member's two sizes must be equal. For deflate the quotient is rounded up: with
        // packed 1, unpacked 1032 gives 1 + 0 = 1 and passes, 1033 gives 1 + 1 = 2 and is refused.
        if (method == kStored ? packed != unpacked : beyond_deflate)
            throw Bad{"member " + member + " claims " + std::to_string(unpacked) + " bytes in " + std::to_string(packed) +
                      ", more than " + (method == kStored ? "storing" : "deflate") + " gives"};

        const std::vector<unsigned char> local = file.read(offset, kLocal);
        const std::size_t local_name_length = le(&local[26], 2), local_extra_length = le(&local[28], 2);
        const std::vector<unsigned char> local_name = file.read(offset + kLocal, local_name_length);
        const std::vector<unsigned char> local_extra = file.read(offset + kLocal + local_name_length, local_extra_length);
        // A local header has no offset, so its ZIP64 field is matched against two values instead
        // of three, in the same order.
        std::vector<std::uint64_t> sizes{le(&local[22], 4), le(&local[18], 4)};  // unpacked, packed
        zip64(local_extra.data(), local_extra.size(), sizes);
        // no newer version needed; flags, method, time and date, CRC-32: the same bytes in both headers
        const bool same = std::memcmp(local.data(), "PK\x03\x04", 4) == 0 && le(&local[4], 2) <= le(e + 6, 2) &&
                          std::memcmp(&local[6], e + 8, 12) == 0 &&
                          std::string(local_name.begin(), local_name.end()) == name && sizes[0] == unpacked &&
                          sizes[1] == packed;
        if (!same) throw Bad{"member " + member + "'s local header disagrees with the central directory"};
        if (!names.insert(member).second) throw Bad{"member " + member + " appears twice"};
        const std::uint64_t data_at = offset + kLocal + local_name_length + local_extra_length;
        members.push_back({member, data_at, packed, unpacked, std::uint32_t(le(e + 16, 4)), method == kDeflated});
        expected_offset = data_at + packed;
    }
    // With no entries both at and expected_offset are still 0, so the directory must be empty and
    // start at byte 0.
    if (at != directory.size() || expected_offset != directory_at)
        throw Bad{"the central directory holds more than its entries, or does not follow the last member"};
}

}  // namespace

// The stream stays open, with its position wherever the last read left it. Only Bad becomes text;
// another exception, such as a failed allocation, goes on to the caller.
std::string read_zip_layout(std::FILE* file, std::vector<ZipMember>& members) {
    members.clear();
    try {
        File archive(file);
        check(archive, members);
        return "";
    } catch (const Bad& bad) {
        members.clear();
        return bad.what;
    }
}

}  // namespace zemb
