/*
 * Turns the argument list into a CommandLine in one pass. Each argument is a window file name,
 * another program's switch to pass over, or one of ours checked against a rule table for its value
 * and for repeats. Mistakes are recorded, only the first is kept, and the pass goes on so that
 * later switches still count. Afterwards the command is chosen and every accepted switch is
 * checked against it. FillGuardDefault is a separate later step for --apply-profile lines that
 * name no guard.
 */
#include "app/CommandLine.h"


#include "app/StartupGuard.h"
#include "gpu/PciBusIdText.h"
#include "profile/TextCodec.h"

namespace {

// Which command a switch of ours modifies.
enum class Needs { Nothing, AnyCommand, ApplyProfile };
// Whether a value after '=' is forbidden, required, or optional.
enum class Takes { Nothing, Value, MaybeValue };

// One row per switch; valueName is read only by the message for a required value that was left
// out.
struct Rule {
    const wchar_t* name;
    Takes takes;
    Needs needs;
    const wchar_t* valueName;  // in "--guard=SECONDS"
};

// Row order does not matter: Find matches exact names, and each name appears once.
constexpr Rule kRules[] = {
    {L"--help", Takes::Nothing, Needs::Nothing, nullptr},
    {L"--version", Takes::Nothing, Needs::Nothing, nullptr},
    {L"--list", Takes::Nothing, Needs::Nothing, nullptr},
    {L"--apply-profile", Takes::Nothing, Needs::Nothing, nullptr},
    {L"--simulate", Takes::MaybeValue, Needs::Nothing, L"FILE"},
    {L"--json", Takes::Nothing, Needs::AnyCommand, nullptr},
    {L"--gpu", Takes::Value, Needs::AnyCommand, L"ID[,ID...]"},
    {L"--dry-run", Takes::Nothing, Needs::ApplyProfile, nullptr},
    {L"--strict", Takes::Nothing, Needs::ApplyProfile, nullptr},
    {L"--rearm", Takes::Nothing, Needs::ApplyProfile, nullptr},
    {L"--guard", Takes::Value, Needs::ApplyProfile, L"SECONDS"},
    {L"--profile", Takes::Value, Needs::ApplyProfile, L"FILE"},
};

// An argument starting with either '-' or '/' is never taken as a file name; an empty argument is
// not a switch.
bool IsSwitch(const std::wstring& argument) {
    return !argument.empty() && (argument[0] == L'-' || argument[0] == L'/');
}
// "-json" and "/json" are switches but not ours, so the pass skips them without a word.
bool IsOurs(const std::wstring& argument) { return argument.compare(0, 2, L"--") == 0; }

// Two switches exist only when the front end offers them; otherwise Find reports them as unknown.
bool Offered(const Rule& rule, FrontEndSwitches frontEnd) {
    const std::wstring name = rule.name;
    if (name == L"--simulate") return frontEnd.simulate;
    if (name == L"--version") return frontEnd.version;
    return true;
}

std::wstring SeeHelp(std::wstring text) { return text + L"; see --help"; }

// A whole number of seconds up to the guard's limit.
std::optional<unsigned> GuardSeconds(const std::wstring& digits) {
    // At most six digits keeps seconds at or below 999999, so the accumulation cannot overflow;
    // for "90", seconds goes 0 → 9 → 90.
    if (digits.empty() || digits.size() > 6) return std::nullopt;
    unsigned long seconds = 0;
    for (wchar_t c : digits) {
        if (c < L'0' || c > L'9') return std::nullopt;
        seconds = seconds * 10 + static_cast<unsigned long>(c - L'0');
    }
    // Zero passes this check, so "--guard=0" is accepted as given.
    if (seconds > startup_guard::kMaxSeconds) return std::nullopt;
    return static_cast<unsigned>(seconds);
}

class Parser {
public:
    Parser(const std::vector<std::wstring>& arguments, FrontEndSwitches frontEnd)
        : arguments_(arguments), frontEnd_(frontEnd) {}

    CommandLine Parse() {
        bool help = false, version = false, list = false, apply = false;
        // On past a mistake, so that the switches after it count (--json, for the refusal's document).
        for (std::size_t i = 0; i < arguments_.size(); ++i) {
            const std::wstring& argument = arguments_[i];
            if (!IsSwitch(argument)) {
                // The first non-switch becomes fileName, even "internalTest"; only the first
                // argument that is not "internalTest" is remembered as a stray.
                if (!line_.fileName) line_.fileName = argument;
                if (argument != L"internalTest" && !stray_) stray_ = i;
                continue;
            }
            if (!IsOurs(argument)) continue;  // the window's rule: other switches are passed over
            // The name stops at the first '=': "--gpu=01:00.0" splits into "--gpu" and "01:00.0",
            // while "--json=" has a value that is present but empty and is refused as a value.
            const std::size_t equals = argument.find(L'=');
            const std::wstring name = argument.substr(0, equals);
            const Rule* rule = Find(name);
            if (!rule) {
                Fail(SeeHelp(L"unknown switch " + name));
                continue;
            }
            const bool hasValue = equals != std::wstring::npos;
            const std::wstring value = hasValue ? argument.substr(equals + 1) : std::wstring();
            if (hasValue && rule->takes == Takes::Nothing) {
                Fail(SeeHelp(name + L" takes no value"));
                continue;
            }
            if (!hasValue && rule->takes == Takes::Value) {
                // "--guard 30" would otherwise leave 30 to the window's file name unseen.
                Fail(SeeHelp(name + L" takes its value in the same argument: " + name + L"=" + rule->valueName));
                continue;
            }
            // Only switches that take a value are refused when repeated; "--json --json" passes
            // and just sets the flag again.
            if (rule->takes != Takes::Nothing && Given(name)) {
                Fail(SeeHelp(name + L" is given twice"));
                continue;
            }
            // Every accepted switch is recorded, repeated flags included, for the repeat check
            // above and the needs check after the pass.
            seen_.push_back(rule);
            if (name == L"--help") help = true;
            else if (name == L"--version") version = true;
            else if (name == L"--list") list = true;
            else if (name == L"--apply-profile") apply = true;
            else if (name == L"--json") line_.json = true;
            else if (name == L"--dry-run") line_.dryRun = true;
            else if (name == L"--strict") line_.strict = true;
            else if (name == L"--rearm") line_.rearm = true;
            else if (name == L"--guard") TakeGuard(value);
            else if (name == L"--gpu") TakeGpus(value);
            else if (name == L"--profile") TakeProfile(value);
            else if (name == L"--simulate") TakeSimulate(hasValue, value);
        }
        // After any mistake the line returns at once. Its command is List or ApplyProfile when
        // exactly one of them was asked for; otherwise it keeps what the line started with.
        if (!line_.usageError.empty()) {
            // The command it was meant for, for the refusal's document.
            if (list != apply) line_.command = list ? Command::List : Command::ApplyProfile;
            return line_;
        }

        // Precedence is the conflict, then --version, then --help. The last two return before the
        // needs check, so "--help --dry-run" shows help.
        if (list && apply) return Fail(SeeHelp(L"--list and --apply-profile cannot be used together"));
        if (version) return Command(Command::Version);
        if (help) return Command(Command::Help);
        line_.command = list ? Command::List : apply ? Command::ApplyProfile : Command::Window;
        // Each switch must suit the command: "--list --dry-run" fails because --dry-run needs
        // --apply-profile, while "--list --json" passes.
        for (const Rule* rule : seen_) {
            if (rule->needs == Needs::AnyCommand && !list && !apply)
                return Fail(SeeHelp(std::wstring(rule->name) + L" goes with --list or --apply-profile"));
            if (rule->needs == Needs::ApplyProfile && !apply)
                return Fail(SeeHelp(std::wstring(rule->name) + L" goes with --apply-profile"));
        }
        // Without the window a file name means nothing: "--apply-profile other.ini" must not apply
        // Profile.ini unseen, nor "--simulate FILE" run on the built-in machine.
        if (line_.command != Command::Window && stray_) {
            const std::wstring& stray = arguments_[*stray_];
            // A stray that directly follows a bare --simulate gets a message that shows the '='
            // form.
            if (*stray_ > 0 && arguments_[*stray_ - 1] == L"--simulate")
                return Fail(SeeHelp(L"--simulate takes its scenario file in the same argument: --simulate=FILE, not \"" +
                                    stray + L"\""));
            return Fail(SeeHelp(L"\"" + stray + L"\" means nothing to --list and --apply-profile, which take no file "
                                L"name (a profile file is named with --profile=FILE)"));
        }
        return line_;
    }

private:
    // A rule is returned only when the name matches exactly and the front end offers it.
    const Rule* Find(const std::wstring& name) const {
        for (const Rule& rule : kRules)
            if (name == rule.name && Offered(rule, frontEnd_)) return &rule;
        return nullptr;
    }
    bool Given(const std::wstring& name) const {
        for (const Rule* rule : seen_)
            if (name == rule->name) return true;
        return false;
    }
    // Only the first message is kept, so the one reported is the earliest mistake found.
    CommandLine Fail(std::wstring why) {
        if (line_.usageError.empty()) line_.usageError = std::move(why);
        return line_;
    }
    // The member's name hides the enum, hence ::Command for the type.
    CommandLine Command(::Command command) {
        line_.command = command;
        return line_;
    }

    // On a bad value guardSeconds is left empty alongside the error.
    void TakeGuard(const std::wstring& value) {
        line_.guardSeconds = GuardSeconds(value);
        if (!line_.guardSeconds)
            Fail(SeeHelp(L"--guard= takes a whole number of seconds up to " +
                         profile::DecimalText(startup_guard::kMaxSeconds)));
    }
    // Splits at each comma and normalises each id in turn. For "a,b", the first round takes
    // substr(0, 1) = "a", and the next starts at 2 and takes the rest, "b". The first id refused
    // stops the loop, and the ids before it stay in gpus.
    void TakeGpus(const std::wstring& value) {
        std::size_t at = 0;
        for (;;) {
            const std::size_t comma = value.find(L',', at);
            // For the last id comma is npos, so substr takes the rest; a trailing comma leaves an
            // empty last id.
            const std::wstring id = value.substr(at, comma == std::wstring::npos ? std::wstring::npos : comma - at);
            const std::optional<std::wstring> full = NormalizedPciBusId(id);
            if (!full) {
                Fail(SeeHelp(L"--gpu= takes PCI bus ids such as 0000:01:00.0 or 01:00.0, not \"" + id + L"\""));
                return;
            }
            line_.gpus.push_back(*full);
            if (comma == std::wstring::npos) return;
            at = comma + 1;
        }
    }
    void TakeProfile(const std::wstring& value) {
        if (value.empty()) Fail(SeeHelp(L"--profile= names no file"));
        else line_.profileFile = value;
    }
    // A bare --simulate sets simulate with no scenario file. "--simulate=" with nothing after it
    // is a mistake, and its message carries no pointer to --help.
    void TakeSimulate(bool hasValue, const std::wstring& value) {
        line_.simulate = true;
        if (hasValue && value.empty()) Fail(L"--simulate= names no scenario file");
        else if (hasValue) line_.scenarioFile = value;
    }

    const std::vector<std::wstring>& arguments_;
    FrontEndSwitches frontEnd_;
    CommandLine line_;
    std::vector<const Rule*> seen_;
    std::optional<std::size_t> stray_;  // the first argument that is neither a switch nor internalTest
};

}  // namespace

void CommandLine::FillGuardDefault(bool personWaiting) {
    if (command != Command::ApplyProfile || guardSeconds) return;
    // Only for --apply-profile with no --guard given: with a person waiting and no --rearm the
    // guard gets 0 seconds, otherwise kDefaultSeconds.
    guardSeconds = personWaiting && !rearm ? 0u : startup_guard::kDefaultSeconds;
}

// Each call gets a fresh Parser, so no state carries over from one parse to the next.
CommandLine ParseCommandLine(const std::vector<std::wstring>& arguments, FrontEndSwitches frontEnd) {
    return Parser(arguments, frontEnd).Parse();
}
