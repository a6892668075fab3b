// A process that keeps changing a container is killed at random moments;
// after each kill the container opens, its chains are consistent, and every
// inner file holds exactly what the last commit that had returned left (or,
// when the kill came after a commit finished but before it was reported,
// what that next commit left).
//
// Every other writer runs with a cache too small for one generation, so that
// its transactions spill pages to the file before they commit.
//
// VDB_CONTAINER_KILLS sets the number of kills (default 40); scripts and
// long runs raise it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "engine/files/container/compound_create.h"
#include "engine/files/container/compound_file_intf.h"
#include "engine/files/container/container_test_util.h"
#include "engine/files/container/page_store.h"
#include "engine/files/fs/test_dir.h"

namespace vdb {
namespace {

using Files = std::map<std::string, std::string>;

// The files a generation consists of. Sizes change from one generation to
// the next, files come and go, and one file lies in a directory.
Files Generation(uint32_t gen) {
  Files files;
  std::string meta(4, '\0');
  PutLE32(reinterpret_cast<uint8_t*>(meta.data()), static_cast<int32_t>(gen));
  files["\\meta.dat"] = meta;
  const char* names[] = {"\\f0.dat", "\\f1.dat", "\\f2.dat", "\\f3.dat", "\\sub\\g.dat"};
  const uint32_t limits[] = {30000, 70000, 9000, 200000, 20000};
  for (uint32_t f = 0; f < 5; ++f) {
    if (gen > 0 && (gen + f) % 5 == 4) continue;  // absent in this generation
    std::mt19937 rng(gen * 16 + f);
    std::string data(rng() % limits[f], '\0');
    for (char& c : data) c = static_cast<char>(rng());
    files[names[f]] = data;
  }
  return files;
}

std::string Digest(const Files& files) {
  std::string out;
  for (const auto& [name, data] : files) {
    uint64_t h = 1469598103934665603ull;
    for (char ch : data) h = (h ^ static_cast<uint8_t>(ch)) * 1099511628211ull;
    out += name + ":" + std::to_string(data.size()) + ":" + std::to_string(h) + " ";
  }
  return out;
}

// Brings the container to generation gen in one write transaction. Even
// files are created anew (their pages freed and taken again), odd ones are
// resized and rewritten in place.
bool WriteGeneration(TnvCompoundFileIntf& fs, int32_t meta, uint32_t gen) {
  Files want = Generation(gen);
  while (fs.LockRange(meta, true, 0, 1) != 1) {
  }
  const char* names[] = {"\\f0.dat", "\\f1.dat", "\\f2.dat", "\\f3.dat", "\\sub\\g.dat"};
  bool ok = true;
  for (int f = 0; f < 5; ++f) {
    auto it = want.find(names[f]);
    if (it == want.end()) {
      fs.DeleteFile(names[f]);
      continue;
    }
    const std::string& data = it->second;
    int32_t h = (f % 2 == 0) ? fs.FileCreate(names[f]) : fs.FileOpen(names[f], fmOpenReadWrite);
    if (h < 0) h = fs.FileCreate(names[f]);
    if (h < 0) {
      ok = false;
      continue;
    }
    fs.SetFileSize(h, static_cast<int64_t>(data.size()));
    for (size_t at = 0; at < data.size(); at += 7001) {
      int32_t n = static_cast<int32_t>(std::min<size_t>(7001, data.size() - at));
      ok = ok && fs.FileWrite(h, data.data() + at, n, static_cast<int64_t>(at)) == n;
    }
    fs.FileClose(h);
  }
  const std::string& m = want["\\meta.dat"];
  ok = ok && fs.FileWrite(meta, m.data(), 4, 0) == 4;
  fs.UnlockRange(meta, true, 0, 1);
  return ok && fs.FileSync(meta);
}

[[noreturn]] void Writer(const std::string& path, int report, int64_t cache_budget) {
  TnvCompoundFileIntf fs(path);
  fs.SetCacheBudget(cache_budget);
  fs.Open();
  int32_t meta = fs.FileOpen("meta.dat", fmOpenReadWrite);
  uint8_t b[4] = {};
  if (meta < 0 || fs.FileRead(meta, b, 4, 0) != 4) _exit(3);
  for (uint32_t gen = static_cast<uint32_t>(GetLE32(b)) + 1;; ++gen) {
    if (!WriteGeneration(fs, meta, gen)) _exit(4);
    if (write(report, &gen, sizeof gen) != sizeof gen) _exit(5);
  }
}

int Kills() {
  const char* e = std::getenv("VDB_CONTAINER_KILLS");
  int n = e != nullptr ? std::atoi(e) : 0;
  return n > 0 ? n : 40;
}

TEST(ContainerCrash, EveryKillLeavesTheLastReturnedCommit) {
  TestDir dir;
  std::string path = dir / "ToDo.vdbd";
  ASSERT_EQ(CreateCompoundFile(path), 0);
  {
    TnvCompoundFileIntf fs(path);
    fs.Open();
    ASSERT_TRUE(fs.CreateDir("sub"));
    int32_t meta = fs.FileCreate("meta.dat");
    ASSERT_TRUE(WriteGeneration(fs, meta, 0));
    fs.Close();
  }
  std::mt19937 rng(12345);
  uint32_t last = 0;
  int rolled_forward = 0;
  int journals_left = 0;  // kills inside a commit
  for (int kill_no = 0, kills = Kills(); kill_no < kills; ++kill_no) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      Writer(path, fds[1], kill_no % 2 == 0 ? 16 * 8192 : 0);
    }
    close(fds[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 300));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << WEXITSTATUS(status);
    uint32_t gen;
    while (read(fds[0], &gen, sizeof gen) == sizeof gen) last = gen;
    close(fds[0]);

    // Opening settles what the kill left behind.
    {
      std::ifstream in(TnvPageStore::JournalName(path), std::ios::binary);
      char magic[8] = {};
      if (in.read(magic, 8) && std::string(magic, 7) == "VdbJrnl") ++journals_left;
    }
    {
      TnvCompoundFileIntf fs(path);
      fs.Open();
      TnvFindFileRec rec;
      fs.FindFirst("*", 0, rec);
      fs.Close();
    }
    RawContainer raw = ReadRawContainer(path);
    ASSERT_EQ(raw.error, "") << "after kill " << kill_no;
    std::string seen = Digest(raw.files);
    if (seen == Digest(Generation(last + 1))) {
      ++last;  // committed, killed before it said so
      ++rolled_forward;
    } else {
      ASSERT_EQ(seen, Digest(Generation(last))) << "after kill " << kill_no;
    }
  }
  // The kills must have hit the writer while it worked, not before it began.
  EXPECT_GT(last, static_cast<uint32_t>(Kills() / 2));
  RecordProperty("generations", static_cast<int>(last));
  RecordProperty("rolled_forward", rolled_forward);
  RecordProperty("journals_left", journals_left);
}

}  // namespace
}  // namespace vdb
