// The qx470-sim program as a person or a test under Wine starts it: the line's path on stdout,
// the published link, the process id and status files, the status line at exit, pacing.
#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "tests/support/sim_runner.h"

// Handed to posix_spawn so the simulator runs with the same environment as the test.
extern char** environ;

using namespace simtest;

namespace {

// The program running with its stdout on a pipe.
class SimProcess {
  public:
    // Spawns QX470_SIM_PROGRAM with `args` after its own path as argv[0], its stdout on the write
    // end of a pipe whose read end this object keeps. If the pipe cannot be made, pid_ and out_
    // stay -1, so pid() reports the failure and Line() returns empty after its wait.
    explicit SimProcess(std::vector<std::string> args) {
        int out[2];
        if (pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // The child gets no copy of the read end; only the parent reads the pipe.
        posix_spawn_file_actions_addclose(&actions, out[0]);
        args.insert(args.begin(), QX470_SIM_PROGRAM);
        std::vector<char*> argv;
        // The pointers point into `args`, which outlives the posix_spawn call that reads them.
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // On failure the value posix_spawn leaves in pid_ is not to be relied on, so it is reset
        // to -1.
        if (posix_spawn(&pid_, QX470_SIM_PROGRAM, &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent drops its write end, so once the child exits the pipe has no writer and
        // read() returns 0 instead of Line() waiting out its timeout.
        close(out[1]);
        out_ = out[0];
    }
    // Kills and reaps a program still running; after Wait() has reaped it, pid_ is -1 and nothing
    // is signalled.
    ~SimProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            close(out_);
    }

    pid_t pid() const { return pid_; }

    // The next line of its stdout, waiting at most `ms` for it.
    std::string Line(int ms = 5000) {
        for (;;) {
            const auto nl = pending_.find('\n');
            if (nl != std::string::npos) {
                std::string line = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                return line;
            }
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, ms) <= 0)
                return {};
            char buffer[256];
            const ssize_t n = read(out_, buffer, sizeof buffer);
            if (n <= 0)
                return {};
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // Waits for the program to end; its exit status, or -1.
    int Wait() {
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_)
            return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
};

// lstat looks at the link itself, so this is true even when the link's target is gone.
bool is_link(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

} // namespace

// The first stdout line is the pseudo-terminal's path. SIGTERM must then make the program print
// its status line, write it to the status file, exit with 0 and remove both the link and the pid
// file.
TEST(SimProgram, PublishesTheLineAndReportsItsStatusAtExit) {
    const TempDir temp;
    const std::string& dir = temp.path();
    const std::string link = dir + "/com5";
    SimProcess sim({"--link", link, "--pidfile", dir + "/sim.pid", "--status", dir + "/status"});
    ASSERT_GT(sim.pid(), 0);
    const std::string path = sim.Line();
    // rfind from position 0 matches only at the start, so this checks that the path begins with
    // "/dev/pts/".
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;

    // The link is there as soon as the path is printed, and it leads to a line that answers.
    ASSERT_TRUE(is_link(link));
    // readlink does not end the text with a NUL; the zeroed buffer, one byte of which is kept out
    // of readlink's reach, supplies it.
    char target[256] = {};
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(path, target);
    EXPECT_EQ(read_text(dir + "/sim.pid"), std::to_string(sim.pid()) + "\n");
    {
        RawClient client(link);
        // The request is sent as raw text, and its answer must carry the device name.
        const FrameAnswer dev = parse_answer_frame(client.Exchange("#HGHGTMOHPGMO\r"));
        EXPECT_TRUE(dev.checksum_ok);
        EXPECT_EQ(reversed(answer_data(dev)), "QX470");
    }

    kill(sim.pid(), SIGTERM);
    const std::string status = "records=0 verified=no version=1.15 state=instrument";
    EXPECT_EQ(sim.Line(), status);
    EXPECT_EQ(sim.Wait(), 0);
    EXPECT_EQ(read_text(dir + "/status"), status + "\n");
    EXPECT_FALSE(is_link(link)) << "the link goes with the line";
    // A non-zero result from access means the pid file no longer exists.
    EXPECT_NE(access((dir + "/sim.pid").c_str(), F_OK), 0);
}

TEST(SimProgram, ExitsAfterBootingAnUploadedImage) {
    const auto records = package_records();
    ASSERT_EQ(records.size(), 945u);
    // The program starts at version 0.9 and, after booting the uploaded image, prints its status
    // line and exits by itself, with no signal.
    SimProcess sim({"--exit-after-boot", "--version", "0.9"});
    const std::string path = sim.Line();
    ASSERT_FALSE(path.empty());
    RawClient client(path);
    // Only the exchange matters here; its answer is not checked.
    client.Exchange("#HGHGTMOHPGMO\r");
    const FrameAnswer ver = parse_answer_frame(client.Exchange(read_request("ver")));
    EXPECT_EQ(reversed(answer_data(ver)), "0.9");
    client.Exchange(write_request("LOAD", {0x00}));
    client.Set(115200);
    for (std::size_t i = 0; i < records.size(); ++i)
        ASSERT_EQ(client.Packet(records[i]), "U") << "record " << i;
    EXPECT_EQ(sim.Line(), "records=945 verified=yes version=1.16 state=instrument");
    EXPECT_EQ(sim.Wait(), 0);
}

// Each bad option must stop the program with exit status 2 before it prints a path. An empty
// Line() comes from the pipe reaching end of file, or from the 5 s wait running out.
TEST(SimProgram, RefusesBadOptions) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"--protocol", "profibus"},
                                                                  {"--address-length", "9"},
                                                                  {"--address", "300"},
                                                                  {"--refuse-at", "3:0x55"},
                                                                  {"--short-reply-at", "3:4"},
                                                                  {"--query-answer", "refuse:0x55"},
                                                                  {"--query-answer", "short:4"},
                                                                  {"--error-only", "ver"},
                                                                  {"--late-ack-at", "3:0"},
                                                                  {"--copy-answer", "refuse:0x55"},
                                                                  {"--copy-answer", "maybe"},
                                                                  {"--usb-batch", "0"},
                                                                  {"--usb-batch", "16,0"},
                                                                  {"--usb-batch", "16,"},
                                                                  {"--turnaround", "0x100"},
                                                                  {"--frobnicate"}}) {
        SimProcess sim(args);
        EXPECT_EQ(sim.Line(), "") << args[0];
        EXPECT_EQ(sim.Wait(), 2) << args[0];
    }
}

// Numbers are decimal, a leading zero not making them octal, or 0x hexadecimal.
TEST(SimProgram, ReadsNumbersAsDecimalOrHexadecimal) {
    // All three spellings must give address 10, which the request below is addressed to; "010"
    // read as octal would be 8, and no answer would come.
    for (const char* address : {"10", "010", "0x0A"}) {
        SCOPED_TRACE(address);
        SimProcess sim({"--address", address});
        const std::string path = sim.Line();
        ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
        RawClient client(path);
        const FrameAnswer dev =
            parse_answer_frame(client.Exchange(build_request_frame(10, 8, true, hash_name("dev"), {})));
        EXPECT_TRUE(dev.checksum_ok);
        EXPECT_EQ(dev.address, 10u);
    }
}

TEST(SimProgram, PacedAnswersTakeTheirTimeOnTheLine) {
    SimOptions options;
    options.pace = true;
    options.flash_ms = 150;
    SimRunner sim(options);
    ASSERT_TRUE(sim.ok()) << sim.error();
    RawClient client(sim.path());

    // At 9600 baud one character takes about 1.04 ms: the 14 characters of the request and the
    // 24 of the answer cannot pass in less than about 39 ms.
    auto start = Clock::now();
    const std::string answer = client.Exchange(read_request("dev"));
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    ASSERT_TRUE(parse_answer_frame(answer).checksum_ok);
    // 14 + 24 = 38 characters at about 1.04 ms is about 39.5 ms; the bound of 35 leaves some slack
    // under that.
    EXPECT_GE(took, 35);

    // Each record the loader takes costs its flash write time before the "U".
    const auto records = package_records();
    ASSERT_FALSE(records.empty());
    // The LOAD write moves the instrument into its loader, which listens at 115200 baud.
    client.Exchange(write_request("LOAD", {0x00}));
    client.Set(115200);
    start = Clock::now();
    EXPECT_EQ(client.Packet(records[0]), "U");
    took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // 150 is the flash_ms set above.
    EXPECT_GE(took, 150);
}

TEST(SimProgram, ServesAnExistingTerminal) {
    // The far end of a terminal the simulator is given (here the slave of a pseudo-terminal whose
    // master plays the program's side).
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    SimOptions options;
    // The simulator gets the slave's path and must serve it instead of opening a pseudo-terminal
    // of its own, which is why sim.path() must equal it.
    options.port_path = ptsname(master);
    {
        SimRunner sim(options);
        ASSERT_TRUE(sim.ok()) << sim.error();
        EXPECT_EQ(sim.path(), options.port_path);
        const std::string request = "#HGHGTMOHPGMO\r";
        ASSERT_EQ(write(master, request.data(), request.size()), static_cast<ssize_t>(request.size()));
        std::string answer;
        // The answer ends with '\r', so reads are gathered until one arrives. Each poll waits at
        // most a second, and a timeout fails the test with what has been read so far.
        while (answer.empty() || answer.back() != '\r') {
            pollfd p{master, POLLIN, 0};
            ASSERT_GT(poll(&p, 1, 1000), 0) << answer;
            char buffer[64];
            const ssize_t n = read(master, buffer, sizeof buffer);
            ASSERT_GT(n, 0);
            answer.append(buffer, static_cast<std::size_t>(n));
        }
        const FrameAnswer dev = parse_answer_frame(answer);
        EXPECT_TRUE(dev.checksum_ok);
        EXPECT_EQ(reversed(answer_data(dev)), "QX470");
    }
    // The master is closed only after the block has destroyed the runner that serves its slave.
    close(master);
}
