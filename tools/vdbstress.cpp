// vdbstress: several processes at once append, update, delete and read
// records of the application's task table, each logging its changes beside
// the database; afterwards the records must be exactly those the logs say
// and the integrity check must find no damage.
//
//   vdbstress PATH --procs N --ops M --seed S [--dir] [--cache KIB]
//   vdbstress PATH --crash K [--procs N] [--ops M] [--seed S] [--dir] [--cache KIB]
//   vdbstress PATH --verify [--dir]
//
// PATH is a directory: the database is PATH/ToDo.vdbd, or with --dir the
// table files in PATH. --crash kills the processes with SIGKILL at random
// moments, K rounds, and verifies the database after each round. --verify
// checks a database against the logs earlier runs left (also killed ones).
// --cache sets the container's page cache of the workers in KiB; without it
// a crash run gives every other round a cache of 32 KiB, so that changes
// spill pages to the file before they commit and the kills find them there.
// Exit status: 0 ok, 1 damage, loss or a failed operation, 2 wrong usage or
// the database cannot be opened.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tools/stress_content.h"
#include "tools/stress_log.h"
#include "tools/stress_verify.h"
#include "tools/stress_worker.h"
#include "tools/todo_table.h"

namespace vdb::stress {
namespace {

constexpr int kUsage = 2;

struct Options {
  std::string path;
  bool directory = false;
  bool verify = false;
  int64_t crash = 0;
  int64_t procs = 2;
  int64_t ops = -1;
  int64_t seed = 1;
  int64_t cache_kib = -1;  // -1: the usual cache (crash runs: every other round small)
};

constexpr int64_t kSmallCacheKib = 32;

const char* const kUsageText =
    "usage: vdbstress PATH --procs N --ops M --seed S [--dir] [--cache KIB]\n"
    "       vdbstress PATH --crash K [--procs N] [--ops M] [--seed S] [--dir] [--cache KIB]\n"
    "       vdbstress PATH --verify [--dir]\n"
    "  PATH         a directory: the database is PATH/ToDo.vdbd (with --dir the\n"
    "               table files in PATH), the logs lie beside it\n"
    "  --procs N    N processes at once (1 to 64, default 2)\n"
    "  --ops M      M operations in each process (a crash run without it: until\n"
    "               the process is killed)\n"
    "  --seed S     the seed of the run's random choices (default 1); each run\n"
    "               in PATH takes a seed of its own\n"
    "  --dir        a database of table files instead of a single file\n"
    "  --cache KIB  the page cache of each process in KiB (32 to 1048576)\n"
    "  --crash K    kill the processes at random moments, K rounds, and verify\n"
    "               after each\n"
    "  --verify     check the database against the logs that runs left\n"
    "  --help       print this text and exit\n"
    "  --version    print the version and exit\n"
    "Exit status: 0 ok, 1 damage, loss or a failed operation, 2 wrong usage or\n"
    "the database cannot be opened.\n";

int Usage(const char* why) {
  std::fprintf(stderr, "vdbstress: %s\n%s", why, kUsageText);
  return kUsage;
}

bool Number(const char* text, int64_t low, int64_t high, int64_t& value) {
  if (*text == '\0' || std::strlen(text) > 12) return false;
  int64_t v = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
  }
  if (v < low || v > high) return false;
  value = v;
  return true;
}

// "" or what is wrong with the command line.
std::string Parse(int argc, char** argv, Options& o) {
  if (argc < 2 || argv[1][0] == '\0' || argv[1][0] == '-') return "PATH comes first";
  o.path = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--dir") {
      o.directory = true;
    } else if (a == "--verify") {
      o.verify = true;
    } else if (a == "--procs") {
      if (!Number(next, 1, 64, o.procs)) return "--procs takes 1 to 64";
      ++i;
    } else if (a == "--ops") {
      if (!Number(next, 0, 1000000000, o.ops)) return "--ops takes 0 to 1000000000";
      ++i;
    } else if (a == "--seed") {
      if (!Number(next, 0, 4294967295, o.seed)) return "--seed takes 0 to 4294967295";
      ++i;
    } else if (a == "--crash") {
      if (!Number(next, 1, 1000000, o.crash)) return "--crash takes 1 to 1000000";
      ++i;
    } else if (a == "--cache") {
      if (!Number(next, 32, 1048576, o.cache_kib)) return "--cache takes 32 to 1048576 (KiB)";
      ++i;
    } else {
      return "unknown argument \"" + a + "\"";
    }
  }
  if (o.verify && (o.crash != 0 || o.ops >= 0 || o.cache_kib >= 0))
    return "--verify takes no run options";
  if (!o.verify && o.crash == 0 && o.ops < 0) return "--ops is missing";
  return "";
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Forks a child running body; its exit status is body's result.
template <typename Body>
pid_t Spawn(Body body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int status = body();
    std::fflush(nullptr);
    _exit(status);
  }
  return pid;
}

// -1 when the child was killed, else its exit status.
int Wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 1;
  }
  if (WIFSIGNALED(status)) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// Creates the database and its tables unless they are there. Runs in a child
// of its own, so that no container object or thread is left in this process
// for the workers to inherit.
int Prepare(const Options& o) {
  std::error_code ec;
  std::filesystem::create_directories(o.path, ec);
  if (!std::filesystem::is_directory(o.path, ec)) {
    std::fprintf(stderr, "vdbstress: %s is not a directory\n", o.path.c_str());
    return kUsage;
  }
  const int status = Wait(Spawn([&] {
    todo::DatabaseOptions options;
    options.container = !o.directory;
    todo::Database db(o.path, options);
    if (db.OpenError() != 0) {
      std::fprintf(stderr, "vdbstress: %s\n", db.LastMessage().c_str());
      return kUsage;
    }
    // Tables are made only where none is: a table that is there but does not
    // open is the workers' to report, not this step's to overwrite.
    const bool exists = db.services().DatabaseFileSystem()->FileExists(todo::kTaskTable);
    if (!exists && db.CreateTables() != 0) {
      std::fprintf(stderr, "vdbstress: cannot create the tables: %s\n", db.LastMessage().c_str());
      return kUsage;
    }
    return db.Close() == 0 ? 0 : kUsage;
  }));
  return status < 0 ? kUsage : status;
}

// Logs of a run (or of any round of a crash run) with this seed are there
// already: its tokens would repeat.
bool SeedUsed(const std::string& dir, int64_t seed, bool crash) {
  const std::string prefix =
      "vdbstress-" + RunName(static_cast<uint64_t>(seed)) + (crash ? "k" : "-");
  for (const std::string& name : FindLogs(dir))
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

uint32_t WorkerSeed(int64_t seed, int64_t round, int proc) {
  std::seed_seq seq{static_cast<uint32_t>(seed), static_cast<uint32_t>(round),
                    static_cast<uint32_t>(proc)};
  uint32_t out = 0;
  seq.generate(&out, &out + 1);
  return out;
}

pid_t StartWorker(const Options& o, const std::string& run, int proc, int64_t ops, uint32_t seed,
                  int64_t cache_kib) {
  return Spawn([&] {
    WorkerOptions w;
    w.path = o.path;
    w.directory = o.directory;
    w.run = run;
    w.proc = proc;
    w.ops = ops;
    w.seed = seed;
    w.cache_budget = cache_kib > 0 ? cache_kib * 1024 : 0;
    return RunWorker(w);
  });
}

int StressRun(const Options& o) {
  const auto start = std::chrono::steady_clock::now();
  const std::string run = RunName(static_cast<uint64_t>(o.seed));
  std::vector<pid_t> pids;
  for (int p = 0; p < o.procs; ++p)
    pids.push_back(StartWorker(o, run, p, o.ops, WorkerSeed(o.seed, -1, p), o.cache_kib));
  bool failed = false;
  for (int p = 0; p < o.procs; ++p) {
    const int status = Wait(pids[static_cast<size_t>(p)]);
    if (status != 0) {
      std::printf("process %d %s\n", p,
                  status < 0 ? "was killed" : ("failed with " + std::to_string(status)).c_str());
      failed = true;
    }
  }
  std::printf("%lld processes x %lld operations in %.1f s\n", static_cast<long long>(o.procs),
              static_cast<long long>(o.ops), Seconds(start));
  VerifyOptions v;
  v.path = o.path;
  v.directory = o.directory;
  const int verdict = Verify(v);
  return failed && verdict == 0 ? 1 : verdict;
}

// Verifies in a child of its own (a fresh process, as after a crash) and
// answers its status; the output is kept for a failure.
int VerifyInChild(const Options& o, std::string& output) {
  int fds[2];
  if (pipe(fds) != 0) return 1;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    close(fds[1]);
    VerifyOptions v;
    v.path = o.path;
    v.directory = o.directory;
    const int status = Verify(v);
    std::fflush(nullptr);
    _exit(status);
  }
  close(fds[1]);
  output.clear();
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    output.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  const int status = Wait(pid);
  return status < 0 ? 1 : status;
}

int CrashRun(const Options& o) {
  const auto start = std::chrono::steady_clock::now();
  std::mt19937 rng(static_cast<uint32_t>(o.seed));
  const int64_t ops = o.ops < 0 ? 1000000000 : o.ops;
  int64_t killed = 0;
  for (int64_t round = 0; round < o.crash; ++round) {
    const std::string run = RunName(static_cast<uint64_t>(o.seed), static_cast<int>(round));
    std::vector<pid_t> pids;
    std::vector<int> at_ms;
    const int64_t cache = o.cache_kib >= 0 ? o.cache_kib : round % 2 == 1 ? kSmallCacheKib : 0;
    for (int p = 0; p < o.procs; ++p) {
      pids.push_back(StartWorker(o, run, p, ops, WorkerSeed(o.seed, round, p), cache));
      at_ms.push_back(static_cast<int>(20 + rng() % 700));
    }
    const auto began = std::chrono::steady_clock::now();
    std::vector<size_t> order(pids.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return at_ms[a] < at_ms[b]; });
    for (size_t i : order) {
      std::this_thread::sleep_until(began + std::chrono::milliseconds(at_ms[i]));
      kill(pids[i], SIGKILL);
    }
    for (size_t i = 0; i < pids.size(); ++i) {
      const int status = Wait(pids[i]);
      if (status < 0) {
        ++killed;
      } else if (status != 0) {
        std::printf("round %lld: process %zu failed with %d before its kill\n",
                    static_cast<long long>(round), i, status);
        return 1;
      }
    }
    std::string output;
    const int verdict = VerifyInChild(o, output);
    const size_t summary = output.find("records: ");
    std::printf("round %lld: %s", static_cast<long long>(round),
                summary == std::string::npos
                    ? "no summary\n"
                    : output.substr(summary, output.find('\n', summary) - summary + 1).c_str());
    if (verdict != 0) {
      std::printf("%s", output.c_str());
      std::printf(
          "round %lld (cache %s) FAILED (vdbstress %s --crash %lld --procs %lld --seed %lld%s)\n",
          static_cast<long long>(round),
          cache > 0 ? (std::to_string(cache) + " KiB").c_str() : "usual", o.path.c_str(),
          static_cast<long long>(o.crash), static_cast<long long>(o.procs),
          static_cast<long long>(o.seed), o.directory ? " --dir" : "");
      return verdict;
    }
    std::fflush(stdout);
  }
  std::printf("%lld rounds, %lld processes killed, every round verified clean in %.1f s\n",
              static_cast<long long>(o.crash), static_cast<long long>(killed), Seconds(start));
  return 0;
}

}  // namespace
}  // namespace vdb::stress

int main(int argc, char** argv) {
  using namespace vdb::stress;
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsageText, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("vdbstress %s\n", PLENARA_VERSION);
    return 0;
  }
  Options o;
  if (const std::string why = Parse(argc, argv, o); !why.empty()) return Usage(why.c_str());
  if (o.verify) {
    VerifyOptions v;
    v.path = o.path;
    v.directory = o.directory;
    return Verify(v);
  }
  if (std::filesystem::is_directory(o.path) && SeedUsed(o.path, o.seed, o.crash != 0)) {
    std::fprintf(stderr, "vdbstress: seed %lld was used in %s already\n",
                 static_cast<long long>(o.seed), o.path.c_str());
    return kUsage;
  }
  if (const int status = Prepare(o); status != 0) return status;
  return o.crash != 0 ? CrashRun(o) : StressRun(o);
}
