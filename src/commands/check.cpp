/*
 * Checks the given files one after another and reports what is wrong with each as text or JSON.
 * run gathers the reports in a StdoutBatch, so output order depends on when the batch is flushed.
 * A file that cannot be checked is reported and counted, and the loop goes on; the count becomes
 * an error only after the last file. A failed write to standard output ends the command at once.
 */
#include "commands/check.h"

#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "commands/arguments.h"
#include "commands/card_io.h"
#include "commands/list_json.h"
#include "commands/stdout_batch.h"
#include "json.h"
#include "os.h"
#include "ps1/card_file.h"
#include "ps1/health.h"
#include "safe_file.h"
#include "text.h"

namespace quorvix::commands {

namespace {

std::string text_report(const std::string& path, const std::vector<ps1::Finding>& findings) {
    // The path is made visible because this report may go to a terminal; json_report passes it on
    // unchanged and leaves the escaping to the writer.
    const std::string shown = text::visible(path);
    if (findings.empty()) return shown + ": ok\n";
    std::string out;
    for (const ps1::Finding& f : findings) out += fmt::format("{}: {}\n", shown, f.text);
    return out;
}

// One line: the path as typed (valid UTF-8, as every argument is), and the
// findings with their codes and slots (null for the file as a whole), the
// keys in that order.
std::string json_report(const std::string& path, const std::vector<ps1::Finding>& findings) {
    std::string line;
    json::Writer out(line);
    out.begin_object().key("path").text(path).key("findings").begin_array();
    for (const ps1::Finding& f : findings) {
        out.begin_object().key("code").text(ps1::code_name(f.code)).key("slot");
        out.number_or_null(f.slot).key("text").text(f.text).end_object();
    }
    out.end_array().end_object();
    // The line feed is added to the string directly, after the outer object is closed, since it
    // separates the objects and is no part of the JSON.
    line += '\n';
    return line;
}

// The report the entry point would give for the error, had it stopped the
// command.
void print_error(const Error& error) {
    const std::string report = "Error: " + error.report() + "\n";
    (void)std::fputs(report.c_str(), stderr);
}

Result<std::vector<ps1::Finding>> check_path(const std::string& path) {
    auto file = read_bounded(os::to_path(path), ps1::kCardReadBound);
    if (!file) return std::unexpected(std::move(file).error());
    return ps1::check_file(file->bytes, path);
}

}  // namespace

std::string check_report(const std::string& path, const std::vector<ps1::Finding>& findings,
                         bool json) {
    return json ? json_report(path, findings) : text_report(path, findings);
}

void define(CLI::App& sub, Check& into) {
    add_flag(sub, "--json", into.json,
             "One JSON object per file, with each finding's code and slot");
    add_positional(sub, "FILES", ValueKind::Card, into.files,
                   "Card or single-save files to check, in order");
    add_marker_guard(sub);
}

Result<Verdict> run(const Check& command) {
    Verdict verdict = Verdict::Clean;
    std::size_t failed = 0;
    StdoutBatch batch;
    for (const std::string& path : command.files) {
        Result<std::vector<ps1::Finding>> findings = check_path(path);
        if (findings) {
            // The verdict moves only from Clean to Problems; a later file without findings does
            // not reset it.
            if (!findings->empty()) verdict = Verdict::Problems;
            batch.text() += check_report(path, *findings, command.json);
        } else {
            ++failed;
            if (!command.json) {
                // After the reports of the files before it.
                if (auto written = batch.flush(); !written)
                    return std::unexpected(std::move(written).error());
                print_error(findings.error());
                continue;
            }
            // With --json the error is a line of standard output like any report, so it joins the
            // batch and keeps its place among the files without a flush.
            append_error_line(batch.text(), path, findings.error());
        }
        if (auto written = batch.write_when_full(); !written)
            return std::unexpected(std::move(written).error());
    }
    // What is left in the batch goes out before the failure count is looked at, so the reports of
    // readable files appear even when the command then fails.
    if (auto written = batch.flush(); !written) return std::unexpected(std::move(written).error());
    // Unchecked files outrank findings: with three files, one with problems and one unreadable,
    // the caller gets "1 of 3 file(s) could not be checked" and not Verdict::Problems.
    if (failed > 0) {
        return fail(
            fmt::format("{} of {} file(s) could not be checked", failed, command.files.size()));
    }
    return verdict;
}

}  // namespace quorvix::commands
