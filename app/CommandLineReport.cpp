/*
 * Collects what a command-line run says: plain lines, errors, board entries and profile warnings.
 * It writes them to the output as they come and keeps errors, boards and warnings for the JSON
 * document. Pending platform findings are drained at the start of every call, so their causes
 * appear in order among the run's own errors. End folds the findings' verdict into the exit status
 * and, in JSON mode, prints the document instead of the plain lines.
 */
#include "app/CommandLineReport.h"

#include <algorithm>

#include "app/CommandLineJson.h"
#include "profile/TextCodec.h"

namespace {

// The card as lspci names it, when the platform could tell.
std::wstring BusIdText(const SupportedBoard& board) { return board.busId.empty() ? L"" : L" (" + board.busId + L")"; }

}  // namespace

// kDone counts as no problem, and between two other statuses the lower value wins:
// WorseStatus(kDone, s) is s, and WorseStatus(2, 3) is 2.
int WorseStatus(int status, int other) {
    if (status == exit_status::kDone) return other;
    if (other == exit_status::kDone) return status;
    return std::min(status, other);
}

// Widens one byte per character, so only ASCII comes out right; End hands it the escaped document.
std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

void RunReport::Line(const std::wstring& text) {
    TakeFindings();
    // In JSON mode plain lines are dropped, leaving the document as the only thing on standard
    // output.
    if (!json_) output_.Line(text);
}

void RunReport::Error(const std::wstring& text) {
    TakeFindings();
    Said(text);
}

void RunReport::Board(JsonValue board) {
    TakeFindings();
    boards_.Push(std::move(board));
}

void RunReport::Warning(const ProfileWarning& warning) {
    TakeFindings();
    output_.Error(programName_ + L": warning: " + warning.text);
    warnings_.Push(WarningJson(warning));
}

int RunReport::End(const char* command, bool dryRun, int status) {
    TakeFindings();
    if (findings_) {
        const PlatformFindings::Verdict verdict = findings_->Conclude();
        if (verdict.status != exit_status::kDone) {
            Said(verdict.line);
            status = WorseStatus(status, verdict.status);
        }
    }
    if (!json_) return status;
    // ASCII with escapes: the same bytes whatever the console's code page.
    const std::string text = DocumentJson(command, dryRun, status, boards_, errors_, warnings_, guard_).Text();
    // Writes the document one line per newline-separated piece. Because the loop runs while at <=
    // size, "a\n" gives "a" and then an empty line, and empty text still gives one empty line.
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        output_.Line(Widen(text.substr(at, end - at)));
        at = end + 1;
    }
    return status;
}

void RunReport::Said(const std::wstring& text) {
    output_.Error(programName_ + L": " + text);
    errors_.push_back(profile::Utf8(text));  // the JSON document must be well-formed UTF-8
}

// As they come, in the order standard error gets them.
void RunReport::TakeFindings() {
    if (!findings_) return;
    for (const std::wstring& cause : findings_->TakeCauses()) Said(cause);
}

std::wstring BoardTitle(const SupportedBoard& board) {
    return L"GPU " + profile::DecimalText(board.gpuIndex) + BusIdText(board) + L" " + board.name + L" [" +
           board.board.type->name + L"]";
}

std::wstring SettingsText(const std::vector<ShownSetting>& shown) {
    std::wstring text;
    for (const ShownSetting& s : shown) {
        if (!text.empty()) text += L", ";
        text += s.label + L" " + s.text;
    }
    return text;
}

std::wstring Cards(const std::vector<const SupportedBoard*>& boards) {
    std::wstring text;
    for (const SupportedBoard* board : boards)
        text += (text.empty() ? L"" : L", ") + (L"GPU " + profile::DecimalText(board->gpuIndex) + BusIdText(*board));
    return text;
}
