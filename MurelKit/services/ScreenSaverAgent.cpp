/*
 * Polls once a second whether the system's wallpaper agent started before the screen saver
 * extension's current registration, and if so restarts it. refreshIfStale builds one Refresh that
 * every scheduled closure shares, plus a cancel flag shared with the returned Task. Each attempt
 * runs pluginkit for the release and development identifiers, picks the bundle's single
 * registration through registration and registrationDate, finds the agent with pgrep through
 * findAgent, and compares their times. When defaults are given, the registration's UUID is stored
 * before the restart, so later refreshes skip that registration.
 */
#include "services/ScreenSaverAgent.h"

#include "murel/BuildConfig.h"
#include "services/ServiceText.h"
#include "support/MurelKit.h"
#include "support/Unicode.h"

#include <atomic>
#include <charconv>
#include <ctime>

namespace murel::ScreenSaverAgent {

namespace {

// Splits on line feeds and then on carriage returns, dropping empty pieces, so "a\r\nb" gives "a"
// and "b" and blank lines never reach the field checks.
std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> result;
    for (std::string_view line : ServiceText::splitDroppingEmpty(text, '\n'))
        for (std::string_view part : ServiceText::splitDroppingEmpty(line, '\r'))
            result.push_back(part);
    return result;
}

// Reads exactly count decimal digits starting at offset, e.g. "0805" at 0 with count 2 gives 8. It
// fails when the text is too short or holds a non-digit. At most four digits are read here, so
// value cannot overflow.
bool readDigits(std::string_view text, size_t offset, size_t count, int& value)
{
    if (offset + count > text.size())
        return false;
    value = 0;
    for (size_t index = offset; index < offset + count; ++index) {
        if (text[index] < '0' || text[index] > '9')
            return false;
        value = value * 10 + (text[index] - '0');
    }
    return true;
}

// One attempt of the loop.
class Refresh : public std::enable_shared_from_this<Refresh> {
public:
    // The bundle's version and path and the stored UUID are read once here, so every attempt
    // compares against the same values. A restart made by this refresh is not seen in storedUUID_,
    // but that attempt ends the loop anyway.
    Refresh(const AppBundle& bundle, std::shared_ptr<DefaultsSuite> defaults, Machine machine, Scheduler& scheduler,
        std::shared_ptr<std::atomic<bool>> cancelled, std::function<void()> done)
        : bundleVersion_(bundle.shortVersion())
        , bundlePath_(bundle.path.string())
        , defaults_(std::move(defaults))
        , storedUUID_(defaults_ ? defaults_->string(restartedForKey) : std::nullopt)
        , machine_(std::move(machine))
        , scheduler_(scheduler)
        , cancelled_(std::move(cancelled))
        , done_(std::move(done))
    {
    }

    // A cancelled flag ends the chain without calling done. When an attempt ends the loop, or the
    // number reaches attempts, the flag is set here, so a later cancel through the Task finds
    // nothing to stop, and done runs once. attemptEnds is checked before the count, so attempt 75
    // still runs the tools. Otherwise the next number runs a second later, and the captured
    // shared_from_this keeps this object alive between attempts.
    void attempt(int number)
    {
        if (cancelled_->load())
            return;
        if (attemptEnds() || number >= attempts) {
            cancelled_->store(true);
            if (done_)
                done_();
            return;
        }
        scheduler_.after(Duration(1), [self = shared_from_this(), number] { self->attempt(number + 1); });
    }

private:
    // True when the loop should stop.
    bool attemptEnds()
    {
        // A tool that cannot run, or text without exactly one matching registration, returns false
        // so the next attempt tries again.
        std::optional<std::string> release = runTool(machine_, machine_.tools.pluginkit, {"-m", "-A", "-v", "-i", extensionIdentifier()});
        if (!release)
            return false;
        std::optional<std::string> development =
            runTool(machine_, machine_.tools.pluginkit, {"-m", "-A", "-v", "-i", developmentExtensionIdentifier()});
        if (!development)
            return false;
        // Both outputs are joined so registration sees the lines of both lookups at once. A
        // matching line in each counts as two, and registration refuses that.
        std::optional<Registration> found = registration(*release + "\n" + *development, bundlePath_);
        if (!found)
            return false;
        std::optional<Agent> agent = findAgent(machine_);
        // A restart needs a running agent that started before the registration's date, for a UUID
        // that has not already been restarted for. Without that, the loop ends only when the
        // registered version equals the bundle's short version. It keeps polling while another
        // version is registered or the bundle has no version.
        if (agent && Date::fromUnixTime(static_cast<double>(agent->startTime)) < found->date && storedUUID_ != found->uuid) {
            restart(*agent, found->uuid);
            return true;
        }
        return bundleVersion_ && *bundleVersion_ == found->version;
    }

    // The UUID is stored before terminating, so a failed termination still counts as done for this
    // registration.
    void restart(const Agent& agent, const std::string& uuid)
    {
        if (defaults_)
            defaults_->set(restartedForKey, uuid);
        MurelKit::logger("App").info("restarting the wallpaper agent: it started before the screen saver was registered");
        // Only the process that was found, and only while it is still that process.
        if (machine_.processes && machine_.processes->startTime(agent.processID) == agent.startTime)
            machine_.processes->terminate(agent.processID);
    }

    std::optional<std::string> bundleVersion_;
    std::string bundlePath_;
    std::shared_ptr<DefaultsSuite> defaults_;
    std::optional<std::string> storedUUID_;
    Machine machine_;
    Scheduler& scheduler_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
    std::function<void()> done_;
};

}  // namespace

// The limits keep the member defaults.
Machine Machine::installed() { return {installedToolRunner(), installedUserProcesses(), {}}; }

std::string extensionIdentifier() { return std::string(build::appBundleIdentifier) + ".saver"; }

std::string developmentExtensionIdentifier() { return std::string(build::appBundleIdentifier) + ".debug.saver"; }

// Absent without a runner or when the run yields nothing. The output is repaired to valid UTF-8 so
// the splitting and the report text downstream always get well-formed strings.
std::optional<std::string> runTool(const Machine& machine, const std::string& executable, const std::vector<std::string>& arguments)
{
    if (!machine.runner)
        return std::nullopt;
    std::optional<std::string> output = machine.runner->run(executable, arguments, machine.limits);
    if (!output)
        return std::nullopt;
    return Unicode::repairedUTF8(*output);
}

// Only the fixed 25-character form is accepted, with separators checked by position before any
// digit is read. Field ranges are checked loosely (second up to 60), and timegm's normalisation
// catches days past a month's end.
std::optional<Date> registrationDate(std::string_view text)
{
    // 2026-03-01 08:05:09 +0100
    if (text.size() != 25 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':' || text[19] != ' '
        || (text[20] != '+' && text[20] != '-'))
        return std::nullopt;
    int year, month, day, hour, minute, second, zoneHours, zoneMinutes;
    if (!readDigits(text, 0, 4, year) || !readDigits(text, 5, 2, month) || !readDigits(text, 8, 2, day) || !readDigits(text, 11, 2, hour)
        || !readDigits(text, 14, 2, minute) || !readDigits(text, 17, 2, second) || !readDigits(text, 21, 2, zoneHours)
        || !readDigits(text, 23, 2, zoneMinutes))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || zoneMinutes > 59)
        return std::nullopt;
    std::tm parts {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // timegm reads the fields as UTC, whatever the local zone, and rewrites parts normalised. The
    // day check below depends on that rewrite.
    std::time_t utc = timegm(&parts);
    // A day past the month's end (31 April) is no date.
    if (parts.tm_mday != day)
        return std::nullopt;
    // A "+0100" zone gives 3600, which is subtracted: 08:05:09 in that zone becomes 07:05:09 UTC.
    // A "-0130" zone gives -5400, which is added back.
    int offset = (zoneHours * 3600 + zoneMinutes * 60) * (text[20] == '-' ? -1 : 1);
    return Date::fromUnixTime(static_cast<double>(utc - offset));
}

// Only lines with at least four tab-separated fields count, and a second such line makes the
// result absent. Field 1 is the UUID and field 2 the date. The version is field 0's last
// "("-separated piece without its final character, so "name(1.2)" gives "1.2".
std::optional<Registration> registration(std::string_view text, std::string_view bundlePath)
{
    std::optional<std::vector<std::string_view>> only;
    for (std::string_view line : lines(text)) {
        std::vector<std::string_view> fields = ServiceText::splitDroppingEmpty(line, '\t');
        if (fields.size() < 4)
            continue;
        if (only)
            return std::nullopt;  // more than one is not trusted
        only = std::move(fields);
    }
    if (!only)
        return std::nullopt;
    const std::vector<std::string_view>& fields = *only;
    // The trailing "/" keeps a bundle at "/A/App" from matching an extension under "/A/App2/".
    std::string prefix = std::string(bundlePath) + "/";
    if (fields[3].substr(0, prefix.size()) != prefix)
        return std::nullopt;
    std::string version;
    std::vector<std::string_view> parts = ServiceText::splitDroppingEmpty(fields[0], '(');
    if (!parts.empty()) {
        // The last whole character goes: a byte cut could split one and leave invalid text.
        std::string last = Unicode::repairedUTF8(parts.back());
        version = Unicode::graphemePrefix(last, Unicode::graphemeCount(last) - 1);
    }
    std::optional<Date> date = registrationDate(fields[2]);
    if (!date)
        return std::nullopt;
    return Registration {std::string(fields[1]), version, *date};
}

// pgrep matches the exact name and only this user's processes. Only the first line's process ID is
// taken, and it must be all digits. The start time comes from the process table, which gives
// nothing once that process has gone.
std::optional<Agent> findAgent(const Machine& machine)
{
    if (!machine.processes)
        return std::nullopt;
    std::optional<std::string> output =
        runTool(machine, machine.tools.pgrep, {"-x", "-U", std::to_string(machine.processes->currentUserID()), agentName});
    if (!output)
        return std::nullopt;
    std::vector<std::string_view> found = lines(*output);
    if (found.empty())
        return std::nullopt;
    std::int32_t processID = 0;
    auto [end, error] = std::from_chars(found.front().data(), found.front().data() + found.front().size(), processID);
    if (error != std::errc() || end != found.front().data() + found.front().size())
        return std::nullopt;
    std::optional<std::int64_t> start = machine.processes->startTime(processID);
    if (!start)
        return std::nullopt;
    return Agent {processID, *start};
}

// The first attempt is posted rather than run here, so the tools never run on the caller's thread.
// The Task wraps the same flag every attempt checks, so cancelling stops the next attempt; one
// already running finishes its tool calls.
Task refreshIfStale(const AppBundle& bundle, std::shared_ptr<DefaultsSuite> defaults, Machine machine, Scheduler& scheduler,
    std::function<void()> done)
{
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto refresh = std::make_shared<Refresh>(bundle, std::move(defaults), std::move(machine), scheduler, cancelled, std::move(done));
    scheduler.post([refresh] { refresh->attempt(1); });
    return Task(ScheduledWork(cancelled));
}

}  // namespace murel::ScreenSaverAgent
