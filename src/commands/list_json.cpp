#include "commands/list_json.h"

#include <fmt/format.h>

#include "commands/card_io.h"
#include "os.h"
#include "ps1/card_file.h"
#include "safe_file.h"
#include "text.h"

namespace quorvix::commands {

namespace {

Json text_list(const std::vector<std::string>& lines) {
    Json out = Json::array();
    for (const std::string& line : lines) out.push_back(text::repair_utf8(line));
    return out;
}

Json slot_numbers(const std::vector<std::size_t>& chain) {
    Json out = Json::array();
    for (std::size_t index : chain) out.push_back(index + 1);
    return out;
}

// The line of one card file: read, loaded and parsed, or the error that
// stopped it.
Json describe(const std::string& path) {
    Result<os::FileHead> file = read_bounded(os::to_path(path), ps1::kCardReadBound);
    if (!file) return error_json(path, file.error());
    Result<ps1::LoadedCard> loaded = ps1::load_raw(file->bytes, path);
    if (!loaded) return error_json(path, loaded.error());
    Result<ps1::CardFacts> facts = ps1::card_facts(loaded->raw);
    if (!facts) return error_json(path, facts.error());
    return card_json(path, *loaded, *facts, slot_comments(file->bytes, loaded->format));
}

}  // namespace

Json save_json(const ps1::SaveFacts& save, bool single_save,
               const std::optional<std::string>& comment) {
    const ps1::SlotInfo& info = save.info;
    Json out = Json::object();
    out["slot"] = single_save ? Json(nullptr) : Json(info.slot_index + 1);
    out["slots"] = single_save ? Json(nullptr) : slot_numbers(save.chain);
    out["name"] = text::repair_utf8(info.name);
    out["region"] = text::repair_utf8(info.region);
    out["region_code"] = text::repair_utf8(save.region_code);
    out["product_code"] = text::repair_utf8(save.product_code);
    out["identifier"] = text::repair_utf8(save.identifier);
    out["title"] = save.title ? Json(text::repair_utf8(*save.title)) : Json(nullptr);
    out["blocks"] = info.blocks;
    out["size"] = info.size;
    out["deleted"] = info.deleted;
    out["icon_frames"] = save.icon_frames;
    out["comment"] = comment ? Json(*comment) : Json(nullptr);
    return out;
}

Json card_json(const std::string& path, const ps1::LoadedCard& loaded, const ps1::CardFacts& facts,
               const SlotComments& comments) {
    const bool single_save = loaded.save.has_value();
    std::vector<std::string> warnings = loaded.warnings;
    warnings.insert(warnings.end(), facts.warnings.begin(), facts.warnings.end());
    Json saves = Json::array();
    for (const ps1::SaveFacts& save : facts.saves)
        saves.push_back(save_json(save, single_save, comments.at(save.info.slot_index)));

    Json out = Json::object();
    out["path"] = text::repair_utf8(path);
    out["format"] =
        loaded.format != nullptr ? Json(std::string(loaded.format->name)) : Json(nullptr);
    out["warnings"] = text_list(warnings);
    out["free_slots"] = single_save ? Json(nullptr) : Json(facts.free_slots);
    out["saves"] = std::move(saves);
    return out;
}

Json error_json(const std::string& path, const Error& error) {
    Json out = Json::object();
    out["path"] = text::repair_utf8(path);
    out["error"] = text::repair_utf8(error.report());
    return out;
}

std::string json_line(const Json& value) {
    // Every text is valid UTF-8 already; replacing is the belt to those braces.
    std::string line = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    line += '\n';
    return line;
}

Result<void> list_json(const std::vector<std::string>& cards) {
    std::size_t failed = 0;
    for (const std::string& path : cards) {
        const Json line = describe(path);
        if (line.contains("error")) ++failed;
        if (Result<void> written = write_stdout(json_line(line)); !written) return written;
    }
    if (failed > 0) {
        return fail(fmt::format("{} of {} card file(s) could not be listed", failed, cards.size()));
    }
    return {};
}

}  // namespace quorvix::commands
