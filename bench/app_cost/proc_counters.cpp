#include "app_cost/proc_counters.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace ondrel::bench {

namespace {

std::vector<std::string> threadsOf(pid_t pid) {
    std::vector<std::string> tids;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* tasks = opendir(dir.c_str())) {
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] != '.') tids.push_back(dir + "/" + entry->d_name);
        }
        closedir(tasks);
    }
    return tids;
}

double switchesOf(const std::string& task) {
    std::ifstream status(task + "/status");
    std::string key;
    double total = 0;
    while (status >> key) {
        double value = 0;
        if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
            if (status >> value) total += value;
        }
    }
    return total;
}

std::string nameOf(const std::string& task) {
    std::ifstream comm(task + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

}  // namespace

ProcessCounters readCounters(pid_t pid) {
    ProcessCounters counters;
    // What its children that have ended and been waited for took (clock ticks).
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close != std::string::npos && close + 2 < text.size()) {
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        for (int i = 3; i <= 17 && fields >> field; ++i) {
            if (i == 16 || i == 17)
                counters.cpuSec += std::atof(field.c_str()) / sysconf(_SC_CLK_TCK);
        }
    }
    for (const std::string& task : threadsOf(pid)) {
        std::ifstream schedstat(task + "/schedstat");
        double runNs = 0;
        if (schedstat >> runNs) counters.cpuSec += runNs * 1e-9;
        counters.switches += switchesOf(task);
    }
    return counters;
}

ProcessCounters readCounters(const std::vector<pid_t>& pids) {
    ProcessCounters total;
    for (pid_t pid : pids) {
        const ProcessCounters one = readCounters(pid);
        total.cpuSec += one.cpuSec;
        total.switches += one.switches;
    }
    return total;
}

double threadSwitches(pid_t pid, const std::string& prefix) {
    double total = 0;
    for (const std::string& task : threadsOf(pid)) {
        if (nameOf(task).rfind(prefix, 0) == 0) total += switchesOf(task);
    }
    return total;
}

std::vector<ThreadCount> threadSwitchList(const std::vector<pid_t>& pids) {
    std::vector<ThreadCount> list;
    for (pid_t pid : pids) {
        for (const std::string& task : threadsOf(pid)) {
            list.push_back({nameOf(task), switchesOf(task)});
        }
    }
    return list;
}

std::vector<pid_t> withDescendants(pid_t pid) {
    std::vector<pid_t> all{pid};
    for (size_t i = 0; i < all.size(); ++i) {
        for (const std::string& task : threadsOf(all[i])) {
            std::ifstream children(task + "/children");
            for (pid_t child = 0; children >> child;) all.push_back(child);
        }
    }
    return all;
}

}  // namespace ondrel::bench
