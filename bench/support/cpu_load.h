#pragma once
// Every core kept busy for a benchmark's run: `stress-ng --cpu N` in a process group of its
// own, for as long as a CpuLoad lives. The group is ended when it goes (also when the run
// fails), and by the kernel when this process dies.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace ondrel::bench {

class CpuLoad {
  public:
    explicit CpuLoad(int cores) {
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(1);
            const std::string cpus = std::to_string(cores);
            execlp("stress-ng", "stress-ng", "--cpu", cpus.c_str(), "--quiet", nullptr);
            _exit(127);
        }
        if (pid_ > 0) setpgid(pid_, pid_);
    }
    ~CpuLoad() {
        if (pid_ <= 0) return;
        kill(-pid_, SIGTERM);
        for (int i = 0; i < 50; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                kill(-pid_, SIGKILL);  // any worker left behind
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    CpuLoad(const CpuLoad&) = delete;
    CpuLoad& operator=(const CpuLoad&) = delete;
    // False when stress-ng could not be started or ended at once.
    bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

    static bool available() { return std::system("command -v stress-ng >/dev/null 2>&1") == 0; }

  private:
    pid_t pid_ = -1;
};

}  // namespace ondrel::bench
