#include "ps1/rename.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ps1/facts.h"
#include "ps1/save_file.h"
#include "testing/builder.h"

namespace quorvix::ps1 {
namespace {

// Slots 1-2 a two-block save whose frames both carry its name; slot 4 a save
// whose identifier field ends in spaces; slot 6 a deleted save; slot 8 a
// European save of slot 1's product code and identifier; slot 10 a save whose
// product code stores a letter in the dash's place.
Bytes fixture_card() {
    Bytes card = blank_card();
    write_save(card, named_save("SAVE0001", {0, 1}));
    write_save(card, named_save("PAD", {3}));
    std::fill_n(card.begin() + static_cast<std::ptrdiff_t>(frame_offset(3) + kIdentifierOffset + 3),
                kIdentifierWidth - 3, ' ');
    fix_checksum(card, 3);
    write_save(card, named_save("DEAD", {5}, true));
    SaveSpec european = named_save("SAVE0001", {7});
    european.region = "BE";
    write_save(card, european);
    SaveSpec odd = named_save("ODD", {9});
    odd.product_code = "SLESP02080";
    write_save(card, odd);
    return card;
}

// `card` with the name field of slot `slot`'s first frame holding `field`
// (up to 20 bytes, then zeros) and that frame's checksum fixed: all a
// rename may change.
Bytes with_field(Bytes card, std::size_t slot, const std::string& field) {
    const std::size_t at = frame_offset(slot) + kSaveNameOffset;
    std::fill_n(card.begin() + static_cast<std::ptrdiff_t>(at), kSaveNameWidth, 0);
    std::ranges::copy(field, card.begin() + static_cast<std::ptrdiff_t>(at));
    fix_checksum(card, slot);
    return card;
}

// The bytes of slot `slot`'s name field, as they are.
std::string field_of(const Bytes& card, std::size_t slot) {
    const auto at = static_cast<std::ptrdiff_t>(frame_offset(slot) + kSaveNameOffset);
    return {card.begin() + at, card.begin() + at + static_cast<std::ptrdiff_t>(kSaveNameWidth)};
}

struct Case {
    std::string target;
    std::string argument;   // the new name, or the region prefix
    std::string error;      // empty when the rename goes ahead
    std::size_t slot = 0;   // the renamed save's 0-based slot
    std::string field = {};  // its name field after
    std::string old_name = {};
    std::string new_name = {};
    bool warned = false;
};

void expect_case(const Case& c, const Bytes& card, const Result<RenameResult>& result) {
    if (!c.error.empty()) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.error);
        return;
    }
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->image, with_field(card, c.slot, c.field));
    EXPECT_EQ(result->old_name, c.old_name);
    EXPECT_EQ(result->new_name, c.new_name);
    const std::string warning =
        c.new_name +
        " does not look like a PS1 save name (region prefix and product code such as "
        "BASLUS-00892); games find saves by that name";
    EXPECT_EQ(result->warnings, c.warned ? std::vector{warning} : std::vector<std::string>{});
    Result<CardSummary> after = parse_raw(result->image);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->warnings, std::vector<std::string>{});
}

TEST(RenameSave, Names) {
    const std::string save1 = "BASLUS-00001SAVE0001";
    const std::string rule = "' must be 1 to 20 printable ASCII characters, not only spaces";
    const Case cases[] = {
        {"1", "BESLES-00001SAVE0001", "", 0, "BESLES-00001SAVE0001", save1, "BESLES-00001SAVE0001"},
        {save1, "BISLPS-12345", "", 0, "BISLPS-12345", save1, "BISLPS-12345"},
        {"+001", "BASLUS-00892A B", "", 0, "BASLUS-00892A B", save1, "BASLUS-00892A B"},
        // Its own name again: the field is written as typed, zero-padded.
        {"4", "BASLUS-00001PAD", "", 3, "BASLUS-00001PAD", "BASLUS-00001PAD", "BASLUS-00001PAD"},
        {"6", "BASLUS-00001BACK", "", 5, "BASLUS-00001BACK", "BASLUS-00001DEAD",
         "BASLUS-00001BACK"},
        {"1", "XXSLUS-00001A", "", 0, "XXSLUS-00001A", save1, "XXSLUS-00001A", true},
        {"1", "BAslus-00001A", "", 0, "BAslus-00001A", save1, "BAslus-00001A", true},
        {"1", "BASLUS_00001A", "", 0, "BASLUS_00001A", save1, "BASLUS_00001A", true},
        {"1", "BASLUS-0001", "", 0, "BASLUS-0001", save1, "BASLUS-0001", true},
        {"1", "BASLU1-00001", "", 0, "BASLU1-00001", save1, "BASLU1-00001", true},
        {"1", "X", "", 0, "X", save1, "X", true},
        {"1", "BASLUS-00001PAD", "save 'BASLUS-00001PAD' already exists on card"},
        {"1", "BASLUS-00001DEAD", "save 'BASLUS-00001DEAD' already exists on card"},
        // Names compare as the card reads them back: trimmed field by field.
        {"1", "BASLUS-00001DEAD    ", "save 'BASLUS-00001DEAD' already exists on card"},
        {"1", "", "save name '" + rule},
        {"1", "   ", "save name '   " + rule},
        {"1", save1 + "X", "save name '" + save1 + "X" + rule},
        {"1", "BASLUS-00001\x7F", "save name 'BASLUS-00001\u2421" + rule},
        {"1", "BASLUS-00001\xC3\xA9", "save name 'BASLUS-00001\xC3\xA9" + rule},
        {"2", "BASLUS-00001NEW", "no save starts at slot 2"},
        {"16", "BASLUS-00001NEW", "no save at slot '16': slots run 1..=15"},
        {"nope", "BASLUS-00001NEW", "save 'nope' not found on card"},
    };
    const Bytes card = fixture_card();
    for (const Case& c : cases) {
        SCOPED_TRACE("rename '" + c.target + "' to '" + c.argument + "'");
        expect_case(c, card, rename_save(card, c.target, c.argument));
    }
}

TEST(ChangeRegion, KeepsTheRestOfTheField) {
    const Bytes card = fixture_card();
    const std::string pad = field_of(card, 3);
    const Case cases[] = {
        {"1", "BI", "", 0, "BISLUS-00001SAVE0001", "BASLUS-00001SAVE0001", "BISLUS-00001SAVE0001"},
        {"8", "BA", "save 'BASLUS-00001SAVE0001' already exists on card"},
        {"4", "BE", "", 3, "BE" + pad.substr(2), "BASLUS-00001PAD", "BESLUS-00001PAD"},
        {"6", "BI", "", 5, "BISLUS-00001DEAD", "BASLUS-00001DEAD", "BISLUS-00001DEAD"},
        {"10", "BE", "", 9, "BESLESP02080ODD", "BASLESP02080ODD", "BESLESP02080ODD", true},
        {"1", "BA", "", 0, "BASLUS-00001SAVE0001", "BASLUS-00001SAVE0001", "BASLUS-00001SAVE0001"},
        {"3", "BE", "no save starts at slot 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("region of '" + c.target + "' to '" + c.argument + "'");
        expect_case(c, card, change_region(card, c.target, c.argument));
    }
}

TEST(RenameSave, RefusesWhatIsNotARawCard) {
    Bytes card = fixture_card();
    card[0] = 'X';
    Result<RenameResult> result = rename_save(card, "1", "BASLUS-00001NEW");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "not a raw PS1 card image: missing MC signature");
}

TEST(LooksLikePs1Name, RegionAndProductCode) {
    const std::pair<std::string, bool> cases[] = {
        {"BASLUS-00892", true},
        {"BESLES-02080GAME", true},
        {std::string("BISLPM-86000") + std::string(8, '\0'), true},
        {"BXSLUS-00892", false},
        {"baSLUS-00892", false},
        {"BASLUS-0089", false},
        {"BASLUS-0089A", false},
        {"BASLUSX00892", false},
        {"BASLU5-00892", false},
        {"BA", false},
        {"", false},
    };
    for (const auto& [field, expected] : cases) {
        SCOPED_TRACE(field);
        EXPECT_EQ(looks_like_ps1_name(field), expected);
    }
}

}  // namespace
}  // namespace quorvix::ps1
