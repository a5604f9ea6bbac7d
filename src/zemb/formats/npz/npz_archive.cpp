#include "formats/npz/npz_archive.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

namespace zemb {
namespace {

constexpr char kMagic[] = "\x93NUMPY";
constexpr std::size_t kMagicBytes = 6;
constexpr std::size_t kMaxHeaderBytes = 1 << 16;  // NumPy writes a few hundred bytes
constexpr std::size_t kMaxDimensions = 8;
constexpr std::size_t kChunk = 1 << 16;  // what is read or inflated at once beside the array itself

// The bytes a member holds, in order: read as they are, or inflated; the CRC-32 of what was given.
class MemberBytes {
public:
    MemberBytes(std::FILE* file, const ZipMember& member)
        : file_(file), member_(member), at_(member.offset), left_(member.packed) {
        if (member.deflated) {
            inflating_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK;
            if (inflating_) input_.resize(kChunk);
        }
    }
    ~MemberBytes() {
        if (inflating_) inflateEnd(&stream_);
    }
    MemberBytes(const MemberBytes&) = delete;
    MemberBytes& operator=(const MemberBytes&) = delete;

    // Fills `count` bytes at `out` with the member's next bytes; "" or the fault.
    std::string fill(void* out, std::size_t count) {
        auto* target = static_cast<unsigned char*>(out);
        std::size_t got = 0;
        while (got < count) {
            const std::size_t most = std::min(count - got, kChunk);
            std::size_t piece = 0;
            if (!member_.deflated) piece = take(target + got, most);
            else if (std::string fault = inflated(target + got, most, piece); !fault.empty()) return fault;
            if (piece == 0) return "its data ends early";
            got += piece;
        }
        crc_ = crc32_z(crc_, target, count);
        return "";
    }

    // "" when the member ends here: nothing more inflates, no bytes follow its deflate stream, and the
    // CRC-32 is the directory's.
    std::string finish() {
        if (member_.deflated) {
            unsigned char spare;
            std::size_t more = 0;
            if (std::string fault = inflated(&spare, 1, more); !fault.empty()) return fault;
            if (more) return "inflates to more than its declared size";
            if (!ended_) return "its deflate stream ends early";
            if (stream_.avail_in || left_) return "bytes after the end of its deflate stream";
        }
        if (crc_ != member_.crc) return "fails its CRC-32";
        return "";
    }

private:
    // Up to `most` of the member's bytes from the file; 0 at its end.
    std::size_t take(unsigned char* out, std::size_t most) {
        const std::size_t count = std::size_t(std::min<std::uint64_t>(most, left_));
        if (count == 0 || std::fseek(file_, long(at_), SEEK_SET) != 0) return 0;
        const std::size_t got = std::fread(out, 1, count, file_);
        at_ += got;
        left_ -= got;
        return got;
    }

    // Up to `most` (>= 1) more inflated bytes into `out`, their count in `got`: 0 once the deflate stream
    // has ended or its input is spent. "" or the fault.
    std::string inflated(unsigned char* out, std::size_t most, std::size_t& got) {
        got = 0;
        if (!inflating_) return "cannot be inflated (no memory)";
        stream_.next_out = out;
        stream_.avail_out = uInt(most);
        while (!ended_ && stream_.avail_out == most) {
            if (stream_.avail_in == 0) {
                stream_.next_in = input_.data();
                stream_.avail_in = uInt(take(input_.data(), input_.size()));
                if (stream_.avail_in == 0) break;
            }
            const int result = inflate(&stream_, Z_NO_FLUSH);
            if (result == Z_STREAM_END) ended_ = true;
            else if (result != Z_OK && !(result == Z_BUF_ERROR && stream_.avail_in == 0))
                return "damaged deflate data (" + (stream_.msg ? std::string(stream_.msg) : "error " + std::to_string(result)) + ")";
        }
        got = most - stream_.avail_out;
        return "";
    }

    std::FILE* file_;
    const ZipMember& member_;
    std::uint64_t at_, left_;  // the member's bytes not yet taken from the file
    z_stream stream_{};
    std::vector<unsigned char> input_;  // taken from the file, given to inflate
    bool inflating_ = false, ended_ = false;
    uLong crc_ = crc32_z(0, nullptr, 0);
};

// The header text exactly as NumPy writes it for a C-ordered array:
//   {'descr': '<f8', 'fortran_order': False, 'shape': (1024, 1280, 3), }
// then spaces and a newline; a shape is "()", "(n,)" or "(n, m, ...)". zemb's frame reader (Python) takes
// exactly the same text, so that the two accept the same files.
class HeaderText {
public:
    explicit HeaderText(const std::string& text) : text_(text) {}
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
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9' && at_ - first < 10)
            value = 10 * value + std::size_t(text_[at_++] - '0');
        const std::size_t digits = at_ - first;
        return digits > 0 && !(digits > 1 && text_[first] == '0') && !(at_ < text_.size() && std::isdigit(text_[at_]));
    }
    bool padding_to_end() {
        while (at_ < text_.size() && text_[at_] == ' ') ++at_;
        return at_ + 1 == text_.size() && text_[at_] == '\n';
    }

private:
    const std::string& text_;
    std::size_t at_ = 0;
};

bool parse_shape(HeaderText& h, std::vector<std::size_t>& shape) {
    if (!h.literal("(")) return false;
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
    if (h.literal("<f8'")) array.dtype = "<f8";
    else if (h.literal("<f4'")) array.dtype = "<f4";
    else if (h.literal("|u1'")) array.dtype = "|u1";
    else return "unsupported dtype (frames hold float64, float32 and uint8)";
    if (!h.literal(", 'fortran_order': False, 'shape': ") || !parse_shape(h, array.shape) || !h.literal(", }") ||
        !h.padding_to_end())
        return "a header NumPy does not write";
    return "";
}

std::size_t item_bytes(const std::string& dtype) { return dtype == "|u1" ? 1 : dtype == "<f4" ? 4 : 8; }

// Reads the header of `member` from `bytes` into `array`; "" or the fault.
std::string read_header(MemberBytes& bytes, const ZipMember& member, NpyArray& array) {
    unsigned char lead[12];
    const std::size_t lead_bytes = std::size_t(std::min<std::uint64_t>(sizeof lead, member.size));
    if (std::string fault = bytes.fill(lead, lead_bytes); !fault.empty()) return fault;
    if (lead_bytes < 10 || std::memcmp(lead, kMagic, kMagicBytes) != 0 || (lead[6] != 1 && lead[6] != 2) || lead[7] != 0)
        return "not a .npy array of version 1 or 2";
    const std::size_t start = lead[6] == 1 ? 10 : 12;
    if (lead_bytes < start) return "ends in its header";
    std::size_t length = std::size_t(lead[8]) | std::size_t(lead[9]) << 8;
    if (start == 12) length |= std::size_t(lead[10]) << 16 | std::size_t(lead[11]) << 24;
    if (length > kMaxHeaderBytes || start + length > member.size) return "a header of " + std::to_string(length) + " bytes";
    std::string text(reinterpret_cast<const char*>(lead) + start, lead_bytes - start);
    if (text.size() > length) {
        text.resize(length);
    } else {
        const std::size_t rest = length - text.size();
        text.resize(length);
        if (std::string fault = bytes.fill(&text[length - rest], rest); !fault.empty()) return fault;
    }
    if (std::string fault = parse_header(text, array); !fault.empty()) return fault;
    std::size_t data = item_bytes(array.dtype);
    for (std::size_t extent : array.shape) {
        if (extent && data > std::numeric_limits<std::size_t>::max() / extent) return "the array is too big";
        data *= extent;
    }
    if (member.size != start + length + data)
        return "holds " + std::to_string(member.size - start - length) + " bytes of data where its header describes " +
               std::to_string(data);
    array.data_bytes = data;
    array.header_bytes = start + length;
    return "";
}

}  // namespace

std::unique_ptr<NpzArchive> NpzArchive::open(const std::string& path, std::string& fault) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        fault = "cannot be read";
        return nullptr;
    }
    std::unique_ptr<NpzArchive> archive(new NpzArchive(file));
    if (std::string bad = read_zip_layout(file, archive->members_); !bad.empty()) {
        fault = "damaged: " + bad;
        return nullptr;
    }
    return archive;
}

const ZipMember* NpzArchive::find(const std::string& name) const {
    auto it = std::find_if(members_.begin(), members_.end(), [&](const ZipMember& m) { return m.name == name; });
    return it == members_.end() ? nullptr : &*it;
}

std::uint64_t NpzArchive::digest() const {
    // FNV-1a over each member's name, method, sizes and CRC-32: reading a member checks its data against
    // the CRC, so equal digests mean equal contents.
    std::uint64_t hash = 14695981039346656037ull;
    auto add = [&](const void* bytes, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k) hash = (hash ^ static_cast<const unsigned char*>(bytes)[k]) * 1099511628211ull;
    };
    for (const ZipMember& m : members_) {
        add(m.name.data(), m.name.size() + 1);
        const std::uint64_t values[] = {m.packed, m.size, m.crc, m.deflated};
        add(values, sizeof values);
    }
    return hash;
}

std::string NpzArchive::header(const std::string& name, NpyArray& array) {
    const ZipMember* member = find(name);
    if (!member) return "no member " + name + ".npy";
    MemberBytes bytes(file_.get(), *member);
    if (std::string fault = read_header(bytes, *member, array); !fault.empty()) return "member " + name + ": " + fault;
    return "";
}

std::string NpzArchive::read(const std::string& name, const NpyArray& array, void* out) {
    const ZipMember* member = find(name);
    if (!member) return "no member " + name + ".npy";
    MemberBytes bytes(file_.get(), *member);
    NpyArray found;
    std::string fault = read_header(bytes, *member, found);
    if (fault.empty() && (found.dtype != array.dtype || found.shape != array.shape)) fault = "changed since it was checked";
    if (fault.empty()) fault = bytes.fill(out, array.data_bytes);
    if (fault.empty()) fault = bytes.finish();
    return fault.empty() ? "" : "member " + name + ": " + fault;
}

std::string NpzArchive::verify() {
    std::vector<unsigned char> spare(kChunk);
    for (const ZipMember& member : members_) {
        MemberBytes bytes(file_.get(), member);
        std::string fault;
        for (std::uint64_t left = member.size; fault.empty() && left > 0;) {
            const std::size_t piece = std::size_t(std::min<std::uint64_t>(left, spare.size()));
            fault = bytes.fill(spare.data(), piece);
            left -= piece;
        }
        if (fault.empty()) fault = bytes.finish();
        if (!fault.empty()) return "member " + member.name + ": " + fault;
    }
    return "";
}

}  // namespace zemb
