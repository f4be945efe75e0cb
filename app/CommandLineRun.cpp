/*
 * Runs the two windowless commands and reports them through a RunReport. RunCommand refuses usage
 * errors, takes the machine lock through RunResources, checks the start-up guard, builds the GPU
 * list, checks the --gpu ids and finds the boards, then hands them to List or ApplyProfile; from
 * the guard check on, every return goes through the end lambda, so the guard's state reaches the
 * document and RunReport::End decides the final status. ApplyProfile picks each RTX 3080 Ti
 * board's section through RunProfiles, reads every board, builds one job per board with a profile
 * (on a DryRunBus under --dry-run), arms the guard, runs all jobs together and then reports the
 * boards in their found order. Statuses from several causes are merged with WorseStatus.
 */
#include "app/CommandLineRun.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include "app/AppTitle.h"
#include "app/CommandLineJson.h"
#include "app/CommandLineReport.h"
#include "app/JsonValue.h"
#include "boards/ProfileReader.h"
#include "boards/ItemTraits.h"
#include "boards/Rtx3080TiFamily.h"
#include "gpu/GpuList.h"
#include "model/BoardJob.h"
#include "model/DryRunBus.h"
#include "profile/ProfileStore.h"
#include "profile/TextCodec.h"

namespace {

// A dry run's pauses are printed, not waited out.
class NoPause final : public Sleeper {
public:
    // Returns at once whatever the length, so RunSideBySide goes straight on to the next transfer.
    void Sleep(unsigned) override {}
};

// Everything a run took, given back however it ends.
class RunResources {
public:
    RunResources(ProcessServices& services, LazyProfileStore& profiles) : services_(services), profiles_(profiles) {}
    // The store is closed and the GPU list destroyed before the lock goes, so no other program can
    // take the boards while this run's list still exists; the lock is released only if Lock
    // acquired it.
    ~RunResources() {
        profiles_.Close();
        gpus_.reset();
        if (locked_) services_.ReleaseMachineLock();
    }
    // Not copyable: a copy would close the store and release the lock a second time.
    RunResources(const RunResources&) = delete;
    RunResources& operator=(const RunResources&) = delete;

    // Keeps the result so the destructor releases only a lock that was actually taken.
    bool Lock() { return locked_ = services_.AcquireMachineLock(); }
    // The run's GPU list, made once the lock is held.
    const GpuList& MakeGpus(nvapi::NvApi& api) { return gpus_.emplace(api); }

private:
    ProcessServices& services_;
    LazyProfileStore& profiles_;
    // Optional so the list is built only after the lock is held and can be reset in the destructor
    // before the lock is released.
    std::optional<GpuList> gpus_;
    bool locked_ = false;
};

// The profile belongs to the family, and only the RTX 3080 Ti boards have one.
rtx3080ti::Board* TakesProfiles(SupportedBoard& board) {
    // get_if yields null for any other alternative of the board variant, so every other family
    // gets nullptr and is skipped by the callers.
    const auto* typed = std::get_if<std::unique_ptr<rtx3080ti::Board>>(&board.board.board);
    return typed ? typed->get() : nullptr;
}

// Counts the settings whose read flag is false; for example 2 of 5 unread gives 2.
std::size_t UnreadCount(const std::vector<ShownSetting>& shown) {
    return static_cast<std::size_t>(
        std::count_if(shown.begin(), shown.end(), [](const ShownSetting& s) { return !s.setting.read; }));
}

// True also for an empty vector, since 0 equals its size: a board with no settings at all counts
// as nothing read.
bool NothingRead(const std::vector<ShownSetting>& shown) { return UnreadCount(shown) == shown.size(); }

// Lists the boards in found order, each under its index as "Entry N"; each board's JSON document
// is handed to the report before its setting lines are printed.
int List(std::vector<SupportedBoard>& boards, RunReport& report) {
    int status = exit_status::kDone;
    for (std::size_t entry = 0; entry < boards.size(); ++entry) {
        const SupportedBoard& board = boards[entry];
        const std::vector<ShownSetting> shown = ReadShown(board.board.board);
        JsonValue document = BoardJson(board, entry);
        document["settings"] = SettingsJson(shown);
        report.Line(L"Entry " + profile::DecimalText(entry) + L": " + BoardTitle(board));
        const std::size_t unread = UnreadCount(shown);
        // For a non-empty list: none unread gives "listed", all unread gives "unreadable",
        // anything between gives "listed in part"; for example 2 of 5 unread is "listed in part".
        document["result"] = unread == 0 ? "listed" : NothingRead(shown) ? "unreadable" : "listed in part";
        report.Board(std::move(document));
        // An unreadable board prints no Sync or setting lines; the loop goes on, so the other
        // boards are still listed and only the status is worsened.
        if (NothingRead(shown)) {
            report.Line(L"  the board could not be read");
            report.Error(BoardTitle(board) + L": the board could not be read");
            status = WorseStatus(status, exit_status::kBoardFailed);
            continue;
        }
        // The window's own check box, as the window starts.
        report.Line(L"  Sync: off");
        // One line per setting: label, text and, when present, the detail in parentheses.
        for (const ShownSetting& s : shown)
            report.Line(L"  " + s.label + L": " + s.text + (s.detail.empty() ? L"" : L"  (" + s.detail + L")"));
        // A partly read board is still shown in full, then one error counts what was missing, for
        // example "2 settings could not be read", with status 1.
        if (unread != 0) {
            report.Error(BoardTitle(board) + L": " + profile::DecimalText(unread) +
                         (unread == 1 ? L" setting" : L" settings") + L" could not be read");
            status = WorseStatus(status, exit_status::kBoardFailed);
        }
    }
    // kDone unless some board was unreadable in whole or in part.
    return status;
}

// One RTX 3080 Ti board's apply in a run: its profile, its job and the bus it writes on.
struct BoardApply {
    // Null only before the fields are filled; every entry made in ApplyProfile points at its
    // board.
    rtx3080ti::Board* board = nullptr;
    const Rtx3080TiProfile* profile = nullptr;  // none: the file holds no section for it
    // Filled for every board unless --strict kept the run back.
    rtx3080ti::BoardSettings before;
    // Declared before job, so it is destroyed after it: the job never outlives the dry-run bus it
    // was built on.
    std::unique_ptr<DryRunBus> dryBus;
    // Null when the run was kept back or the board has no profile section; such entries take no
    // part in RunSideBySide.
    std::unique_ptr<rtx3080ti::Board::Job> job;
};

// The sections as the guard fingerprints them: the common one alone as its lines, card sections
// each under its header.
std::wstring ProfileLines(const std::vector<const Rtx3080TiProfile*>& used) {
    // The section header is left out only when a single profile is used and it is the common
    // section; for example one common section gives bare "key=value" lines, while two sections
    // give each block under its "[name]" line.
    std::wstring lines;
    for (const Rtx3080TiProfile* profile : used) {
        if (used.size() > 1 || profile->sectionName != Rtx3080TiFamily::ProfileSectionName())
            lines += L"[" + profile->sectionName + L"]\n";
        for (const auto& [key, value] : profile->section) lines += key + L"=" + profile::DecimalText(value) + L"\n";
    }
    return lines;
}

// The profiles a run reads, each section once: a card's own section where the file has one, the
// common section otherwise.
class RunProfiles {
public:
    // CardSections gets the common section's name and every GPU's bus id, not only the selected
    // ones.
    RunProfiles(const ProfileStore& store, const std::vector<std::wstring>& machineBusIds)
        : store_(store), cards_(store, Rtx3080TiFamily::ProfileSectionName(), machineBusIds) {}

    const Rtx3080TiProfile& For(const SupportedBoard& board) {
        // A board with no bus id never gets a card section. When CardSections names one that turns
        // out not Found, it is told through Empty and the board falls back to the common section.
        if (const std::optional<std::wstring> name = board.busId.empty() ? std::nullopt : cards_.For(board.busId)) {
            const Rtx3080TiProfile& own = Read(*name);
            if (own.found == SectionFound::Found) return own;
            cards_.Empty(*name);
        }
        return Common();
    }
    // Reads the common section on first use and returns the cached copy after.
    const Rtx3080TiProfile& Common() { return Read(Rtx3080TiFamily::ProfileSectionName()); }
    // In the order they were first read.
    const std::vector<const Rtx3080TiProfile*>& Read() const { return order_; }
    // What the file holds that cannot be taken as written: its sections first, then their lines.
    std::vector<ProfileWarning> Warnings() const {
        // Card-section warnings come first, then each read section's own warnings in first-read
        // order.
        std::vector<ProfileWarning> warnings = cards_.Warnings();
        for (const Rtx3080TiProfile* profile : order_)
            warnings.insert(warnings.end(), profile->warnings.begin(), profile->warnings.end());
        return warnings;
    }

private:
    // Reads each section once and caches it by name; std::map keeps its elements in place on
    // insertion, so the pointers kept in order_ stay valid as more sections are read.
    const Rtx3080TiProfile& Read(const std::wstring& name) {
        auto found = profiles_.find(name);
        if (found == profiles_.end()) {
            found = profiles_.emplace(name, ReadRtx3080TiProfile(store_, name)).first;
            order_.push_back(&found->second);
        }
        return found->second;
    }

    const ProfileStore& store_;
    CardSections cards_;
    std::map<std::wstring, Rtx3080TiProfile> profiles_;
    std::vector<const Rtx3080TiProfile*> order_;
};

// machineBusIds: every GPU's, for the card sections of the file.
int ApplyProfile(std::vector<SupportedBoard>& boards, const std::vector<std::wstring>& machineBusIds, Sleeper& sleeper,
                 ProfileStore& store, const CommandLine& line, RunReport& report, startup_guard::StartupGuard* guard,
                 const std::wstring& howToEndWait) {
    // boards holds only the selected cards; machineBusIds holds every GPU's, for the card
    // sections.
    const bool dryRun = line.dryRun;
    const FamilyTable<rtx3080ti::Item>& family = Rtx3080TiFamily::Table();

    int status = exit_status::kDone;
    RunProfiles profiles(store, machineBusIds);
    std::vector<BoardApply> applies;
    std::vector<const SupportedBoard*> withoutProfile;
    // applies gets one entry per board that takes profiles, in the order of boards; the report
    // loop below walks both in step with next and relies on this.
    for (SupportedBoard& found : boards) {
        rtx3080ti::Board* board = TakesProfiles(found);
        if (!board) continue;
        const Rtx3080TiProfile& profile = profiles.For(found);
        BoardApply apply;
        apply.board = board;
        // A board without a section is still added to applies, keeping the step with boards, and
        // is named in the one error at the end.
        if (profile.found == SectionFound::Found) apply.profile = &profile;
        else withoutProfile.push_back(&found);
        applies.push_back(std::move(apply));
    }
    // No board takes profiles: each is reported as skipped under its index, worked out from its
    // position in the vector, and the run ends with status 3 before any profile problem is said.
    if (applies.empty()) {
        for (const SupportedBoard& board : boards) {
            report.Line(BoardTitle(board) + L": skipped, this board type has no profiles");
            JsonValue document = BoardJson(board, static_cast<std::size_t>(&board - boards.data()));
            document["result"] = "skipped";
            report.Board(std::move(document));
        }
        report.Error(L"no board that takes a profile (RTX 3080 Ti)");
        return exit_status::kNoSupportedBoard;
    }
    // Taken after every board's section was read, so it covers all the sections this run uses.
    const std::vector<ProfileWarning> problems = profiles.Warnings();
    const std::size_t warnings = problems.size();
    // Called at exactly one of two places, so each warning is reported once.
    const auto tellWarnings = [&] {
        for (const ProfileWarning& warning : problems) report.Warning(warning);
    };
    // Nothing reaches the boards' settings, nor their reads, when the profile is not as written.
    const bool keptBack = line.strict && warnings != 0;
    // With --strict, any warning gives status 5 and no reads or jobs at all; the boards are still
    // listed below as kept back.
    if (keptBack) {
        tellWarnings();
        report.Error(L"--strict: the profile has " + profile::DecimalText(warnings) +
                     (warnings == 1 ? L" problem" : L" problems") + L" (warned above); nothing was written");
        status = WorseStatus(status, exit_status::kNoProfile);
    }

    if (!keptBack) {
        for (BoardApply& apply : applies) {
            // The board's reads as the window makes them when the user picks the board, before Load:
            // the same transfers from either front end, and what the apply changes from.
            apply.before = apply.board->ReadAll();
            if (!apply.profile) continue;
            BoardBus* bus = &apply.board->Bus();
            // Under --dry-run the job writes through a DryRunBus wrapped around the board's own
            // bus, which is why the board's reads can still take place.
            if (dryRun) {
                apply.dryBus = std::make_unique<DryRunBus>(apply.board->Bus());
                bus = apply.dryBus.get();
            }
            // The job is run below by RunSideBySide with the others.
            apply.job = apply.board->Apply(apply.profile->wanted, *bus);
        }
    }
    std::vector<BoardJob*> jobs;
    std::vector<const Rtx3080TiProfile*> used;
    // used gathers each section once, in first-job order; two boards on the common section give
    // one entry, so ProfileLines writes no header.
    for (BoardApply& apply : applies) {
        if (!apply.job) continue;
        jobs.push_back(apply.job.get());
        if (std::find(used.begin(), used.end(), apply.profile) == used.end()) used.push_back(apply.profile);
    }
    // The guard goes down before the first setting does; without it, none goes.
    if (guard && !dryRun && !jobs.empty()) {
        if (!guard->Arm(*line.guardSeconds, ProfileLines(used))) {
            report.Error(guard->Why());
            return exit_status::kGuarded;
        }
        // Arm can succeed with the guard not armed; the wait notice is given only when it is
        // armed.
        if (guard->Armed()) report.Notice(GuardWaitNotice(*line.guardSeconds, howToEndWait));
    }
    // After the guard's word, which comes first on standard error when the program is to wait.
    if (!keptBack) tellWarnings();
    NoPause noPause;
    // With the run kept back, jobs is empty and nothing runs; the cast gives both branches the
    // same Sleeper& type.
    RunSideBySide(jobs, dryRun ? static_cast<Sleeper&>(noPause) : sleeper);

    // Walks applies one entry per board that takes profiles, matching the order in which they were
    // built.
    auto next = applies.begin();
    for (std::size_t entry = 0; entry < boards.size(); ++entry) {
        SupportedBoard& board = boards[entry];
        JsonValue document = BoardJson(board, entry);
        if (!TakesProfiles(board)) {
            report.Line(BoardTitle(board) + L": skipped, this board type has no profiles");
            document["result"] = "skipped";
            report.Board(std::move(document));
            continue;
        }
        BoardApply& apply = *next++;
        // Only boards with a section carry its name, written as UTF-8.
        if (apply.profile) document["section"] = profile::Utf8(apply.profile->sectionName);
        if (!apply.profile) {
            document["result"] = "no profile";
            report.Board(std::move(document));
            continue;
        }
        // The profile's values as the profile gives them; what the apply sets, as the items hold
        // them. An item a flag holds (NVVDD under Auto) is left alone, so it is not called applied.
        std::vector<ShownSetting> applied = Describe(family, apply.profile->wanted);
        // Items held by a flag are dropped from what is shown as applied.
        applied.erase(std::remove_if(applied.begin(), applied.end(), [](const ShownSetting& s) { return s.heldByFlag; }),
                      applied.end());
        document["profile"] = SettingsJson(Describe(family, apply.profile->stored));
        document["applied"] = SettingsJson(applied);
        // A kept-back board still shows its profile and what would be applied, but has no before
        // values, since none were read.
        if (keptBack) {
            report.Line(BoardTitle(board) + L": kept back, the profile has problems and --strict was given");
            document["result"] = "kept back";
            report.Board(std::move(document));
            continue;
        }
        document["before"] = SettingsJson(Describe(family, apply.before));
        // In a real run, settings that cannot be read back are added to the failed transfers: 1
        // failed transfer and 2 unread settings give 3, result "tried" and an error naming 3
        // transfers.
        std::size_t failed = apply.job->Failures();
        if (dryRun) {
            // The plan lists the job's results; an empty plan means the board already holds every
            // value.
            const std::vector<std::string> plan = DescribeResults(apply.job->Results());
            report.Line(BoardTitle(board) + L": would apply " + SettingsText(applied) +
                        (plan.empty() ? L"; nothing to write, the board holds it" : L"; the plan:"));
            for (const std::string& step : plan) report.Line(L"  " + Widen(step));
            document["plan"] = plan;
            document["result"] = failed == 0 ? "planned" : "planned in part";
        } else {
            // Read after the jobs ran, so it shows what the board holds now.
            const std::vector<ShownSetting> readBack = Describe(family, apply.board->ReadAll());
            failed += UnreadCount(readBack);
            // What failed is not called applied, and what was not read is not called read back.
            report.Line(BoardTitle(board) + (failed == 0 ? L": applied " : L": tried to apply ") +
                        SettingsText(applied) +
                        (NothingRead(readBack) ? L"; nothing read back, the board could not be read"
                                               : L"; read back " + SettingsText(readBack)));
            document["readBack"] = SettingsJson(readBack);
            document["result"] = failed == 0 ? "applied" : "tried";
        }
        document["failedTransfers"] = failed;
        report.Board(std::move(document));
        // Any failure, planned or real, worsens the status to 1 for this board; the other boards
        // are still reported.
        if (failed != 0) {
            report.Error(BoardTitle(board) + L": " + profile::DecimalText(failed) +
                         (failed == 1 ? L" transfer" : L" transfers") +
                         (dryRun ? L" failed; the plan may be incomplete"
                                 : L" failed; the board may hold only part of the profile"));
            status = WorseStatus(status, exit_status::kBoardFailed);
        }
    }
    // Said once for the run, after the boards' lines, naming the file.
    if (!withoutProfile.empty()) {
        // The common section was read already, as the fallback of every board without a section;
        // this returns the cached copy.
        const Rtx3080TiProfile& common = profiles.Common();
        // Tells a missing or unreadable file apart from a file without the common section.
        const std::wstring why = common.found == SectionFound::NoFile
                                     ? store.Path() + L" does not exist or cannot be read"
                                     : store.Path() + L" holds no [" + common.sectionName + L"] section";
        // The window saves Profile.ini in its own current directory, not --profile's file.
        const std::wstring advice = line.profileFile ? L"write one (see \"Writing Profile.ini by hand\" in the README)"
                                                     : L"save one in the window first";
        // One error names all the cards without a section and gives status 5, whatever the other
        // boards did.
        report.Error(L"no profile for " + Cards(withoutProfile) + L": " + why + L"; " + advice);
        status = WorseStatus(status, exit_status::kNoProfile);
    }
    return status;
}

}  // namespace

// The common switches come first, then the front end's own switch lines, then the exit statuses.
std::vector<std::wstring> HelpText(const std::wstring& programName, const std::vector<std::wstring>& platformSwitches) {
    std::vector<std::wstring> lines = {
        L"Usage: " + programName + L" [switches] [internalTest]",
        L"",
        L"Without --list or --apply-profile the controller window opens.",
        L"",
        L"  --list            print every supported board with what the window shows for it, then end",
        L"  --apply-profile   on every RTX 3080 Ti board do what Load and then Apply do in the window,",
        L"                    with the profile in Profile.ini of the current directory, then end: each",
        L"                    card gets its own section [RTX3080TiZYL BUSID] where the file has one, the",
        L"                    common [RTX3080TiZYL] otherwise; an RTX 2080 Ti has no profiles and is skipped",
        L"  --gpu=ID[,ID...]  with --list or --apply-profile: only the cards with these PCI bus ids",
        L"                    (0000:01:00.0, or 01:00.0); the others are not touched",
        L"  --profile=FILE    with --apply-profile: read FILE instead of Profile.ini; the guard goes beside it",
        L"  --strict          with --apply-profile: a problem in the profile (a value out of range or not",
        L"                    a whole number, an unknown or repeated key, a card section that cannot serve)",
        L"                    writes nothing and ends with status 5; without it, each is a warning",
        L"  --dry-run         with --apply-profile: read the boards and print every write and pause",
        L"                    the profile would make; it writes no setting, only the handshake that",
        L"                    finding the boards sends to an RTX 3080 Ti MCU (5 bytes to register 0xB2)",
        L"  --guard=SECONDS   with --apply-profile: before the first write, record a guard beside",
        L"                    the profile; after the run's lines, stay quietly (holding nothing) until the",
        L"                    machine has run SECONDS after the apply, then remove it. A start that finds",
        L"                    a guard from an earlier boot (a crash, a reset) writes nothing and ends with",
        L"                    status 7. Default 120 for unattended runs (the unit, a task, a script) and 0",
        L"                    when standard input and error are a terminal, unless --rearm is given;",
        L"                    0 turns the guard off",
        L"  --rearm           with --apply-profile: apply although a guard from an earlier boot is there;",
        L"                    it is removed right before the first write (a run that writes nothing",
        L"                    leaves it), and the apply is guarded again",
        L"  --json            with --list or --apply-profile: print one JSON document instead of lines",
        L"  internalTest      with the window: show the Test button for raw I2C register reads and writes",
        L"  --help            print this text",
    };
    lines.insert(lines.end(), platformSwitches.begin(), platformSwitches.end());
    lines.insert(lines.end(), {
        L"",
        L"Exit status of --list and --apply-profile:",
        L"  0  done: listed, or the profile applied to every RTX 3080 Ti board",
        L"  1  a transfer of some board's Load or Apply failed, or --list could not read a setting",
        L"  2  the command line cannot be followed: an unknown switch, one without its command, --gpu",
        L"     naming a card that is not there",
        L"  3  no supported board (for --apply-profile: no RTX 3080 Ti board)",
        L"  4  NvAPI could not be started",
        L"  5  the profile file is missing or holds no RTX 3080 Ti profile for some card, or --strict",
        L"     found a problem in it",
        L"  6  the window is open, or another run is at work: nothing was done",
        L"  7  the start-up guard kept the profile back: the last apply was followed by a restart",
        L"     within the guard time, the guard is unclear, or it cannot be recorded; nothing was written",
        L"When several apply, the lowest non-zero one is returned.",
        L"",
        L"Profile.ini's keys, units and ranges, and a file for several cards: README, \"Writing Profile.ini by hand\".",
    });
    return lines;
}

namespace {

// Maps the guard's refusals to the JSON guard state; any decision other than Crash and BadGuard is
// "not recorded".
const char* RefusalState(startup_guard::Decision decision) {
    switch (decision) {
        case startup_guard::Decision::Crash: return "crash";
        case startup_guard::Decision::BadGuard: return "bad guard";
        default: return "not recorded";
    }
}

}  // namespace

// Says the wait in whole seconds and what ends it in the front end's words.
std::wstring GuardWaitNotice(unsigned seconds, const std::wstring& howToEndWait) {
    return L"the start-up guard is armed: after this run the program stays " + profile::DecimalText(seconds) +
           L" s, quietly, so that a restart within that time (a crash) keeps the profile from being applied "
           L"again; " + howToEndWait + L" ends the wait and removes the guard";
}

namespace {

// Null for any other command; ReportUsageError passes that on to End.
const char* CommandName(const CommandLine& line) {
    switch (line.command) {
        case Command::List: return "list";
        case Command::ApplyProfile: return "apply-profile";
        default: return nullptr;
    }
}

}  // namespace

// No platform findings are taken in: nothing reached the boards. The status is always 2 before End
// adds anything.
int ReportUsageError(const CommandLine& line, const std::wstring& programName, CommandOutput& output) {
    RunReport report(output, programName, line.json, nullptr);
    report.Error(line.usageError);
    return report.End(CommandName(line), line.dryRun, exit_status::kUsage);
}

int RunCommand(const CommandLine& line, ProcessServices& services, const RunContext& context, CommandOutput& output,
               const BoardDetector& detect, PlatformFindings* findings, startup_guard::StartupGuard* guard,
               const std::wstring& howToEndWait) {
    const std::wstring programName = services.ApplicationName();
    // A line with no usage error and no runnable command gets a default message, so the refusal
    // always says why.
    if (!line.usageError.empty() || (line.command != Command::List && line.command != Command::ApplyProfile)) {
        CommandLine refused = line;
        if (refused.usageError.empty()) refused.usageError = L"nothing to run without the window; see --help";
        return ReportUsageError(refused, programName, output);
    }
    const char* name = CommandName(line);
    RunReport report(output, programName, line.json, findings);
    // Only --apply-profile with a guard time keeps the guard; from here on a non-null guard means
    // guardSeconds holds a value, which the end lambda dereferences.
    if (line.command != Command::ApplyProfile || !line.guardSeconds) guard = nullptr;
    if (guard) guard->SetProgramName(programName);

    RunResources resources(services, context.profiles);
    // Two programs on one bus would interleave their transfers.
    if (!resources.Lock()) {
        report.Error(std::wstring(L"the ") + kAppTitle +
                     L" window is open, or another run is at work; close it and try again");
        return report.End(name, line.dryRun, exit_status::kWindowOpen);
    }
    // Before anything reaches the boards, NvAPI's start included.
    if (guard) {
        // Checked before the GPU list is made, so a refused start never starts NvAPI.
        const startup_guard::Decision decision = guard->Check(line.rearm, line.dryRun);
        if (decision != startup_guard::Decision::Apply) {
            report.Error(guard->Why());
            report.Guard(GuardJson(*guard, line, RefusalState(decision)));
            return report.End(name, line.dryRun, exit_status::kGuarded);
        }
    }
    // What the guard did, in the document, however the run ends from here on.
    const auto end = [&](int status) {
        if (guard) {
            const char* state = guard->Armed()                    ? "armed"
                                : status == exit_status::kGuarded ? "not recorded"
                                : line.dryRun                     ? "dry run"
                                : *line.guardSeconds == 0         ? "off"
                                                                  : "not needed";
            report.Guard(GuardJson(*guard, line, state));
        }
        return report.End(name, line.dryRun, status);
    };
    // Made only now, with the lock held and the guard checked.
    const GpuList& gpus = resources.MakeGpus(context.nvapi);
    if (!gpus.IsReady()) {
        report.Error(L"NV Control initialize failed!");
        return end(exit_status::kNvApiFailed);
    }
    std::vector<std::wstring> busIds;
    // One id per GPU in index order; an id may be empty, and empty ids are left out of the list of
    // present GPUs.
    for (std::uint32_t i = 0; i < gpus.Count(); ++i) busIds.push_back(gpus.BusId(i));
    // A card asked for by id that is not there: a script names the rig's cards, and a moved card
    // must not pass as done.
    std::wstring missing;
    // Every --gpu id must match a GPU's id exactly; with two ids named and one absent, the error
    // names the absent one and lists the ids present, and the run ends with status 2.
    for (const std::wstring& id : line.gpus)
        if (std::find(busIds.begin(), busIds.end(), id) == busIds.end()) missing += (missing.empty() ? L"" : L", ") + id;
    if (!missing.empty()) {
        std::wstring present;
        for (const std::wstring& id : busIds)
            if (!id.empty()) present += (present.empty() ? L"" : L", ") + id;
        report.Error(L"--gpu: no GPU has the bus id " + missing +
                     (present.empty() ? L"" : L"; the GPUs here are " + present));
        return end(exit_status::kUsage);
    }
    // line.gpus limits the boards to the named cards.
    std::vector<SupportedBoard> boards = FindSupportedBoards(gpus, detect, line.gpus);
    if (boards.empty()) {
        report.Error(L"Device not support.");
        return end(exit_status::kNoSupportedBoard);
    }
    // The profile store is opened only for --apply-profile, through Get; RunResources closes it at
    // the end.
    const int status = line.command == Command::List ? List(boards, report)
                                                     : ApplyProfile(boards, busIds, context.sleeper, context.profiles.Get(),
                                                                    line, report, guard, howToEndWait);
    return end(status);
}
