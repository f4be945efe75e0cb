/*
 * Keeps a small text file recording that a profile was just applied, so that a restart within the
 * guard period is taken as a crash on the next start. Check runs first. It reads the file and lets
 * the run apply, refuses with Crash when the guard comes from another boot, or refuses with
 * BadGuard when the file is unclear; --rearm bypasses the refusal. Arm writes the record before
 * any setting is written. Wait then runs until the guard period passes in running time, a sleep is
 * noticed or a stop arrives. It removes the file only if the file still holds exactly the bytes
 * this run wrote.
 */
#include "app/StartupGuard.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "profile/TextCodec.h"

namespace startup_guard {

namespace {

// The first line of every guard file; Parse rejects any file whose first line differs.
constexpr const char* kHeader = "HalvornController start-up guard 1";
// The wait looks at the clocks this often: a sleep shows within a second of the resume.
constexpr unsigned kStepMs = 1000;
// Sleep counted and not counted drift apart by a tick or so while the machine runs.
constexpr std::uint64_t kSleptMs = 1000;
// After a resume the GPUs come back on their own time; the after-sleep task waits as long.
constexpr unsigned kResumeSettleMs = 5000;

// Copies each byte into one wide character. Parsed fields reach it only after Printable has
// limited them to printable ASCII.
std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

bool Printable(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u < 0x7F;
    });
}

bool Number(const std::string& text, std::uint64_t limit, std::uint64_t& value) {
    // Nineteen digits stay below 10^19, under the uint64 maximum, so the accumulation cannot wrap
    // before the limit check.
    if (text.empty() || text.size() > 19) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value <= limit;
}

// Lowercase only, the form HashProfile's %016llx produces.
bool Hex16(const std::string& text) {
    return text.size() == 16 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

// "key=value" with exactly this key.
bool Field(const std::string& line, const char* key, std::string& value) {
    const std::string prefix = std::string(key) + "=";
    // The key must begin the line. Parse asks for each key on a fixed line, so reordered fields
    // fail.
    if (line.compare(0, prefix.size(), prefix) != 0) return false;
    value = line.substr(prefix.size());
    return true;
}

// Time since boot less running time is the time asleep. For example, 100000 ms since boot and
// 40000 ms running gives 60000 ms. It is clamped to 0 when the running clock reads ahead.
std::uint64_t SleptSoFar(BootClock& clock) {
    const std::uint64_t running = clock.RunningMs();
    const std::uint64_t since = clock.SinceBootMs();
    return since > running ? since - running : 0;
}

}  // namespace

// Six newline-terminated lines, in the order Parse checks them.
std::string Format(const Record& record) {
    return std::string(kHeader) + "\nboot=" + record.bootId + "\nappliedAt=" + record.appliedAt +
           "\nrunningMs=" + std::to_string(record.runningMs) + "\nseconds=" + std::to_string(record.seconds) +
           "\nprofile=" + record.profileHash + "\n";
}

bool Parse(const std::string& bytes, Record& record) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t end = bytes.find('\n', at);
        // A last line without its newline fails, so a file cut off mid-write counts as damaged.
        if (end == std::string::npos) return false;  // a torn last line
        lines.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    // Exactly six lines are required. An empty file gives none and fails.
    if (lines.size() != 6 || lines[0] != kHeader) return false;
    std::string running, seconds;
    Record parsed;
    if (!Field(lines[1], "boot", parsed.bootId) || !Field(lines[2], "appliedAt", parsed.appliedAt) ||
        !Field(lines[3], "runningMs", running) || !Field(lines[4], "seconds", seconds) ||
        !Field(lines[5], "profile", parsed.profileHash))
        return false;
    std::uint64_t guardSeconds = 0;
    // A guard of zero seconds fails, since Arm returns before writing one for zero.
    if (!Printable(parsed.bootId) || !Printable(parsed.appliedAt) ||
        !Number(running, UINT64_MAX / 10, parsed.runningMs) || !Number(seconds, kMaxSeconds, guardSeconds) ||
        guardSeconds == 0 || !Hex16(parsed.profileHash))
        return false;
    // guardSeconds is at most kMaxSeconds, which is unsigned, so the narrowing keeps the value.
    parsed.seconds = static_cast<unsigned>(guardSeconds);
    // record changes only on success.
    record = parsed;
    return true;
}

std::string HashProfile(const std::wstring& sectionLines) {
    // FNV-1a over the code units: only ever compared on the machine that wrote it.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (wchar_t unit : sectionLines) {
        auto value = static_cast<std::uint32_t>(unit);
        // Each code unit goes in as four bytes, low byte first, zero upper bytes included.
        for (int i = 0; i < 4; ++i) {
            hash ^= value & 0xFF;
            hash *= 0x100000001b3ull;
            value >>= 8;
        }
    }
    char text[17];
    // Sixteen zero-padded lowercase hex digits, which Hex16 accepts on the next read.
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::wstring StartupGuard::RearmAdvice() const {
    return L"check it, then run `" + programName_ + L" --apply-profile --rearm`";
}

Decision StartupGuard::Check(bool rearm, bool dryRun) {
    std::string bytes;
    std::wstring why;
    // The file is read even on --rearm, so the removal is only scheduled when a file exists.
    const GuardFile::Found found = file_.Read(bytes, why);
    if (rearm) {
        rearmed_ = true;
        // Removed right before the first write, not now: a run that then writes nothing (no
        // profile, --strict) must leave the crash's guard for the next unattended start.
        rearmPending_ = found != GuardFile::Found::None && !dryRun;
        return Decision::Apply;
    }
    const std::wstring notApplied = L", so the profile was not applied (an unclear guard counts as a crash); ";
    switch (found) {
        case GuardFile::Found::None:
            return Decision::Apply;
        case GuardFile::Found::Unreadable:
            why_ = L"the guard " + file_.Path() + L" cannot be read (" + why + L")" + notApplied + RearmAdvice();
            return Decision::BadGuard;
        case GuardFile::Found::NotRegular:
            why_ = L"the guard " + file_.Path() + L" is not a regular file" + notApplied + RearmAdvice();
            return Decision::BadGuard;
        case GuardFile::Found::ForeignOwner:
            why_ = L"the guard " + file_.Path() + L" belongs to someone else (" + why + L")" + notApplied +
                   RearmAdvice();
            return Decision::BadGuard;
        case GuardFile::Found::Read:
            break;
    }
    // On failure earlier_ stays unchanged and haveEarlier_ stays false.
    if (!Parse(bytes, earlier_)) {
        why_ = L"the guard " + file_.Path() + L" is damaged, it holds no guard of this program" + notApplied +
               RearmAdvice();
        return Decision::BadGuard;
    }
    haveEarlier_ = true;
    const std::string boot = clock_.BootId();
    // A matching boot id means no restart happened since the guard was written. An empty id never
    // matches, so it counts as a crash.
    if (!boot.empty() && boot == earlier_.bootId) return Decision::Apply;  // a resume or a second run
    why_ = L"the profile applied at " + Widen(earlier_.appliedAt) + L" was followed by a restart within " +
           profile::DecimalText(earlier_.seconds) + L" s";
    if (boot.empty()) why_ += L" or this boot cannot be told from that one";
    why_ += L", so it was not applied again; " + RearmAdvice();
    return Decision::Crash;
}

bool StartupGuard::Arm(unsigned seconds, const std::wstring& profileLines) {
    if (rearmPending_) {
        std::wstring why;
        if (!file_.Remove(why)) {
            why_ = L"--rearm cannot remove the guard " + file_.Path() + L": " + why +
                   L", so the profile was not applied";
            return false;
        }
        rearmPending_ = false;
    }
    // Zero turns the guard off, but a pending --rearm removal has already happened above.
    if (seconds == 0) return true;
    Record record;
    record.bootId = clock_.BootId();
    // Without a boot id, the next start could not tell this boot from its own, so nothing is
    // applied.
    if (!Printable(record.bootId)) {
        why_ = L"this boot's identity cannot be read, so the guard cannot be recorded and no setting was written; "
               L"--guard=0 applies without the guard";
        return false;
    }
    record.appliedAt = clock_.LocalTime();
    if (!Printable(record.appliedAt)) record.appliedAt = "an unknown time";
    record.runningMs = clock_.RunningMs();
    // Capped so that Parse, which rejects values above kMaxSeconds, reads it back.
    record.seconds = std::min(seconds, kMaxSeconds);
    record.profileHash = HashProfile(profileLines);
    const std::string bytes = Format(record);
    std::wstring why;
    if (!file_.Write(bytes, why)) {
        why_ = L"the guard cannot be recorded in " + file_.Path() + L" (" + why +
               L"), so no setting was written; free some space or make the folder writable, then run again";
        return false;
    }
    written_ = record;
    // Kept so RemoveIfOurs deletes the file only while it still holds exactly these bytes.
    writtenBytes_ = bytes;
    // The baseline for Wait's sleep test, so sleep earlier in this boot does not count.
    sleptAtArmMs_ = SleptSoFar(clock_);
    armed_ = true;
    clock_.HoldStops();
    return true;
}

bool StartupGuard::RemoveIfOurs() {
    std::string bytes;
    std::wstring why;
    // A later run of this boot may have written its own guard meanwhile: that one stays.
    if (file_.Read(bytes, why) != GuardFile::Found::Read || bytes != writtenBytes_) return true;
    if (file_.Remove(why)) return true;
    clearError_ = L"the guard " + file_.Path() + L" cannot be removed (" + why +
                  L"); the next start will take it for a crash: run it with --rearm";
    return false;
}

WaitEnd StartupGuard::Wait() {
    // armed_ is cleared first, so each Arm allows one wait.
    if (!armed_) return WaitEnd::Passed;
    armed_ = false;
    // The deadline is in running time. A guard written at 50000 ms with 30 s ends at 80000 ms, and
    // time asleep does not advance it.
    const std::uint64_t until = written_.runningMs + std::uint64_t{written_.seconds} * 1000;
    for (;;) {
        // The asleep total has grown by a second or more since arming, so the machine slept and
        // resumed on this boot. The guard comes off, then the wait lasts for the resume settle
        // time.
        if (SleptSoFar(clock_) >= sleptAtArmMs_ + kSleptMs) {
            RemoveIfOurs();
            if (!clock_.Sleep(kResumeSettleMs)) return WaitEnd::Stopped;
            return WaitEnd::Slept;
        }
        const std::uint64_t now = clock_.RunningMs();
        if (now >= until) break;
        // At most one step per sleep, so a sleep shows within a second. The last step is shorter.
        // A false return means a stop was sent.
        if (!clock_.Sleep(static_cast<unsigned>(std::min<std::uint64_t>(until - now, kStepMs)))) {
            // A crash sends no stop: a shutdown in order says the machine ran well enough.
            RemoveIfOurs();
            return WaitEnd::Stopped;
        }
    }
    RemoveIfOurs();
    return WaitEnd::Passed;
}

}  // namespace startup_guard
