/*
 * Reads, checks and writes DexDrive files, which hold a raw card behind a header with a magic,
 * copies of directory bytes and a comment per slot. gme_blocks_held decides from length and magic
 * how much of the card is there, and recognising, parsing and the header copies build on it. A
 * full-length file is viewed in place, while one cut short is rebuilt with zeros for its missing
 * blocks. Changes go card first, header copies second, because the copies are taken from the card
 * bytes already in the file.
 */
#include "ps1/formats/gme.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "ps1/encoding.h"

namespace quorvix::ps1 {

namespace {

constexpr std::size_t kGmeFixedOffset = 0x10;
constexpr std::array<std::uint8_t, 5> kGmeFixedBytes = {0x00, 0x00, 0x01, 0x00, 0x01};
constexpr std::string_view kReplacementCharacter = "\uFFFD";

}  // namespace

// Returns the number of whole card blocks present, or 0 when the content does not qualify. Full
// length is enough without the magic; a shorter file needs it as well as a whole number of blocks.
// Header plus 24576 bytes gives 3, header plus 25000 gives 0, and so does a file longer than full
// length.
std::size_t gme_blocks_held(ByteView content) {
    if (content.size() == kGmeFileSize) return kBlockCount;
    if (content.size() <= kGmeHeaderSize || !has_gme_magic(content)) return 0;
    const std::size_t data = content.size() - kGmeHeaderSize;
    const std::size_t blocks = data / kBlockSize;
    return data % kBlockSize == 0 && blocks < kBlockCount ? blocks : 0;
}

bool is_gme(ByteView content) {
    // A nonzero count means the content reaches past the header, so the subspan is in range.
    return gme_blocks_held(content) != 0 && has_signature(content.subspan(kGmeHeaderSize));
}

Result<ParsedGme> parse_gme(ByteView content, std::uint64_t file_length) {
    const std::size_t held = gme_blocks_held(content);
    if (held == 0) {
        // `file_length` serves this message alone; the decision rests on content.size().
        return fail(fmt::format("not a DexDrive .gme file: expected {} bytes, found {}",
                                kGmeFileSize, file_length));
    }
    if (!has_signature(content.subspan(kGmeHeaderSize))) {
        return fail("not a DexDrive .gme file: missing MC signature at raw offset");
    }
    ParsedGme out;
    // Reached without the magic only by a full-length file, since gme_blocks_held returns 0 for a
    // shorter one.
    if (!has_gme_magic(content)) out.warnings.emplace_back(kGmeMissingMagic);
    ByteView raw = content.subspan(kGmeHeaderSize);
    out.card.raw.assign(raw.begin(), raw.end());
    // Pads a short card with zeros to full size; `blocks_held` keeps the number of blocks that
    // really came from the file.
    out.card.raw.resize(kCardSize, 0);
    out.card.blocks_held = held;
    return out;
}

bool has_gme_magic(ByteView content) {
    const std::string_view magic(kGmeMagic, kGmeMagicSize);
    // The size test must come first, because std::equal reads kGmeMagicSize bytes from the content
    // without knowing where it ends. The cast keeps the comparison right where char is signed.
    return content.size() >= kGmeMagicSize &&
           std::equal(magic.begin(), magic.end(), content.begin(),
                      [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

bool gme_copies_match(ByteView file) {
    if (gme_blocks_held(file) == 0) return false;
    for (std::size_t i = 0; i < kGmeCopiedFrames; ++i) {
        // Frames are counted from the start of the card, so i = 0 is the frame with the signature,
        // not that of slot 0.
        const std::size_t frame = kGmeHeaderSize + (i * kFrameSize);
        if (file[kGmeStatesOffset + i] != file[frame + kStateOffset] ||
            file[kGmeLinksOffset + i] != file[frame + kLinkOffset])
            return false;
    }
    return true;
}

void write_gme_copies(std::span<std::uint8_t> file) {
    // A file of unsuitable length is left untouched, which keeps the writes below within the span.
    if (gme_blocks_held(file) == 0) return;
    for (std::size_t i = 0; i < kGmeCopiedFrames; ++i) {
        const std::size_t frame = kGmeHeaderSize + (i * kFrameSize);
        file[kGmeStatesOffset + i] = file[frame + kStateOffset];
        file[kGmeLinksOffset + i] = file[frame + kLinkOffset];
    }
}

ByteView gme_comment(ByteView file, std::size_t slot) {
    // Not range-checked here: `slot` must be below kSlotCount and `file` must hold the whole
    // header.
    return file.subspan(kGmeCommentsOffset + (slot * kGmeCommentSize), kGmeCommentSize);
}

std::optional<std::string> gme_comment_text(ByteView file, std::size_t slot) {
    const ByteView field = gme_comment(file, slot);
    // With no NUL in the field, find returns its end and the whole field is the comment.
    const ByteView comment = field.first(
        static_cast<std::size_t>(std::ranges::find(field, std::uint8_t{0}) - field.begin()));
    if (comment.empty()) return std::nullopt;
    std::string decoded = decode_shift_jis(comment);
    // No Shift_JIS character is U+FFFD: one in the text marks a byte that
    // did not decode.
    if (decoded.find(kReplacementCharacter) == std::string::npos) return decoded;
    // UTF-8 is tried second, so bytes that are valid in both encodings are read as Shift_JIS.
    return decode_utf8(comment);
}

void set_gme_comment(std::span<std::uint8_t> file, std::size_t slot, ByteView comment) {
    const std::span<std::uint8_t> field =
        file.subspan(kGmeCommentsOffset + (slot * kGmeCommentSize), kGmeCommentSize);
    const std::size_t length = std::min(comment.size(), kGmeCommentSize);
    // The fill starts where the copy stopped, so nothing of a longer old comment remains, and an
    // empty comment clears the field. One that fills the field is stored without a NUL.
    std::ranges::fill(std::ranges::copy(comment.first(length), field.begin()).out, field.end(),
                      std::uint8_t{0});
}

void clear_changed_comments(std::span<std::uint8_t> file, ByteView before) {
    // `file` must already hold the new card, while `before` is the old card without a header. That
    // is why only this side skips kGmeHeaderSize.
    const ByteView after = ByteView(file).subspan(kGmeHeaderSize);
    for (std::size_t slot = 0; slot < kSlotCount; ++slot) {
        const std::size_t at = frame_offset(slot);
        // The whole frame is compared, so a change of its link or checksum alone also clears the
        // comment.
        if (!std::ranges::equal(before.subspan(at, kFrameSize), after.subspan(at, kFrameSize)))
            set_gme_comment(file, slot, {});
    }
}

Result<Bytes> to_gme(ByteView card) {
    if (card.size() != kCardSize) {
        return fail(fmt::format("a DexDrive file holds a card of {} bytes, not {}", kCardSize,
                                card.size()));
    }
    Bytes out(kGmeFileSize, 0);
    std::copy_n(kGmeMagic, kGmeMagicSize, out.begin());
    std::ranges::copy(kGmeFixedBytes, out.begin() + kGmeFixedOffset);
    std::ranges::copy(card, out.begin() + kGmeHeaderSize);
    // Has to follow the copy of the card: run earlier, it would fill the header from the zeros
    // `out` was made with.
    write_gme_copies(out);
    return out;
}

namespace {

Result<CardView> unwrap_gme(ByteView content) {
    if (gme_blocks_held(content) == kBlockCount) {
        std::vector<std::string> warnings;
        if (!has_gme_magic(content)) warnings.emplace_back(kGmeMissingMagic);
        // Nothing is copied: the view points into `content`, which has to outlive it.
        return CardView(content.subspan(kGmeHeaderSize, kCardSize), std::move(warnings));
    }
    // A file cut short: the card is made, its missing blocks zero.
    Result<ParsedGme> parsed = parse_gme(content, content.size());
    if (!parsed) return std::unexpected(std::move(parsed).error());
    CardView view(std::move(parsed->card.raw), std::move(parsed->warnings), std::nullopt);
    view.blocks_held = parsed->card.blocks_held;
    return view;
}

std::vector<Finding> verify_gme(ByteView file) {
    std::vector<Finding> findings;
    // Without the magic the copies are not judged; the missing magic itself is told of as a
    // warning when the file is unwrapped.
    if (has_gme_magic(file) && !gme_copies_match(file)) {
        findings.push_back({FindingCode::ContainerHeader, std::nullopt,
                            "the DexDrive header's copies of the directory (0x15, 0x25) disagree "
                            "with the card"});
    }
    return findings;
}

Result<Bytes> rewrap_gme(ByteView file, ByteView card) {
    // Fails for a file cut short, as card_behind accepts nothing but header plus a full card.
    Result<Bytes> out = card_behind(file, card, kGmeHeaderSize, kGmeFormat.name);
    // Same condition as in verify_gme: a header without the magic is kept as it was, and its
    // copies are not checked there either.
    if (out && has_gme_magic(*out)) write_gme_copies(*out);
    return out;
}

// Filled by position, so the order must follow the members of CommentSlots.
constexpr CommentSlots kGmeComments{kGmeCommentSize, gme_comment, gme_comment_text, set_gme_comment,
                                    clear_changed_comments};

}  // namespace

constinit const CardFileFormat kGmeFormat{
    .name = "gme",
    .title = "DexDrive",
    .max_length = kGmeFileSize,
    .recognises = is_gme,
    .unwrap = unwrap_gme,
    .card_in_place = kGmeHeaderSize,
    .in_short = "a .gme file ({} bytes)",
    .in_full = "a DexDrive .gme file ({} bytes)",
    .written_as = "gme",
    .extensions = "gme",
    .write_card = to_gme,
    .verify = verify_gme,
    .rewrap = rewrap_gme,
    .remade = "write the DexDrive header's copies of the directory again",
    .comments = &kGmeComments,
};

}  // namespace quorvix::ps1
