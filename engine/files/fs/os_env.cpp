/*
 * Supplies the real clock, sleep, random numbers and process id, along with a process-wide pointer
 * to the environment in force. A fake can be swapped in through that pointer, and each VdbEnv call
 * reads the pointer again, so a swap applies from the next call.
 */
#include "engine/files/fs/os_env.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <random>
#include <thread>

namespace vdb {

uint64_t TVdbOsEnv::TickCount() {
  using namespace std::chrono;
  // The steady clock is used so the count never goes back when the wall clock is changed.
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void TVdbOsEnv::SleepMs(uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

uint32_t TVdbOsEnv::Random(uint32_t range) {
  // Range 0 has no values, and range - 1 would wrap to the whole uint32 range.
  if (range == 0) return 0;
  // Seeded per thread and per process, so that two processes backing off
  // from the same lock do not retry in step.
  thread_local std::mt19937 gen(std::random_device{}() ^ static_cast<uint32_t>(getpid()));
  return std::uniform_int_distribution<uint32_t>(0, range - 1)(gen);
}

double TVdbOsEnv::Now() {
  using namespace std::chrono;
  auto now = system_clock::now();
  time_t t = system_clock::to_time_t(now);
  tm local{};
  localtime_r(&t, &local);
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  // tm_gmtoff turns UTC seconds into local seconds. For example, t = 0 in a UTC zone gives
  // 25569.0, and 18:00 on that day adds 0.75.
  double seconds_local = static_cast<double>(t) + static_cast<double>(local.tm_gmtoff) +
                         static_cast<double>(ms) / 1000.0;
  // 25569 days lie between 30 December 1899 and 1 January 1970.
  return seconds_local / 86400.0 + 25569.0;
}

uint32_t TVdbOsEnv::ProcessId() {
  return static_cast<uint32_t>(getpid());
}

namespace {
TVdbOsEnv g_real_env;
// The pointer starts at the real environment and SetVdbEnv never stores null, so VdbEnv can always
// dereference it.
std::atomic<TVdbOsEnv*> g_env{&g_real_env};
}  // namespace

TVdbOsEnv& VdbEnv() {
  return *g_env.load(std::memory_order_acquire);
}

TVdbOsEnv* SetVdbEnv(TVdbOsEnv* env) {
  // The swap returns the previous environment so the caller can put it back.
  return g_env.exchange(env != nullptr ? env : &g_real_env, std::memory_order_acq_rel);
}

}  // namespace vdb
