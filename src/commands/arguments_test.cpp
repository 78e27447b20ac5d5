/*
 * Checks how output file names choose a format, from two sides. One test walks the card and save
 * writer tables and collects their extensions in a single map, so that a clash between the two
 * tables shows up as well as one within a table. The other runs extension_of and format_said_by
 * over sample paths.
 */
#include "commands/arguments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ranges>
#include <string>
#include <string_view>

#include "ps1/card_file.h"
#include "ps1/save_file.h"

namespace quorvix::commands {
namespace {

// An output's name says one format at most: no extension is listed twice,
// between the card writers and the save writers either.
TEST(OutputNames, EveryExtensionSaysOneFormat) {
    std::map<std::string, std::string> said;
    const auto add = [&said](std::string_view name, std::string_view extensions) {
        for (const auto word : std::views::split(extensions, ' ')) {
            const std::string extension(word.begin(), word.end());
            EXPECT_FALSE(extension.empty()) << name;
            EXPECT_TRUE(std::ranges::none_of(extension, [](char c) {
                return c >= 'A' && c <= 'Z';
            })) << extension;
            // emplace leaves an existing entry alone, so on a clash `at->second` is still the
            // earlier writer's name and the message shows both.
            const auto [at, fresh] = said.emplace(extension, name);
            EXPECT_TRUE(fresh) << extension << " says " << at->second << " and " << name;
        }
    };
    for (const auto* row : ps1::card_writers()) add(row->written_as, row->extensions);
    for (const auto* row : ps1::save_writers()) {
        if (!row->extensions.empty()) add(row->written_as, row->extensions);
    }
    // Adding or dropping an extension in either table changes this total, so the number has to be
    // updated with it.
    EXPECT_EQ(said.size(), 11U);
}

TEST(OutputNames, TheExtensionIsTheLastOneOfTheFileName) {
    struct Case {
        const char* path;
        std::string_view extension;
        std::string_view says;
    };
    for (const Case& c : {
             // Case is folded, and a dot counts neither in a directory's name nor at the start of
             // the file's: "card.gme/inner" and ".psv" both have no extension. "bak" is an
             // extension that says no format.
             Case{"card.VMP", "vmp", "vmp"},
             Case{"dir/card.Mem", "mem", "vgs"},
             Case{"card.vmp.bak", "bak", ""},
             Case{"card.gme/inner", "", ""},
             Case{"card", "", ""},
             Case{"card.", "", ""},
             Case{".psv", "", ""},
             Case{"share.MCX", "mcx", "mcx"},
             Case{"share.psv", "psv", "psv"},
             Case{"share.mcd", "mcd", "raw"},
         }) {
        EXPECT_EQ(extension_of(c.path), c.extension) << c.path;
        EXPECT_EQ(format_said_by(c.path), c.says) << c.path;
    }
}

}  // namespace
}  // namespace quorvix::commands
