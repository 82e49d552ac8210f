// bench_process_idle PID [SECONDS]: how a running process rests, watched from outside for
// SECONDS (default 5): its share of a core, how often its threads woke per second
// (voluntary and forced context switches) and how many threads it started meanwhile. The
// threads are looked at every 2 ms, so a thread that lives a few milliseconds is counted;
// its switches count from its start.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

long long Switches(const std::string& status) {
    std::ifstream in(status);
    long long total = 0;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            total += std::atoll(line.substr(line.find(':') + 1).c_str());
    return total;
}

// User and system time of the whole process, ended threads included, in clock ticks.
long long CpuTicks(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t at = text.rfind(')');
    if (at == std::string::npos) return -1;
    std::vector<std::string> fields;
    for (size_t i = at + 2, end; i < text.size(); i = end + 1) {
        end = text.find(' ', i);
        if (end == std::string::npos) end = text.size();
        fields.push_back(text.substr(i, end - i));
    }
    return fields.size() > 12 ? std::atoll(fields[11].c_str()) + std::atoll(fields[12].c_str()) : -1;
}

// The switches of each live thread, by thread id.
std::map<int, long long> Threads(int pid) {
    std::map<int, long long> seen;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return seen;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        seen[std::atoi(e->d_name)] = Switches(tasks + "/" + e->d_name + "/status");
    }
    closedir(dir);
    return seen;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_process_idle PID [SECONDS]\n");
        return 2;
    }
    const int pid = std::atoi(argv[1]);
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::map<int, long long> start = Threads(pid);
    const long long ticks = CpuTicks(pid);
    if (start.empty() || ticks < 0) {
        std::fprintf(stderr, "no process %d\n", pid);
        return 1;
    }
    std::map<int, long long> last = start;  // the latest count of every thread seen
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        for (const auto& [tid, switches] : Threads(pid)) last[tid] = switches;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const long long ticksAfter = CpuTicks(pid);
    long long woke = 0;
    int started = 0;
    for (const auto& [tid, switches] : last) {
        auto before = start.find(tid);
        if (before == start.end()) ++started;
        woke += switches - (before == start.end() ? 0 : before->second);
    }
    const double cpu = 100.0 * static_cast<double>(ticksAfter - ticks) / sysconf(_SC_CLK_TCK) / seconds;
    std::printf("%.2f%% of a core, %.1f wake-ups per second, %d threads started (over %d s)\n", cpu,
                static_cast<double>(woke) / seconds, started, seconds);
    return 0;
}
