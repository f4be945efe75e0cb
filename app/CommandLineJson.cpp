/*
 * Builds the parts of the --json document from the run's records, then assembles the top-level
 * object. The parts are a board's entry, its settings, a profile warning and the guard's record.
 * Text goes through Utf8 before it is stored. A missing bus id, warning line or command becomes
 * null, and optional groups such as the guard's earlier and written records are left out.
 */
#include "app/CommandLineJson.h"

#include <optional>

#include "app/CommandLineRun.h"
#include "profile/TextCodec.h"
#include "res/Version.h"

using profile::Utf8;  // the JSON document must be well-formed UTF-8

// busId is null rather than an empty string when the board has none.
JsonValue BoardJson(const SupportedBoard& board, std::size_t entry) {
    return {{"entry", entry},
            {"gpuIndex", board.gpuIndex},
            {"busId", board.busId.empty() ? JsonValue(nullptr) : JsonValue(Utf8(board.busId))},
            {"gpuName", Utf8(board.name)},
            {"board", Utf8(board.board.type->name)}};
}

JsonValue SettingsJson(const std::vector<ShownSetting>& shown) {
    JsonValue settings = JsonValue::Array();
    for (const ShownSetting& s : shown) {
        JsonValue setting = {{"name", Utf8(s.label)}, {"read", s.setting.read}};
        if (s.key) setting["key"] = Utf8(s.key);
        // An unread setting carries only why; a read one carries its display text, its raw code
        // and a value.
        if (!s.setting.read) {
            setting["why"] = s.setting.why;
        } else {
            const ValueTraits& traits = *s.traits;
            setting["text"] = Utf8(s.text);
            setting["code"] = s.setting.value;
            // With an amount function, value is the amount in units, left out when the function
            // gives none for this code, and unit appears only when non-empty. Without one, value
            // is true when Held gives non-zero.
            if (traits.amount) {
                if (const std::optional<double> amount = traits.amount(s.setting.value)) setting["value"] = *amount;
                if (*traits.unit) setting["unit"] = traits.unit;
            } else {
                setting["value"] = traits.Held(s.setting.value) != 0;  // a flag or a switch
            }
        }
        settings.Push(std::move(setting));
    }
    return settings;
}

JsonValue WarningJson(const ProfileWarning& warning) {
    JsonValue entry = {{"file", Utf8(warning.file)},
                       {"key", Utf8(warning.key)},
                       {"value", Utf8(warning.value)},
                       {"text", Utf8(warning.text)}};
    // A warning whose line is 0 has no line, so the field is written as null.
    entry["line"] = warning.line != 0 ? JsonValue(warning.line) : JsonValue(nullptr);
    return entry;
}

// guardSeconds must be set, since it is dereferenced. earlierApply, applied and reason each appear
// only when the guard has them.
JsonValue GuardJson(const startup_guard::StartupGuard& guard, const CommandLine& line, const char* state) {
    JsonValue document = {{"file", Utf8(guard.Path())},
                          {"seconds", *line.guardSeconds},
                          {"rearmed", guard.Rearmed()},
                          {"state", state}};
    if (const startup_guard::Record* earlier = guard.Earlier())
        document["earlierApply"] = {{"appliedAt", earlier->appliedAt},
                                    {"seconds", earlier->seconds},
                                    {"boot", earlier->bootId}};
    if (const startup_guard::Record* written = guard.Written())
        document["applied"] = {{"appliedAt", written->appliedAt},
                               {"boot", written->bootId},
                               {"profile", written->profileHash}};
    if (!guard.Why().empty()) document["reason"] = Utf8(guard.Why());
    return document;
}

JsonValue DocumentJson(const char* command, bool dryRun, int exitStatus, const JsonValue& boards,
                       const std::vector<std::string>& errors, const JsonValue& warnings, const JsonValue& guard) {
    // exitStatus is the same status End returns, so the document and the process's exit code
    // agree.
    JsonValue document = {{"schemaVersion", kJsonSchemaVersion},
                          {"version", res::kVersion},
                          {"command", command ? JsonValue(command) : JsonValue(nullptr)},
                          {"dryRun", dryRun},
                          {"exitStatus", exitStatus},
                          {"boards", boards},
                          {"errors", errors},
                          {"warnings", warnings}};
    if (!guard.IsNull()) document["guard"] = guard;
    return document;
}
