#include "ps1/health.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <ranges>

#include "ps1/card_file.h"
#include "ps1/formats/raw.h"
#include "ps1/save_file.h"

namespace quorvix::ps1 {

namespace {

constexpr std::uint8_t kIconFlagFirst = 0x11;  // one, two or three icon frames
constexpr std::uint8_t kIconFlagLast = 0x13;
constexpr std::size_t kIconFlagOffset = 2;  // in a save's first data block

// The 1-based slot number of a 0-based index.
constexpr std::size_t slot_of(std::size_t index) { return index + 1; }

Finding slot_finding(FindingCode code, std::size_t index, std::string what) {
    return {code, slot_of(index), fmt::format("slot {}: {}", slot_of(index), what)};
}

void fix_frame_checksum(std::span<std::uint8_t> card, std::size_t base) {
    card[base + kChecksumOffset] = frame_checksum(card.subspan(base, kFrameSize));
}

// An active save's chain as far as it holds together: its distinct blocks in
// chain order, and what breaks it, if anything. Only Middle and Last frames
// continue an active chain; a Last frame ends it whatever its link says.
struct Walk {
    std::vector<std::size_t> blocks;
    std::optional<Finding> problem;
};

Walk walk_active_chain(const std::vector<DirFrame>& frames, std::size_t start) {
    Walk walk{{start}, std::nullopt};
    auto broken = [&](FindingCode code, std::string what) {
        walk.problem = slot_finding(code, start, std::move(what));
        return walk;
    };
    for (std::size_t cur = start;;) {
        if (cur != start && frames[cur].state == FrameState::Last) return walk;
        // "{n} block(s)" walked so far, made only for a chain that breaks.
        const auto after = [&walk] { return blocks_text(walk.blocks.size()); };
        const std::uint8_t next = frames[cur].next;
        if (next == kNoLink) {
            if (cur == start) return walk;  // a one-block save
            return broken(FindingCode::ChainShort,
                          fmt::format("chain ends after {} without a last block", after()));
        }
        if (next >= kSlotCount) {
            return broken(
                FindingCode::LinkOutOfRange,
                fmt::format("chain runs off the card after {} (link 0x{:02X})", after(), next));
        }
        if (std::ranges::find(walk.blocks, next) != walk.blocks.end()) {
            return broken(
                FindingCode::ChainLoop,
                fmt::format("chain loops back to slot {} after {}", slot_of(next), after()));
        }
        switch (frames[next].state) {
            case FrameState::Middle:
            case FrameState::Last:
                walk.blocks.push_back(next);
                cur = next;
                continue;
            case FrameState::Free:
                return broken(
                    FindingCode::LinkToFree,
                    fmt::format("chain leads into free slot {} after {}", slot_of(next), after()));
            case FrameState::First:
            case FrameState::DeletedFirst:
                return broken(FindingCode::ChainShort,
                              fmt::format("chain leads into slot {}, the first block of a save, "
                                          "after {}",
                                          slot_of(next), after()));
            case FrameState::DeletedMiddle:
            case FrameState::DeletedLast:
                return broken(FindingCode::ChainShort,
                              fmt::format("chain leads into slot {}, a block of a deleted save, "
                                          "after {}",
                                          slot_of(next), after()));
            case FrameState::Other:
                break;
        }
        return broken(FindingCode::ChainShort,
                      fmt::format("chain leads into slot {}, whose state is unknown, after {}",
                                  slot_of(next), after()));
    }
}

std::string_view link_state_name(FrameState state) {
    switch (state) {
        case FrameState::Middle:
            return "middle block";
        case FrameState::Last:
            return "last block";
        case FrameState::DeletedMiddle:
            return "deleted middle block";
        default:
            return "deleted last block";
    }
}

// "slots 2 and 4", "slots 2, 4 and 9".
std::string slot_list(const std::vector<std::size_t>& indices) {
    std::string out = "slots ";
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (i > 0) out += i + 1 == indices.size() ? " and " : ", ";
        out += fmt::format("{}", slot_of(indices[i]));
    }
    return out;
}

bool has_title_frame(ByteView block) {
    return (block[0] == 'S' && block[1] == 'C') || (block[0] == 's' && block[1] == 'c');
}

// An active save's chain as check reads it: as far as it holds together,
// whether a block of it is in another save's chain too, and the size field
// of its first frame.
struct ActiveChain {
    std::size_t start = 0;
    Walk walk;
    bool shared = false;
    std::uint32_t size_field = 0;

    // Ends in a last block (or is one block) and shares none: a size field
    // can be judged against it.
    [[nodiscard]] bool intact() const { return !walk.problem && !shared; }
    // Intact, and its size field counts its blocks.
    [[nodiscard]] bool agrees() const {
        return intact() && size_field == walk.blocks.size() * kBlockSize;
    }
};

// The chains of the active saves, in slot order; the size fields are read
// from `card`, the links and states from `frames`.
std::vector<ActiveChain> read_chains(ByteView card, const std::vector<DirFrame>& frames) {
    std::vector<ActiveChain> chains;
    std::array<std::size_t, kSlotCount> owners{};
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        if (frames[i].state != FrameState::First) continue;
        ActiveChain chain{i, walk_active_chain(frames, i), false,
                          read_u32le(card, frame_offset(i) + kSizeOffset)};
        for (std::size_t b : chain.walk.blocks) ++owners[b];
        chains.push_back(std::move(chain));
    }
    for (ActiveChain& chain : chains) {
        chain.shared =
            std::ranges::any_of(chain.walk.blocks, [&](std::size_t b) { return owners[b] > 1; });
    }
    return chains;
}

// The findings of the active saves: their chains, shared blocks, size
// fields, title frames and names.
void check_saves(ByteView card, const std::vector<DirFrame>& frames,
                 const std::vector<ActiveChain>& chains, std::vector<Finding>& findings) {
    std::array<std::vector<std::size_t>, kSlotCount> owners{};
    std::array<std::string, kSlotCount> names{};
    for (const ActiveChain& chain : chains) {
        const std::size_t i = chain.start;
        for (std::size_t b : chain.walk.blocks) owners[b].push_back(i);
        if (chain.walk.problem) findings.push_back(*chain.walk.problem);

        const ByteView block = card.subspan(block_offset(i), kBlockSize);
        if (!has_title_frame(block)) {
            findings.push_back(
                slot_finding(FindingCode::TitleFrame, i, "first block has no SC title frame"));
        } else if (block[kIconFlagOffset] < kIconFlagFirst ||
                   block[kIconFlagOffset] > kIconFlagLast) {
            findings.push_back(
                slot_finding(FindingCode::IconFlag, i,
                             fmt::format("unknown icon flag 0x{:02X} in the title frame",
                                         block[kIconFlagOffset])));
        }

        // Each active save's name is made once, for the saves after it.
        const std::string& name = names[i] = frames[i].save_name();
        if (name.empty()) {
            findings.push_back(slot_finding(FindingCode::EmptyName, i, "save has no name"));
            continue;  // its duplicates are nameless too, and found so
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (frames[j].state == FrameState::First && names[j] == name) {
                findings.push_back(slot_finding(
                    FindingCode::DuplicateName, i,
                    fmt::format("save name {} is also the name of slot {}", name, slot_of(j))));
                break;
            }
        }
    }

    for (std::size_t b = 0; b < kSlotCount; ++b) {
        if (owners[b].size() < 2) continue;
        findings.push_back(
            slot_finding(FindingCode::SharedBlock, b,
                         fmt::format("block is in the chains of {}", slot_list(owners[b]))));
    }

    // The size field is judged only against a chain that holds together.
    for (const ActiveChain& chain : chains) {
        if (!chain.intact() || chain.agrees()) continue;
        const std::size_t blocks = chain.walk.blocks.size();
        findings.push_back(
            slot_finding(FindingCode::SizeField, chain.start,
                         fmt::format("size field says {} bytes; the chain has {} ({} bytes)",
                                     chain.size_field, blocks_text(blocks), blocks * kBlockSize)));
    }
}

// The file-wide findings first, then slot by slot, each slot's in the order
// of their codes.
void sort_findings(std::vector<Finding>& findings) {
    std::ranges::stable_sort(
        findings, {}, [](const Finding& f) { return std::pair{f.slot.value_or(0), f.code}; });
}

// A card whose header lacks the MC signature is read as if it had it.
Frames decode_directory(ByteView card) { return decode_frames(card); }

Bytes free_frame() {
    Bytes frame(kFrameSize, 0);
    frame[kStateOffset] = state_byte(FrameState::Free);
    frame[kLinkOffset] = kNoLink;
    frame[kLinkHighOffset] = kNoLink;
    seal_frame(frame);
    return frame;
}

// The frames any save's chain reaches, as the save table counts them.
std::array<bool, kSlotCount> reached_frames(const std::vector<DirFrame>& frames) {
    std::array<bool, kSlotCount> reached{};
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        if (!starts_save(frames[i].state)) continue;
        const Chain chain = read_chain(frames, i);
        for (std::size_t k = 0; k < chain.length; ++k) reached[chain.slots[k]] = true;
    }
    return reached;
}

// Repair's changes with the slot each belongs to, 0 for the header frame.
using SlotChanges = std::vector<std::pair<std::size_t, std::string>>;

// The link a frame's stored checksum vouches for: the one that makes its
// bytes XOR to that checksum, were the link the one byte damaged.
std::uint8_t vouched_link(ByteView frame) {
    return static_cast<std::uint8_t>(frame[kLinkOffset] ^ frame[kChecksumOffset] ^
                                     frame_checksum(frame));
}

const ActiveChain& chain_from(const std::vector<ActiveChain>& chains, std::size_t start) {
    return *std::ranges::find(chains, start, &ActiveChain::start);
}

// The one mend of a chain: in a save whose chain disagrees with its size
// field, a frame whose checksum fails and whose link, set to the slot its
// stored checksum vouches for, makes the chain agree (it ends in a last
// block, shares no block and has as many blocks as the size field counts)
// gets that link back. When two frames of one chain could, neither does.
SlotChanges restore_links(Bytes& card) {
    SlotChanges changes;
    std::vector<DirFrame> frames = decode_directory(card).frames;
    for (std::size_t start = 0; start < kSlotCount; ++start) {
        if (frames[start].state != FrameState::First) continue;
        const ActiveChain chain = chain_from(read_chains(card, frames), start);
        if (chain.agrees()) continue;
        std::vector<std::pair<std::size_t, std::uint8_t>> mends;
        for (std::size_t b : chain.walk.blocks) {
            const ByteView frame = ByteView(card).subspan(frame_offset(b), kFrameSize);
            const std::uint8_t link = vouched_link(frame);
            if (frame[kChecksumOffset] == frame_checksum(frame) || link >= kSlotCount) continue;
            std::vector<DirFrame> trial = frames;
            trial[b].next = link;
            if (chain_from(read_chains(card, trial), start).agrees()) mends.emplace_back(b, link);
        }
        if (mends.size() != 1) continue;
        const auto [b, link] = mends.front();
        const std::uint8_t was = frames[b].next;
        card[frame_offset(b) + kLinkOffset] = link;
        frames[b].next = link;
        changes.emplace_back(
            slot_of(b),
            fmt::format("slot {}: restore the link to slot {} that its checksum records (was {})",
                        slot_of(b), slot_of(link),
                        was < kSlotCount ? fmt::format("slot {}", slot_of(was))
                                         : fmt::format("0x{:02X}", was)));
    }
    return changes;
}

// The frames repair leaves as they are: every frame of a chain it does not
// mend, and while there is one, every frame that could continue it (a
// middle or last block no save reaches, or a frame whose state is unknown).
// A chain whose size field disagrees, but which holds together, has its
// size field mended only when no frame could continue it: otherwise the
// size field may be right and a link wrong.
std::array<bool, kSlotCount> frames_left_alone(ByteView card, const std::vector<DirFrame>& frames) {
    const std::array<bool, kSlotCount> reached = reached_frames(frames);
    std::array<bool, kSlotCount> continues{};
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        const FrameState state = frames[i].state;
        continues[i] = state == FrameState::Other ||
                       ((state == FrameState::Middle || state == FrameState::Last) && !reached[i]);
    }
    const bool any_continues = std::ranges::find(continues, true) != continues.end();

    std::array<bool, kSlotCount> alone{};
    bool any_left = false;
    for (const ActiveChain& chain : read_chains(card, frames)) {
        if (chain.agrees() || (chain.intact() && !any_continues)) continue;
        any_left = true;
        for (std::size_t b : chain.walk.blocks) alone[b] = true;
        for (std::size_t b : find_links(frames, chain.start)) alone[b] = true;
    }
    if (!any_left) return alone;
    for (std::size_t i = 0; i < kSlotCount; ++i) alone[i] = alone[i] || continues[i];
    return alone;
}

// Whether repair mends `f`, the frames in `alone` being left as they are.
bool is_mended(const Finding& f, const std::array<bool, kSlotCount>& alone) {
    return is_mendable(f.code) && !(f.slot && alone[*f.slot - 1]);
}

// The mends of the card itself, each with its line for the change list:
// the header first, then slot by slot, after `changes` made already.
struct CardMends {
    Bytes card;
    std::vector<std::string> changes;
};

CardMends mend_card(ByteView original, const std::vector<Finding>& findings,
                    const std::array<bool, kSlotCount>& alone, SlotChanges changes) {
    Bytes card(original.begin(), original.end());
    const Frames read = decode_directory(original);
    std::array<bool, kSlotCount> freed{};
    std::vector<const Finding*> mended;
    for (const Finding& f : findings) {
        if (is_mended(f, alone)) mended.push_back(&f);
    }
    for (const Finding* f : mended) {
        if (!f->slot) continue;
        const std::size_t index = *f->slot - 1;
        const std::size_t base = frame_offset(index);
        if (f->code == FindingCode::Orphan) {
            std::ranges::copy(free_frame(), card.begin() + static_cast<std::ptrdiff_t>(base));
            freed[index] = true;
            changes.emplace_back(
                *f->slot,
                fmt::format("slot {}: make the {} that no save reaches a free frame (its data "
                            "block is kept)",
                            *f->slot, link_state_name(read.frames[index].state)));
        } else if (f->code == FindingCode::SizeField) {
            const std::size_t blocks = find_links(read.frames, index).size();
            const auto size = static_cast<std::uint32_t>(blocks * kBlockSize);
            changes.emplace_back(
                *f->slot, fmt::format("slot {}: set the size field to {} bytes (was {})", *f->slot,
                                      size, read_u32le(card, base + kSizeOffset)));
            write_u32le(card, base + kSizeOffset, size);
            fix_frame_checksum(card, base);
        }
    }
    // Checksums after the other mends, over the frames as those left them; a
    // frame made free has its checksum already.
    for (const Finding* f : mended) {
        if (f->code != FindingCode::DirectoryChecksum || freed[*f->slot - 1]) continue;
        const std::size_t base = frame_offset(*f->slot - 1);
        fix_frame_checksum(card, base);
        // A mend of the frame's other bytes may have made the stored one right.
        if (card[base + kChecksumOffset] == original[base + kChecksumOffset]) continue;
        changes.emplace_back(
            *f->slot,
            fmt::format("slot {}: set the directory checksum to 0x{:02X} (was "
                        "0x{:02X})",
                        *f->slot, card[base + kChecksumOffset], original[base + kChecksumOffset]));
    }
    for (const Finding* f : mended) {
        if (f->code != FindingCode::HeaderChecksum) continue;
        fix_frame_checksum(card, 0);
        changes.emplace_back(0, fmt::format("header frame: set the checksum to 0x{:02X} (was "
                                            "0x{:02X})",
                                            card[kChecksumOffset], original[kChecksumOffset]));
    }
    std::ranges::stable_sort(changes, {}, &std::pair<std::size_t, std::string>::first);
    CardMends out{std::move(card), {}};
    for (auto& change : changes) out.changes.push_back(std::move(change.second));
    return out;
}

// The active saves of `card` whose blocks a file holding only the first
// `blocks_held` of them lacks.
std::vector<Finding> check_missing_blocks(ByteView card, std::size_t blocks_held) {
    std::vector<Finding> findings;
    if (blocks_held >= kBlockCount) return findings;
    const Frames read = decode_directory(card);
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        if (read.frames[i].state != FrameState::First) continue;
        const std::vector<std::size_t> missing =
            missing_slots(find_links(read.frames, i), blocks_held);
        if (missing.empty()) continue;
        findings.push_back(
            slot_finding(FindingCode::MissingBlock, i, missing_blocks_text(missing, blocks_held)));
    }
    return findings;
}

}  // namespace

std::vector<Finding> check_card(ByteView card) {
    std::vector<Finding> findings;
    if (card.size() != kCardSize || !has_signature(card)) {
        findings.push_back({FindingCode::HeaderSignature, std::nullopt,
                            "header frame does not start with the MC signature"});
        if (card.size() != kCardSize) return findings;
    }
    const std::uint8_t header_sum = frame_checksum(card.first(kFrameSize));
    if (card[kChecksumOffset] != header_sum) {
        findings.push_back({FindingCode::HeaderChecksum, std::nullopt,
                            fmt::format("header frame checksum is 0x{:02X}, should be 0x{:02X}",
                                        card[kChecksumOffset], header_sum)});
    }

    const Frames read = decode_directory(card);
    const std::vector<DirFrame>& frames = read.frames;
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        const ByteView frame = card.subspan(frame_offset(i), kFrameSize);
        if (frame[kChecksumOffset] != frame_checksum(frame)) {
            findings.push_back(
                slot_finding(FindingCode::DirectoryChecksum, i, "directory checksum mismatch"));
        }
        if (frames[i].state == FrameState::Other) {
            findings.push_back(
                slot_finding(FindingCode::UnknownState, i,
                             fmt::format("unknown state byte 0x{:02X}", frame[kStateOffset])));
        }
    }
    const std::array<bool, kSlotCount> reached = reached_frames(frames);
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        if (!is_link_state(frames[i].state) || reached[i]) continue;
        findings.push_back(
            slot_finding(FindingCode::Orphan, i,
                         fmt::format("{} that no save reaches", link_state_name(frames[i].state))));
    }
    check_saves(card, frames, read_chains(card, frames), findings);
    sort_findings(findings);
    return findings;
}

std::vector<Finding> check_container(ByteView file, const CardFileFormat& format) {
    if (format.verify == nullptr) return {};
    return format.verify(file);
}

namespace {

// A card file as read_card_file reads it, its card seen where it stands in
// the file's content (view_card), or made when it had to be (decrypted, or
// built around a single save); the content must outlive it.
struct SeenCardFile {
    CardView view;
    const CardFileFormat* format = nullptr;
    std::size_t blocks_held = kBlockCount;
    bool named = true;
};

Result<SeenCardFile> see_card_file(ByteView content, const std::string& path) {
    Result<CardView> view = view_card(content, path);
    if (view) {
        const CardFileFormat* format = view->format;
        const std::size_t blocks_held = view->blocks_held;
        const bool named = !view->save || view->save->named;
        return SeenCardFile{std::move(*view), format, blocks_held, named};
    }
    if (is_raw_sized(content)) return SeenCardFile{CardView(content, {}), &kRawFormat};
    return std::unexpected(std::move(view).error());
}

}  // namespace

Result<CardFile> read_card_file(ByteView content, const std::string& path) {
    Result<SeenCardFile> seen = see_card_file(content, path);
    if (!seen) return std::unexpected(std::move(seen).error());
    const ByteView card = seen->view.card();
    return CardFile{Bytes(card.begin(), card.end()), seen->format, seen->blocks_held, seen->named};
}

Result<std::vector<Finding>> check_file(ByteView content, const std::string& path) {
    // Checked where it stands: check changes nothing, so the card is not
    // copied out of the file's bytes.
    Result<SeenCardFile> read = see_card_file(content, path);
    if (!read) return std::unexpected(std::move(read).error());
    std::vector<Finding> findings = check_container(content, *read->format);
    std::vector<Finding> card = check_card(read->view.card());
    if (!read->named)
        std::erase_if(card, [](const Finding& f) { return f.code == FindingCode::EmptyName; });
    std::ranges::move(check_missing_blocks(read->view.card(), read->blocks_held),
                      std::back_inserter(card));
    sort_findings(card);
    std::ranges::move(card, std::back_inserter(findings));
    return findings;
}

bool is_writable(const CardFileFormat& format) { return format.rewrap != nullptr; }

Result<Bytes> rewrap_card(ByteView file, const CardFileFormat& format, ByteView card) {
    if (!is_writable(format) || card.size() != kCardSize)
        return fail(fmt::format("cannot write a card into a {} file", format.name));
    return format.rewrap(file, card);
}

Result<RepairPlan> plan_repair(ByteView file, const CardFile& read) {
    const std::vector<Finding> container = check_container(file, *read.format);
    Bytes card = read.card;
    SlotChanges restored = restore_links(card);
    const std::vector<Finding> findings = check_card(card);
    const std::array<bool, kSlotCount> alone =
        frames_left_alone(card, decode_directory(card).frames);
    CardMends mends = mend_card(card, findings, alone, std::move(restored));

    RepairPlan plan;
    plan.changes = std::move(mends.changes);
    // One line for the container's own data, made to agree as it is written.
    if (!container.empty()) plan.changes.emplace_back(read.format->remade);
    for (const std::vector<Finding>* group : {&container, &findings}) {
        for (const Finding& f : *group) {
            if (!is_mended(f, alone)) plan.left.push_back(f);
        }
    }
    Result<Bytes> rewrapped = rewrap_card(file, *read.format, mends.card);
    if (!rewrapped) return std::unexpected(std::move(rewrapped).error());
    plan.file = std::move(*rewrapped);
    return plan;
}

}  // namespace quorvix::ps1
