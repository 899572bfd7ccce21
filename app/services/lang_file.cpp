/*
 * Converts between the bytes of a dictionary file and a vector of phrase lists. Reading moves one
 * bounds-checked cursor over the header, the count, the offset table and the records in turn; a
 * compressed lines block gets a second cursor over its own bytes and is decoded piece by piece. A
 * failure at any depth travels up as false, and the caller's vector is replaced only after the
 * last record has been read. Writing builds a single byte vector and fills in the record offsets
 * as it goes.
 */
#include "app/services/lang_file.h"

#include <string_view>

#include "platform/data/strings.h"

namespace quarvel::langfile {

namespace {

constexpr std::string_view kHeader("\x08LMDSLL30", 9);

// A cursor over bytes that refuses to read past their end.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    // The methods advance at_ only after checking against this value, so at_ stays within the size
    // and the unsigned subtraction cannot wrap.
    size_t Left() const { return bytes_.size() - at_; }
    bool Byte(uint8_t& v) {
        if (Left() < 1) return false;
        v = bytes_[at_++];
        return true;
    }
    bool U32(uint32_t& v) {
        if (Left() < 4) return false;
        // Low byte first: 01 02 00 00 gives 513. Widening before the shift keeps a top byte of
        // 0x80 or more out of the sign bit of an int.
        v = static_cast<uint32_t>(bytes_[at_]) | static_cast<uint32_t>(bytes_[at_ + 1]) << 8 |
            static_cast<uint32_t>(bytes_[at_ + 2]) << 16 | static_cast<uint32_t>(bytes_[at_ + 3]) << 24;
        at_ += 4;
        return true;
    }
    bool Take(size_t n, std::span<const uint8_t>& out) {
        // Comparing n with what is left, instead of adding it to at_, keeps a huge size from
        // overflowing the sum. The result is a view into the input, not a copy.
        if (Left() < n) return false;
        out = bytes_.subspan(at_, n);
        at_ += n;
        return true;
    }

private:
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
};

std::string_view AsText(std::span<const uint8_t> bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool ReadCompressedText(Reader& in, std::string& text) {
    uint32_t total = 0;
    std::span<const uint8_t> block;
    if (!in.U32(total) || !in.Take(total, block)) return false;
    // The second cursor sees just the block's bytes, so a bad chunk size cannot reach into the
    // next record. A total of 0 gives empty text and succeeds.
    Reader chunks(block);
    while (chunks.Left() > 0) {
        uint32_t size = 0;
        std::span<const uint8_t> piece;
        if (!chunks.U32(size) || !chunks.Take(size, piece)) return false;
        std::string part;
        if (!DecodePiece(piece, part)) return false;
        text += part;
    }
    return true;
}

bool ReadList(Reader& in, List& list) {
    uint8_t flags = 0;
    if (!in.Byte(flags)) return false;
    // The flag changes how the lines block is read; the description and identifier have the same
    // form in both cases.
    list.Compressed = (flags & 1) != 0;
    if (flags & 2) {
        uint8_t length = 0;
        std::span<const uint8_t> description;
        if (!in.Byte(length) || !in.Take(length, description)) return false;
        list.Description = std::string(AsText(description));
    }
    if (flags & 4) {
        list.HasIdentifier = true;
        if (!in.U32(list.Identifier)) return false;
    }
    if (flags & 8) {
        std::string text;
        if (list.Compressed) {
            if (!ReadCompressedText(in, text)) return false;
        } else {
            uint32_t size = 0;
            std::span<const uint8_t> lines;
            if (!in.U32(size) || !in.Take(size, lines)) return false;
            text = std::string(AsText(lines));
        }
        list.Lines = SplitLines(text);
    }
    return true;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Overwrites four bytes already present: the caller must have made room, since nothing here grows
// the vector.
void SetU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<std::string> SplitLines(std::string_view text) {
    vrd::data::TStrings strings;
    strings.SetText(text);
    std::vector<std::string> lines;
    lines.reserve(static_cast<size_t>(strings.Count()));
    for (int i = 0; i < strings.Count(); ++i) lines.push_back(strings[i]);
    return lines;
}

bool DecodePiece(std::span<const uint8_t> piece, std::string& text) {
    text.clear();
    if (piece.empty()) return false;
    if (piece[0] == 0x80) {
        // The method byte is not text, hence the 1 taken off before the limit is applied.
        if (piece.size() - 1 > kMaxPieceText) return false;
        text.assign(AsText(piece.subspan(1)));
        return true;
    }
    if (piece[0] != 0x40) return false;
    size_t at = 1;
    uint16_t control = 0;
    int bitsLeft = 0;
    while (at < piece.size()) {
        if (bitsLeft == 0) {
            if (piece.size() - at < 2) return false;
            control = static_cast<uint16_t>(piece[at] << 8 | piece[at + 1]);
            at += 2;
            bitsLeft = 16;
            // A control word with no items behind it is a valid end of the piece.
            if (at == piece.size()) break;
        }
        const bool item = (control & 0x8000) != 0;
        control = static_cast<uint16_t>(control << 1);
        --bitsLeft;
        if (!item) {
            text.push_back(static_cast<char>(piece[at++]));
        } else {
            if (piece.size() - at < 2) return false;
            // Twelve bits of distance and four of length: the bytes 0x01 0x23 give a distance of
            // 18 and a low part of 3, so 6 bytes are copied.
            const size_t distance = static_cast<size_t>(piece[at]) * 16 + (piece[at + 1] >> 4);
            const size_t low = piece[at + 1] & 15;
            if (distance != 0) {
                at += 2;
                const size_t count = low + 3;
                if (distance > text.size() || text.size() + count > kMaxPieceText) return false;
                const size_t from = text.size() - distance;
                // Copying byte by byte lets the source overlap what is being written. With "ab" in
                // the output, a distance of 2 and a count of 5 give "abababa"; a block copy of the
                // old text would not do.
                for (size_t k = 0; k < count; ++k) text.push_back(text[from + k]);
            } else {
                if (piece.size() - at < 4) return false;
                // A low part of 1 and a third byte of 4 give 256 + 4 + 16 = 276 copies.
                const size_t count = low * 256 + piece[at + 2] + 16;
                const char byte = static_cast<char>(piece[at + 3]);
                at += 4;
                if (text.size() + count > kMaxPieceText) return false;
                text.append(count, byte);
            }
        }
        // Copies and runs were checked before they grew the text; this catches literals, which are
        // added one at a time.
        if (text.size() > kMaxPieceText) return false;
    }
    return true;
}

bool Read(std::span<const uint8_t> bytes, std::vector<List>& lists) {
    Reader in(bytes);
    std::span<const uint8_t> header;
    if (!in.Take(kHeader.size(), header) || AsText(header) != kHeader) return false;
    uint32_t count = 0;
    std::span<const uint8_t> offsets;
    // The limit on count is tested first, so it bounds both the table size and the allocation
    // below. The offsets are taken to move the cursor past them and are not used.
    if (!in.U32(count) || count > kMaxLists || !in.Take(size_t{count} * 4, offsets)) return false;
    // Records go into a local vector, so a fault in a late one leaves the caller's lists as they
    // were.
    std::vector<List> read(count);
    for (List& list : read)
        if (!ReadList(in, list)) return false;
    lists = std::move(read);
    return true;
}

std::vector<uint8_t> Write(const std::vector<List>& lists) {
    std::vector<uint8_t> out(kHeader.begin(), kHeader.end());
    PutU32(out, static_cast<uint32_t>(lists.size()));
    const size_t offsets = out.size();
    // Reserves the offset table before its values are known; the loop fills it in. With 35 lists
    // the table starts at byte 13 and the first record at 13 + 140 = 153.
    out.resize(out.size() + 4 * lists.size());
    for (size_t n = 0; n < lists.size(); ++n) {
        const List& list = lists[n];
        SetU32(out, offsets + 4 * n, static_cast<uint32_t>(out.size()));
        // The length is stored in one byte, so a longer description is cut at 255.
        const std::string description = list.Description.substr(0, 255);
        uint8_t flags = 2;
        if (list.HasIdentifier) flags |= 4;
        if (!list.Lines.empty()) flags |= 8;
        out.push_back(flags);
        out.push_back(static_cast<uint8_t>(description.size()));
        out.insert(out.end(), description.begin(), description.end());
        if (list.HasIdentifier) PutU32(out, list.Identifier);
        // Flag 8 is clear for this list, so not even a zero size may follow, or the reader would
        // take it for the next record.
        if (list.Lines.empty()) continue;
        std::string text;
        for (const std::string& line : list.Lines) {
            std::string cell = line.empty() ? std::string(" ") : line;
            // A line end inside an entry would shift every later entry.
            for (char& c : cell)
                if (c == '\r' || c == '\n') c = ' ';
            text += cell;
            text += "\r\n";
        }
        PutU32(out, static_cast<uint32_t>(text.size()));
        out.insert(out.end(), text.begin(), text.end());
    }
    return out;
}

}  // namespace quarvel::langfile
