/*
 * Reads NumPy arrays out of a zip archive through libzip, passing faults back as text, with an
 * empty string for success. The object owns the zip handle from open until its destructor and
 * keeps a list of entry names. header and read both go through open_member, which parses the .npy
 * header and checks the size it describes against the size the zip records. Call header first to
 * learn how much memory an array needs, then give the same NpyArray to read.
 */
#include "formats/npz_archive.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include <zip.h>

namespace zemb {
namespace {

constexpr char kMagic[] = "\x93NUMPY";
// The literal's terminating zero is not part of the signature, so sizeof kMagic would be one too
// many.
constexpr std::size_t kMagicBytes = 6;
constexpr std::size_t kMaxHeaderBytes = 1 << 16;  // NumPy writes a few hundred bytes
constexpr std::size_t kMaxDimensions = 8;

// An open member, closed on every path.
struct Member {
    zip_file_t* file = nullptr;
    ~Member() {
        if (file) zip_fclose(file);
    }
};

std::string zip_fault(zip_file_t* file) { return zip_error_strerror(zip_file_get_error(file)); }

// Reads exactly `bytes` bytes, or says why not.
std::string read_exactly(zip_file_t* file, void* out, std::size_t bytes) {
    auto* target = static_cast<unsigned char*>(out);
    while (bytes > 0) {
        // zip_fread may deliver fewer bytes than asked, hence the loop; 0 means the member ended
        // before the request was met.
        const zip_int64_t got = zip_fread(file, target, bytes);
        if (got < 0) return zip_fault(file);
        if (got == 0) return "the data ends early";
        target += got;
        bytes -= static_cast<std::size_t>(got);
    }
    return "";
}

// Reads past the end: libzip compares the member's CRC-32 when it reaches it.
std::string read_to_end(zip_file_t* file) {
    unsigned char spare[1 << 16];
    for (;;) {
        const zip_int64_t got = zip_fread(file, spare, sizeof spare);
        if (got < 0) return zip_fault(file);
        if (got == 0) return "";
    }
}

// The value after `'key':` in a header dictionary, up to the next top-level comma or the closing brace.
std::string header_value(const std::string& text, const std::string& key) {
    const std::string quoted = "'" + key + "':";
    const std::size_t at = text.find(quoted);
    if (at == std::string::npos) return "";
    std::size_t begin = at + quoted.size();
    while (begin < text.size() && text[begin] == ' ') ++begin;
    std::size_t end = begin;
    // Commas inside parentheses belong to the value: from "'shape': (480, 640), }" this returns
    // "(480, 640)", not "(480".
    int depth = 0;
    while (end < text.size() && (depth > 0 || (text[end] != ',' && text[end] != '}'))) {
        if (text[end] == '(') ++depth;
        if (text[end] == ')') --depth;
        ++end;
    }
    return text.substr(begin, end - begin);
}

std::string parse_header(const std::string& text, NpyArray& array) {
    const std::string descr = header_value(text, "descr");
    // A structured dtype is written as a list, starts with '[' and is refused here.
    if (descr.size() < 3 || descr.front() != '\'' || descr.back() != '\'') return "no dtype in the header";
    array.dtype = descr.substr(1, descr.size() - 2);
    const std::string order = header_value(text, "fortran_order");
    if (order != "False") return order == "True" ? "the array is in Fortran order" : "no order in the header";
    const std::string shape = header_value(text, "shape");
    if (shape.size() < 2 || shape.front() != '(' || shape.back() != ')') return "no shape in the header";
    array.shape.clear();
    std::size_t i = 1;
    // "(480, 640)" gives the extents 480 and 640, "(3,)" gives 3 alone, and "()" gives none, which
    // describes a single item.
    while (i < shape.size() - 1) {
        while (i < shape.size() - 1 && (shape[i] == ' ' || shape[i] == ',')) ++i;
        if (i == shape.size() - 1) break;
        std::size_t extent = 0;
        const std::size_t digits = i;
        // No index check is needed: the closing parenthesis verified above is not a digit and
        // stops the loop.
        while (shape[i] >= '0' && shape[i] <= '9') {
            // Leaves room for the largest digit, so 10 * extent + 9 still fits.
            if (extent > (std::numeric_limits<std::size_t>::max() - 9) / 10) return "an extent overflows";
            extent = 10 * extent + std::size_t(shape[i] - '0');
            ++i;
        }
        // Nothing was consumed, as with "-1"; without this return the outer loop would never
        // advance.
        if (i == digits) return "a malformed shape " + shape;
        array.shape.push_back(extent);
        if (array.shape.size() > kMaxDimensions) return "too many dimensions";
    }
    return "";
}

// Returns 0 for a dtype that is not supported, which open_member turns into a fault.
std::size_t item_bytes(const std::string& dtype) {
    if (dtype == "|u1" || dtype == "|b1") return 1;
    if (dtype == "<f8" || dtype == "<i8") return 8;
    if (dtype == "<f4" || dtype == "<i4") return 4;
    return 0;
}

// Opens member `name`.npy and reads its header into `array`.
std::string open_member(zip* archive, const std::string& name, Member& member, NpyArray& array) {
    const std::string entry = name + ".npy";
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(archive, entry.c_str(), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) return "no member " + entry;
    member.file = zip_fopen(archive, entry.c_str(), 0);
    if (!member.file) return entry + ": " + zip_strerror(archive);
    // Six signature bytes, two version bytes and the first two of the header length. That is the
    // whole length in version 1; versions 2 and 3 use four bytes, so two more are read below.
    // Lengths are little-endian: 0x76 then 0x00 is 118, and the data starts at 10 + 118 = 128.
    unsigned char lead[10];
    if (std::string fault = read_exactly(member.file, lead, sizeof lead); !fault.empty()) return entry + ": " + fault;
    if (std::memcmp(lead, kMagic, kMagicBytes) != 0) return entry + ": not a NumPy array";
    std::size_t header_bytes = 0, before = 10;
    if (lead[6] == 1) {
        header_bytes = std::size_t(lead[8]) | std::size_t(lead[9]) << 8;
    } else if (lead[6] == 2 || lead[6] == 3) {
        unsigned char more[2];
        if (std::string fault = read_exactly(member.file, more, 2); !fault.empty()) return entry + ": " + fault;
        header_bytes = std::size_t(lead[8]) | std::size_t(lead[9]) << 8 | std::size_t(more[0]) << 16 | std::size_t(more[1]) << 24;
        before = 12;
    } else {
        return entry + ": unknown .npy version " + std::to_string(lead[6]);
    }
    // A four-byte length can claim nearly 4 GiB, so it is limited before the string is allocated.
    if (header_bytes > kMaxHeaderBytes) return entry + ": the header is too long";
    std::string text(header_bytes, '\0');
    if (std::string fault = read_exactly(member.file, text.data(), header_bytes); !fault.empty()) return entry + ": " + fault;
    if (std::string fault = parse_header(text, array); !fault.empty()) return entry + ": " + fault;
    const std::size_t item = item_bytes(array.dtype);
    if (!item) return entry + ": unsupported dtype " + array.dtype;
    std::size_t bytes = item;
    for (std::size_t extent : array.shape) {
        // A zero extent skips the division and makes the total 0, which is a valid empty array.
        if (extent && bytes > std::numeric_limits<std::size_t>::max() / extent) return entry + ": the array is too big";
        bytes *= extent;
    }
    // The size must match exactly: a 480 by 640 "<f8" array with a 118-byte header needs 128 +
    // 2457600 = 2457728 bytes.
    if (stat.size != before + header_bytes + bytes)
        return entry + ": holds " + std::to_string(stat.size - std::min<zip_uint64_t>(stat.size, before + header_bytes)) +
               " bytes of data where its header describes " + std::to_string(bytes);
    array.data_bytes = bytes;
    return "";
}

}  // namespace

// Every entry adds exactly one name, even if it is unnamed or no array, so that a position in
// names_ is also the zip index verify uses.
NpzArchive::NpzArchive(zip* archive) : archive_(archive) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive, zip_uint64_t(i), 0);
        const std::string text = name ? name : "";
        if (text.size() > 4 && text.compare(text.size() - 4, 4, ".npy") == 0) names_.push_back(text.substr(0, text.size() - 4));
        else names_.push_back(text);  // not an array: listed as it is, so a reader can refuse it
    }
}

// Closes the archive without writing anything back.
NpzArchive::~NpzArchive() { zip_discard(archive_); }

std::unique_ptr<NpzArchive> NpzArchive::open(const std::string& path, std::string& fault) {
    int code = 0;
    // ZIP_CHECKCONS makes libzip run additional consistency checks on the archive and refuse it if
    // they fail.
    zip* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive) {
        // There is no archive to ask for an error text after a failed open, so it is built from
        // the code alone.
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        fault = zip_error_strerror(&error);
        zip_error_fini(&error);
        return nullptr;
    }
    return std::unique_ptr<NpzArchive>(new NpzArchive(archive));
}

bool NpzArchive::has(const std::string& name) const {
    return std::find(names_.begin(), names_.end(), name) != names_.end();
}

std::string NpzArchive::header(const std::string& name, NpyArray& array) {
    Member member;
    return open_member(archive_, name, member, array);
}

std::string NpzArchive::read(const std::string& name, const NpyArray& array, void* out) {
    Member member;
    NpyArray found;
    if (std::string fault = open_member(archive_, name, member, found); !fault.empty()) return fault;
    // The member is opened afresh here. Equal dtype and shape mean the same byte count, so the
    // data still fits the buffer the caller sized from the earlier header.
    if (found.dtype != array.dtype || found.shape != array.shape) return name + ".npy: changed since it was checked";
    if (std::string fault = read_exactly(member.file, out, array.data_bytes); !fault.empty()) return name + ".npy: " + fault;
    // The array is complete already, but its checksum is compared only once the end of the member
    // is reached.
    if (std::string fault = read_to_end(member.file); !fault.empty()) return name + ".npy: " + fault;
    return "";
}

std::string NpzArchive::verify() {
    for (zip_uint64_t i = 0; i < names_.size(); ++i) {
        Member member;
        // Opening by index reaches every entry, including those that share a name or are not
        // arrays.
        member.file = zip_fopen_index(archive_, i, 0);
        const std::string fault = member.file ? read_to_end(member.file) : zip_strerror(archive_);
        if (!fault.empty()) return "member " + std::to_string(i) + " (" + names_[i] + "): " + fault;
    }
    return "";
}

}  // namespace zemb
