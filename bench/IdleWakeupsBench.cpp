// bench_idle_wakeups [SECONDS]: starts the dispatcher on a fresh machine root, lets it
// settle, and reports how often its threads woke per second while it had nothing to do
// (voluntary and forced context switches of all its threads), with its CPU time.
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// Runs a child dispatcher in an environment of its own and works out its idle cost from two
// readings of /proc. main makes a temporary root, starts the program on it, polls PipeServed until
// a pipe shows that it is up, then calls Measure on either side of a sleep. The counters are
// running totals, so the rates come from the difference of the two readings. Whether or not a pipe
// appeared, the started child is ended and reaped before its root is removed.
extern char** environ;

namespace {

struct Sample {
    long long switches = 0;
    long long ticks = 0;  // user and system CPU time, in clock ticks
};

Sample Measure(pid_t pid) {
    Sample s;
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return s;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream status(tasks + "/" + e->d_name + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                s.switches += std::atoll(line.substr(line.find(':') + 1).c_str());
    }
    closedir(dir);
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The program's name stands in parentheses and may itself hold spaces or a ')', so the split
    // starts after the last one. Index 0 is then the state, the third field of stat, which puts
    // user time (14th) at 11 and system time (15th) at 12.
    size_t at = text.rfind(')');
    std::vector<std::string> fields;
    for (size_t i = at + 2, end; i < text.size(); i = end + 1) {
        end = text.find(' ', i);
        if (end == std::string::npos) end = text.size();
        fields.push_back(text.substr(i, end - i));
    }
    if (fields.size() > 12) s.ticks = std::atoll(fields[11].c_str()) + std::atoll(fields[12].c_str());
    return s;
}

// A missing folder sets ec and yields no entries, so the answer is false while the dispatcher is
// still starting. An entry whose name begins with "orv2-windows" does not count as a pipe.
bool PipeServed(const std::string& root) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(root + "/run/pipes-" + std::to_string(getuid()), ec))
        if (entry.path().filename().string().rfind("orv2-windows", 0) != 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
    namespace fs = std::filesystem;
    std::string root = (fs::temp_directory_path() / "orv2bench-XXXXXX").string();
    if (!mkdtemp(root.data())) return 1;

    std::vector<std::string> env;
    // Inherited ORV2_ settings are dropped, so that the caller's own root or options do not reach
    // the child.
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("ORV2_", 0) != 0) env.emplace_back(*e);
    env.push_back("ORV2_ROOT=" + root);
    env.push_back("ORV2_HEADLESS=1");
    // These pointers reach into env's strings, so env must not grow or change from here until the
    // spawn.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = ORV_DISPATCHER;
    char* args[] = {program.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, args, envp.data()) != 0) {
        std::fprintf(stderr, "cannot start %s\n", program.c_str());
        return 1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!PipeServed(root) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int result = 0;
    // Asked afresh, so a pipe that appeared just as the deadline passed still counts.
    if (!PipeServed(root)) {
        std::fprintf(stderr, "the dispatcher made no pipe within 60 s\n");
        result = 1;
    } else {
        std::this_thread::sleep_for(std::chrono::seconds(2));  // start-up settles
        Sample before = Measure(pid);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        Sample after = Measure(pid);
        double perSecond = static_cast<double>(after.switches - before.switches) / seconds;
        // With 100 ticks a second, 10 ticks over 5 s give 100 * 10 / 100 / 5 = 2% of a core.
        double cpu = 100.0 * static_cast<double>(after.ticks - before.ticks) / sysconf(_SC_CLK_TCK) / seconds;
        std::printf("idle dispatcher: %.1f wake-ups per second, %.2f%% of a core (over %d s)\n", perSecond, cpu,
                    seconds);
    }
    kill(pid, SIGTERM);
    int status = 0;
    // Waits for the child's end, so that it no longer uses the root when the folder is removed.
    waitpid(pid, &status, 0);
    std::error_code ec;
    fs::remove_all(root, ec);
    return result;
}
