#pragma once
// The report of a --list or --apply-profile run: its lines, errors, warnings and notices as they
// come, or gathered into the one JSON document at the end, and the texts that name boards and
// settings in them.
#include <string>
#include <vector>

#include "app/SupportedBoards.h"
#include "app/CommandLineRun.h"
#include "app/JsonValue.h"
#include "boards/ItemTraits.h"
#include "boards/ProfileReader.h"

// When a run meets several statuses, the lowest non-zero one.
int WorseStatus(int status, int other);

std::wstring Widen(const std::string& ascii);

class RunReport {
public:
    // asJson: the lines go into the document instead of to standard output. findings: what the
    // platform finds on its own, taken in as errors as they come (null: none).
    RunReport(CommandOutput& output, const std::wstring& programName, bool asJson, PlatformFindings* findings)
        : output_(output), programName_(programName), json_(asJson), findings_(findings) {}

    void Line(const std::wstring& text);
    // Errors go to standard error either way, and into the document.
    void Error(const std::wstring& text);
    void Board(JsonValue board);
    void Guard(JsonValue guard) { guard_ = std::move(guard); }
    // On standard error and in the document's "warnings"; a warning alone sets no status.
    void Warning(const ProfileWarning& warning);
    // A word for the person or the log, not an error.
    void Notice(const std::wstring& text) { output_.Error(programName_ + L": " + text); }

    // Prints the document with --json and returns the exit status the process ends with, the
    // platform's verdict included; the document carries the same.
    int End(const char* command, bool dryRun, int status);

private:
    void Said(const std::wstring& text);
    void TakeFindings();

    CommandOutput& output_;
    std::wstring programName_;
    bool json_;
    PlatformFindings* findings_;
    JsonValue boards_ = JsonValue::Array();
    std::vector<std::string> errors_;
    JsonValue warnings_ = JsonValue::Array();
    JsonValue guard_;
};

// "GPU 2 (0000:0a:00.0) NVIDIA GeForce RTX 3080 Ti [RTX 3080 Ti at its regulators]".
std::wstring BoardTitle(const SupportedBoard& board);
// "NVVDD 1.20000 V, FBVDD not read, ..., Auto on".
std::wstring SettingsText(const std::vector<ShownSetting>& shown);
// "GPU 1 (0000:01:00.0)" for each board, joined.
std::wstring Cards(const std::vector<const SupportedBoard*>& boards);
