/*
 * Lists the members of a zip opened through libzip and decodes their .npy headers, so that a
 * caller can learn an array's type, shape and byte count before providing memory for it. header
 * and read both go through open_member, which opens a fresh stream and leaves it at the first data
 * byte; read then compares the header with the one the caller got earlier, fills the buffer and
 * drains the stream. digest and verify walk the members by index instead of by name. header, read
 * and verify return a fault as text, empty on success.
 */
#include "formats/npz_archive.h"

#include <algorithm>
#include <cstdint>
#include <cctype>
#include <cstring>
#include <limits>

#include <zip.h>

namespace zemb {
namespace {

constexpr char kMagic[] = "\x93NUMPY";
// Leaves out the terminating zero that kMagic has as a string literal.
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
        // zip_fread may give fewer bytes than asked for, hence the loop. For a count of 0 nothing
        // is read and the result is success, which covers arrays without elements.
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

// The header text exactly as NumPy writes it for a C-ordered array:
//   {'descr': '<f8', 'fortran_order': False, 'shape': (1024, 1280, 3), }
// then spaces and a newline; a shape is "()", "(n,)" or "(n, m, ...)". zemb's frame reader (Python) takes
// exactly the same text, so that the two accept the same files.
class HeaderText {
public:
    explicit HeaderText(const std::string& text) : text_(text) {}
    // Moves on only after a full match, so a caller can try one alternative after another at the
    // same place. That also keeps at_ within the text, as compare requires; a text that ends too
    // soon simply does not match.
    bool literal(const char* expected) {
        const std::size_t n = std::strlen(expected);
        if (text_.compare(at_, n, expected) != 0) return false;
        at_ += n;
        return true;
    }
    // An extent of at most 10 digits without a leading zero.
    bool extent(std::size_t& value) {
        const std::size_t first = at_;
        value = 0;
        // Stopping after ten digits keeps the value below 10^10, so a long run of digits cannot
        // wrap a 64-bit size_t.
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9' && at_ - first < 10)
            value = 10 * value + std::size_t(text_[at_++] - '0');
        const std::size_t digits = at_ - first;
        return digits > 0 && !(digits > 1 && text_[first] == '0') && !(at_ < text_.size() && std::isdigit(text_[at_]));
    }
    bool padding_to_end() {
        while (at_ < text_.size() && text_[at_] == ' ') ++at_;
        // The newline must be the last character of all. The length test comes first so that
        // text_[at_] is read only when it exists.
        return at_ + 1 == text_.size() && text_[at_] == '\n';
    }

private:
    // A reference, not a copy: the text must outlive this object.
    const std::string& text_;
    std::size_t at_ = 0;
};

bool parse_shape(HeaderText& h, std::vector<std::size_t>& shape) {
    if (!h.literal("(")) return false;
    // "()" leaves the shape empty. "(5,)" ends at ",)" after one extent; "(2, 3)" goes through the
    // loop and ends at ")". "(5)" fails because a single extent needs its comma, and "(2, 3,)"
    // because no ")" follows the 3.
    if (h.literal(")")) return true;
    std::size_t extent;
    if (!h.extent(extent)) return false;
    shape.push_back(extent);
    if (h.literal(",)")) return true;
    while (h.literal(", ")) {
        if (!h.extent(extent)) return false;
        shape.push_back(extent);
        if (shape.size() > kMaxDimensions) return false;
    }
    return shape.size() > 1 && h.literal(")");
}

std::string parse_header(const std::string& text, NpyArray& array) {
    HeaderText h(text);
    array.shape.clear();
    if (!h.literal("{'descr': '")) return "a header NumPy does not write";
    // The closing quote is part of the match, so a longer type name that merely begins with <f8 is
    // refused.
    if (h.literal("<f8'")) array.dtype = "<f8";
    else if (h.literal("|u1'")) array.dtype = "|u1";
    else return "unsupported dtype (frames hold float64 and uint8)";
    if (!h.literal(", 'fortran_order': False, 'shape': ") || !parse_shape(h, array.shape) || !h.literal(", }") ||
        !h.padding_to_end())
        return "a header NumPy does not write";
    return "";
}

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
    unsigned char lead[10];
    if (std::string fault = read_exactly(member.file, lead, sizeof lead); !fault.empty()) return entry + ": " + fault;
    if (std::memcmp(lead, kMagic, kMagicBytes) != 0) return entry + ": not a NumPy array";
    // before counts the bytes ahead of the header text: 6 of magic, 2 of version and a 2-byte
    // length make 10. Version 2 has a 4-byte length, whose upper half is read separately, making
    // 12.
    std::size_t header_bytes = 0, before = 10;
    if (lead[7] != 0) return entry + ": unknown .npy version " + std::to_string(lead[6]) + "." + std::to_string(lead[7]);
    if (lead[6] == 1) {
        header_bytes = std::size_t(lead[8]) | std::size_t(lead[9]) << 8;
    } else if (lead[6] == 2) {
        unsigned char more[2];
        if (std::string fault = read_exactly(member.file, more, 2); !fault.empty()) return entry + ": " + fault;
        header_bytes = std::size_t(lead[8]) | std::size_t(lead[9]) << 8 | std::size_t(more[0]) << 16 | std::size_t(more[1]) << 24;
        before = 12;
    } else {
        return entry + ": unknown .npy version " + std::to_string(lead[6]);
    }
    // Checked before the text is allocated, since the length comes from the file.
    if (header_bytes > kMaxHeaderBytes || before + header_bytes > stat.size) return entry + ": the header is too long";
    std::string text(header_bytes, '\0');
    if (std::string fault = read_exactly(member.file, text.data(), header_bytes); !fault.empty()) return entry + ": " + fault;
    if (std::string fault = parse_header(text, array); !fault.empty()) return entry + ": " + fault;
    const std::size_t item = item_bytes(array.dtype);
    if (!item) return entry + ": unsupported dtype " + array.dtype;
    std::size_t bytes = item;
    // The product starts at the item size, so shape () is one item; "<f8" with (1024, 1280, 3)
    // gives 8 * 1024 * 1280 * 3 = 31457280. The division finds an overflow before it happens, and
    // a zero extent skips it and makes the product 0.
    for (std::size_t extent : array.shape) {
        if (extent && bytes > std::numeric_limits<std::size_t>::max() / extent) return entry + ": the array is too big";
        bytes *= extent;
    }
    // The member must hold exactly its preamble, header and data; both missing and surplus bytes
    // are faults.
    if (stat.size != before + header_bytes + bytes)
        return entry + ": holds " + std::to_string(stat.size - std::min<zip_uint64_t>(stat.size, before + header_bytes)) +
               " bytes of data where its header describes " + std::to_string(bytes);
    array.data_bytes = bytes;
    return "";
}

}  // namespace

NpzArchive::NpzArchive(zip* archive) : archive_(archive) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    // One name is stored per entry, even when libzip gives none, so that names_[i] stays the entry
    // with libzip index i. digest and verify rely on this.
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive, zip_uint64_t(i), 0);
        const std::string text = name ? name : "";
        if (text.size() > 4 && text.compare(text.size() - 4, 4, ".npy") == 0) names_.push_back(text.substr(0, text.size() - 4));
        else names_.push_back(text);  // not an array: listed as it is, so a reader can refuse it
    }
}

// The object owns the archive; zip_discard closes it without writing anything.
NpzArchive::~NpzArchive() { zip_discard(archive_); }

std::unique_ptr<NpzArchive> NpzArchive::open(const std::string& path, std::string& fault) {
    int code = 0;
    zip* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive) {
        // With no archive to ask, the message has to be built from the code. It belongs to error,
        // so it is copied into fault before zip_error_fini.
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        fault = zip_error_strerror(&error);
        zip_error_fini(&error);
        return nullptr;
    }
    // The constructor is private, which rules out std::make_unique.
    return std::unique_ptr<NpzArchive>(new NpzArchive(archive));
}

std::uint64_t NpzArchive::digest() {
    // FNV-1a over each member's name, size and CRC-32: reading a member checks its data against the CRC,
    // so equal digests mean equal contents.
    std::uint64_t hash = 14695981039346656037ull;
    auto add = [&](const void* bytes, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k) hash = (hash ^ static_cast<const unsigned char*>(bytes)[k]) * 1099511628211ull;
    };
    for (zip_uint64_t i = 0; i < names_.size(); ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        // 0 stands for a failed lookup; an archive without members gives the starting value
        // instead.
        if (zip_stat_index(archive_, i, 0, &stat) != 0) return 0;
        // The + 1 takes in the string's terminating zero, which marks where the name ends and the
        // size begins.
        add(names_[i].data(), names_[i].size() + 1);
        const std::uint64_t size = stat.size;
        const std::uint32_t crc = stat.crc;
        add(&size, sizeof size);
        add(&crc, sizeof crc);
    }
    return hash;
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
    // Equal type and shape mean an equal byte count, so the length from the caller's header, for
    // which out was sized, fits this member too.
    if (found.dtype != array.dtype || found.shape != array.shape) return name + ".npy: changed since it was checked";
    if (std::string fault = read_exactly(member.file, out, array.data_bytes); !fault.empty()) return name + ".npy: " + fault;
    if (std::string fault = read_to_end(member.file); !fault.empty()) return name + ".npy: " + fault;
    return "";
}

std::string NpzArchive::verify() {
    for (zip_uint64_t i = 0; i < names_.size(); ++i) {
        Member member;
        // Opening by index reaches every entry, including those that are not arrays or share a
        // name.
        member.file = zip_fopen_index(archive_, i, 0);
        const std::string fault = member.file ? read_to_end(member.file) : zip_strerror(archive_);
        if (!fault.empty()) return "member " + std::to_string(i) + " (" + names_[i] + "): " + fault;
    }
    return "";
}

}  // namespace zemb
