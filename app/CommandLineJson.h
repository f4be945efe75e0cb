#pragma once
// The command line's JSON document (--json) and its parts: a board's entry, settings in units, a
// profile warning, what the start-up guard did. Its names mean what kJsonSchemaVersion
// (app/CommandLineRun.h) says; text goes in as well-formed UTF-8.
#include <cstddef>
#include <string>
#include <vector>

#include "app/SupportedBoards.h"
#include "app/CommandLine.h"
#include "app/JsonValue.h"
#include "app/StartupGuard.h"
#include "boards/ItemTraits.h"
#include "boards/ProfileReader.h"

// Entry `entry` of the run's boards, without what the run did with it.
JsonValue BoardJson(const SupportedBoard& board, std::size_t entry);
JsonValue SettingsJson(const std::vector<ShownSetting>& shown);
JsonValue WarningJson(const ProfileWarning& warning);
// The document's "guard": what the guard did in this run.
JsonValue GuardJson(const startup_guard::StartupGuard& guard, const CommandLine& line, const char* state);

// The whole document. command: null when the line named none; guard: left out when null.
JsonValue DocumentJson(const char* command, bool dryRun, int exitStatus, const JsonValue& boards,
                       const std::vector<std::string>& errors, const JsonValue& warnings, const JsonValue& guard);
