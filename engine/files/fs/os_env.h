// Time, sleeping and randomness for the engine.
//
// The engine never asks the OS for these directly, so that tests can replace
// the clock (and skip the sleeps of retry loops) with a fake.
#pragma once

#include <cstdint>

namespace vdb {

class TVdbOsEnv {
 public:
  virtual ~TVdbOsEnv() = default;
  // Milliseconds from an arbitrary start; never goes back.
  virtual uint64_t TickCount();
  virtual void SleepMs(uint32_t ms);
  // A value in [0, range).
  virtual uint32_t Random(uint32_t range);
  // Local time as days since 30 December 1899, the fraction being the time of day.
  virtual double Now();
  // Identifies this process to other processes (lock files record it).
  virtual uint32_t ProcessId();
};

// The environment in force; never null.
TVdbOsEnv& VdbEnv();
// Replaces the environment (nullptr restores the real one). Returns the old one.
TVdbOsEnv* SetVdbEnv(TVdbOsEnv* env);

}  // namespace vdb
